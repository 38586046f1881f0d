#pragma once
// A DLL export as a typed function pointer.

#include <windows.h>

namespace tapburn::platform {

template <typename Function>
Function proc_address(HMODULE module, const char* name) {
    if (module == nullptr) return nullptr;
    // Through void*: FARPROC's own type says nothing about the export's signature.
    return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

}  // namespace tapburn::platform
