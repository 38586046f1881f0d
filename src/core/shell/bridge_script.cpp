#include "core/shell/bridge_script.hpp"

#include "bridge/host_bridge_script.hpp"

namespace tapburn {

std::string bridge_script(std::string_view transport, bool drag_regions) {
    std::string script = HOST_BRIDGE_SCRIPT;
    script += '(';
    script += transport;
    script += drag_regions ? ", {\"dragRegions\":true});\n" : ", {\"dragRegions\":false});\n";
    return script;
}

}  // namespace tapburn
