#include "windows/web_view_runtime.hpp"

#include <shlobj.h>

#include <optional>

#include "windows/proc_address.hpp"
#include "windows/wide_text.hpp"

namespace tapburn::platform {

namespace {

std::optional<std::wstring> read_runtime_folder(HKEY root) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, RUNTIME_CLIENT_STATE_KEY, 0, KEY_QUERY_VALUE | KEY_WOW64_32KEY, &key) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    std::optional<std::wstring> folder;
    DWORD type = 0;
    DWORD size = 0;
    if (RegQueryValueExW(key, RUNTIME_FOLDER_VALUE, nullptr, &type, nullptr, &size) == ERROR_SUCCESS &&
        (type == REG_SZ || type == REG_EXPAND_SZ) && size >= sizeof(wchar_t)) {
        std::wstring value(size / sizeof(wchar_t), L'\0');
        if (RegQueryValueExW(key, RUNTIME_FOLDER_VALUE, nullptr, &type, reinterpret_cast<BYTE*>(value.data()), &size) ==
            ERROR_SUCCESS) {
            value.resize(size / sizeof(wchar_t));
            while (!value.empty() && value.back() == L'\0') value.pop_back();
            if (!value.empty()) folder = std::move(value);
        }
    }
    RegCloseKey(key);
    return folder;
}

// The loader in the program's own folder, by its full path: never one found elsewhere
// on the search path.
std::optional<WebViewRuntime> load_loader_beside_program() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0) return std::nullopt;
        if (n < path.size()) {
            path.resize(n);
            break;
        }
        path.resize(path.size() * 2);
    }
    const std::size_t slash = path.find_last_of(L'\\');
    if (slash == std::wstring::npos) return std::nullopt;
    path.resize(slash + 1);
    path += LOADER_DLL;
    if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) return std::nullopt;
    HMODULE module = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (module == nullptr) return std::nullopt;
    const auto create = proc_address<wv2::CreateEnvironmentWithOptions>(module, wv2::LOADER_CREATE_ENVIRONMENT_EXPORT);
    if (create == nullptr) {
        FreeLibrary(module);
        return std::nullopt;
    }
    return WebViewRuntime{std::move(path), create, nullptr};  // stays loaded for the process
}

}  // namespace

std::string runtime_missing_text() {
    return std::string("o Microsoft Edge WebView2 Runtime não está instalado; baixe-o em ") + RUNTIME_DOWNLOAD_PAGE +
           " e abra o tapburn de novo";
}

Result<WebViewRuntime> load_webview_runtime() {
    if (auto loader = load_loader_beside_program()) return std::move(*loader);
    std::optional<std::wstring> folder = read_runtime_folder(HKEY_LOCAL_MACHINE);
    if (!folder) folder = read_runtime_folder(HKEY_CURRENT_USER);
    if (!folder) return fail(ErrorKind::StartupStage, runtime_missing_text());

    WebViewRuntime runtime;
    runtime.dll_path = *folder;
    if (!runtime.dll_path.ends_with(L'\\')) runtime.dll_path += L'\\';
    runtime.dll_path += RUNTIME_CLIENT_DLL;

    // The DLL's own dependencies sit next to it.
    HMODULE module = LoadLibraryExW(runtime.dll_path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (module == nullptr) {
        const DWORD code = GetLastError();
        return fail(ErrorKind::StartupStage,
                    "não foi possível carregar " + narrow(runtime.dll_path) + ": " + system_error_text(code), code);
    }
    runtime.create_environment = proc_address<wv2::CreateEnvironmentInternal>(module, wv2::CREATE_ENVIRONMENT_EXPORT);
    if (runtime.create_environment == nullptr) {
        FreeLibrary(module);
        return fail(ErrorKind::StartupStage,
                    narrow(runtime.dll_path) + " não exporta " + std::string(wv2::CREATE_ENVIRONMENT_EXPORT));
    }
    return runtime;  // the module stays loaded for the life of the process
}

Result<std::wstring> profile_folder(std::string_view identifier) {
    PWSTR local = nullptr;
    const HRESULT hr = SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_CREATE, nullptr, &local);
    if (FAILED(hr)) {
        if (local != nullptr) CoTaskMemFree(local);
        return fail(ErrorKind::StartupStage, "pasta de dados locais do usuário indisponível: " + hresult_text(hr),
                    static_cast<std::uint32_t>(hr));
    }
    std::wstring folder = local;
    CoTaskMemFree(local);
    if (!folder.ends_with(L'\\')) folder += L'\\';
    folder += widen(identifier);
    return folder;
}

}  // namespace tapburn::platform
