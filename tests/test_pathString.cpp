// SPDX-License-Identifier: Apache-2.0
// Path strings: parsing and printing, the separator registry, the replaceable
// creators, and the failures of each, with the module left as it was.
#include "hierarchyStubs.h"
#include "pathAllocations.h"
#include "pathSupport.h"
#include "testSupport.h"

#include <vesk/pathString.h>
#include <vesk/runTimeMgr.h>

#include <gtest/gtest.h>

#include <functional>
#include <list>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

using namespace Vesk_v3;
using VeskTest::segment;
using VeskTest::StubHierarchyHandler;

namespace {

// A runtime with a stub hierarchy handler, registered for one separator.
struct Runtime {
    // Members are initialised in declaration order, so `handler` exists by the time the
    // initialiser of `id` passes it on. The separator comes last because it is registered under
    // `id`, and an unknown id is refused. The struct has no destructor, so the separator stays
    // registered after the object is gone.
    Runtime(const std::string& name, char separator,
            StubHierarchyHandler::ItemMaker onCreateItem = nullptr)
        : handler(std::make_shared<StubHierarchyHandler>(std::move(onCreateItem))),
          id(VeskTest::registerRunTime(name, handler)) {
        PathString::registerPathComponentSeparator(id, separator);
    }
    // Kept so that a test can read which paths the handler was asked about. It has to stay
    // declared before `id`.
    std::shared_ptr<StubHierarchyHandler> handler;
    Rtid id;
};

// An item maker that answers null for each path: the runtime has a hierarchy handler but no item,
// so a shared separator passes it over.
SceneItem::Ptr noItem(const Path&) {
    return nullptr;
}

// Runs `call`, which must throw E; returns the exception (default-made otherwise).
template <typename E, typename Call> std::string whatOf(Call&& call) {
    // An exception of another type is not caught here and fails the test in GoogleTest instead. A
    // type derived from E does match.
    try {
        call();
    } catch (const E& e) {
        return e.what();
    }
    // Reached when `call` returns normally. The failure is not fatal, so the caller still gets an
    // empty string to compare.
    ADD_FAILURE() << "no exception of the expected type";
    return {};
}

} // namespace

