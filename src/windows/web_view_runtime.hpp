#pragma once
// Finding the installed Evergreen WebView2 runtime and the folder of the browser profile.

#include <windows.h>

#include <string>
#include <string_view>

#include "core/error.hpp"
#include "windows/webview2.hpp"

namespace tapburn::platform {

// The Evergreen runtime's registration: its folder is this key's EBWebView value, under
// HKLM and then HKCU, in the 32-bit view of the registry.
inline constexpr wchar_t RUNTIME_CLIENT_STATE_KEY[] =
    L"SOFTWARE\\Microsoft\\EdgeUpdate\\ClientState\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
inline constexpr wchar_t RUNTIME_FOLDER_VALUE[] = L"EBWebView";
// Where a person gets the runtime.
inline constexpr char RUNTIME_DOWNLOAD_PAGE[] = "https://developer.microsoft.com/microsoft-edge/webview2/";
// Below that folder: the runtime's client DLL for this architecture.
inline constexpr wchar_t RUNTIME_CLIENT_DLL[] = L"EBWebView\\x64\\EmbeddedBrowserWebView.dll";

// The documented loader, where one stands beside the program.
inline constexpr wchar_t LOADER_DLL[] = L"WebView2Loader.dll";

// One of the two ways to the runtime: the loader's entry point, or the runtime DLL's own.
struct WebViewRuntime {
    std::wstring dll_path;
    wv2::CreateEnvironmentWithOptions create_with_loader = nullptr;
    wv2::CreateEnvironmentInternal create_environment = nullptr;
};

// WebView2Loader.dll beside the program and its documented export; without one (or one
// that does not load), registry -> client DLL -> its environment export. The error says
// which step failed; a runtime that cannot be used is a failed start-up stage.
Result<WebViewRuntime> load_webview_runtime();

// The message for a runtime that is not installed.
std::string runtime_missing_text();

// %LOCALAPPDATA%\<identifier>: where the web view keeps its browser profile.
Result<std::wstring> profile_folder(std::string_view identifier);

}  // namespace tapburn::platform
