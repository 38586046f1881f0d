#pragma once
// The part of the WebView2 COM interface that tapburn uses, declared by hand.
//
// Each interface lists every vtable slot in its published order. Methods the program
// calls are pure virtual with their real signatures; the others are placeholders that
// only hold their slot (TAPBURN_WV2_SLOT) and are never called. Interface identifiers
// are only given where the program needs them: for the handlers it implements and for
// the interfaces it asks for with QueryInterface.

#include <windows.h>
#include <objidl.h>
#include <unknwn.h>

#include <cstdint>

// One vtable entry that the program never calls.
#define TAPBURN_WV2_SLOT(name) \
    virtual HRESULT STDMETHODCALLTYPE name() { return E_NOTIMPL; }

namespace tapburn::wv2 {

using EventRegistrationToken = std::int64_t;

struct Color {  // COREWEBVIEW2_COLOR
    BYTE A;
    BYTE R;
    BYTE G;
    BYTE B;
};

inline constexpr int WEB_RESOURCE_CONTEXT_ALL = 0;  // COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL
inline constexpr int MOVE_FOCUS_REASON_PROGRAMMATIC = 0;
inline constexpr int RUNTIME_INSTALLED = 0;  // the Evergreen runtime, as opposed to a fixed version

class ICoreWebView2;
class ICoreWebView2Controller;
class ICoreWebView2Environment;
class ICoreWebView2Settings;
class ICoreWebView2WebResourceResponse;

// --- Handlers the program implements ---------------------------------------------

class ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler : public IUnknown {
public:
    static constexpr GUID iid{0x4e8a3389, 0xc9d8, 0x4bd2, {0xb6, 0xb5, 0x12, 0x4f, 0xee, 0x6c, 0xc1, 0x4d}};
    virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT error_code, ICoreWebView2Environment* environment) = 0;
};

class ICoreWebView2CreateCoreWebView2ControllerCompletedHandler : public IUnknown {
public:
    static constexpr GUID iid{0x6c4819f3, 0xc9b7, 0x4260, {0x81, 0x27, 0xc9, 0xf5, 0xbd, 0xe7, 0xf6, 0x8c}};
    virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT error_code, ICoreWebView2Controller* controller) = 0;
};

class ICoreWebView2WebMessageReceivedEventArgs;
class ICoreWebView2WebMessageReceivedEventHandler : public IUnknown {
public:
    static constexpr GUID iid{0x57213f19, 0x00e6, 0x49fa, {0x8e, 0x07, 0x89, 0x8e, 0xa0, 0x1e, 0xcb, 0xd2}};
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, ICoreWebView2WebMessageReceivedEventArgs* args) = 0;
};

class ICoreWebView2WebResourceRequestedEventArgs;
class ICoreWebView2WebResourceRequestedEventHandler : public IUnknown {
public:
    static constexpr GUID iid{0xab00b74c, 0x15f1, 0x4646, {0x80, 0xe8, 0xe7, 0x63, 0x41, 0xd2, 0x5d, 0x71}};
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                             ICoreWebView2WebResourceRequestedEventArgs* args) = 0;
};

class ICoreWebView2NavigationStartingEventArgs;
class ICoreWebView2NavigationStartingEventHandler : public IUnknown {
public:
    static constexpr GUID iid{0x9adbe429, 0xf36d, 0x432b, {0x9d, 0xdc, 0xf8, 0x88, 0x1f, 0xbd, 0x76, 0xe3}};
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, ICoreWebView2NavigationStartingEventArgs* args) = 0;
};

class ICoreWebView2ProcessFailedEventArgs;
class ICoreWebView2ProcessFailedEventHandler : public IUnknown {
public:
    static constexpr GUID iid{0x79e0aea4, 0x990b, 0x42d9, {0xaa, 0x1d, 0x0f, 0xcc, 0x2e, 0x5b, 0xc7, 0xf1}};
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, ICoreWebView2ProcessFailedEventArgs* args) = 0;
};

class ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler : public IUnknown {
public:
    static constexpr GUID iid{0xb99369f3, 0x9b11, 0x47b5, {0xbc, 0x6f, 0x8e, 0x78, 0x95, 0xfc, 0xea, 0x17}};
    virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT error_code, LPCWSTR id) = 0;
};

