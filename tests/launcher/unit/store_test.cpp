/*
 * Checks the store helpers that validate or rewrite outside text: ids, release numbers, query
 * values, icon types and lists of cards. Each test runs a table of inputs beside the expected
 * answers and prints the input when a row fails. The single-value checks come first, and the card
 * test then relies on the same id and release rules to decide which entries survive. No network or
 * shared state is involved, so the tests can run in any order.
 */
#include "store.hpp"

#include <gtest/gtest.h>

namespace lumora {
namespace {

// An id is exactly 24 lower-case hex digits. The trailing line feed must fail too, as a match that
// ignores a final line end would let it in.
TEST(isStoreId, matchesTheWholeString) {
    const std::pair<std::string, bool> cases[] = {
        {"0123456789abcdef01234567", true},
        {"0123456789ABCDEF01234567", false},  // upper case
        {"0123456789abcdef0123456", false},   // 23 characters
        {"0123456789abcdef012345678", false}, // 25 characters
        {"0123456789abcdef01234567\n", false}, // trailing line feed
        {"0123456789abcdeg01234567", false},
        {"", false},
    };
    for (const auto& [text, ok] : cases) EXPECT_EQ(isStoreId(text), ok) << text;
}

TEST(isRelease, matchesTheWholeString) {
    const std::pair<std::string, bool> cases[] = {
        {"1.2.3", true},
        {"10.0.12", true},
        {"1.0.0-beta.1", true},
        {"1.0.0+build.5", true},
        {"1.0.0-rc+x-y", true},
        {"1.2", false},
        {"v1.2.3", false},
        {"1.2.3\n", false},  // trailing line feed
        {"1.2.3-", false},   // suffix sign without characters
        {"1.2.3_x", false},
        {"1.2.3-a b", false},
        {"1..3", false},
    };
    for (const auto& [text, ok] : cases) EXPECT_EQ(isRelease(text), ok) << text;
}

// A space becomes "+", so a real plus must become %2B; otherwise "1.0.0+build.5" would be read
// back as "1.0.0 build.5".
TEST(queryEscape, escapesAQueryComponent) {
    const std::pair<std::string, std::string> cases[] = {
        {"1.0.0+build.5", "1.0.0%2Bbuild.5"},
        {"a b", "a+b"},
        {"AZaz09-._~", "AZaz09-._~"},
        {"&=/?#%", "%26%3D%2F%3F%23%25"},
        {"\xD7\xA9", "%D7%A9"},  // upper-case hex per byte
    };
    for (const auto& [text, escaped] : cases) EXPECT_EQ(queryEscape(text), escaped) << text;
}

// The type is cut at the first ";", trimmed and lower-cased before it is compared, so "Image/PNG;
// charset=binary" gives "image/png".
TEST(iconType, normalisesAndAccepts) {
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"image/png", "image/png"},
        {"Image/PNG; charset=binary", "image/png"},
        {" image/webp ", "image/webp"},
        {"image/jpeg;q=1", "image/jpeg"},
        {"image/gif", "image/gif"},
        {"image/svg+xml", std::nullopt},
        {"image/jpg", std::nullopt},
        {"text/html; image/png", std::nullopt},  // only the part before ";" counts
        {"", std::nullopt},
    };
    for (const auto& [type, want] : cases) EXPECT_EQ(iconType(type), want) << type;
}

TEST(acceptCards, keepsOnlyValidEntriesAndTheLaterDuplicate) {
    const std::string id = "0123456789abcdef01234567";
    const std::string other = "76543210fedcba9876543210";
    // Only the first and last cards pass. They share an id, so one entry remains and the later
    // 2.0.0 replaces 1.0.0.
    const std::vector<card> cards = {
        {id, "1.0.0", true, false},
        {"0123456789ABCDEF01234567", "1.0.0", true, false},
        {other, "1.2", true, false},
        {other, "1.0.0-" + std::string(59, 'a'), true, false},  // 65 bytes
        {id, "2.0.0", false, true},
    };
    auto accepted = acceptCards(cards);
    ASSERT_EQ(accepted.size(), 1u);
    EXPECT_EQ(accepted.at(id).Version, "2.0.0");
    EXPECT_TRUE(accepted.at(id).Service);
    // The limit is 64 bytes inclusive: the prefix "1.0.0-" has 6, so 58 more just fit and 59 do
    // not.
    EXPECT_EQ(acceptCards({{other, "1.0.0-" + std::string(58, 'a'), false, false}}).size(), 1u);  // 64 bytes
}

} // namespace
} // namespace lumora
