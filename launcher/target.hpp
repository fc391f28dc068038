#pragma once
// The request target as the gate reads it.
#include <string>
#include <string_view>

namespace lumora {

struct target {
    bool valid = false;    // false for a malformed percent-escape or an unreadable form
    std::string scheme;    // set for an absolute-form target
    std::string path;      // percent-decoded
    std::string rawPath;   // the path as written, when that differs from escapePath(path)
    std::string rawQuery;  // what follows the first "?"
};

target parseTarget(std::string_view text);

// The canonical percent-encoding of a decoded path: letters, digits, "-._~" and
// "$&+,/:;=@" stay, every other byte becomes "%" and two upper-case hex digits.
std::string escapePath(std::string_view path);

}  // namespace lumora
