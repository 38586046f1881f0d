#pragma once
// Everything the shell needs, fixed when the program is built.

#include "core/shell/app_context.hpp"

namespace tapburn {

// Built once, on first use, with the application version parsed.
const AppContext& app_context();

}  // namespace tapburn