class ICoreWebView2NewWindowRequestedEventArgs;
class ICoreWebView2NewWindowRequestedEventHandler : public IUnknown {
public:
    static constexpr GUID iid{0xd4c185fe, 0xc81c, 0x4989, {0x97, 0xaf, 0x2d, 0x3f, 0xa7, 0xab, 0x56, 0x51}};
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, ICoreWebView2NewWindowRequestedEventArgs* args) = 0;
};

// --- Objects the runtime provides ---------------------------------------------------

class ICoreWebView2Environment : public IUnknown {
public:
    virtual HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
        HWND parent_window, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateWebResourceResponse(IStream* content, int status_code,
                                                                LPCWSTR reason_phrase, LPCWSTR headers,
                                                                ICoreWebView2WebResourceResponse** response) = 0;
    TAPBURN_WV2_SLOT(get_BrowserVersionString)
    TAPBURN_WV2_SLOT(add_NewBrowserVersionAvailable)
    TAPBURN_WV2_SLOT(remove_NewBrowserVersionAvailable)
};

class ICoreWebView2Controller : public IUnknown {
public:
    TAPBURN_WV2_SLOT(get_IsVisible)
    virtual HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL visible) = 0;
    TAPBURN_WV2_SLOT(get_Bounds)
    virtual HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) = 0;
    TAPBURN_WV2_SLOT(get_ZoomFactor)
    TAPBURN_WV2_SLOT(put_ZoomFactor)
    TAPBURN_WV2_SLOT(add_ZoomFactorChanged)
    TAPBURN_WV2_SLOT(remove_ZoomFactorChanged)
    TAPBURN_WV2_SLOT(SetBoundsAndZoomFactor)
    virtual HRESULT STDMETHODCALLTYPE MoveFocus(int reason) = 0;
    TAPBURN_WV2_SLOT(add_MoveFocusRequested)
    TAPBURN_WV2_SLOT(remove_MoveFocusRequested)
    TAPBURN_WV2_SLOT(add_GotFocus)
    TAPBURN_WV2_SLOT(remove_GotFocus)
    TAPBURN_WV2_SLOT(add_LostFocus)
    TAPBURN_WV2_SLOT(remove_LostFocus)
    TAPBURN_WV2_SLOT(add_AcceleratorKeyPressed)
    TAPBURN_WV2_SLOT(remove_AcceleratorKeyPressed)
    TAPBURN_WV2_SLOT(get_ParentWindow)
    TAPBURN_WV2_SLOT(put_ParentWindow)
    virtual HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() = 0;
    virtual HRESULT STDMETHODCALLTYPE Close() = 0;
    virtual HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** web_view) = 0;
};

class ICoreWebView2Controller2 : public ICoreWebView2Controller {
public:
    static constexpr GUID iid{0xc979903e, 0xd4ca, 0x4228, {0x92, 0xeb, 0x47, 0xee, 0x3f, 0xa9, 0x6e, 0xab}};
    TAPBURN_WV2_SLOT(get_DefaultBackgroundColor)
    virtual HRESULT STDMETHODCALLTYPE put_DefaultBackgroundColor(Color color) = 0;
};

class ICoreWebView2Controller3 : public ICoreWebView2Controller2 {
public:
    static constexpr GUID iid{0xf9614724, 0x5d2b, 0x41dc, {0xae, 0xf7, 0x73, 0xd6, 0x2b, 0x51, 0x54, 0x3b}};
    TAPBURN_WV2_SLOT(get_RasterizationScale)
    virtual HRESULT STDMETHODCALLTYPE put_RasterizationScale(double scale) = 0;
    TAPBURN_WV2_SLOT(get_ShouldDetectMonitorScaleChanges)
    virtual HRESULT STDMETHODCALLTYPE put_ShouldDetectMonitorScaleChanges(BOOL detect) = 0;
    TAPBURN_WV2_SLOT(add_RasterizationScaleChanged)
    TAPBURN_WV2_SLOT(remove_RasterizationScaleChanged)
    TAPBURN_WV2_SLOT(get_BoundsMode)
    TAPBURN_WV2_SLOT(put_BoundsMode)
};

