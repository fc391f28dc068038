/*
 * Pins down how decodeCatalog turns a JSON array into cards and how repairUtf8 replaces bad bytes.
 * The decoder tests separate input that is tolerated, such as unknown members and nulls, from
 * input that makes the whole result empty. The tables carry a description per case, which is
 * printed on failure to tell which row broke.
 */
#include "catalog.hpp"

#include <gtest/gtest.h>

namespace lumora {
namespace {

constexpr std::size_t limit = 4000;

struct decoded {
    const char* fault;
    std::string json;
    std::vector<card> cards;
};

bool same(const card& a, const card& b) {
    return a.ID == b.ID && a.Version == b.Version && a.Supported == b.Supported && a.Service == b.Service;
}

TEST(decodeCatalog, readsTolerantly) {
    // Expected cards list ID, Version, Supported and Service in that order. An exact member name
    // beats a case variant wherever it stands; between names of equal rank the later one wins. The
    // value 1e400 exceeds a double's range, yet does no harm in a member that is skipped.
    const decoded cases[] = {
        {"exact member names ignored", R"([{"id":"a","version":"1.0.0","supportsDirectInstall":true,"hasService":true}])",
         {{"a", "1.0.0", true, true}}},
        {"names must match without regard to case", R"([{"ID":"a","Version":"1","SUPPORTSDIRECTINSTALL":true,"hasservice":true}])",
         {{"a", "1", true, true}}},
        {"Kelvin sign and long s fold onto k and s", "[{\"ver\xC5\xBFion\":\"1\",\"ha\xC5\xBF" "Service\":true}]",
         {{"", "1", false, true}}},
        {"a near name is not a member", R"([{"ids":"a","versio":"1","_id":"b"}])", {{"", "", false, false}}},
        {"later duplicate wins", R"([{"id":"a","id":"b"}])", {{"b", "", false, false}}},
        {"exact name outranks a case variant after it", R"([{"id":"a","ID":"b"}])", {{"a", "", false, false}}},
        {"exact name outranks a case variant before it", R"([{"ID":"b","id":"a"}])", {{"a", "", false, false}}},
        {"later case variant wins over an earlier one", R"([{"ID":"a","Id":"b"}])", {{"b", "", false, false}}},
        {"null member leaves the field empty", R"([{"id":null,"version":null,"hasService":null}])", {{"", "", false, false}}},
        {"null element is an empty card", R"([null,{"id":"a"}])", {{}, {"a", "", false, false}}},
        {"other members of any type and depth are skipped",
         R"([{"id":"a","tags":[1,{"id":5}],"meta":{"version":true},"n":1e400,"x":null}])", {{"a", "", false, false}}},
        {"invalid UTF-8 becomes U+FFFD per byte", "[{\"id\":\"a\xFF\xC3\"}]", {{"a\xEF\xBF\xBD\xEF\xBF\xBD", "", false, false}}},
        {"white space after the array is fine", "[]\n\t ", {}},
        {"null document is an empty list", "null", {}},
    };
    for (const auto& c : cases) {
        auto got = decodeCatalog(c.json, limit);
        // The two ASSERTs end the test before an empty result is dereferenced or the loop indexes
        // past the shorter list.
        ASSERT_TRUE(got) << c.fault;
        ASSERT_EQ(got->size(), c.cards.size()) << c.fault;
        for (std::size_t i = 0; i < got->size(); ++i) EXPECT_TRUE(same((*got)[i], c.cards[i])) << c.fault;
    }
}

// One bad element discards its good neighbours as well: [{"id":"a"},1] gives no cards at all. The
// type check also covers a value that would lose to an exact name, so {"ID":1,"id":"a"} fails
// although "id" alone would be fine.
TEST(decodeCatalog, failsAsAWhole) {
    const std::pair<const char*, std::string> cases[] = {
        {"syntax error", R"([{"id":"a"},])"},
        {"data after the array", R"([] [])"},
        {"a second value after the array", "[]x"},
        {"top level object", R"({"id":"a"})"},
        {"top level string", R"("a")"},
        {"element that is a number", R"([{"id":"a"},1])"},
        {"element that is an array", R"([[]])"},
        {"number as id", R"([{"id":5}])"},
        {"string as hasService", R"([{"id":"a"},{"hasService":"true"}])"},
        {"object as version", R"([{"version":{}}])"},
        {"bool as a case-variant id", R"([{"Id":true}])"},
        {"wrong type even when an exact name follows", R"([{"ID":1,"id":"a"}])"},
        {"empty input", ""},
    };
    for (const auto& [fault, json] : cases) EXPECT_FALSE(decodeCatalog(json, limit)) << fault;
}

TEST(decodeCatalog, limitsTheEntries) {
    // Builds an array of n nulls, for example "[null,null]" for 2. A null element decodes to an
    // empty card, so it counts towards the limit, which is itself still allowed: 4000 entries pass
    // and 4001 fail.
    auto entries = [](std::size_t n) {
        std::string s = "[";
        for (std::size_t i = 0; i < n; ++i) s += i ? ",null" : "null";
        return s + "]";
    };
    EXPECT_EQ(decodeCatalog(entries(limit), limit)->size(), limit);
    EXPECT_FALSE(decodeCatalog(entries(limit + 1), limit));
}

// Each invalid byte becomes its own U+FFFD (EF BF BD), rather than one per broken sequence: the
// three bytes of an encoded surrogate give three, and the cut E2 82 gives two.
TEST(repairUtf8, keepsValidAndReplacesInvalidBytes) {
    const std::pair<std::string, std::string> cases[] = {
        {"plain \xD7\xA9\xF0\x9F\x93\x96", "plain \xD7\xA9\xF0\x9F\x93\x96"},
        {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},           // overlong slash
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"}, // encoded surrogate
        {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"}, // above U+10FFFF
        {"a\xE2\x82", "a\xEF\xBF\xBD\xEF\xBF\xBD"},          // cut sequence
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(repairUtf8(in), out);
}

} // namespace
} // namespace lumora
