#pragma once
// Diagnostic lines on the standard error stream, prefixed with the local date and time.
#include <string_view>

namespace lumora {

void diag(std::string_view line);

// An internal fault: writes the diagnostic line and ends the process with status 1.
[[noreturn]] void fatal(std::string_view line);

}  // namespace lumora
