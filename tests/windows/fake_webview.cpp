// A stand-in for the WebView2 runtime's client DLL, registered in the test prefix in the
// runtime's place, and (built again under that name) for WebView2Loader.dll beside the
// program. It exports both environment entry points and writes what the program
// does with it to the file named by TAPBURN_FAKE_WEBVIEW_LOG. TAPBURN_FAKE_WEBVIEW picks
// what it does:
//   fail  the environment cannot be created (the handler gets E_ACCESSDENIED)
//   hold  the environment never arrives; the window stays up without a page
//   slowcontroller  the environment arrives, the controller is still being created when
//         the window goes; then its handler gets E_ABORT
//   scriptfail  the bridge script cannot be added (its completion gets E_FAIL)
//   full  a scripted web view: it serves requests, posts messages and navigates as a
//         page would, logs the program's answers, then closes the window.
//   failures  its processes fail one after the other (a frame's renderer, the page's
//         renderer, an unresponsive renderer, the browser): it logs how the program
//         brings the page back, calls get_stats on the new page, then closes the window.
//   hang  after 3 key presses the page calls get_stats once, the window is minimised for
//         12 s and restored, and the page never calls again: it logs how the program
//         brings it back, calls get_stats on the new page, then closes the window.
//   badinput  after 3 key presses (SendInput), a table of bad messages, each followed by
//         a get_stats call, one log line a row; then bursts of 1000 drag requests with
//         the button up and held, and where the window is; then a double click and a
//         right click on the panel, and whether the window was maximised or a menu
//         opened; then closes the window.
// The bridge script's completion arrives one round of the loop after the call, and a
// navigation before it is logged "before-script-added".
// With non-client region support turned on, the whole panel is a drag region of the page,
// which the runtime reports to the system as the window's caption (WM_NCHITTEST answers
// HTCAPTION), as ICoreWebView2Settings9::put_IsNonClientRegionSupportEnabled describes.
// Runs of more than 64 equal characters in a logged text are written <c*N>.
// Except in fail mode it keeps a browser profile in the user data folder, as the runtime
// does (EBWebView\Default\Preferences).
// With TAPBURN_FAKE_WEBVIEW_SETTINGS9=0 the settings lack non-client region support;
// with TAPBURN_FAKE_WEBVIEW_DUMP=<folder> served bodies are written there as N.bin.
#include <windows.h>
#include <shlwapi.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "windows/webview2.hpp"

using namespace tapburn::wv2;

namespace {

std::wstring env(const wchar_t* name) {
    wchar_t buffer[1024];
    const DWORD n = GetEnvironmentVariableW(name, buffer, 1024);
    return n > 0 && n < 1024 ? std::wstring(buffer, n) : std::wstring();
}

std::string utf8(const wchar_t* text) {
    if (text == nullptr) return "(null)";
    const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n > 0 ? n - 1 : 0), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
    return out;
}

LPWSTR co_string(const std::wstring& text) {
    auto* out = static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
    lstrcpyW(out, text.c_str());
    return out;
}

void log(const char* format, ...) {
    static FILE* file = [] {
        const std::wstring path = env(L"TAPBURN_FAKE_WEBVIEW_LOG");
        return path.empty() ? nullptr : _wfopen(path.c_str(), L"ab");
    }();
    if (file == nullptr) return;
    va_list args;
    va_start(args, format);
    std::vfprintf(file, format, args);
    va_end(args);
    std::fputc('\n', file);
    std::fflush(file);
}

// Runs `call` later, from the program's own message loop, as the runtime's callbacks come.
void later(void (*call)());
class WebView;
WebView* web_view = nullptr;  // the current controller's view
HWND parent_window = nullptr;

template <typename T, typename = void>
struct has_iid : std::false_type {};
template <typename T>
struct has_iid<T, std::void_t<decltype(T::iid)>> : std::true_type {};

// IUnknown for one interface (and its identifier, where it has one).
template <typename I>
class Object : public I {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        bool match = IsEqualIID(riid, IID_IUnknown);
        if constexpr (has_iid<I>::value) match = match || (answers_iid_ && IsEqualIID(riid, I::iid));
        if (!match) {
            *out = nullptr;
            return E_NOINTERFACE;
        }
        *out = static_cast<I*>(this);
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --refs_;
        if (left == 0) delete this;
        return left;
    }

protected:
    virtual ~Object() = default;
    bool answers_iid_ = true;

private:
    std::atomic<ULONG> refs_{1};
};

