#include "windows/web_view.hpp"

#include <shlwapi.h>

#include <algorithm>
#include <cstdio>

#include "core/assets.hpp"
#include "core/bridge_script.hpp"
#include "core/origin.hpp"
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

}  // namespace

std::string response_headers(std::string_view content_type) {
    return "Content-Type: " + std::string(content_type);
}

WebView::WebView(AppShell& shell, AppWindow& window, HWND parent, const WindowConfig& config)
    : shell_(shell), window_(window), parent_(parent), config_(config) {}

Result<void> WebView::start(const WebViewRuntime& runtime, const std::wstring& profile) {
    runtime_ = runtime;
    profile_ = profile;
    return create_environment();
}

Result<void> WebView::create_environment() {
    auto handler = Handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, HRESULT,
                           ICoreWebView2Environment*>::make(
        [this](HRESULT result, ICoreWebView2Environment* environment) { return on_environment(result, environment); });
    const HRESULT hr =
        runtime_.create_environment(true, RUNTIME_INSTALLED, profile_.c_str(), nullptr, handler.get());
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
    auto handler = Handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, HRESULT,
                           ICoreWebView2Controller*>::make(
        [this](HRESULT code, ICoreWebView2Controller* controller) { return on_controller(code, controller); });
    const HRESULT hr = environment_->CreateCoreWebView2Controller(parent_, handler.get());
    if (FAILED(hr)) setup_failed(failed("falha ao criar o WebView2 da janela", hr));
    return S_OK;
}

HRESULT WebView::on_controller(HRESULT result, ICoreWebView2Controller* controller) {
    if (FAILED(result) || controller == nullptr) {
        setup_failed(failed("falha ao criar o WebView2 da janela", FAILED(result) ? result : E_POINTER));
        return S_OK;
    }
    controller_ = ComPtr<ICoreWebView2Controller>::share(controller);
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
    // Newer runtimes drag the window by the page's `-webkit-app-region: drag` areas
    // themselves; with older ones the bridge script asks the window to.
    bool native_drag = false;
    if (auto settings9 = settings.query<ICoreWebView2Settings9>()) {
        native_drag = SUCCEEDED(settings9->put_IsNonClientRegionSupportEnabled(TRUE));
    }

    const std::string script = bridge_script(BRIDGE_TRANSPORT_SCRIPT, !native_drag);
    hr = web_view_->AddScriptToExecuteOnDocumentCreated(widen(script).c_str(), nullptr);
    if (FAILED(hr)) return std::unexpected(failed("falha ao instalar a ponte da página", hr));

    EventRegistrationToken token{};
    const std::wstring filter = widen(std::string(APP_ORIGIN) + "/*");
    hr = web_view_->AddWebResourceRequestedFilter(filter.c_str(), WEB_RESOURCE_CONTEXT_ALL);
    if (FAILED(hr)) return std::unexpected(failed("falha ao registrar a origem da página", hr));
    hr = web_view_->add_WebResourceRequested(
        Handler<ICoreWebView2WebResourceRequestedEventHandler, ICoreWebView2*,
                ICoreWebView2WebResourceRequestedEventArgs*>::make(
            [this](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
                return on_resource_requested(args);
            })
            .get(),
        &token);
    if (FAILED(hr)) return std::unexpected(failed("falha ao registrar a origem da página", hr));

    hr = web_view_->add_WebMessageReceived(
        Handler<ICoreWebView2WebMessageReceivedEventHandler, ICoreWebView2*,
                ICoreWebView2WebMessageReceivedEventArgs*>::make(
            [this](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) { return on_message(args); })
            .get(),
        &token);
    if (FAILED(hr)) return std::unexpected(failed("falha ao instalar a ponte da página", hr));

    // The page stays on its origin, in every frame, and opens no windows.
    const auto navigation = Handler<ICoreWebView2NavigationStartingEventHandler, ICoreWebView2*,
                                    ICoreWebView2NavigationStartingEventArgs*>::make(
        [this](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) { return on_navigation(args); });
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
            [this](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) { return on_process_failed(args); })
            .get(),
        &token);
    if (FAILED(hr)) return std::unexpected(failed("falha ao vigiar os processos do WebView2", hr));

    fit_to_parent();
    if (config_.focused) focus();
    watch_.loading(PageWatch::Clock::now());
    hr = web_view_->Navigate(widen(page_address(APP_ORIGIN, config_.page)).c_str());
    if (FAILED(hr)) return std::unexpected(failed("falha ao abrir a página", hr));
    started_ = true;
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
    if (watch_.last_end() == PageEnd::BrowserEnded || !web_view_) {
        // Every web view of that browser is gone: a new environment and controller.
        close();
        watch_.loading(PageWatch::Clock::now());
        if (auto created = create_environment(); !created) process_ended(PageEnd::BrowserEnded);
        return;
    }
    watch_.loading(PageWatch::Clock::now());
    if (FAILED(web_view_->Reload())) process_ended(PageEnd::Crashed);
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
    GetClientRect(parent_, &bounds);
    controller_->put_Bounds(bounds);
}

void WebView::focus() {
    if (controller_) controller_->MoveFocus(MOVE_FOCUS_REASON_PROGRAMMATIC);
}

void WebView::close() {
    if (controller_) controller_->Close();
    web_view_.reset();
    controller_.reset();
    environment_.reset();
}

}  // namespace tapburn::platform
