#pragma once
// The built page, embedded in the executable at build time.
#include <string_view>

namespace lumora {

std::string_view embeddedPage();

}  // namespace lumora