class ICoreWebView2 : public IUnknown {
public:
    virtual HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) = 0;
    TAPBURN_WV2_SLOT(get_Source)
    virtual HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) = 0;
    TAPBURN_WV2_SLOT(NavigateToString)
    virtual HRESULT STDMETHODCALLTYPE add_NavigationStarting(ICoreWebView2NavigationStartingEventHandler* handler,
                                                             EventRegistrationToken* token) = 0;
    TAPBURN_WV2_SLOT(remove_NavigationStarting)
    TAPBURN_WV2_SLOT(add_ContentLoading)
    TAPBURN_WV2_SLOT(remove_ContentLoading)
    TAPBURN_WV2_SLOT(add_SourceChanged)
    TAPBURN_WV2_SLOT(remove_SourceChanged)
    TAPBURN_WV2_SLOT(add_HistoryChanged)
    TAPBURN_WV2_SLOT(remove_HistoryChanged)
    TAPBURN_WV2_SLOT(add_NavigationCompleted)
    TAPBURN_WV2_SLOT(remove_NavigationCompleted)
    virtual HRESULT STDMETHODCALLTYPE add_FrameNavigationStarting(ICoreWebView2NavigationStartingEventHandler* handler,
                                                                  EventRegistrationToken* token) = 0;
    TAPBURN_WV2_SLOT(remove_FrameNavigationStarting)
    TAPBURN_WV2_SLOT(add_FrameNavigationCompleted)
    TAPBURN_WV2_SLOT(remove_FrameNavigationCompleted)
    TAPBURN_WV2_SLOT(add_ScriptDialogOpening)
    TAPBURN_WV2_SLOT(remove_ScriptDialogOpening)
    TAPBURN_WV2_SLOT(add_PermissionRequested)
    TAPBURN_WV2_SLOT(remove_PermissionRequested)
    virtual HRESULT STDMETHODCALLTYPE add_ProcessFailed(ICoreWebView2ProcessFailedEventHandler* handler,
                                                        EventRegistrationToken* token) = 0;
    TAPBURN_WV2_SLOT(remove_ProcessFailed)
    // Completes later, through `handler`: only then is the script in place for the
    // documents that follow.
    virtual HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
        LPCWSTR java_script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) = 0;
    TAPBURN_WV2_SLOT(RemoveScriptToExecuteOnDocumentCreated)
    TAPBURN_WV2_SLOT(ExecuteScript)
    TAPBURN_WV2_SLOT(CapturePreview)
    virtual HRESULT STDMETHODCALLTYPE Reload() = 0;
    virtual HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR web_message_as_json) = 0;
    TAPBURN_WV2_SLOT(PostWebMessageAsString)
    virtual HRESULT STDMETHODCALLTYPE add_WebMessageReceived(ICoreWebView2WebMessageReceivedEventHandler* handler,
                                                             EventRegistrationToken* token) = 0;
    TAPBURN_WV2_SLOT(remove_WebMessageReceived)
    TAPBURN_WV2_SLOT(CallDevToolsProtocolMethod)
    TAPBURN_WV2_SLOT(get_BrowserProcessId)
    TAPBURN_WV2_SLOT(get_CanGoBack)
    TAPBURN_WV2_SLOT(get_CanGoForward)
    TAPBURN_WV2_SLOT(GoBack)
    TAPBURN_WV2_SLOT(GoForward)
    TAPBURN_WV2_SLOT(GetDevToolsProtocolEventReceiver)
    TAPBURN_WV2_SLOT(Stop)
    virtual HRESULT STDMETHODCALLTYPE add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler* handler,
                                                             EventRegistrationToken* token) = 0;
    TAPBURN_WV2_SLOT(remove_NewWindowRequested)
    TAPBURN_WV2_SLOT(add_DocumentTitleChanged)
    TAPBURN_WV2_SLOT(remove_DocumentTitleChanged)
    TAPBURN_WV2_SLOT(get_DocumentTitle)
    TAPBURN_WV2_SLOT(AddHostObjectToScript)
    TAPBURN_WV2_SLOT(RemoveHostObjectFromScript)
    TAPBURN_WV2_SLOT(OpenDevToolsWindow)
    TAPBURN_WV2_SLOT(add_ContainsFullScreenElementChanged)
    TAPBURN_WV2_SLOT(remove_ContainsFullScreenElementChanged)
    TAPBURN_WV2_SLOT(get_ContainsFullScreenElement)
    virtual HRESULT STDMETHODCALLTYPE add_WebResourceRequested(ICoreWebView2WebResourceRequestedEventHandler* handler,
                                                               EventRegistrationToken* token) = 0;
    TAPBURN_WV2_SLOT(remove_WebResourceRequested)
    virtual HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(LPCWSTR uri, int resource_context) = 0;
    TAPBURN_WV2_SLOT(RemoveWebResourceRequestedFilter)
    TAPBURN_WV2_SLOT(add_WindowCloseRequested)
    TAPBURN_WV2_SLOT(remove_WindowCloseRequested)
};

