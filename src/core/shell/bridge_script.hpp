#pragma once
// The script each shell injects into the page before the page's own scripts: the one
// host bridge (src/bridge/host_bridge.js), called with the platform's transport.

#include <string>
#include <string_view>

namespace tapburn {

// `transport` is a JavaScript expression giving the platform's channel to the host, or
// null where the document has none. With `drag_regions`, presses on the page's drag
// regions become drag requests (where the web view does not move the window itself).
std::string bridge_script(std::string_view transport, bool drag_regions);

}  // namespace tapburn
