#pragma once
// The store origin and request targets, as both store clients take them.
#include <optional>
#include <string>
#include <string_view>

namespace lumora::platform {

struct origin {
    std::string host; // name or IP literal, without brackets
    std::string port;
    std::string hostHeader;
    bool literal = false;
};

// "https://host" or "https://host:port"; none for anything else.
std::optional<origin> parseOrigin(std::string_view text);

// A target goes on the request line as it is, so it must be a plain path.
bool validTarget(std::string_view target);

} // namespace lumora::platform
