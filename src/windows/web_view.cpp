#include "windows/web_view.hpp"

#include <shlwapi.h>

#include <algorithm>
#include <cstdio>

#include "core/shell/assets.hpp"
#include "core/shell/bridge_script.hpp"
#include "core/shell/origin.hpp"
#include "windows/bridge_transport_script.hpp"
#include "windows/page_message.hpp"
#include "windows/wide_text.hpp"

namespace tapburn::platform {

using namespace tapburn::wv2;

namespace {

Error failed(std::string_view what, HRESULT hr) {
    return Error{ErrorKind::StartupStage, static_cast<std::uint32_t>(hr), std::string(what) + ": " + hresult_text(hr)};
}

bool is_app_uri(std::string_view uri) { return is_within_origin(uri, APP_ORIGIN); }

// `fn` for a handler given to the runtime, which may call it after what it acts on has
// gone: then it does nothing.
template <typename Fn>
auto guarded(const std::shared_ptr<bool>& live, Fn fn) {
    return [live, fn = std::move(fn)](auto... args) -> HRESULT { return *live ? fn(args...) : S_OK; };
}

}  // namespace

std::string response_headers(std::string_view content_type) { return "Content-Type: " + std::string(content_type); }

WebView::WebView(AppShell& shell, AppWindow& window, HWND parent, const WindowConfig& config)
    : shell_(shell), window_(window), parent_(parent), config_(config) {}

WebView::~WebView() { close(); }

Result<void> WebView::start(const WebViewRuntime& runtime, const std::wstring& profile) {
    runtime_ = runtime;
    profile_ = profile;
    return create_environment();
}

Result<void> WebView::create_environment() {
    // Read by the runtime as it starts: the view is created with this colour, so that
    // no white frame shows before the page's first paint (ARGB in hex; 0 is clear).
    if (config_.transparent) SetEnvironmentVariableW(L"WEBVIEW2_DEFAULT_BACKGROUND_COLOR", L"0");
    auto handler =
        Handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, HRESULT, ICoreWebView2Environment*>::make(
            guarded(live_, [this](HRESULT result, ICoreWebView2Environment* environment) {
                return on_environment(result, environment);
            }));
    if (runtime_.create_with_loader != nullptr) {
        const HRESULT hr = runtime_.create_with_loader(nullptr, profile_.c_str(), nullptr, handler.get());
        // The loader found no installed runtime.
        if (hr == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)) {
            return std::unexpected(
                Error{ErrorKind::StartupStage, static_cast<std::uint32_t>(hr), runtime_missing_text()});
        }
        if (FAILED(hr)) return std::unexpected(failed("o runtime do WebView2 recusou criar o ambiente", hr));
        return {};
    }
    const HRESULT hr = runtime_.create_environment(true, RUNTIME_INSTALLED, profile_.c_str(), nullptr, handler.get());
    if (FAILED(hr)) return std::unexpected(failed("o runtime do WebView2 recusou criar o ambiente", hr));
    return {};
}

void WebView::setup_failed(Error error) {
    if (!started_) {
        shell_.fail_stage(std::move(error));
        return;
    }
    // The runtime came back broken after a failure: try again after a pause.
    process_ended(PageEnd::BrowserEnded);
}

HRESULT WebView::on_environment(HRESULT result, ICoreWebView2Environment* environment) {
    if (FAILED(result) || environment == nullptr) {
        setup_failed(failed("falha ao criar o ambiente do WebView2", FAILED(result) ? result : E_POINTER));
        return S_OK;
    }
    environment_ = ComPtr<ICoreWebView2Environment>::share(environment);
    create_controller();
    return S_OK;
}

void WebView::create_controller() {
    auto handler =
        Handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, HRESULT, ICoreWebView2Controller*>::make(
            guarded(live_, [this](HRESULT code, ICoreWebView2Controller* controller) {
                return on_controller(code, controller);
            }));
    const HRESULT hr = environment_->CreateCoreWebView2Controller(parent_, handler.get());
    if (FAILED(hr)) setup_failed(failed("falha ao criar o WebView2 da janela", hr));
}

