// SPDX-License-Identifier: Apache-2.0
// Segments: parsing, printing, equality and the edits that derive new segments.
#include "pathSupport.h"

#include <vesk/pathSegment.h>

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>

using Vesk_v3::InvalidOperationOnPathSegment;
using Vesk_v3::PathComponent;
using Vesk_v3::PathSegment;
using VeskTest::segment;
using VeskTest::Texts;
using VeskTest::texts;

namespace {

// Checks segments as plain values: one is built from text or from components, read back through
// its accessors and compared with an expected one. The equality table covers components, runtime
// id and separator, so the tests of edits and assignments can compare whole segments at once. The
// edits are called on const segments and either return a new segment or throw, and the source is
// then compared with its earlier value.
TEST(PathSegment, ParsingStripsLeadingSeparatorsAndPrintingPutsOneBeforeEachComponent) {
    struct Case {
        std::string text;
        char separator;
        Texts components;
        std::string printed;
    };
    // Leading separators are all dropped, but at most one trailing separator is. "||a||b|" becomes
    // "a||b", which splits into "a", "" and "b", while "a//" keeps one empty component after "a".
    // A NUL separator splits nothing, so the empty text gives one empty component there and none
    // with '/'.
    const Case cases[] = {
        {"|a|b", '|', {"a", "b"}, "|a|b"},
        {"a|b", '|', {"a", "b"}, "|a|b"},
        {"||a||b|", '|', {"a", "", "b"}, "|a||b"},
        {"|||", '|', {}, ""},
        {"", '/', {}, ""},
        {"a/b/", '/', {"a", "b"}, "/a/b"},
        {"a//", '/', {"a", ""}, "/a/"},
        {"a/b", '\0', {"a/b"}, "a/b"},
        {"", '\0', {""}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("'" + c.text + "'");
        const PathSegment s(c.text, 4, c.separator);
        EXPECT_EQ(texts(s), c.components);
        EXPECT_EQ(s.size(), c.components.size());
        EXPECT_EQ(s.empty(), c.components.empty());
        // Printing need not give text that parses back to the same segment: {"a", ""} prints as
        // "/a/", whose trailing separator adds no component.
        EXPECT_EQ(s.string(), c.printed);
        EXPECT_EQ(s.runTimeId(), 4u);
        EXPECT_EQ(s.separator(), c.separator);
    }
}

TEST(PathSegment, NulSeparatorPrintsTheTextsWithNothingBetween) {
    EXPECT_EQ(segment({"a", "b"}, 1, '\0').string(), "ab");
}

TEST(PathSegment, ConstructorsFromComponentsTakeThemAsTheyAre) {
    const auto components = PathComponent::toComponents({"x|y", ""});
    const PathSegment copied(components, 2, '|');
    EXPECT_EQ(copied.components(), components);
    // The '|' inside "x|y" is neither split nor escaped, so this text is also what {"x", "y", ""}
    // would print.
    EXPECT_EQ(copied.string(), "|x|y|");

    // A non-const copy is needed, because std::move on the const components would still copy.
    auto source = components;
    const PathSegment moved(std::move(source), 2, '|');
    EXPECT_EQ(moved, copied);

    const PathSegment single(PathComponent("only"), 3, '/');
    EXPECT_EQ(texts(single), Texts{"only"});
    EXPECT_EQ(single.runTimeId(), 3u);
    EXPECT_EQ(single.string(), "/only");
}

TEST(PathSegment, EqualityNeedsSameComponentsRuntimeAndSeparator) {
    const PathSegment base = segment({"a", "b"}, 1, '|');
    struct Case {
        const char* what;
        PathSegment other;
        bool equal;
    };
    // Each unequal row changes one thing. The prefix and longer rows catch a comparison that stops
    // at the end of the shorter segment.
    const Case cases[] = {
        {"same", segment({"a", "b"}, 1, '|'), true},
        {"parsed", PathSegment("|a|b", 1, '|'), true},
        {"other runtime", segment({"a", "b"}, 2, '|'), false},
        {"other separator", segment({"a", "b"}, 1, '/'), false},
        {"other component", segment({"a", "c"}, 1, '|'), false},
        {"prefix", segment({"a"}, 1, '|'), false},
        {"longer", segment({"a", "b", "c"}, 1, '|'), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(base == c.other, c.equal);
        EXPECT_EQ(base != c.other, !c.equal);
    }
}

TEST(PathSegment, HeadTakesTheFirstNAndNegativeNCountsFromTheEnd) {
    const PathSegment abc = segment({"a", "b", "c"}, 5, '/');
    struct Case {
        int n;
        Texts expected; // empty: the call throws
    };
    // The count kept must lie in 1 to 3. A negative n is added to the size, so -1 keeps 3 - 1 = 2
    // components, while -3 leaves 0 and throws just as 0 does.
    const Case cases[] = {
        {1, {"a"}},       {2, {"a", "b"}}, {3, {"a", "b", "c"}},
        {-1, {"a", "b"}}, {-2, {"a"}},     {0, {}},
        {4, {}},          {-3, {}},        {-4, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.n);
        if (c.expected.empty()) {
            EXPECT_THROW(abc.head(c.n), InvalidOperationOnPathSegment);
            continue;
        }
        const PathSegment h = abc.head(c.n);
        EXPECT_EQ(texts(h), c.expected);
        EXPECT_EQ(h.runTimeId(), 5u);
        EXPECT_EQ(h.separator(), '/');
    }
    EXPECT_EQ(texts(abc), (Texts{"a", "b", "c"}));
    EXPECT_THROW(segment({}, 5, '/').head(1), InvalidOperationOnPathSegment);
}

TEST(PathSegment, PopAndPopHeadDropOneEndAndKeepRuntimeAndSeparator) {
    const PathSegment abc = segment({"a", "b", "c"}, 5, '/');
    EXPECT_EQ(abc.pop(), segment({"a", "b"}, 5, '/'));
    EXPECT_EQ(abc.popHead(), segment({"b", "c"}, 5, '/'));
    // Unlike head(), pop() may leave nothing, and the empty result still carries its runtime id
    // and separator.
    const PathSegment emptied = segment({"a"}, 5, '/').pop();
    EXPECT_TRUE(emptied.empty());
    EXPECT_EQ(emptied.runTimeId(), 5u);
    EXPECT_EQ(emptied.separator(), '/');
    EXPECT_EQ(segment({"a"}, 5, '/').popHead(), emptied);
}

TEST(PathSegment, EditsThatDoNotFitThrowWithTheSegmentsString) {
    const PathSegment empty = segment({}, 1, '|');
    const PathSegment ab = segment({"a", "b"}, 1, '|');
    struct Case {
        const char* what;
        // A reference, so the segments must be declared before the table and outlive it.
        const PathSegment& s;
        // The lambdas in the table capture nothing, which lets them convert to this plain function
        // pointer.
        PathSegment (*edit)(const PathSegment&);
        const char* message;
    };
    const Case cases[] = {
        {"pop of empty", empty, [](const PathSegment& s) { return s.pop(); }, ""},
        {"popHead of empty", empty, [](const PathSegment& s) { return s.popHead(); }, ""},
        {"head(0)", ab, [](const PathSegment& s) { return s.head(0); }, "|a|b"},
        {"head(3)", ab, [](const PathSegment& s) { return s.head(3); }, "|a|b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const PathSegment before = c.s;
        try {
            c.edit(c.s);
            ADD_FAILURE() << "no exception";
        } catch (const InvalidOperationOnPathSegment& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
        EXPECT_EQ(c.s, before);
    }
    // Code that catches std::out_of_range therefore also catches the segment's own exception.
    static_assert(std::is_base_of<std::out_of_range, InvalidOperationOnPathSegment>::value, "");
}

TEST(PathSegment, CopyAndMoveAssignmentReplaceEverything) {
    PathSegment target = segment({"old"}, 1, '|');
    const PathSegment source = segment({"a", "b"}, 2, '/');
    target = source;
    EXPECT_EQ(target, source);
    PathSegment other = segment({"x"}, 3, ':');
    // The moved-from target is not read again, as nothing here fixes its value.
    other = std::move(target);
    EXPECT_EQ(other, source);
    PathSegment moved(std::move(other));
    EXPECT_EQ(moved, source);
    // Assignment dropped the last component with this text, so it is no longer interned. The check
    // needs a text that no other live component uses.
    EXPECT_FALSE(PathComponent::exists("old"));
}

TEST(PathSegment, IteratesOverItsComponentsInOrder) {
    PathSegment s = segment({"a", "b", "c"}, 1, '|');
    Texts seen;
    for (const auto& c : s)
        seen.push_back(c.string());
    EXPECT_EQ(seen, (Texts{"a", "b", "c"}));
    EXPECT_EQ(s.cend() - s.cbegin(), 3);
    // Through a const reference the const overload of begin() is chosen, while the loop above uses
    // the non-const one.
    const PathSegment& cs = s;
    EXPECT_EQ(cs.begin()->string(), "a");
}

} // namespace
