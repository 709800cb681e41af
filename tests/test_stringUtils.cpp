// SPDX-License-Identifier: Apache-2.0
// lstrip and split as the segment parser and the path-string functions use them.
#include <vesk/stringUtils.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using Vesk_v3::endsWith;
using Vesk_v3::lstrip;
using Vesk_v3::split;
using Strings = std::vector<std::string>;

namespace {

// Only the run at the very start goes, so "|a|" gives "a|" and a text of nothing but separators
// gives the empty string. A '\0' separator strips nothing, even where the text begins with a NUL
// byte.
TEST(StringUtils, LstripRemovesTheWholeLeadingRunOnly) {
    struct Case {
        std::string text;
        char c;
        std::string expected;
    };
    // The NUL rows pass a length of 2 to std::string, because a plain literal would end at its
    // first NUL byte.
    const Case cases[] = {
        {"||a|b", '|', "a|b"},
        {"a|b", '|', "a|b"},
        {"|||", '|', ""},
        {"", '|', ""},
        {"|a|", '|', "a|"},
        {"||a", '\0', "||a"},
        {std::string("\0a", 2), '\0', std::string("\0a", 2)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("'" + c.text + "' by '" + std::string(1, c.c) + "'");
        EXPECT_EQ(lstrip(c.text, c.c), c.expected);
    }
}

TEST(StringUtils, SplitKeepsInnerAndLeadingEmptiesAndDropsOneTrailingSeparator) {
    struct Case {
        std::string text;
        char c;
        Strings expected;
    };
    // A separator closes the piece before it, and what remains after the last one is added only
    // when it is not empty: "a//" gives "a" and "", "/" gives one empty piece, and "" gives none.
    // With '\0' the text comes back whole as one piece, even when empty.
    const Case cases[] = {
        {"a/b", '/', {"a", "b"}},
        {"a/b/", '/', {"a", "b"}},
        {"a//", '/', {"a", ""}},
        {"a//b", '/', {"a", "", "b"}},
        {"/a", '/', {"", "a"}},
        {"/", '/', {""}},
        {"//", '/', {"", ""}},
        {"abc", '/', {"abc"}},
        {"", '/', {}},
        {"", '\0', {""}},
        {"a/b", '\0', {"a/b"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("'" + c.text + "'");
        EXPECT_EQ(split(c.text, c.c), c.expected);
    }
}

TEST(StringUtils, SplitAtAStringSeparatorFollowsTheSameRules) {
    struct Case {
        std::string text;
        std::string separator;
        Strings expected;
    };
    // An empty separator behaves like '\0' in the character form, and half a separator does not
    // cut, so "a:b" stays whole.
    const Case cases[] = {
        {"a::b", "::", {"a", "b"}},
        {"a::b::", "::", {"a", "b"}},
        {"::a", "::", {"", "a"}},
        {"a:b", "::", {"a:b"}},
        {"", "::", {}},
        {"a,b", "", {"a,b"}},
        {"", "", {""}},
        {"a,,b", ",", {"a", "", "b"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("'" + c.text + "' by '" + c.separator + "'");
        EXPECT_EQ(split(c.text, c.separator), c.expected);
    }
}

// A suffix longer than the text is simply no match, and the empty suffix matches.
TEST(StringUtils, EndsWithComparesTheTail) {
    EXPECT_TRUE(endsWith("abc", "bc"));
    EXPECT_TRUE(endsWith("abc", ""));
    EXPECT_TRUE(endsWith("abc", "abc"));
    EXPECT_FALSE(endsWith("abc", "xabc"));
    EXPECT_FALSE(endsWith("abc", "ab"));
    EXPECT_FALSE(endsWith("", "a"));
}

} // namespace
