#pragma once
// The instance probe: asks whatever holds the port whether it is a running launcher.
#include <string_view>

namespace lumora {

// True when GET of `base` + "status" answers 204 with X-Lumora-Version "1.3" within 2 s.
// Redirects are never followed.
bool runningInstance(std::string_view host, unsigned short port);

}  // namespace lumora