// Parses each text and prints the result. The printed text is a column of its own because parsing
// normalises: "|||a" comes back as "|a".
TEST(PathString, ParsesSegmentsOfEachRuntimeAndPrintsThemBack) {
    const Runtime pipe("pipe", '|');
    const Runtime slash("slash", '/');
    const Rtid p = pipe.id, s = slash.id;
    struct Case {
        const char* text;
        std::vector<PathSegment> segments;
        const char* printed;
    };
    // The text is cut at "," and the first character of each piece picks the runtime: "|a|b,/c/d"
    // gives a '|' segment with a, b and a '/' segment with c, d. A separator of another runtime
    // further inside a piece is plain text, as in "|a /b". An empty component between two others
    // is kept, so "|a||b" has three.
    const Case cases[] = {
        {"", {}, ""},
        {"|a|b,/c/d", {segment({"a", "b"}, p, '|'), segment({"c", "d"}, s, '/')}, "|a|b,/c/d"},
        {"/c,|a", {segment({"c"}, s, '/'), segment({"a"}, p, '|')}, "/c,|a"},
        {"|a|b", {segment({"a", "b"}, p, '|')}, "|a|b"},
        // Leading separators collapse and one trailing separator adds nothing.
        {"|||a", {segment({"a"}, p, '|')}, "|a"},
        {"|a|", {segment({"a"}, p, '|')}, "|a"},
        {"|a||b", {segment({"a", "", "b"}, p, '|')}, "|a||b"},
        // A piece of separators only is a segment without components.
        {"//", {segment({}, s, '/')}, ""},
        {"|a,//", {segment({"a"}, p, '|'), segment({}, s, '/')}, "|a,"},
        {"|a /b", {segment({"a /b"}, p, '|')}, "|a /b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const Path parsed = PathString::path(c.text);
        EXPECT_EQ(parsed, Path(c.segments));
        EXPECT_EQ(PathString::string(parsed), c.printed);
    }
}

// The error carries the whole text, not the piece that was empty, so a caller can report the input
// as it was given.
TEST(PathString, EmptySegmentsThrowEmptyPathSegmentWithTheWholeText) {
    const Runtime pipe("pipe", '|');
    const Runtime slash("slash", '/');
    // A piece that is empty or just one registered separator is refused, wherever it stands. The
    // length matters: "/" throws here, while "//" parses to a segment without components. The
    // empty text is no error either; it gives the empty path.
    for (const char* text : {"|a|b,", ",|a", "|a,,/c", "|a,|", "/", "|a,/", ",", "|a,/,|b"}) {
        SCOPED_TRACE(text);
        try {
            PathString::path(text);
            ADD_FAILURE() << "parsed";
        } catch (const EmptyPathSegment& e) {
            EXPECT_STREQ(e.what(), text);
            EXPECT_EQ(e.pathString(), text);
        }
    }
}

// Unlike an empty segment, this error names the offending piece and not the whole text.
TEST(PathString, UnregisteredSeparatorThrowsInvalidPathComponentSeparatorForThePiece) {
    const Runtime pipe("pipe", '|');
    struct Case {
        std::string text;
        std::string piece;
    };
    // Each row has at least two pieces, since a single piece with an unregistered first character
    // takes another route, tested next. In "a,b" both pieces are bad and the first is reported.
    // The row with a NUL byte gives its length, 5, because a plain literal would be cut at the
    // NUL.
    const Case cases[] = {
        {"|a|b,#c", "#c"},
        {"#c,|a", "#c"},
        {"a,b", "a"},
        // The separator is checked before the piece's length.
        {"|a,#", "#"},
        {"|a,\xe9z", "\xe9z"},
        {std::string("|a,\0z", 5), std::string("\0z", 2)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        try {
            PathString::path(c.text);
            ADD_FAILURE() << "parsed";
        } catch (const InvalidPathComponentSeparator& e) {
            EXPECT_STREQ(e.what(), c.piece.c_str()); // up to a NUL byte
            EXPECT_EQ(e.segmentString(), c.piece);
            EXPECT_EQ(e.separator(), c.piece.front());
        }
    }
}

// With one piece the text might be in a runtime's own format, so the failure is InvalidPath about
// the text rather than a complaint about its separator. In "a|b" the '|' is registered but does
// not stand first, so it does not help.
TEST(PathString, SinglePieceOfAnUnregisteredSeparatorWithoutCreatorsIsInvalid) {
    const Runtime pipe("pipe", '|');
    for (const std::string& text :
         {std::string("a"), std::string("a|b"), std::string("\0", 1), std::string("\xff")}) {
        SCOPED_TRACE(text);
        try {
            PathString::path(text);
            ADD_FAILURE() << "parsed";
        } catch (const InvalidPath& e) {
            EXPECT_STREQ(e.what(), text.c_str()); // up to a NUL byte
            EXPECT_EQ(e.pathString(), text);
        }
    }
}

// A creator is offered a single-piece text whose first character is no registered separator, and
// answers with an empty path when the text is not in its format.
TEST(PathString, SingleSegmentCreatorsParseTextInTheirOwnFormat) {
    const Runtime pipe("pipe", '|');
    const Runtime dotted("dotted", '/');
    std::vector<std::string> seenByDotted;
    int pipeCalls = 0;
    // Whatever the table's order, the empty answer is skipped.
    PathString::setCreateSingleSegmentPathFn(pipe.id, [&](const std::string&) {
        ++pipeCalls;
        return Path();
    });
    // Its separator '.' is not the '/' registered for the runtime: the parser hands out a
    // creator's path without rebuilding it.
    const Path made(segment({"made"}, dotted.id, '.'));
    PathString::setCreateSingleSegmentPathFn(dotted.id, [&](const std::string& text) {
        seenByDotted.push_back(text);
        return text == "own.format" ? made : Path();
    });

    // The pipe creator may or may not be asked before the dotted one, so `pipeCalls` is not
    // checked here.
    EXPECT_EQ(PathString::path("own.format"), made);
    EXPECT_EQ(seenByDotted, std::vector<std::string>{"own.format"});

    // Both creators answer with an empty path, which leaves no one to claim the text.
    EXPECT_EQ(whatOf<InvalidPath>([] { PathString::path("other"); }), "other");

    // A registered first character, or several pieces, never reach the creators.
    const int callsBefore = pipeCalls;
    // Drops "own.format" and "other", so the check at the end sees just the calls made from here
    // on.
    seenByDotted.clear();
    PathString::path("|a|b");
    // Two pieces, so the unregistered 'x' is an error at once, though creators are installed.
    EXPECT_THROW(PathString::path("x,y"), InvalidPathComponentSeparator);
    EXPECT_EQ(pipeCalls, callsBefore);
    EXPECT_TRUE(seenByDotted.empty());
}

// A runtime has one creator: setting it again overwrites the first.
TEST(PathString, SingleSegmentCreatorIsReplacedAndMayBeEmpty) {
    const Runtime pipe("pipe", '|');
    const Path first(segment({"first"}, pipe.id, '|'));
    const Path second(segment({"second"}, pipe.id, '|'));
    PathString::setCreateSingleSegmentPathFn(pipe.id, [&](const std::string&) { return first; });
    PathString::setCreateSingleSegmentPathFn(pipe.id, [&](const std::string&) { return second; });
    EXPECT_EQ(PathString::path("x"), second);
    EXPECT_EQ(PathString::createSingleSegmentPathFn(pipe.id)("y"), second);

    // An empty function is accepted here, unlike for the path and string creators. It fails later,
    // when a parse calls it, and the std::bad_function_call reaches the caller of path().
    PathString::setCreateSingleSegmentPathFn(pipe.id, nullptr);
    EXPECT_THROW(PathString::path("x"), std::bad_function_call);
}

TEST(PathString, CreatorLookupAndSettingFailForUnknownRuntimes) {
    const Runtime pipe("pipe", '|');
    // The runtime is known but has no creator: the lookup throws rather than returning an empty
    // function.
    EXPECT_EQ(whatOf<std::out_of_range>([&] { PathString::createSingleSegmentPathFn(pipe.id); }),
              "unordered_map::at: key not found");
    // The setter does check the runtime. The message is the id in decimal.
    EXPECT_EQ(whatOf<InvalidRunTimeId>([] {
                  PathString::setCreateSingleSegmentPathFn(
                      9, [](const std::string&) { return Path(); });
              }),
              "9");
    // The failed call stored nothing.
    EXPECT_THROW(PathString::createSingleSegmentPathFn(9), std::out_of_range);
    EXPECT_THROW(PathString::path("x"), InvalidPath);
}

// The segment separator is a string, so splitting and joining must step over its full length and
// not one character.
TEST(PathString, TwoCharacterSegmentSeparatorSplitsJoinsAndEndsTexts) {
    const Runtime pipe("pipe", '|');
    const Runtime slash("slash", '/');
    PathString::setPathSegmentSeparator("::");
    EXPECT_EQ(PathString::pathSegmentSeparator(), "::");

    const Path parsed = PathString::path("|a|b::/c");
    EXPECT_EQ(parsed, Path({segment({"a", "b"}, pipe.id, '|'), segment({"c"}, slash.id, '/')}));
    EXPECT_EQ(PathString::string(parsed), "|a|b::/c");
    // The old separator is plain text now.
    EXPECT_EQ(PathString::path("|a,/c"), Path(segment({"a,/c"}, pipe.id, '|')));

    // "|a:::" ends with the separator, although cutting from the left would leave the piece ":".
    // The expected error is the one for an empty segment, not the one for an unregistered ':'. In
    // "|a::::/c" the empty piece lies between two separators.
    for (const char* text : {"|a::", "|a:::", "::|a", "|a::::/c"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(whatOf<EmptyPathSegment>([&] { PathString::path(text); }), text);
    }
}

// When several runtimes share a separator, the parser builds a candidate path for each in turn and
// takes the first whose hierarchy handler has an item for it.
TEST(PathString, SharedSeparatorGoesToTheFirstRuntimeWithAnItemInRegistrationOrder) {
    struct Case {
        const char* what;
        bool firstHasItem;
        bool secondHasItem;
        int winner; // 1 or 2; 0: none
    };
    const Case cases[] = {
        {"both have it: the first registered wins", true, true, 1},
        {"only the later one has it", false, true, 2},
        {"only the first has it", true, false, 1},
        {"neither has it", false, false, 0},
    };
    const Runtime pipe("pipe", '|');
    int row = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ++row;
        // The return type is spelled out because the two branches return different types, a lambda
        // and a function.
        const auto answer = [](bool has) -> StubHierarchyHandler::ItemMaker {
            if (has) return [](const Path& p) { return VeskTest::makeItem(p); };
            return noItem;
        };
        // Nothing here unregisters a row's runtimes, so the row number keeps their names apart:
        // first1 and second1, then first2 and second2.
        const Runtime first("first" + std::to_string(row), '/', answer(c.firstHasItem));
        const Runtime second("second" + std::to_string(row), '/', answer(c.secondHasItem));

        const std::string text = "|p,/x";
        const Path candidateOfFirst({segment({"p"}, pipe.id, '|'), segment({"x"}, first.id, '/')});
        // With no item anywhere the error names the whole text, although just the second piece
        // could not be resolved.
        if (c.winner == 0) {
            EXPECT_EQ(whatOf<InvalidPath>([&] { PathString::path(text); }), text);
        } else {
            const Rtid winner = c.winner == 1 ? first.id : second.id;
            EXPECT_EQ(PathString::path(text),
                      Path({segment({"p"}, pipe.id, '|'), segment({"x"}, winner, '/')}));
        }
        // The first registered is always asked first, about the whole candidate path.
        ASSERT_EQ(first.handler->asked.size(), 1u);
        EXPECT_EQ(first.handler->asked.front(), candidateOfFirst);
        // The search stops at the first hit, so the second handler is asked once or not at all.
        // The counts rely on each row parsing exactly once.
        EXPECT_EQ(second.handler->asked.size(), c.firstHasItem ? 0u : 1u);

        // Frees '/' for the next row. Otherwise row 2 would find the first runtime of row 1 still
        // ahead in the list, with an item, and it would win.
        PathString::unregisterPathComponentSeparator(first.id, '/');
        PathString::unregisterPathComponentSeparator(second.id, '/');
    }
}

// A replaced path creator also sees the trial paths, so it must cope with being called more often
// than once per parse.
TEST(PathString, SharedSeparatorCandidatesAreBuiltWithThePathCreator) {
    const Runtime first("first", '/', noItem);
    const Runtime second("second", '/');
    std::vector<std::vector<PathSegment>> built;
    // Records its input and then builds the same path as the default, so the parse result is
    // unaffected.
    PathString::setCreatePathFn([&](const std::vector<PathSegment>& segments) {
        built.push_back(segments);
        return Path(segments);
    });
    const Path parsed = PathString::path("/x");
    EXPECT_EQ(parsed, Path(segment({"x"}, second.id, '/')));
    // One candidate per runtime tried, then the result.
    ASSERT_EQ(built.size(), 3u);
    // Order of the calls: the candidate for `first`, which has no item, the candidate for
    // `second`, which has one, then the final path, built anew with the runtime of `second`.
    EXPECT_EQ(built[0].front().runTimeId(), first.id);
    EXPECT_EQ(built[1].front().runTimeId(), second.id);
    EXPECT_EQ(built[2].front().runTimeId(), second.id);
}

// A runtime that cannot be asked ends the parse. It is not treated as having no item, so the
// search does not move on to `later`.
TEST(PathString, SharedSeparatorCandidateWithoutHierarchyHandlerPassesInvalidRunTimeIdOn) {
    const Rtid bare = RunTimeMgr::instance().register_("bare", {});
    PathString::registerPathComponentSeparator(bare, '/');
    const Runtime later("later", '/');
    std::string what;
    // The helper returns what was written to stderr, so the exception's text leaves the lambda
    // through `what`.
    const std::string err = VeskTest::captureStderr(
        [&] { what = whatOf<InvalidRunTimeId>([] { PathString::path("/x"); }); });
    EXPECT_EQ(what, std::to_string(bare));
    // rfind with position 0 tests for a prefix: the output must start with this line and may go on
    // after it.
    EXPECT_EQ(err.rfind("caught exception " + std::to_string(bare) + "\n", 0), 0u) << err;
    EXPECT_TRUE(later.handler->asked.empty());
}

TEST(PathString, SeparatorRegistryKeepsOrderAndDuplicatesAndUnregistersOneEntry) {
    // No hierarchy handler is needed to register a separator, just a known runtime.
    const Rtid a = VeskTest::registerRunTime("a", nullptr);
    const Rtid b = VeskTest::registerRunTime("b", nullptr);
    const auto ids = [] { return PathString::pathComponentSeparatorRunTimeIds('/'); };
    EXPECT_TRUE(ids().empty());

    // Registered as b, a, b to show that the list follows the order of the calls, not the ids, and
    // keeps the repeated b.
    PathString::registerPathComponentSeparator(b, '/');
    PathString::registerPathComponentSeparator(a, '/');
    PathString::registerPathComponentSeparator(b, '/');
    EXPECT_EQ(ids(), (std::list<Rtid>{b, a, b}));
    EXPECT_TRUE(PathString::pathComponentSeparatorRunTimeIds('|').empty());

    struct Step {
        Rtid id;
        std::list<Rtid> after;
    };
    // One call removes the earliest entry of the runtime: {b, a, b} becomes {a, b}, not {b, a}.
    // Removing b a third time, when none is left, changes nothing, because '/' still has the entry
    // of a.
    const Step steps[] = {
        {b, {a, b}}, {99, {a, b}}, // a character with entries, none for the runtime: nothing
        {b, {a}},    {b, {a}},     {a, {}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.id);
        PathString::unregisterPathComponentSeparator(step.id, '/');
        EXPECT_EQ(ids(), step.after);
    }
    // The character has no entries left at all.
    EXPECT_EQ(
        whatOf<std::out_of_range>([&] { PathString::unregisterPathComponentSeparator(a, '/'); }),
        "47");
}

TEST(PathString, UnregisteringACharacterWithoutEntriesNamesItsSignedCode) {
    const Rtid a = VeskTest::registerRunTime("a", nullptr);
    struct Case {
        char c;
        const char* message;
    };
    // The message is the character as a signed number: byte 0xe9 is 233 unsigned, and 233 - 256 =
    // -23. The range ends are covered by 127 and -128.
    const Case cases[] = {
        {'#', "35"}, {'\xe9', "-23"}, {'\0', "0"}, {'\x7f', "127"}, {'\x80', "-128"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(whatOf<std::out_of_range>(
                      [&] { PathString::unregisterPathComponentSeparator(a, c.c); }),
                  c.message);
    }
}

TEST(PathString, RegisteringForAnUnknownRuntimeThrowsAndAddsNothing) {
    EXPECT_EQ(whatOf<InvalidRunTimeId>([] { PathString::registerPathComponentSeparator(5, '/'); }),
              "5");
    EXPECT_TRUE(PathString::pathComponentSeparatorRunTimeIds('/').empty());
    // Throws because '/' has no entries at all, which shows the refused registration left none
    // behind.
    EXPECT_THROW(PathString::unregisterPathComponentSeparator(5, '/'), std::out_of_range);
}

// The separator and creator tables belong to PathString and are not touched when RunTimeMgr drops
// the runtime.
TEST(PathString, RemovedRuntimeKeepsItsSeparatorAndCreator) {
    const Runtime pipe("pipe", '|');
    PathString::setCreateSingleSegmentPathFn(pipe.id, [](const std::string&) { return Path(); });
    ASSERT_TRUE(RunTimeMgr::instance().unregister(pipe.id));
    EXPECT_EQ(PathString::pathComponentSeparatorRunTimeIds('|'), std::list<Rtid>{pipe.id});
    EXPECT_NO_THROW(PathString::createSingleSegmentPathFn(pipe.id));
    // One runtime alone on its separator is taken without asking a hierarchy handler, so the text
    // still parses after the runtime is gone.
    EXPECT_EQ(PathString::path("|a"), Path(segment({"a"}, pipe.id, '|')));
}

TEST(PathString, SettersRejectEmptyValuesAndKeepTheCurrentOnes) {
    const Runtime pipe("pipe", '|');
    const Runtime slash("slash", '/');
    struct Case {
        const char* message;
        std::function<void()> call;
    };
    const Case cases[] = {
        {"Path segment separator cannot be empty.",
         [] { PathString::setPathSegmentSeparator(""); }},
        {"Path creator function cannot be empty.", [] { PathString::setCreatePathFn(nullptr); }},
        {"String creator function cannot be empty.", [] { PathString::setStringFn(nullptr); }},
    };
    // The state is checked after each refused call, by a full round trip as well as by the
    // getters, so a setter that cleared its value before throwing would show.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(whatOf<std::invalid_argument>(c.call), c.message);
        EXPECT_EQ(PathString::pathSegmentSeparator(), ",");
        const Path parsed = PathString::path("|a,/b");
        EXPECT_EQ(parsed, Path({segment({"a"}, pipe.id, '|'), segment({"b"}, slash.id, '/')}));
        EXPECT_EQ(PathString::string(parsed), "|a,/b");
        EXPECT_TRUE(PathString::createPathFn());
        EXPECT_TRUE(PathString::stringFn());
    }
}

TEST(PathString, ReplacedPathAndStringCreatorsAreUsedAndHandedOut) {
    const Runtime pipe("pipe", '|');
    const Path fixed(segment({"fixed"}, pipe.id, '|'));
    // Copies taken before anything is replaced. They are called at the end to show that they do
    // not depend on what is installed by then.
    const auto defaultString = PathString::stringFn();
    const auto defaultCreatePath = PathString::createPathFn();

    // Ignores its argument, so a result equal to `fixed` proves that this creator was used.
    PathString::setCreatePathFn([&](const std::vector<PathSegment>&) { return fixed; });
    PathString::setStringFn([](const Path& p) { return "<" + std::to_string(p.size()) + ">"; });
    EXPECT_EQ(PathString::path("|a|b"), fixed);
    // A one-segment text of a runtime's own format is the creator's path as is.
    const Path own(segment({"own"}, pipe.id, '|'));
    PathString::setCreateSingleSegmentPathFn(pipe.id, [&](const std::string&) { return own; });
    // Had this path gone through the path creator, the result would be `fixed`.
    EXPECT_EQ(PathString::path("own"), own);
    EXPECT_EQ(PathString::string(fixed), "<1>");
    EXPECT_EQ(PathString::stringFn()(Path()), "<0>");
    EXPECT_EQ(PathString::createPathFn()({}), fixed);

    // The defaults handed out before still work as the defaults.
    const std::vector<PathSegment> segments{segment({"a"}, pipe.id, '|'),
                                            segment({}, pipe.id, '|')};
    // The default printer writes nothing for the empty second segment but keeps the comma after
    // "|a".
    EXPECT_EQ(defaultCreatePath(segments), Path(segments));
    EXPECT_EQ(defaultString(Path(segments)), "|a,");
    // With no text before it the comma is dropped too: two empty segments print as "", not ",".
    EXPECT_EQ(defaultString(Path({segment({}, pipe.id, '|'), segment({}, pipe.id, '|')})), "");
}

namespace {
// What the self-replacing creator below holds; expired once it is destroyed.
std::weak_ptr<int> gCreatorCapture;
} // namespace

// A lazily installed formatter that puts the previous one back from its own
// call: the library's copy of it is released while it still runs.
TEST(PathString, AStringCreatorMayReplaceItselfWhileItRuns) {
    const Runtime pipe("pipe", '|');
    const auto original = PathString::stringFn();
    {
        // The inner scope ends this owner before string() is called, so from then on the int lives
        // just as long as copies of the creator do.
        const auto capture = std::make_shared<int>(0);
        // Watched through a global because a capture could not be read to find out whether the
        // captures are gone.
        gCreatorCapture = capture;
        PathString::setStringFn([capture, original](const Path& p) {
            // Replaces the stored function while its body is running. The caller must hold the
            // running function alive until it returns.
            PathString::setStringFn(original);
            // Its captures must still be there.
            if (gCreatorCapture.expired()) return std::string("destroyed while running");
            // Reads the capture `original` after the replacement, so the result also depends on
            // the captures having survived.
            return original(p) + "+lazy";
        });
    }
    const Path p(segment({"a", "b"}, pipe.id, '|'));
    EXPECT_EQ(PathString::string(p), "|a|b+lazy");
    // The running copy has been released as well once the call is over, so nothing keeps the old
    // creator alive.
    EXPECT_TRUE(gCreatorCapture.expired());
    // The second call goes straight to the original, without the suffix.
    EXPECT_EQ(PathString::string(p), "|a|b");
}

// The costs the header states, the texts' components already interned and the
// argument built beforehand.
TEST(PathString, ParsingCostsOneAllocationPerSegmentPlusTwo) {
    const Runtime pipe("pipe", '|');
    const Runtime slash("slash", '/');
    struct Case {
        std::string text;
        std::size_t allocations;
    };
    // Segments count, components do not: one segment costs 1 + 2 = 3 with one component or with
    // ten, two cost 4 and three cost 5.
    const Case cases[] = {
        {"|a", 3}, {"|a|b|c|d|e|f|g|h|i|j", 3}, {"|a|b,/c/d", 4}, {"|a,/b,|c", 5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The first parse interns the components. Its path is held during the measured one.
        const Path interned = PathString::path(c.text);
        EXPECT_EQ(VeskTest::allocationsOf([&] { const Path p = PathString::path(c.text); }),
                  c.allocations);
    }
}

TEST(PathString, HostileBytesGiveAPathOrAPathStringError) {
    const Runtime pipe("pipe", '|');
    // Two runtimes on '/', the first without items, send the '/' texts through the candidate
    // search as well.
    const Runtime shared1("shared1", '/', noItem);
    const Runtime shared2("shared2", '/');
    // A second separator for the same runtime, with the high bit set, so that the 0xe9 texts get
    // past the separator check.
    PathString::registerPathComponentSeparator(pipe.id, '\xe9');
    // Texts with NUL bytes are built with an explicit length, otherwise they would end at the
    // first NUL. The long ones strain splitting and the collapsing of leading separators.
    const std::string texts[] = {
        std::string("\0", 1),
        std::string("|\0", 2),
        std::string(",\0,", 3),
        "\xe9\xe9\xe9",
        "\xe9",
        ",,,,",
        "||||",
        "/",
        "//,//,//",
        std::string(100000, '|'),
        std::string(100000, ','),
        "|" + std::string(100000, 'a'),
        std::string(50000, '/') + "x",
    };
    for (const auto& text : texts) {
        // Cut to 16 bytes to keep a failure message readable for the texts of 100000 characters.
        SCOPED_TRACE(text.substr(0, 16));
        // Either a path whose printed text is a fixed point of parsing and
        // printing (empty segments print as nothing, so the path itself need
        // not come back), or one of the parser's own errors (any other
        // exception fails the case).
        try {
            const Path parsed = PathString::path(text);
            const std::string printed = PathString::string(parsed);
            // For example "||||" gives a segment without components, which prints as "". That
            // parses to the empty path, which prints as "" again.
            EXPECT_EQ(PathString::string(PathString::path(printed)), printed);
        } catch (const EmptyPathSegment&) {
            SUCCEED();
        } catch (const InvalidPath&) {
            SUCCEED();
        } catch (const InvalidPathComponentSeparator&) {
            SUCCEED();
        }
    }
}
