#pragma once
// The store relay: /store/catalog, /store/icon/ and /store/package/.
#include "app.hpp"
#include "exchange.hpp"

#include <boost/asio/awaitable.hpp>

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumora {

asio::awaitable<void> catalog(app& state, exchange& ex);
asio::awaitable<void> asset(app& state, exchange& ex);

// A store ID: 24 lower-case hexadecimal characters, nothing else.
bool isStoreId(std::string_view text);
// A release: three decimal numbers joined by dots, with an optional "-" or "+" suffix.
bool isRelease(std::string_view text);
// The text escaped as a URL query component ("+" for a space, %XX for the rest).
std::string queryEscape(std::string_view text);
// An icon's Content-Type reduced to its lower-case media type, if it is an accepted one.
std::optional<std::string> iconType(std::string_view contentType);
// The cards whose ID and version are acceptable, by ID; a later card replaces an earlier one.
std::map<std::string, card> acceptCards(const std::vector<card>& cards);

}  // namespace lumora
