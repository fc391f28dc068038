#pragma once
// The start sequence of the launcher.
#include "platform/platform.hpp"

namespace lumora {

// Serves until the launcher has been idle long enough, or hands over to a running
// instance; returns the error to show otherwise.
error run();

}  // namespace lumora
