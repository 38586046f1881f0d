#pragma once
// UTF-8 (the program's strings) to and from UTF-16 (the system's and WebView2's).

#include <string>
#include <string_view>

namespace tapburn::platform {

std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view utf16);

// The system's text for an error code, as UTF-8, without the trailing line break.
std::string system_error_text(unsigned long code);

// "0x80004005" for an HRESULT.
std::string hresult_text(long hr);

}  // namespace tapburn::platform
