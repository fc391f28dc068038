// How the gate reads a request target: the raw-path rule, queries and schemes.
#include "target.hpp"

#include <gtest/gtest.h>

#include <ostream>

namespace lumora {
namespace {

// `rawPath` tells whether the parser should keep the raw spelling, which it does when the text is
// not the canonical escape of the decoded path.
struct targetCase {
    const char* text;
    bool valid;
    const char* path;
    bool rawPath;
    const char* fault;  // what a wrong answer would let through or refuse
};

// Names each case by its target in the test list.
void PrintTo(const targetCase& c, std::ostream* os)
{
    *os << '"' << c.text << '"';
}

class TargetTable : public ::testing::TestWithParam<targetCase> {};

TEST_P(TargetTable, Reads)
{
    const auto& c = GetParam();
    auto t = parseTarget(c.text);
    EXPECT_EQ(t.valid, c.valid) << c.fault;
    // For an invalid target or an absolute form only `valid` is compared, so the path fields of
    // the refused rows are mere fillers.
    if (c.valid && t.scheme.empty()) {
        EXPECT_EQ(t.path, c.path) << c.fault;
        EXPECT_EQ(!t.rawPath.empty(), c.rawPath) << c.fault;
    }
}

// "/store%2Fcatalog" decodes to "/store/catalog", which would be written without an escape, so the
// raw form is kept. "/a%20b" decodes to "/a b", whose escape is the same text again, so it stays
// empty.
INSTANTIATE_TEST_SUITE_P(
    Targets, TargetTable,
    ::testing::Values(
        targetCase{"/", true, "/", false, "plain root refused"},
        targetCase{"/store/catalog", true, "/store/catalog", false, "plain path refused"},
        targetCase{"/store%2Fcatalog", true, "/store/catalog", true, "encoded slash taken as a plain path"},
        targetCase{"/store%2fcatalog", true, "/store/catalog", true, "lower-case escape taken as canonical"},
        targetCase{"/%41", true, "/A", true, "needless escape taken as canonical"},
        targetCase{"/a%20b", true, "/a b", false, "canonical escape of a space refused"},
        targetCase{"/a b", true, "/a b", true, "unescaped space taken as canonical"},
        targetCase{"/1.0.0+build.5", true, "/1.0.0+build.5", false, "plus in a version refused"},
        targetCase{"/x%", false, "", false, "cut-off escape accepted"},
        targetCase{"/x%4", false, "", false, "one-digit escape accepted"},
        targetCase{"/x%zz", false, "", false, "non-hex escape accepted"},
        targetCase{"*", true, "*", false, "asterisk form unreadable"}));

TEST(Target, SplitsTheQueryAtTheFirstQuestionMark)
{
    auto t = parseTarget("/status?x=1?y");
    EXPECT_EQ(t.path, "/status");
    EXPECT_EQ(t.rawQuery, "x=1?y");
    // A bare "?" leaves the query empty, so rawQuery alone cannot tell it from a target without
    // one.
    EXPECT_TRUE(parseTarget("/?").rawQuery.empty());
}

TEST(Target, SeesTheSchemeOfAnAbsoluteForm)
{
    EXPECT_EQ(parseTarget("http://127.0.0.1:47629/").scheme, "http");
    // Host and port without a scheme or a leading slash are not a readable target.
    EXPECT_FALSE(parseTarget("127.0.0.1:47629").valid);
}

TEST(Target, EscapesEveryByteOutsideTheKeptSet)
{
    // Escaping works on bytes, not characters: the two-byte letter becomes %D7%90, in upper-case
    // hex.
    EXPECT_EQ(escapePath("/a b?#%\xd7\x90!"), "/a%20b%3F%23%25%D7%90%21");
    EXPECT_EQ(escapePath("/-._~$&+,/:;=@"), "/-._~$&+,/:;=@");
}

}  // namespace
}  // namespace lumora