class Response final : public Object<ICoreWebView2WebResourceResponse> {
public:
    Response(IStream* body, int status, std::string headers)
        : body_(body), status_(status), headers_(std::move(headers)) {
        if (body_ != nullptr) body_->AddRef();
    }
    ~Response() override {
        if (body_ != nullptr) body_->Release();
    }
    std::vector<char> read_body() const {
        std::vector<char> bytes;
        if (body_ == nullptr) return bytes;
        char chunk[4096];
        ULONG got = 0;
        while (SUCCEEDED(body_->Read(chunk, sizeof chunk, &got)) && got > 0)
            bytes.insert(bytes.end(), chunk, chunk + got);
        return bytes;
    }
    IStream* body_;
    int status_;
    std::string headers_;
};

class Request final : public Object<ICoreWebView2WebResourceRequest> {
public:
    explicit Request(std::wstring uri) : uri_(std::move(uri)) {}
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
        *uri = co_string(uri_);
        return S_OK;
    }
    std::wstring uri_;
};

class ResourceArgs final : public Object<ICoreWebView2WebResourceRequestedEventArgs> {
public:
    explicit ResourceArgs(std::wstring uri) : request_(new Request(std::move(uri))) {}
    ~ResourceArgs() override {
        request_->Release();
        if (response_ != nullptr) response_->Release();
    }
    HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** request) override {
        request_->AddRef();
        *request = request_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* response) override {
        response->AddRef();
        if (response_ != nullptr) response_->Release();
        response_ = static_cast<Response*>(response);
        return S_OK;
    }
    Request* request_;
    Response* response_ = nullptr;
};

class MessageArgs final : public Object<ICoreWebView2WebMessageReceivedEventArgs> {
public:
    MessageArgs(std::wstring source, std::wstring json) : source_(std::move(source)), json_(std::move(json)) {}
    HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* source) override {
        *source = co_string(source_);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* json) override {
        *json = co_string(json_);
        return S_OK;
    }
    std::wstring source_, json_;
};

class NavigationArgs final : public Object<ICoreWebView2NavigationStartingEventArgs> {
public:
    explicit NavigationArgs(std::wstring uri) : uri_(std::move(uri)) {}
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
        *uri = co_string(uri_);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) override {
        cancel_ = cancel;
        return S_OK;
    }
    std::wstring uri_;
    BOOL cancel_ = FALSE;
};

class NewWindowArgs final : public Object<ICoreWebView2NewWindowRequestedEventArgs> {
public:
    HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) override {
        handled_ = handled;
        return S_OK;
    }
    BOOL handled_ = FALSE;
};

// Whether the program turned non-client region support on.
bool regions_enabled = false;

// The settings of a current runtime: every interface up to Settings9 (ICoreWebView2Settings
// and its numbered successors, each reached with QueryInterface).
class Settings final : public Object<ICoreWebView2Settings9> {
public:
    Settings() { answers_iid_ = env(L"TAPBURN_FAKE_WEBVIEW_SETTINGS9") != L"0"; }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        if (IsEqualIID(riid, ICoreWebView2Settings3::iid) || IsEqualIID(riid, ICoreWebView2Settings5::iid)) {
            *out = static_cast<ICoreWebView2Settings9*>(this);
            AddRef();
            return S_OK;
        }
        return Object::QueryInterface(riid, out);
    }
    HRESULT STDMETHODCALLTYPE put_IsWebMessageEnabled(BOOL on) override { return put("web-messages", on); }
    HRESULT STDMETHODCALLTYPE put_AreHostObjectsAllowed(BOOL on) override { return put("host-objects", on); }
    HRESULT STDMETHODCALLTYPE put_IsZoomControlEnabled(BOOL on) override { return put("zoom-control", on); }
    HRESULT STDMETHODCALLTYPE put_IsStatusBarEnabled(BOOL on) override { return put("status-bar", on); }
    HRESULT STDMETHODCALLTYPE put_AreDevToolsEnabled(BOOL on) override { return put("dev-tools", on); }
    HRESULT STDMETHODCALLTYPE put_AreDefaultContextMenusEnabled(BOOL on) override { return put("context-menus", on); }
    HRESULT STDMETHODCALLTYPE put_AreBrowserAcceleratorKeysEnabled(BOOL on) override { return put("browser-keys", on); }
    HRESULT STDMETHODCALLTYPE put_IsPinchZoomEnabled(BOOL on) override { return put("pinch-zoom", on); }
    HRESULT STDMETHODCALLTYPE put_IsNonClientRegionSupportEnabled(BOOL on) override {
        regions_enabled = on != FALSE;
        return put("non-client-regions", on);
    }

private:
    static HRESULT put(const char* name, BOOL on) {
        log("setting %s=%d", name, on ? 1 : 0);
        return S_OK;
    }
};

class Environment;