HRESULT WebView::on_controller(HRESULT result, ICoreWebView2Controller* controller) {
    if (FAILED(result) || controller == nullptr) {
        setup_failed(failed("falha ao criar o WebView2 da janela", FAILED(result) ? result : E_POINTER));
        return S_OK;
    }
    controller_ = ComPtr<ICoreWebView2Controller>::share(controller);
    if (minimised_) controller_->put_IsVisible(FALSE);
    // The runtime's own scale takes the user's text size too, which would overflow the
    // fixed-size panel: the page is scaled by the monitor's DPI alone, set here.
    if (auto controller3 = controller_.query<ICoreWebView2Controller3>()) {
        controller3->put_ShouldDetectMonitorScaleChanges(FALSE);
        controller3->put_RasterizationScale(static_cast<double>(dpi_) / 96.0);
    }
    if (auto configured = configure(); !configured) setup_failed(std::move(configured.error()));
    return S_OK;
}

Result<void> WebView::configure() {
    HRESULT hr = controller_->get_CoreWebView2(web_view_.put());
    if (FAILED(hr) || !web_view_) {
        return std::unexpected(failed("WebView2 sem CoreWebView2", FAILED(hr) ? hr : E_POINTER));
    }

    // Where the page paints nothing, the window behind it shows through.
    if (config_.transparent) {
        if (auto controller2 = controller_.query<ICoreWebView2Controller2>()) {
            controller2->put_DefaultBackgroundColor(Color{0, 0, 0, 0});
        }
    }

    ComPtr<ICoreWebView2Settings> settings;
    hr = web_view_->get_Settings(settings.put());
    if (FAILED(hr) || !settings) {
        return std::unexpected(failed("configurações do WebView2 indisponíveis", FAILED(hr) ? hr : E_POINTER));
    }
    settings->put_IsWebMessageEnabled(TRUE);
    settings->put_AreHostObjectsAllowed(FALSE);  // the bridge is all the page gets
    settings->put_IsZoomControlEnabled(config_.zoom_hotkeys ? TRUE : FALSE);
    // A panel, not a browser: no developer tools, menus of the browser's own, status
    // bar, browser keys (reload, find, print, F12) or pinch zoom. Older runtimes lack
    // the last two settings; the rest is there in every one.
    settings->put_AreDevToolsEnabled(FALSE);
    settings->put_AreDefaultContextMenusEnabled(FALSE);
    settings->put_IsStatusBarEnabled(FALSE);
    if (auto settings3 = settings.query<ICoreWebView2Settings3>()) {
        settings3->put_AreBrowserAcceleratorKeysEnabled(FALSE);
    }
    if (auto settings5 = settings.query<ICoreWebView2Settings5>()) settings5->put_IsPinchZoomEnabled(FALSE);
    // The window is dragged as on Linux: the bridge script turns a press on the page's
    // drag areas into a drag request. Non-client region support stays off: with it the
    // whole panel would be a caption, which a double click maximises, a right click
    // opens the system menu on, and whose clicks and tooltips may not reach the page.

    EventRegistrationToken token{};
    // Each handler laid out by hand: its type, then the call it makes.
    // clang-format off
    const std::wstring filter = widen(std::string(APP_ORIGIN) + "/*");
    hr = web_view_->AddWebResourceRequestedFilter(filter.c_str(), WEB_RESOURCE_CONTEXT_ALL);
    if (FAILED(hr)) return std::unexpected(failed("falha ao registrar a origem da página", hr));
    hr = web_view_->add_WebResourceRequested(
        Handler<ICoreWebView2WebResourceRequestedEventHandler, ICoreWebView2*,
                ICoreWebView2WebResourceRequestedEventArgs*>::make(
            guarded(live_, [this](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
                return on_resource_requested(args);
            }))
            .get(),
        &token);
    if (FAILED(hr)) return std::unexpected(failed("falha ao registrar a origem da página", hr));

    hr = web_view_->add_WebMessageReceived(
        Handler<ICoreWebView2WebMessageReceivedEventHandler, ICoreWebView2*,
                ICoreWebView2WebMessageReceivedEventArgs*>::make(
            guarded(live_, [this](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) {
                return on_message(args);
            }))
            .get(),
        &token);
    if (FAILED(hr)) return std::unexpected(failed("falha ao instalar a ponte da página", hr));

    // The page stays on its origin, in every frame, and opens no windows.
    const auto navigation = Handler<ICoreWebView2NavigationStartingEventHandler, ICoreWebView2*,
                                    ICoreWebView2NavigationStartingEventArgs*>::make(
        guarded(live_, [this](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
            return on_navigation(args);
        }));
    hr = web_view_->add_NavigationStarting(navigation.get(), &token);
    if (SUCCEEDED(hr)) hr = web_view_->add_FrameNavigationStarting(navigation.get(), &token);
    if (SUCCEEDED(hr)) {
        hr = web_view_->add_NewWindowRequested(
            Handler<ICoreWebView2NewWindowRequestedEventHandler, ICoreWebView2*,
                    ICoreWebView2NewWindowRequestedEventArgs*>::make(
                [](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
                    return args->put_Handled(TRUE);
                })
                .get(),
            &token);
    }
    if (FAILED(hr)) return std::unexpected(failed("falha ao restringir a navegação da página", hr));

    hr = web_view_->add_ProcessFailed(
        Handler<ICoreWebView2ProcessFailedEventHandler, ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs*>::make(
            guarded(live_, [this](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) {
                return on_process_failed(args);
            }))
            .get(),
        &token);
    if (FAILED(hr)) return std::unexpected(failed("falha ao vigiar os processos do WebView2", hr));

    // The script is in place for the documents created after its completion: the page
    // is opened from there.
    const std::string script = bridge_script(BRIDGE_TRANSPORT_SCRIPT, true);
    hr = web_view_->AddScriptToExecuteOnDocumentCreated(
        widen(script).c_str(),
        Handler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, HRESULT, LPCWSTR>::make(
            guarded(live_, [this](HRESULT result, LPCWSTR) {
                on_script_added(result);
                return S_OK;
            }))
            .get());
    // clang-format on
    if (FAILED(hr)) return std::unexpected(failed("falha ao instalar a ponte da página", hr));
    return {};
}

