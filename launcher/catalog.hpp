#pragma once
// Tolerant reading of the store's catalog: a JSON array of entries of which
// the launcher keeps four members.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app.hpp"

namespace lumora {

// Decodes the catalog into one card per array element, in order; a null
// document gives no cards. Empty on any syntax or type error and when the
// array has more than `limit` elements.
std::optional<std::vector<card>> decodeCatalog(std::string_view bytes, std::size_t limit);

// The text with every byte that is not part of valid UTF-8 replaced by U+FFFD.
std::string repairUtf8(std::string_view text);

} // namespace lumora