class WebView final : public Object<ICoreWebView2> {
public:
    WebView(Environment* environment, HWND parent) : environment_(environment), parent_(parent) {}
    HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) override {
        *settings = new Settings();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override;
    HRESULT STDMETHODCALLTYPE add_NavigationStarting(ICoreWebView2NavigationStartingEventHandler* handler,
                                                     EventRegistrationToken* token) override {
        return keep(navigation_, handler, token);
    }
    HRESULT STDMETHODCALLTYPE add_FrameNavigationStarting(ICoreWebView2NavigationStartingEventHandler* handler,
                                                          EventRegistrationToken* token) override {
        return keep(frame_navigation_, handler, token);
    }
    // ICoreWebView2::AddScriptToExecuteOnDocumentCreated: the script is added
    // asynchronously, and its handler is told when it is in place (or why not).
    HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
        LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) override {
        const std::string text = utf8(script);
        log("script defines-tapburnHost=%d native-drag=%s", text.find("\"tapburnHost\"") != std::string::npos ? 1 : 0,
            text.find("{\"dragRegions\":false});") != std::string::npos ? "true" : "false");
        script_added_ = false;
        if (handler == nullptr) return S_OK;
        handler->AddRef();
        script_handler_ = handler;
        later([] { web_view->script_added(); });
        return S_OK;
    }
    void script_added() {
        const bool refused = env(L"TAPBURN_FAKE_WEBVIEW") == L"scriptfail";
        script_added_ = !refused;
        log("script-added result=%s", refused ? "E_FAIL" : "S_OK");
        auto* handler = std::exchange(script_handler_, nullptr);
        handler->Invoke(refused ? E_FAIL : S_OK, refused ? nullptr : L"1");
        handler->Release();
    }
    HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR json) override;
    HRESULT STDMETHODCALLTYPE add_WebMessageReceived(ICoreWebView2WebMessageReceivedEventHandler* handler,
                                                     EventRegistrationToken* token) override {
        return keep(message_, handler, token);
    }
    HRESULT STDMETHODCALLTYPE add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler* handler,
                                                     EventRegistrationToken* token) override {
        return keep(new_window_, handler, token);
    }
    HRESULT STDMETHODCALLTYPE add_WebResourceRequested(ICoreWebView2WebResourceRequestedEventHandler* handler,
                                                       EventRegistrationToken* token) override {
        return keep(resource_, handler, token);
    }
    HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(LPCWSTR uri, int context) override {
        log("filter %s context=%d", utf8(uri).c_str(), context);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE add_ProcessFailed(ICoreWebView2ProcessFailedEventHandler* handler,
                                                EventRegistrationToken* token) override {
        return keep(failed_, handler, token);
    }
    HRESULT STDMETHODCALLTYPE Reload() override;

    void play();
    void fail(int kind);
    void call_get_stats();
    void bad_input();
    void hang();

private:
    bool script_added_ = false;
    ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* script_handler_ = nullptr;

    std::string send(const std::wstring& json);

    template <typename H>
    static HRESULT keep(H*& slot, H* handler, EventRegistrationToken* token) {
        handler->AddRef();
        slot = handler;
        *token = 1;
        return S_OK;
    }

    Environment* environment_;
    HWND parent_;
    ICoreWebView2NavigationStartingEventHandler* navigation_ = nullptr;
    ICoreWebView2NavigationStartingEventHandler* frame_navigation_ = nullptr;
    ICoreWebView2WebMessageReceivedEventHandler* message_ = nullptr;
    ICoreWebView2NewWindowRequestedEventHandler* new_window_ = nullptr;
    ICoreWebView2WebResourceRequestedEventHandler* resource_ = nullptr;
    ICoreWebView2ProcessFailedEventHandler* failed_ = nullptr;
};

class FailedArgs final : public Object<ICoreWebView2ProcessFailedEventArgs> {
public:
    explicit FailedArgs(int kind) : kind_(kind) {}
    HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(int* kind) override {
        *kind = kind_;
        return S_OK;
    }
    int kind_;
};

