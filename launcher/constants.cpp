/*
 * Fixes the timing limits, in whole seconds, and the store origin from build-time macros.
 */
#include "constants.hpp"

namespace lumora::build {

const std::chrono::seconds idleTick{LUMORA_IDLE_TICK_S};
const std::chrono::seconds idleLimit{LUMORA_IDLE_LIMIT_S};
const std::chrono::seconds writeStall{LUMORA_WRITE_STALL_S};
const std::string_view storeOrigin{LUMORA_STORE_ORIGIN};

}  // namespace lumora::build