class ICoreWebView2Settings : public IUnknown {
public:
    TAPBURN_WV2_SLOT(get_IsScriptEnabled)
    TAPBURN_WV2_SLOT(put_IsScriptEnabled)
    TAPBURN_WV2_SLOT(get_IsWebMessageEnabled)
    virtual HRESULT STDMETHODCALLTYPE put_IsWebMessageEnabled(BOOL enabled) = 0;
    TAPBURN_WV2_SLOT(get_AreDefaultScriptDialogsEnabled)
    TAPBURN_WV2_SLOT(put_AreDefaultScriptDialogsEnabled)
    TAPBURN_WV2_SLOT(get_IsStatusBarEnabled)
    virtual HRESULT STDMETHODCALLTYPE put_IsStatusBarEnabled(BOOL enabled) = 0;
    TAPBURN_WV2_SLOT(get_AreDevToolsEnabled)
    virtual HRESULT STDMETHODCALLTYPE put_AreDevToolsEnabled(BOOL enabled) = 0;
    TAPBURN_WV2_SLOT(get_AreDefaultContextMenusEnabled)
    virtual HRESULT STDMETHODCALLTYPE put_AreDefaultContextMenusEnabled(BOOL enabled) = 0;
    TAPBURN_WV2_SLOT(get_AreHostObjectsAllowed)
    virtual HRESULT STDMETHODCALLTYPE put_AreHostObjectsAllowed(BOOL allowed) = 0;
    TAPBURN_WV2_SLOT(get_IsZoomControlEnabled)
    virtual HRESULT STDMETHODCALLTYPE put_IsZoomControlEnabled(BOOL enabled) = 0;
    TAPBURN_WV2_SLOT(get_IsBuiltInErrorPageEnabled)
    TAPBURN_WV2_SLOT(put_IsBuiltInErrorPageEnabled)
};

// Settings2 and Settings3: the user agent, then the browser's accelerator keys.
class ICoreWebView2Settings3 : public ICoreWebView2Settings {
public:
    static constexpr GUID iid{0xfdb5ab74, 0xaf33, 0x4854, {0x84, 0xf0, 0x0a, 0x63, 0x1d, 0xeb, 0x5e, 0xba}};
    TAPBURN_WV2_SLOT(get_UserAgent)  // Settings2
    TAPBURN_WV2_SLOT(put_UserAgent)
    TAPBURN_WV2_SLOT(get_AreBrowserAcceleratorKeysEnabled)  // Settings3
    virtual HRESULT STDMETHODCALLTYPE put_AreBrowserAcceleratorKeysEnabled(BOOL enabled) = 0;
};

// Settings4 and Settings5: autofill, then pinch zoom.
class ICoreWebView2Settings5 : public ICoreWebView2Settings3 {
public:
    static constexpr GUID iid{0x183e7052, 0x1d03, 0x43a0, {0xab, 0x99, 0x98, 0xe0, 0x43, 0xb6, 0x6b, 0x39}};
    TAPBURN_WV2_SLOT(get_IsPasswordAutosaveEnabled)  // Settings4
    TAPBURN_WV2_SLOT(put_IsPasswordAutosaveEnabled)
    TAPBURN_WV2_SLOT(get_IsGeneralAutofillEnabled)
    TAPBURN_WV2_SLOT(put_IsGeneralAutofillEnabled)
    TAPBURN_WV2_SLOT(get_IsPinchZoomEnabled)  // Settings5
    virtual HRESULT STDMETHODCALLTYPE put_IsPinchZoomEnabled(BOOL enabled) = 0;
};