class Controller final : public Object<ICoreWebView2Controller3> {
public:
    explicit Controller(WebView* view) : web_view_(view) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        if (IsEqualIID(riid, ICoreWebView2Controller2::iid)) {
            *out = static_cast<ICoreWebView2Controller3*>(this);
            AddRef();
            return S_OK;
        }
        return Object::QueryInterface(riid, out);
    }
    // ICoreWebView2Controller3: the scale the page is drawn at, and whether the runtime
    // follows the monitor's scale (and the user's text size) by itself.
    HRESULT STDMETHODCALLTYPE put_RasterizationScale(double scale) override {
        log("rasterization-scale %.2f", scale);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_ShouldDetectMonitorScaleChanges(BOOL detect) override {
        log("detect-monitor-scale-changes=%d", detect ? 1 : 0);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) override {
        log("bounds %ld,%ld,%ld,%ld", bounds.left, bounds.top, bounds.right, bounds.bottom);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE MoveFocus(int reason) override {
        log("focus reason=%d", reason);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Close() override {
        log("close");
        return S_OK;
    }
    // ICoreWebView2Controller::put_IsVisible: a host whose window is minimised hides the
    // view, which then paints nothing and is throttled; the runtime gets no minimise of its own.
    HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL visible) override {
        log("visible %d", visible ? 1 : 0);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override {
        RECT r{};
        GetWindowRect(parent_window, &r);
        log("parent-moved %ld,%ld", r.left, r.top);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** view) override {
        web_view_->AddRef();
        *view = web_view_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_DefaultBackgroundColor(Color color) override {
        log("background %d,%d,%d,%d", color.A, color.R, color.G, color.B);
        return S_OK;
    }

private:
    WebView* web_view_;
};

ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* environment_handler = nullptr;
ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* controller_handler = nullptr;

// The parent window's own procedure, where the fake runtime stands in front of it.
WNDPROC parent_procedure = nullptr;

LRESULT CALLBACK abandon_on_destroy(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    const LRESULT result = CallWindowProcW(parent_procedure, hwnd, message, wparam, lparam);
    if (message == WM_DESTROY && controller_handler != nullptr) {
        log("controller abandoned: the window is gone");
        std::exchange(controller_handler, nullptr)->Invoke(E_ABORT, nullptr);
    }
    return result;
}

// A page that is all drag region, with non-client region support on: the runtime reports
// its points to the system as the window's caption.
LRESULT CALLBACK caption_hit_test(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_NCHITTEST) return HTCAPTION;
    return CallWindowProcW(parent_procedure, hwnd, message, wparam, lparam);
}

// Callbacks run later, from the program's own message loop, as the runtime's do.
std::vector<void (*)()> pending;
void CALLBACK run_pending(HWND, UINT, UINT_PTR timer, DWORD) {
    KillTimer(nullptr, timer);
    const auto calls = std::move(pending);
    pending.clear();
    for (auto* call : calls) call();
}
void later(void (*call)()) {
    pending.push_back(call);
    SetTimer(nullptr, 0, 10, run_pending);
}

Environment* environment = nullptr;

class Environment final : public Object<ICoreWebView2Environment> {
public:
    HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
        HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override {
        char title[64] = {};
        GetWindowTextA(parent, title, sizeof title);
        log("controller parent=\"%s\"", title);
        parent_window = parent;
        handler->AddRef();
        controller_handler = handler;
        if (env(L"TAPBURN_FAKE_WEBVIEW") == L"slowcontroller") {
            // Still being created when the window goes; the runtime then gives up on it.
            // ICoreWebView2Environment::CreateCoreWebView2Controller names no code for
            // that: E_ABORT stands for it.
            parent_procedure = reinterpret_cast<WNDPROC>(
                SetWindowLongPtrW(parent, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&abandon_on_destroy)));
            return S_OK;
        }
        later([] {
            web_view = new WebView(environment, parent_window);
            auto* controller = new Controller(web_view);
            controller_handler->Invoke(S_OK, controller);
            controller->Release();
        });
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason, LPCWSTR headers,
                                                        ICoreWebView2WebResourceResponse** response) override {
        (void)reason;
        *response = new Response(content, status, utf8(headers));
        return S_OK;
    }
};

bool failures_mode() { return env(L"TAPBURN_FAKE_WEBVIEW") == L"failures"; }
bool hang_mode() { return env(L"TAPBURN_FAKE_WEBVIEW") == L"hang"; }
bool bad_input_mode() { return env(L"TAPBURN_FAKE_WEBVIEW") == L"badinput"; }

// `text` with every run of more than 64 equal characters written <c*N>.
std::string abbreviated(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        std::size_t end = i;
        while (end < text.size() && text[end] == text[i]) ++end;
        if (end - i > 64) {
            out += '<';
            out += text[i];
            out += '*';
            out += std::to_string(end - i);
            out += '>';
        } else {
            out.append(text, i, end - i);
        }
        i = end;
    }
    return out;
}

// What the program last posted to the page, and how many posts there were.
std::string last_posted;
int posts = 0;

HRESULT WebView::PostWebMessageAsJson(LPCWSTR json) {
    last_posted = utf8(json);
    ++posts;
    log("posted %s", abbreviated(last_posted).c_str());
    return S_OK;
}

// The failures scenario: how far it has got, and when the last process failed.
int navigate_calls = 0;
int reloads = 0;
ULONGLONG failed_at = 0;