void WebView::on_script_added(HRESULT result) {
    if (FAILED(result)) {
        setup_failed(failed("falha ao instalar a ponte da página", result));
        return;
    }
    if (auto opened = navigate(); !opened) setup_failed(std::move(opened.error()));
}

Result<void> WebView::navigate() {
    fit_to_parent();
    if (config_.focused) focus();
    watch_.loading(PageWatch::Clock::now());
    const HRESULT hr = web_view_->Navigate(widen(page_address(APP_ORIGIN, config_.page)).c_str());
    if (FAILED(hr)) return std::unexpected(failed("falha ao abrir a página", hr));
    started_ = true;
    SetTimer(parent_, WATCH_TIMER, 1000, nullptr);
    return {};
}

HRESULT WebView::on_process_failed(ICoreWebView2ProcessFailedEventArgs* args) {
    int kind = -1;
    if (FAILED(args->get_ProcessFailedKind(&kind))) return S_OK;
    switch (kind) {
    case PROCESS_FAILED_RENDER_EXITED: process_ended(PageEnd::Crashed); break;
    case PROCESS_FAILED_RENDER_UNRESPONSIVE: process_ended(PageEnd::Unresponsive); break;
    case PROCESS_FAILED_BROWSER_EXITED: process_ended(PageEnd::BrowserEnded); break;
    default: break;  // the runtime's other processes: the page goes on
    }
    return S_OK;
}

void WebView::process_ended(PageEnd why) {
    const auto delay = watch_.ended(why, PageWatch::Clock::now());
    if (!delay) return;  // already waiting to come back
    const std::string line = page_end_line(watch_.last_end(), *delay) + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(*delay).count();
    SetTimer(parent_, RECOVER_TIMER, static_cast<UINT>(std::max<long long>(ms, USER_TIMER_MINIMUM)), nullptr);
}

void WebView::recover() {
    KillTimer(parent_, RECOVER_TIMER);
    watch_.loading(PageWatch::Clock::now());
    const PageEnd end = watch_.last_end();
    if (end == PageEnd::BrowserEnded || !environment_) {
        // Every web view of that browser is gone: a new environment and controller,
        // from the runtime as it is installed now (an update may have moved it; the
        // loader finds it by itself).
        close();
        if (runtime_.create_with_loader == nullptr) {
            if (auto found = load_webview_runtime()) runtime_ = std::move(*found);
        }
        if (auto created = create_environment(); !created) process_ended(PageEnd::BrowserEnded);
        return;
    }
    if (end == PageEnd::Unresponsive || !web_view_) {
        // A renderer that stopped answering would take a reload too: the view is
        // closed and made anew in the same environment, which starts another renderer.
        close_controller();
        create_controller();
        return;
    }
    // The renderer ended: the runtime has started another on an error page.
    if (FAILED(web_view_->Reload())) process_ended(PageEnd::Crashed);
}

