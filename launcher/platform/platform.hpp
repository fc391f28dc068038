#pragma once
// What the launcher needs from the operating system.
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace lumora {

// An error text, or none.
using error = std::optional<std::string>;

namespace platform {

inline constexpr std::string_view caption = "לומורה";
inline constexpr std::string_view browserFailed =
    "לא ניתן לפתוח את הדפדפן. יש לוודא שמוגדר דפדפן ברירת מחדל במחשב.";

// Process-wide settings made first thing in main.
void prepare();

// Sets the address options of the listener `handle` before it binds: it may bind while
// connections of a previous one linger in TIME_WAIT where that never lets two listeners
// share a port, and no other socket may bind its address over it. False when the system
// refuses an option.
bool claimAddress(std::uintptr_t handle);

// Keeps the socket `handle` out of the processes the launcher starts: a browser that
// inherited the listener would hold the port after the launcher has ended.
void keepFromChildren(std::uintptr_t handle);

// The local calendar time of `when`, safe from any thread.
std::tm localTime(std::time_t when);

// Tells whoever started the launcher from a terminal where it serves, once it listens.
void announce(std::string_view address);

// Opens `address` in the default browser.
error launch(std::string_view address);

// Shows a start-up failure to the user and returns when it has been dismissed.
void showError(std::string_view text);

// Fills `out` from the secure random source; false when that source fails.
bool random(std::span<unsigned char> out);

// Drops the resident pages of read-only data that is not needed for now; they are read
// again from the executable if it is touched later.
void release(std::string_view data);

// Raises the process's limit of open descriptors as far as the system allows and returns
// it; 0 where sockets count against no such limit.
std::size_t raiseDescriptorLimit();

}  // namespace platform
}  // namespace lumora