HRESULT WebView::Navigate(LPCWSTR uri) {
    log("navigate %s%s", utf8(uri).c_str(), script_added_ ? "" : " before-script-added");
    ++navigate_calls;
    if (regions_enabled && parent_procedure == nullptr) {
        parent_procedure = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrW(parent_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&caption_hit_test)));
    }
    if (bad_input_mode()) {
        later([] { web_view->bad_input(); });
    } else if (hang_mode()) {
        if (navigate_calls > 1) log("navigate after-ms=%llu", GetTickCount64() - failed_at);
        later([] { web_view->hang(); });
    } else if (!failures_mode()) {
        later([] { web_view->play(); });
    } else if (navigate_calls == 1) {
        // A subframe's renderer first, which leaves the page alone; then the page's own.
        later([] {
            web_view->fail(3);
            web_view->fail(1);
        });
    } else if (navigate_calls == 2) {
        // In a new controller, after the renderer stopped answering: then the browser goes.
        log("navigate after-ms=%llu", GetTickCount64() - failed_at);
        later([] { web_view->fail(0); });
    } else {
        log("navigate after-ms=%llu", GetTickCount64() - failed_at);
        later([] { web_view->call_get_stats(); });
    }
    return S_OK;
}

HRESULT WebView::Reload() {
    ++reloads;
    log("reload after-ms=%llu", GetTickCount64() - failed_at);
    if (reloads == 1) later([] { web_view->fail(2); });  // now it stops answering
    return S_OK;
}

void WebView::fail(int kind) {
    log("process-failed kind=%d", kind);
    failed_at = GetTickCount64();
    auto* args = new FailedArgs(kind);
    failed_->Invoke(this, args);
    args->Release();
}

void WebView::call_get_stats() {
    auto* args = new MessageArgs(L"https://tapburn.localhost/index.html", LR"({"id":1,"cmd":"get_stats","args":{}})");
    message_->Invoke(this, args);
    args->Release();
    log("done");
    PostMessageW(parent_, WM_CLOSE, 0, 0);
}

// What a page and its user would do, one step after the other.
void WebView::play() {
    const std::wstring dump = env(L"TAPBURN_FAKE_WEBVIEW_DUMP");
    const wchar_t* resources[] = {
        L"https://tapburn.localhost/",
        L"https://tapburn.localhost/index.html",
        L"https://tapburn.localhost/assets/index-CkS2kabz.js",
        L"https://tapburn.localhost/assets/index-RYborO7R.css?v=1",
        L"https://tapburn.localhost/logo%2Epng",
        L"https://tapburn.localhost/orvanta.png/",
        L"https://tapburn.localhost/missing.txt",
    };
    int index = 0;
    for (const wchar_t* uri : resources) {
        auto* args = new ResourceArgs(uri);
        resource_->Invoke(this, args);
        if (args->response_ == nullptr) {
            log("resource %s no-response", utf8(uri).c_str());
        } else {
            const std::vector<char> body = args->response_->read_body();
            log("resource %s status=%d headers=\"%s\" bytes=%zu", utf8(uri).c_str(), args->response_->status_,
                args->response_->headers_.c_str(), body.size());
            if (!dump.empty()) {
                const std::wstring path = dump + L"\\" + std::to_wstring(index) + L".bin";
                if (FILE* out = _wfopen(path.c_str(), L"wb")) {
                    std::fwrite(body.data(), 1, body.size(), out);
                    std::fclose(out);
                }
            }
        }
        args->Release();
        ++index;
    }

    const wchar_t* navigations[] = {L"https://tapburn.localhost/index.html", L"https://evil.example/",
                                    L"https://tapburn.localhost.evil.example/", L"file:///C:/windows/win.ini"};
    for (const wchar_t* uri : navigations) {
        auto* args = new NavigationArgs(uri);
        navigation_->Invoke(this, args);
        log("navigation %s cancel=%d", utf8(uri).c_str(), args->cancel_ ? 1 : 0);
        args->Release();
    }
    auto* frame = new NavigationArgs(L"https://evil.example/frame.html");
    frame_navigation_->Invoke(this, frame);
    log("frame-navigation https://evil.example/frame.html cancel=%d", frame->cancel_ ? 1 : 0);
    frame->Release();

    auto* popup = new NewWindowArgs();
    new_window_->Invoke(this, popup);
    log("new-window handled=%d", popup->handled_ ? 1 : 0);
    popup->Release();

    struct Message {
        const wchar_t* source;
        const wchar_t* json;
    };
    const Message messages[] = {
        {L"https://tapburn.localhost/index.html", LR"({"id":1,"cmd":"get_stats","args":{}})"},
        {L"https://tapburn.localhost/index.html", LR"({"id":2,"cmd":"set_stats","args":{}})"},
        {L"https://evil.example/", LR"({"id":3,"cmd":"get_stats","args":{}})"},
        {L"https://tapburn.localhost/index.html", LR"({"id":4,"cmd":"get_stats")"},
        {L"https://tapburn.localhost/index.html", LR"({"drag":true})"},
        {L"https://tapburn.localhost/", LR"({"cmd":"get_stats","args":{},"id":5})"},
    };
    for (const Message& m : messages) {
        log("message from %s: %s", utf8(m.source).c_str(), utf8(m.json).c_str());
        auto* args = new MessageArgs(m.source, m.json);
        message_->Invoke(this, args);
        args->Release();
    }

    log("done");
    PostMessageW(parent_, WM_CLOSE, 0, 0);
}

