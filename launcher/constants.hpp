#pragma once
// Constants that a build may set: the idle watchdog's timing, the write stall limit and
// the store's origin.
// They live in one small translation unit so that variants differ in it alone.
#include <chrono>
#include <string_view>

namespace lumora::build {

extern const std::chrono::seconds idleTick;   // one watchdog tick
extern const std::chrono::seconds idleLimit;  // exit once idle for longer than this
extern const std::chrono::seconds writeStall;  // a reply write that moves no byte ends
extern const std::string_view storeOrigin;    // e.g. "https://store.kerenta.example"

}  // namespace lumora::build