void WebView::check_page() {
    if (started_ && watch_.stuck(PageWatch::Clock::now())) process_ended(PageEnd::Unresponsive);
}

HRESULT WebView::on_resource_requested(ICoreWebView2WebResourceRequestedEventArgs* args) {
    ComPtr<ICoreWebView2WebResourceRequest> request;
    if (FAILED(args->get_Request(request.put())) || !request) return S_OK;
    LPWSTR raw_uri = nullptr;
    if (FAILED(request->get_Uri(&raw_uri))) return S_OK;
    const std::optional<std::string> path = origin_request_path(narrow(take_co_string(raw_uri)), APP_ORIGIN);
    if (!path) return S_OK;  // another origin: not the program's to answer

    ComPtr<ICoreWebView2WebResourceResponse> response;
    if (auto served = serve_request(shell_.context().assets, *path)) {
        auto stream = ComPtr<IStream>::adopt(
            SHCreateMemStream(served->body.data(), static_cast<UINT>(served->body.size())));
        if (!stream) return E_OUTOFMEMORY;
        const std::wstring headers = widen(response_headers(served->content_type));
        environment_->CreateWebResourceResponse(stream.get(), 200, L"OK", headers.c_str(), response.put());
    } else {
        environment_->CreateWebResourceResponse(nullptr, 500, L"Internal Server Error", L"", response.put());
    }
    if (response) args->put_Response(response.get());
    return S_OK;
}

HRESULT WebView::on_message(ICoreWebView2WebMessageReceivedEventArgs* args) {
    LPWSTR raw_source = nullptr;
    if (FAILED(args->get_Source(&raw_source))) return S_OK;
    if (!is_app_uri(narrow(take_co_string(raw_source)))) return S_OK;  // only the app's own page may call

    LPWSTR raw_json = nullptr;
    if (FAILED(args->get_WebMessageAsJson(&raw_json))) return S_OK;
    const std::optional<PageMessage> message = parse_page_message(narrow(take_co_string(raw_json)));
    if (!message) return S_OK;

    if (message->kind == PageMessage::Kind::Drag) {
        window_.begin_drag();
        return S_OK;
    }
    watch_.heartbeat(PageWatch::Clock::now());
    const CommandResult result = shell_.dispatch(message->command);
    web_view_->PostWebMessageAsJson(widen(reply_message(message->id, result)).c_str());
    return S_OK;
}

HRESULT WebView::on_navigation(ICoreWebView2NavigationStartingEventArgs* args) {
    LPWSTR raw_uri = nullptr;
    if (FAILED(args->get_Uri(&raw_uri))) return args->put_Cancel(TRUE);
    if (!is_app_uri(narrow(take_co_string(raw_uri)))) return args->put_Cancel(TRUE);
    return S_OK;
}

void WebView::fit_to_parent() {
    if (!controller_) return;
    RECT bounds{};
    // Minimised, the client area is empty: the view keeps its size for the restore.
    if (!GetClientRect(parent_, &bounds) || IsRectEmpty(&bounds)) return;
    controller_->put_Bounds(bounds);
}

void WebView::set_dpi(UINT dpi) {
    dpi_ = dpi;
    if (auto controller3 = controller_.query<ICoreWebView2Controller3>()) {
        controller3->put_RasterizationScale(static_cast<double>(dpi) / 96.0);
    }
}

void WebView::parent_moved() {
    if (controller_) controller_->NotifyParentWindowPositionChanged();
}

void WebView::set_minimised(bool minimised) {
    if (minimised == minimised_) return;
    minimised_ = minimised;
    if (controller_) controller_->put_IsVisible(minimised ? FALSE : TRUE);
    watch_.set_watched(!minimised, PageWatch::Clock::now());
}

void WebView::focus() {
    if (controller_) controller_->MoveFocus(MOVE_FOCUS_REASON_PROGRAMMATIC);
}

void WebView::close_controller() {
    *live_ = false;
    live_ = std::make_shared<bool>(true);
    if (controller_) controller_->Close();
    web_view_.reset();
    controller_.reset();
}

void WebView::close() {
    close_controller();
    environment_.reset();
}

}  // namespace tapburn::platform