// The page's message `json`, from the app's own page; the program's reply, or "no reply".
std::string WebView::send(const std::wstring& json) {
    const int before = posts;
    auto* args = new MessageArgs(L"https://tapburn.localhost/index.html", json);
    message_->Invoke(this, args);
    args->Release();
    return posts == before ? "no reply" : abbreviated(last_posted);
}

void send_input(INPUT input) { SendInput(1, &input, sizeof input); }

void press_key(WORD vk) {
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = vk;
    input.ki.wScan = static_cast<WORD>(MapVirtualKeyW(vk, MAPVK_VK_TO_VSC));
    send_input(input);
    input.ki.dwFlags = KEYEVENTF_KEYUP;
    send_input(input);
}

void pointer(DWORD flags, int x, int y) {
    // Absolute coordinates land on the pixel only when rounded up.
    const int width = GetSystemMetrics(SM_CXSCREEN);
    const int height = GetSystemMetrics(SM_CYSCREEN);
    INPUT input{};
    input.type = INPUT_MOUSE;
    input.mi.dx = static_cast<LONG>((x * 65536LL + width - 1) / width);
    input.mi.dy = static_cast<LONG>((y * 65536LL + height - 1) / height);
    input.mi.dwFlags = flags | MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
    send_input(input);
}

std::string window_place() {
    RECT r{};
    GetWindowRect(parent_window, &r);
    return std::to_string(r.left) + "," + std::to_string(r.top);
}

// The bad-input scenario's progress: its stage, and the rounds spent waiting in it.
int stage = 0;
int rounds = 0;
constexpr int PANEL_X = 1770, PANEL_Y = 400;  // a point of the window, placed at (1670, 50)
const std::wstring GET_STATS = LR"({"id":9999,"cmd":"get_stats","args":{}})";
const std::wstring DRAG = LR"({"drag":true})";

