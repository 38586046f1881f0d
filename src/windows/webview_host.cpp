#include "windows/webview_host.hpp"

#include <shlwapi.h>

#include "core/assets.hpp"
#include "windows/page_bridge.hpp"
#include "windows/wide_text.hpp"

namespace tapburn::windows {

using namespace tapburn::wv2;

namespace {
std::string failed(std::string_view what, HRESULT hr) { return std::string(what) + ": " + hresult_text(hr); }
}  // namespace

WebViewHost::WebViewHost(HWND parent, const AppContext& context, const WindowConfig& config, Callbacks callbacks)
    : parent_(parent), context_(context), config_(config), callbacks_(std::move(callbacks)) {}

std::expected<void, std::string> WebViewHost::start(const WebViewRuntime& runtime, const std::wstring& profile) {
    auto handler = Handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, HRESULT,
                           ICoreWebView2Environment*>::make(
        [this](HRESULT result, ICoreWebView2Environment* environment) { return on_environment(result, environment); });
    const HRESULT hr =
        runtime.create_environment(true, RUNTIME_INSTALLED, profile.c_str(), nullptr, handler.get());
    if (FAILED(hr)) return std::unexpected(failed("o runtime do WebView2 recusou criar o ambiente", hr));
    return {};
}

HRESULT WebViewHost::on_environment(HRESULT result, ICoreWebView2Environment* environment) {
    if (FAILED(result) || environment == nullptr) {
        callbacks_.fail(failed("falha ao criar o ambiente do WebView2", FAILED(result) ? result : E_POINTER));
        return S_OK;
    }
    environment_ = ComPtr<ICoreWebView2Environment>::share(environment);
    auto handler = Handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, HRESULT,
                           ICoreWebView2Controller*>::make(
        [this](HRESULT code, ICoreWebView2Controller* controller) { return on_controller(code, controller); });
    const HRESULT hr = environment_->CreateCoreWebView2Controller(parent_, handler.get());
    if (FAILED(hr)) callbacks_.fail(failed("falha ao criar o WebView2 da janela", hr));
    return S_OK;
}

HRESULT WebViewHost::on_controller(HRESULT result, ICoreWebView2Controller* controller) {
    if (FAILED(result) || controller == nullptr) {
        callbacks_.fail(failed("falha ao criar o WebView2 da janela", FAILED(result) ? result : E_POINTER));
        return S_OK;
    }
    controller_ = ComPtr<ICoreWebView2Controller>::share(controller);
    if (auto problem = configure()) callbacks_.fail(*problem);
    return S_OK;
}

std::optional<std::string> WebViewHost::configure() {
    HRESULT hr = controller_->get_CoreWebView2(web_view_.put());
    if (FAILED(hr) || !web_view_) return failed("WebView2 sem CoreWebView2", FAILED(hr) ? hr : E_POINTER);

    // Where the page paints nothing, the window behind it shows through.
    if (config_.transparent) {
        if (auto controller2 = controller_.query<ICoreWebView2Controller2>()) {
            controller2->put_DefaultBackgroundColor(Color{0, 0, 0, 0});
        }
    }

    ComPtr<ICoreWebView2Settings> settings;
    hr = web_view_->get_Settings(settings.put());
    if (FAILED(hr) || !settings) return failed("configurações do WebView2 indisponíveis", FAILED(hr) ? hr : E_POINTER);
    settings->put_IsWebMessageEnabled(TRUE);
    settings->put_AreHostObjectsAllowed(FALSE);  // the bridge is all the page gets
    settings->put_IsZoomControlEnabled(config_.zoom_hotkeys ? TRUE : FALSE);
    // Newer runtimes drag the window by the page's `-webkit-app-region: drag` areas
    // themselves; older ones get the bridge script's fallback.
    bool native_drag = false;
    if (auto settings9 = settings.query<ICoreWebView2Settings9>()) {
        native_drag = SUCCEEDED(settings9->put_IsNonClientRegionSupportEnabled(TRUE));
    }

    hr = web_view_->AddScriptToExecuteOnDocumentCreated(widen(bridge_script(native_drag)).c_str(), nullptr);
    if (FAILED(hr)) return failed("falha ao instalar a ponte da página", hr);

    EventRegistrationToken token{};
    const std::wstring filter = widen(std::string(APP_ORIGIN) + "/*");
    hr = web_view_->AddWebResourceRequestedFilter(filter.c_str(), WEB_RESOURCE_CONTEXT_ALL);
    if (FAILED(hr)) return failed("falha ao registrar a origem da página", hr);
    hr = web_view_->add_WebResourceRequested(
        Handler<ICoreWebView2WebResourceRequestedEventHandler, ICoreWebView2*,
                ICoreWebView2WebResourceRequestedEventArgs*>::make(
            [this](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
                return on_resource_requested(args);
            })
            .get(),
        &token);
    if (FAILED(hr)) return failed("falha ao registrar a origem da página", hr);

    hr = web_view_->add_WebMessageReceived(
        Handler<ICoreWebView2WebMessageReceivedEventHandler, ICoreWebView2*,
                ICoreWebView2WebMessageReceivedEventArgs*>::make(
            [this](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) { return on_message(args); })
            .get(),
        &token);
    if (FAILED(hr)) return failed("falha ao instalar a ponte da página", hr);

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
    if (FAILED(hr)) return failed("falha ao restringir a navegação da página", hr);

    fit_to_parent();
    if (config_.focused) focus();
    hr = web_view_->Navigate(widen(page_url(config_.page)).c_str());
    if (FAILED(hr)) return failed("falha ao abrir a página", hr);
    return std::nullopt;
}

HRESULT WebViewHost::on_resource_requested(ICoreWebView2WebResourceRequestedEventArgs* args) {
    ComPtr<ICoreWebView2WebResourceRequest> request;
    if (FAILED(args->get_Request(request.put())) || !request) return S_OK;
    LPWSTR raw_uri = nullptr;
    if (FAILED(request->get_Uri(&raw_uri))) return S_OK;
    const std::optional<std::string> path = app_request_path(narrow(take_co_string(raw_uri)));
    if (!path) return S_OK;  // another origin: not the program's to answer

    ComPtr<ICoreWebView2WebResourceResponse> response;
    if (auto served = serve_request(context_.assets, *path)) {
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

HRESULT WebViewHost::on_message(ICoreWebView2WebMessageReceivedEventArgs* args) {
    LPWSTR raw_source = nullptr;
    if (FAILED(args->get_Source(&raw_source))) return S_OK;
    if (!is_app_uri(narrow(take_co_string(raw_source)))) return S_OK;  // only the app's own page may call

    LPWSTR raw_json = nullptr;
    if (FAILED(args->get_WebMessageAsJson(&raw_json))) return S_OK;
    const std::optional<PageMessage> message = parse_page_message(narrow(take_co_string(raw_json)));
    if (!message) return S_OK;

    if (message->kind == PageMessage::Kind::Drag) {
        callbacks_.begin_drag();
        return S_OK;
    }
    const CommandResult result = callbacks_.call(message->command);
    web_view_->PostWebMessageAsJson(widen(reply_message(message->id, result)).c_str());
    return S_OK;
}

HRESULT WebViewHost::on_navigation(ICoreWebView2NavigationStartingEventArgs* args) {
    LPWSTR raw_uri = nullptr;
    if (FAILED(args->get_Uri(&raw_uri))) return args->put_Cancel(TRUE);
    if (!is_app_uri(narrow(take_co_string(raw_uri)))) return args->put_Cancel(TRUE);
    return S_OK;
}

void WebViewHost::fit_to_parent() {
    if (!controller_) return;
    RECT bounds{};
    GetClientRect(parent_, &bounds);
    controller_->put_Bounds(bounds);
}

void WebViewHost::focus() {
    if (controller_) controller_->MoveFocus(MOVE_FOCUS_REASON_PROGRAMMATIC);
}

void WebViewHost::close() {
    if (controller_) controller_->Close();
    web_view_.reset();
    controller_.reset();
    environment_.reset();
}

}  // namespace tapburn::windows
