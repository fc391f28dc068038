// The session token and the stamped page.
#include "app.hpp"
#include "page.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <set>

namespace lumora {
namespace {

TEST(Token, IsSixtyFourLowerCaseHexDigits)
{
    EXPECT_TRUE(std::regex_match(newToken(), std::regex("^[0-9a-f]{64}$")));
}

TEST(Token, DiffersFromRunToRun)
{
    std::set<std::string> seen;
    for (int i = 0; i < 50; ++i)
        seen.insert(newToken());
    // A set drops duplicates, so 50 entries mean that no two tokens were equal.
    EXPECT_EQ(seen.size(), 50u);
}

TEST(Stamp, WritesTheTokenIntoTheEmptyContentAndNothingElse)
{
    std::string page = "<head>" + std::string(placeholder) + "<title>x</title></head>";
    auto token = newToken();
    EXPECT_EQ(stamp(page, token),
              "<head><meta name=\"lumora-session\" content=\"" + token + "\"><title>x</title></head>");
}

TEST(Stamp, RefusesATemplateWithoutExactlyOnePlaceholder)
{
    std::string once(placeholder);
    // The empty string is the failure result, for no placeholder as well as for two.
    EXPECT_EQ(stamp("<head></head>", "t"), "");
    EXPECT_EQ(stamp(once + once, "t"), "");
}

TEST(NewApp, ServesTheEmbeddedPageWithItsOwnToken)
{
    auto state = newApp("127.0.0.1:47629");
    auto page = embeddedPage();
    // The placeholder's content is empty, so stamping adds exactly the 64 digits of the token.
    ASSERT_EQ(state->html.size(), page.size() + 64);
    EXPECT_EQ(stamp(page, state->secret), state->html);
    EXPECT_EQ(state->count.load(), 0);
    // The activity time starts above zero, so a new launcher does not look as if it had never been
    // used.
    EXPECT_GT(state->last.load(), 0);
    EXPECT_NE(newApp("127.0.0.1:47629")->secret, state->secret);
}

}  // namespace
}  // namespace lumora