// One step of the scenario each round of the program's message loop.
void WebView::bad_input() {
    const auto counted = [this](const char* figures) {
        return send(GET_STATS).starts_with(std::string(R"({"id":9999,"ok":true,"value":[)") + figures);
    };
    switch (stage) {
    case 0:
        // The first move only sets the pointer's position; then 3 keys.
        pointer(0, PANEL_X, PANEL_Y);
        for (int i = 0; i < 3; ++i) press_key('A');
        stage = 1;
        break;
    case 1: {
        if (!counted("3,0,") && ++rounds < 500) break;  // until the hooks have seen them
        const std::wstring mb10(10 * 1024 * 1024, L'x');
        struct Row {
            const char* name;
            std::wstring json;
        };
        // Calls: each gets `{"id":N,` in front. Then whole messages of other shapes.
        const Row calls[] = {
            {"cmd a number", LR"("cmd":42,"args":{}})"},
            {"cmd null", LR"("cmd":null,"args":{}})"},
            {"cmd true", LR"("cmd":true,"args":{}})"},
            {"cmd an object", LR"("cmd":{"cmd":"get_stats"},"args":{}})"},
            {"cmd an array", LR"("cmd":["get_stats"],"args":{}})"},
            {"cmd empty", LR"("cmd":"","args":{}})"},
            {"cmd of 10 MB", LR"("cmd":")" + mb10 + LR"(","args":{}})"},
            {"cmd with a trailing NUL", LR"("cmd":"get_stats\u0000","args":{}})"},
            {"cmd with a leading NUL", LR"("cmd":"\u0000get_stats","args":{}})"},
            {"cmd with a NUL inside", LR"("cmd":"get\u0000stats","args":{}})"},
            {"cmd upper case", LR"("cmd":"GET_STATS","args":{}})"},
            {"cmd one letter's case", LR"("cmd":"get_Stats","args":{}})"},
            {"cmd leading space", LR"("cmd":" get_stats","args":{}})"},
            {"cmd trailing space", LR"("cmd":"get_stats ","args":{}})"},
            {"cmd leading tab", LR"("cmd":"\tget_stats","args":{}})"},
            {"cmd trailing line feed", LR"("cmd":"get_stats\n","args":{}})"},
            {"cmd a lone surrogate", LR"("cmd":"\ud800","args":{}})"},
            {"args a number", LR"("cmd":"get_stats","args":5})"},
            {"args a string", LR"("cmd":"get_stats","args":"args"})"},
            {"args an array", LR"("cmd":"get_stats","args":[1,2]})"},
            {"args null", LR"("cmd":"get_stats","args":null})"},
            {"args of 10 MB", LR"("cmd":"get_stats","args":")" + mb10 + LR"("})"},
            {"args missing", LR"("cmd":"get_stats"})"},
        };
        const Row messages[] = {
            {"message a number", L"42"},
            {"message null", L"null"},
            {"message true", L"true"},
            {"message an array", LR"([1,"get_stats"])"},
            {"message a bare name", LR"("get_stats")"},
            {"message of 10 MB of text", L"\"" + mb10 + L"\""},
            {"message an empty object", L"{}"},
            {"message a call without an id", LR"({"cmd":"get_stats","args":{}})"},
            {"message drag not true", LR"({"drag":1})"},
            {"message drag with an id", LR"({"drag":true,"id":77})"},
        };
        const auto row = [this](const char* name, const std::wstring& json) {
            const std::string reply = send(json);
            log("row %s: %s | get_stats: %s", name, reply.c_str(), send(GET_STATS).c_str());
        };
        int id = 0;
        for (const Row& r : calls) row(r.name, L"{\"id\":" + std::to_wstring(++id) + L"," + r.json);
        for (const Row& r : messages) row(r.name, r.json);
        stage = 2;
        break;
    }
    case 2:
        // With the button up, drag requests start nothing.
        for (int i = 0; i < 1000; ++i) send(DRAG);
        stage = 3;
        break;
    case 3:
        log("drag 1000 requests, button up: window at %s", window_place().c_str());
        pointer(MOUSEEVENTF_LEFTDOWN, PANEL_X, PANEL_Y);
        stage = 4;
        rounds = 0;
        break;
    case 4:
        if (!counted("3,1,") && ++rounds < 500) break;  // the press has reached the hooks
        for (int i = 0; i < 1000; ++i) send(DRAG);
        stage = 5;
        rounds = 0;
        break;
    case 5:
        if (++rounds < 10) break;  // the window handles the requests meanwhile
        log("drag 1000 requests, button held: window at %s", window_place().c_str());
        pointer(0, PANEL_X - 60, PANEL_Y + 80);  // 100 px, the button still held
        stage = 6;
        rounds = 0;
        break;
    case 6:
        if (++rounds < 10) break;
        log("drag held, pointer moved: window at %s", window_place().c_str());
        pointer(MOUSEEVENTF_LEFTUP, PANEL_X - 60, PANEL_Y + 80);
        stage = 7;
        rounds = 0;
        break;
    case 7:
        if (++rounds < 10) break;
        pointer(0, PANEL_X - 360, PANEL_Y + 480);  // 500 px further, the button up
        stage = 8;
        rounds = 0;
        break;
    case 8:
        if (++rounds < 10) break;
        log("drag released, pointer moved away: window at %s", window_place().c_str());
        log("get_stats after the drags: %s", send(GET_STATS).c_str());
        // A double click on the panel, within the double-click time.
        for (const DWORD button :
             {MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP, MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP}) {
            pointer(button, PANEL_X - 60, PANEL_Y + 80);
        }
        stage = 9;
        rounds = 0;
        break;
    case 9: {
        if (++rounds < 20) break;
        RECT r{};
        GetWindowRect(parent_window, &r);
        log("panel double click: maximised=%d size=%ldx%ld", IsZoomed(parent_window) ? 1 : 0, r.right - r.left,
            r.bottom - r.top);
        pointer(MOUSEEVENTF_RIGHTDOWN, PANEL_X - 60, PANEL_Y + 80);
        pointer(MOUSEEVENTF_RIGHTUP, PANEL_X - 60, PANEL_Y + 80);
        stage = 10;
        rounds = 0;
        break;
    }
    case 10: {
        // A menu is a window of class #32768; it shows within a few rounds if at all.
        const HWND menu = FindWindowW(L"#32768", nullptr);
        const bool shown = menu != nullptr && IsWindowVisible(menu);
        if (!shown && ++rounds < 30) break;
        log("panel right click: menu=%d", shown ? 1 : 0);
        if (shown) EndMenu();
        log("done");
        PostMessageW(parent_, WM_CLOSE, 0, 0);
        return;
    }
    default: return;
    }
    later([] { web_view->bad_input(); });
}