// Settings6 to Settings9: swipe navigation, the PDF toolbar, reputation checking, then
// non-client regions. The program leaves those off; the fake runtime reports their use.
class ICoreWebView2Settings9 : public ICoreWebView2Settings5 {
public:
    static constexpr GUID iid{0x0528a73b, 0xe92d, 0x49f4, {0x92, 0x7a, 0xe5, 0x47, 0xdd, 0xda, 0xa3, 0x7d}};
    TAPBURN_WV2_SLOT(get_IsSwipeNavigationEnabled)  // Settings6
    TAPBURN_WV2_SLOT(put_IsSwipeNavigationEnabled)
    TAPBURN_WV2_SLOT(get_HiddenPdfToolbarItems)  // Settings7
    TAPBURN_WV2_SLOT(put_HiddenPdfToolbarItems)
    TAPBURN_WV2_SLOT(get_IsReputationCheckingRequired)  // Settings8
    TAPBURN_WV2_SLOT(put_IsReputationCheckingRequired)
    TAPBURN_WV2_SLOT(get_IsNonClientRegionSupportEnabled)  // Settings9
    virtual HRESULT STDMETHODCALLTYPE put_IsNonClientRegionSupportEnabled(BOOL enabled) = 0;
};

class ICoreWebView2WebMessageReceivedEventArgs : public IUnknown {
public:
    // The URI of the document that sent the message; free with CoTaskMemFree.
    virtual HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* source) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* web_message_as_json) = 0;
    TAPBURN_WV2_SLOT(TryGetWebMessageAsString)
};

class ICoreWebView2WebResourceRequest : public IUnknown {
public:
    virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;
    TAPBURN_WV2_SLOT(put_Uri)
    TAPBURN_WV2_SLOT(get_Method)
    TAPBURN_WV2_SLOT(put_Method)
    TAPBURN_WV2_SLOT(get_Content)
    TAPBURN_WV2_SLOT(put_Content)
    TAPBURN_WV2_SLOT(get_Headers)
};

class ICoreWebView2WebResourceResponse : public IUnknown {};  // only passed back to the runtime

class ICoreWebView2WebResourceRequestedEventArgs : public IUnknown {
public:
    virtual HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** request) = 0;
    TAPBURN_WV2_SLOT(get_Response)
    virtual HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* response) = 0;
    TAPBURN_WV2_SLOT(GetDeferral)
    TAPBURN_WV2_SLOT(get_ResourceContext)
};

class ICoreWebView2NavigationStartingEventArgs : public IUnknown {
public:
    virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;
    TAPBURN_WV2_SLOT(get_IsUserInitiated)
    TAPBURN_WV2_SLOT(get_IsRedirected)
    TAPBURN_WV2_SLOT(get_RequestHeaders)
    TAPBURN_WV2_SLOT(get_Cancel)
    virtual HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) = 0;
    TAPBURN_WV2_SLOT(get_NavigationId)
};

// COREWEBVIEW2_PROCESS_FAILED_KIND: which process failed. Kinds after these (frame
// renderers, utility, GPU...) leave the page's own renderer running.
inline constexpr int PROCESS_FAILED_BROWSER_EXITED = 0;
inline constexpr int PROCESS_FAILED_RENDER_EXITED = 1;
inline constexpr int PROCESS_FAILED_RENDER_UNRESPONSIVE = 2;

class ICoreWebView2ProcessFailedEventArgs : public IUnknown {
public:
    virtual HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(int* kind) = 0;
};

class ICoreWebView2NewWindowRequestedEventArgs : public IUnknown {
public:
    TAPBURN_WV2_SLOT(get_Uri)
    TAPBURN_WV2_SLOT(put_NewWindow)
    TAPBURN_WV2_SLOT(get_NewWindow)
    virtual HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) = 0;
    TAPBURN_WV2_SLOT(get_Handled)
    TAPBURN_WV2_SLOT(get_IsUserInitiated)
    TAPBURN_WV2_SLOT(GetDeferral)
    TAPBURN_WV2_SLOT(get_WindowFeatures)
};

// The runtime DLL's export that creates an environment (EmbeddedBrowserWebView.dll).
using CreateEnvironmentInternal = HRESULT(STDMETHODCALLTYPE*)(
    bool check_running_instance, int runtime_type, PCWSTR user_data_folder, IUnknown* environment_options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler);

inline constexpr char CREATE_ENVIRONMENT_EXPORT[] = "CreateWebViewEnvironmentWithOptionsInternal";

// The documented loader's entry point (WebView2Loader.dll): it finds the runtime itself.
// A null folder means the installed Evergreen runtime.
using CreateEnvironmentWithOptions = HRESULT(STDMETHODCALLTYPE*)(
    PCWSTR browser_executable_folder, PCWSTR user_data_folder, IUnknown* environment_options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler);

inline constexpr char LOADER_CREATE_ENVIRONMENT_EXPORT[] = "CreateCoreWebView2EnvironmentWithOptions";

}  // namespace tapburn::wv2