// The hang scenario's progress, and when the window was minimised.
int hang_stage = 0;
ULONGLONG minimised_at = 0;
constexpr ULONGLONG MINIMISED_MS = 12000;  // past the program's 10 s limit for silence

// One step of the hang scenario each round of the loop; the page's last call is in stage 1.
// The runtime says nothing meanwhile: CoreWebView2.ProcessFailed reports an unresponsive
// renderer only when it does not answer user input, and nobody touches the panel here.
void WebView::hang() {
    switch (hang_stage) {
    case 0:
        for (int i = 0; i < 3; ++i) press_key('A');
        hang_stage = 1;
        rounds = 0;
        break;
    case 1: {
        const std::string reply = send(GET_STATS);
        if (!reply.starts_with(R"({"id":9999,"ok":true,"value":[3,0,)") && ++rounds < 500) break;
        log("first page: %s", reply.c_str());
        ShowWindow(parent_, SW_MINIMIZE);
        minimised_at = GetTickCount64();
        hang_stage = 2;
        break;
    }
    case 2:
        if (GetTickCount64() - minimised_at < MINIMISED_MS) break;
        log("restore after-ms=%llu", GetTickCount64() - minimised_at);
        ShowWindow(parent_, SW_RESTORE);
        failed_at = GetTickCount64();  // from here the page says nothing
        hang_stage = 3;
        return;
    case 3:
        log("new page: %s", send(GET_STATS).c_str());
        log("done");
        PostMessageW(parent_, WM_CLOSE, 0, 0);
        return;
    default: return;
    }
    later([] { web_view->hang(); });
}

// As the runtime does, keeps a browser profile in the user data folder.
void keep_profile(const std::wstring& folder) {
    std::wstring path = folder;
    for (const wchar_t* part : {L"", L"\\EBWebView", L"\\Default"}) {
        path += part;
        CreateDirectoryW(path.c_str(), nullptr);
    }
    HANDLE file = CreateFileW((path + L"\\Preferences").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    WriteFile(file, "{}", 2, &written, nullptr);
    CloseHandle(file);
}

// The environment for `user_data_folder`, created as the mode says.
HRESULT create_environment(PCWSTR user_data_folder,
                           ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
    const std::wstring mode = env(L"TAPBURN_FAKE_WEBVIEW");
    log("profile %s", utf8(user_data_folder).c_str());
    // ICoreWebView2ControllerOptions3::put_DefaultBackgroundColor: the runtime takes the colour
    // its views start with from this variable, read as the environment is created.
    const std::wstring background = env(L"WEBVIEW2_DEFAULT_BACKGROUND_COLOR");
    log("environment-variable WEBVIEW2_DEFAULT_BACKGROUND_COLOR=%s",
        background.empty() ? "unset" : utf8(background.c_str()).c_str());
    if (mode != L"fail" && user_data_folder != nullptr) keep_profile(user_data_folder);
    handler->AddRef();
    environment_handler = handler;
    if (mode == L"fail") {
        later([] { environment_handler->Invoke(E_ACCESSDENIED, nullptr); });
    } else if (mode == L"full" || mode == L"failures" || mode == L"badinput" || mode == L"hang" ||
               mode == L"scriptfail" || mode == L"slowcontroller") {
        later([] {
            environment = new Environment();
            environment_handler->Invoke(S_OK, environment);
        });
    }
    return S_OK;
}

}  // namespace

// The runtime DLL's own entry point (EmbeddedBrowserWebView.dll).
extern "C" __declspec(dllexport) HRESULT STDMETHODCALLTYPE CreateWebViewEnvironmentWithOptionsInternal(
    bool check_running_instance, int runtime_type, PCWSTR user_data_folder, IUnknown* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
    log("create mode=%s check-running-instance=%d runtime-type=%d options=%s",
        utf8(env(L"TAPBURN_FAKE_WEBVIEW").c_str()).c_str(), check_running_instance ? 1 : 0, runtime_type,
        options == nullptr ? "none" : "given");
    return create_environment(user_data_folder, handler);
}

// The loader's (WebView2Loader.dll), as the page of CreateCoreWebView2EnvironmentWithOptions
// gives it: a null folder is the installed runtime.
extern "C" __declspec(dllexport) HRESULT STDMETHODCALLTYPE CreateCoreWebView2EnvironmentWithOptions(
    PCWSTR browser_executable_folder, PCWSTR user_data_folder, IUnknown* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
    log("loader create mode=%s browser-folder=%s options=%s", utf8(env(L"TAPBURN_FAKE_WEBVIEW").c_str()).c_str(),
        utf8(browser_executable_folder).c_str(), options == nullptr ? "none" : "given");
    return create_environment(user_data_folder, handler);
}
