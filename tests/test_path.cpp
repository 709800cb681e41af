// SPDX-License-Identifier: Apache-2.0
// Paths: representation, comparison, the hash arithmetic, extending and
// shortening at the end, and the edits anywhere (popHead, head,
// replaceComponent, sibling, reparent).
#include "pathAllocations.h"
#include "pathSupport.h"

#include <vesk/path.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

using Vesk_v3::InvalidOperationOnPath;
using Vesk_v3::InvalidOperationOnPathSegment;
using Vesk_v3::Path;
using Vesk_v3::PathComponent;
using Vesk_v3::PathSegment;
using VeskTest::path;
using VeskTest::segment;
using VeskTest::Texts;
using VeskTest::texts;

namespace {

// Both constants are unsigned, so products wrap modulo 2^32 instead of overflowing a signed type.
// The multiplier has to be odd, because the search in HashIsNeverMinusOne needs its inverse modulo
// 2^32.
const std::uint32_t kPrime = 1000003u;
// With no ids and a count of zero nothing alters the seed, so this is also the hash of an empty
// path, which later tests write as the literal 3430008.
const std::uint32_t kSeed = 3430008u;

// The hash arithmetic written out independently: wrapping 32-bit multiply
// and exclusive-or over the low 32 bits of the ids, then the count.
std::int32_t referenceHash(const std::vector<std::size_t>& ids) {
    std::uint32_t h = kSeed;
    for (std::size_t id : ids)
        h = (h * kPrime) ^ static_cast<std::uint32_t>(id);
    // The count goes in last, so ids {0, 1} give (((seed * prime) ^ 0) * prime ^ 1) ^ 2.
    h ^= static_cast<std::uint32_t>(ids.size());
    // 0xFFFFFFFF comes back as -1 and is passed on as it is, which lets a test show where Path
    // itself departs from the plain arithmetic.
    return static_cast<std::int32_t>(h);
}

// P: [a, b] in runtime 1 with '|', then [c, d] in runtime 2 with '/'.
Path makeP() {
    return path({segment({"a", "b"}, 1, '|'), segment({"c", "d"}, 2, '/')});
}

// The segments of a path as (texts, runtime, separator) for readable failures.
struct Seg {
    Texts components;
    Vesk_v3::Rtid id;
    char separator;
    bool operator==(const Seg& o) const {
        return components == o.components && id == o.id && separator == o.separator;
    }
};
// gtest finds this overload by argument-dependent lookup, because it sits in the same namespace as
// Seg. The segment [a, b] of runtime 1 prints as [a b rt1 '|'].
std::ostream& operator<<(std::ostream& os, const Seg& s) {
    os << "[";
    for (const auto& t : s.components)
        os << t << ' ';
    return os << "rt" << s.id << " '" << s.separator << "']";
}
std::vector<Seg> segs(const Path& p) {
    std::vector<Seg> result;
    for (const auto& s : p.getSegments())
        result.push_back({texts(s), s.runTimeId(), s.separator()});
    return result;
}
// Inverse of segs. An empty list gives a path with no segments, which is how the reparent tables
// write the empty path.
Path fromSegs(const std::vector<Seg>& list) {
    std::vector<PathSegment> segments;
    for (const auto& s : list)
        segments.push_back(segment(s.components, s.id, s.separator));
    return Path(segments);
}

// Runs `edit` and expects InvalidOperationOnPath with `p`'s string and `p` unchanged.
void expectRefused(const Path& p, const std::function<Path(const Path&)>& edit) {
    const Path before = p;
    try {
        edit(p);
        // Reached only if the edit returned. ADD_FAILURE records the failure without leaving the
        // function, so the comparisons after the block still run.
        ADD_FAILURE() << "no exception";
    } catch (const InvalidOperationOnPath& e) {
        EXPECT_EQ(e.what(), p.string());
    }
    EXPECT_EQ(p, before);
    // Comparing the segment lists as well keeps the check from resting on Path's own operator==
    // alone.
    EXPECT_EQ(segs(p), segs(before));
}

TEST(Path, TwoSegmentPathReportsSizesRuntimeStringAndBack) {
    const Path p = makeP();
    EXPECT_EQ(p.size(), 4u);
    EXPECT_EQ(p.nbSegments(), 2u);
    EXPECT_EQ(p.runTimeId(), 2u);
    // Each component is written after the separator of its own segment, so the change from '|' to
    // '/' falls between b and c.
    EXPECT_EQ(p.string(), "|a|b/c/d");
    EXPECT_EQ(p.back().string(), "d");
    EXPECT_FALSE(p.empty());
    EXPECT_EQ(texts(p), (Texts{"a", "b", "c", "d"}));
    EXPECT_EQ(p.cend() - p.cbegin(), 4);
}

TEST(Path, ConstructorsFlattenTheSegments) {
    const PathSegment s1 = segment({"a", "b"}, 1, '|');
    const PathSegment s2 = segment({"c"}, 2, '/');
    std::vector<PathSegment> list = {s1, s2};
    struct Case {
        const char* how;
        Path p;
        Texts components;
        std::size_t nbSegments;
    };
    PathSegment movable = s1;
    auto movableList = list;
    const Case cases[] = {
        {"vector copy", Path(list), {"a", "b", "c"}, 2},
        {"vector move", Path(std::move(movableList)), {"a", "b", "c"}, 2},
        {"segment copy", Path(s1), {"a", "b"}, 1},
        {"segment move", Path(std::move(movable)), {"a", "b"}, 1},
        {"default", Path(), {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        EXPECT_EQ(texts(c.p), c.components);
        EXPECT_EQ(c.p.nbSegments(), c.nbSegments);
        std::size_t fromSegments = 0;
        for (const auto& s : c.p.getSegments())
            fromSegments += s.size();
        EXPECT_EQ(fromSegments, c.p.size());
    }
    // The segment's components went into the flattened list; the stored segment kept a copy.
    EXPECT_TRUE(movable.empty());
    EXPECT_EQ(Path(s1).getSegments().front(), s1);
}

TEST(Path, PopDropsTheLastComponentAndAnEmptiedSegment) {
    const Path p = makeP();
    const Path once = p.pop();
    EXPECT_EQ(segs(once), (std::vector<Seg>{{{"a", "b"}, 1, '|'}, {{"c"}, 2, '/'}}));
    // The second pop takes c, the only component left in its segment, so the segment goes too and
    // the runtime falls back from 2 to 1.
    const Path twice = once.pop();
    EXPECT_EQ(segs(twice), (std::vector<Seg>{{{"a", "b"}, 1, '|'}}));
    EXPECT_EQ(twice.runTimeId(), 1u);
    EXPECT_EQ(p.popSegment(), twice);
    EXPECT_EQ(segs(p), segs(makeP()));
}

TEST(Path, PathOfOneEmptySegmentIsEmptyButKeepsItsRuntime) {
    const Path p(segment({}, 7, '|'));
    // empty() looks at components and nbSegments() at segments, so a path can be empty and still
    // have a segment. Equality sees that segment, while the hash, which covers components alone,
    // does not.
    EXPECT_TRUE(p.empty());
    EXPECT_EQ(p.nbSegments(), 1u);
    EXPECT_EQ(p.runTimeId(), 7u);
    EXPECT_NE(p, Path());
    EXPECT_EQ(Path().runTimeId(), 0u);
    EXPECT_EQ(p.hash(), Path().hash());
}

TEST(Path, BackPassesOverATrailingEmptySegment) {
    // The last component lies in the first segment here. For a path of this shape pop and sibling
    // throw, while back still has an answer.
    const Path p = path({segment({"a", "b"}, 1, '|'), segment({}, 2, '/')});
    EXPECT_EQ(p.back().string(), "b");
}

TEST(Path, EqualityComparesSegmentsAndTheHashOnlyComponents) {
    const Path p = makeP();
    struct Case {
        const char* what;
        Path other;
        bool equal;
    };
    // Flattened, each entry reads a, b, c, d. Only a runtime, a separator or the division into
    // segments differs, so they share one hash while just the first is equal to p.
    const Case cases[] = {
        {"same", makeP(), true},
        {"other runtime", path({segment({"a", "b"}, 1, '|'), segment({"c", "d"}, 3, '/')}), false},
        {"other separator", path({segment({"a", "b"}, 1, ':'), segment({"c", "d"}, 2, '/')}),
         false},
        {"other boundary", path({segment({"a"}, 1, '|'), segment({"b", "c", "d"}, 2, '/')}), false},
        {"one segment", path({segment({"a", "b", "c", "d"}, 2, '/')}), false},
        {"trailing empty segment",
         path({segment({"a", "b"}, 1, '|'), segment({"c", "d"}, 2, '/'), segment({}, 2, '/')}),
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(p == c.other, c.equal);
        EXPECT_EQ(p != c.other, !c.equal);
        EXPECT_EQ(p.hash(), c.other.hash()); // same components, same hash
    }
    const Path q = path({segment({"a", "b"}, 1, '|'), segment({"c", "e"}, 2, '/')});
    EXPECT_NE(p, q);
}

TEST(Path, HashFollowsTheWrappingArithmeticOverIds) {
    // The literal ids below hold only in a process that has issued none before, so the test stops
    // here if texts are already interned.
    ASSERT_EQ(PathComponent::tableSize(), 0u) << "something interned texts before the test ran";
    const Path p = path({segment({"first", "second"}, 1, '|')});
    // An empty table alone does not prove that numbering starts at 0, since ids of released texts
    // are not reused. The id of the second text settles it.
    ASSERT_EQ(p.back().id(), 1u);
    // The xor with id 0 changes nothing and is left out. Then comes the xor with id 1, and at last
    // the one with the count 2.
    const std::uint32_t expected = ((kSeed * kPrime) * kPrime ^ 1u) ^ 2u;
    EXPECT_EQ(p.hash(), static_cast<std::int32_t>(expected));
    EXPECT_EQ(Path().hash(), 3430008);
    EXPECT_EQ(Path(segment({"first"}, 1, '|')).hash(), referenceHash({0}));
    // An empty component contributes the low 32 bits of its all-ones id.
    EXPECT_EQ(Path(PathSegment(std::vector<PathComponent>{PathComponent()}, 1, '|')).hash(),
              referenceHash({~std::size_t(0)}));
}

TEST(Path, HashIsNeverMinusOne) {
    // Find four components whose arithmetic gives exactly -1, meeting in the
    // middle: forward over the first two ids, backward from -1 over the last two.
    std::vector<PathComponent> pool;
    // With 512 components each half has 512 * 512 = 2^18 pairs, so 2^36 combinations meet 2^32
    // possible values. Were they evenly spread, about 16 would give -1.
    for (int i = 0; i < 512; ++i)
        pool.emplace_back("c" + std::to_string(i));
    std::uint32_t inverse = kPrime; // inverse of the odd prime modulo 2^32
    // Newton's iteration: the square of an odd number is 1 modulo 8, so the starting value is
    // right in its lowest 3 bits, and each step doubles that to 6, 12, 24 and 48. Four steps
    // already cover 32 bits.
    for (int i = 0; i < 5; ++i)
        inverse *= 2u - kPrime * inverse;
    ASSERT_EQ(kPrime * inverse, 1u);

    // Maps the hash state after two ids to the pool indexes that gave it. If two pairs reach one
    // state, emplace keeps the first; either would do.
    std::unordered_map<std::uint32_t, std::pair<int, int>> forward;
    for (int a = 0; a < 512; ++a)
        for (int b = 0; b < 512; ++b) {
            const auto ia = static_cast<std::uint32_t>(pool[a].id());
            const auto ib = static_cast<std::uint32_t>(pool[b].id());
            forward.emplace(((kSeed * kPrime) ^ ia) * kPrime ^ ib, std::make_pair(a, b));
        }
    // Undoes the final step: -1 is 0xFFFFFFFF, and removing the count 4 leaves 0xFFFFFFFB as the
    // state after the fourth id.
    const std::uint32_t beforeCount = 0xFFFFFFFFu ^ 4u;
    for (int c = 0; c < 512; ++c)
        for (int d = 0; d < 512; ++d) {
            const auto ic = static_cast<std::uint32_t>(pool[c].id());
            const auto id = static_cast<std::uint32_t>(pool[d].id());
            // Runs two rounds in reverse. A round multiplies and then xors, so undoing it xors
            // with the id first and then multiplies by the inverse, taking the fourth id before
            // the third.
            const std::uint32_t afterTwo = (((beforeCount ^ id) * inverse) ^ ic) * inverse;
            const auto found = forward.find(afterTwo);
            if (found == forward.end()) continue;
            const std::vector<PathComponent> chosen = {
                pool[found->second.first], pool[found->second.second], pool[c], pool[d]};
            std::vector<std::size_t> ids;
            for (const auto& x : chosen)
                ids.push_back(x.id());
            ASSERT_EQ(referenceHash(ids), -1);
            const Path p(PathSegment(chosen, 1, '|'));
            // Path replaces a result of -1 by -2, so here it differs from the reference.
            EXPECT_EQ(p.hash(), -2);
            EXPECT_EQ(p.hash(), -2); // and stays so once cached
            return;
        }
    FAIL() << "no component sequence reached -1";
}

TEST(Path, StdHashSignExtendsTheHash) {
    std::vector<PathComponent> pool;
    for (int i = 0; i < 64; ++i) {
        pool.emplace_back("n" + std::to_string(i));
        const Path p(segment({pool.back().string()}, 1, '|'));
        // Sign extension shows only on a negative hash, whose upper 32 bits become ones: -5 turns
        // into 0xFFFFFFFFFFFFFFFB. A non-negative hash would look the same under zero extension.
        if (p.hash() >= 0) continue;
        const std::size_t h = std::hash<Path>()(p);
        EXPECT_EQ(h, static_cast<std::size_t>(static_cast<std::int64_t>(p.hash())));
        EXPECT_EQ(h >> 32, 0xFFFFFFFFu);
        return;
    }
    FAIL() << "no negative hash among 64 one-component paths";
}

TEST(Path, HashingComparingAndMovingAllocateNothing) {
    // Paths, cases and their std::function objects are built before counting starts, so only the
    // work inside each body is measured.
    const Path p = makeP();
    const Path q = makeP();
    const Path other = path({segment({"a", "b"}, 1, '|'), segment({"c", "d"}, 9, '/')});
    Path moved = makeP();
    struct Case {
        const char* what;
        std::function<void()> body;
    };
    std::size_t sink = 0; // keeps the results alive; unsigned so that sums wrap
    const Case cases[] = {
        {"hash", [&] { sink += static_cast<std::size_t>(p.hash() ^ q.hash() ^ other.hash()); }},
        {"std::hash", [&] { sink += std::hash<Path>()(p); }},
        {"equal", [&] { sink += p == q; }},
        {"unequal", [&] { sink += p == other; }},
        {"startsWith", [&] { sink += p.startsWith(q); }},
        {"move",
         [&] {
             Path taken(std::move(moved));
             // Moving back restores the path, which lets the comparison after the loop show that
             // neither move lost anything.
             moved = std::move(taken);
         }},
        {"component copy",
         [&] {
             PathComponent c = p.getSegments().front().components().front();
             sink += c == PathComponent();
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(VeskTest::allocationsOf(c.body), 0u);
    }
    EXPECT_EQ(moved, makeP());
    static_cast<void>(sink);
}

TEST(Path, PathsServeAsKeysOfUnorderedContainers) {
    std::unordered_set<Path> set = {makeP(), makeP().pop(), makeP()};
    EXPECT_EQ(set.size(), 2u);
    EXPECT_EQ(set.count(makeP()), 1u);
    // Same components, other runtime: same bucket, still a different key.
    EXPECT_EQ(set.count(path({segment({"a", "b"}, 1, '|'), segment({"c", "d"}, 9, '/')})), 0u);
}

TEST(Path, StartsWithComparesComponentsOnly) {
    const Path p = makeP();
    struct Case {
        const char* what;
        Path prefix;
        bool expected;
    };
    // The prefix is matched against the flattened components: [a, b, c] of runtime 9 fits although
    // p has a boundary after b. A prefix without components gives false, whether or not it has a
    // segment.
    const Case cases[] = {
        {"empty", Path(), false},
        {"empty segment", Path(segment({}, 1, '|')), false},
        {"itself", makeP(), true},
        {"first component", Path(segment({"a"}, 1, '|')), true},
        {"across boundary, other runtime", Path(segment({"a", "b", "c"}, 9, ':')), true},
        {"other component", Path(segment({"a", "c"}, 1, '|')), false},
        {"longer", makeP() + PathSegment(segment({"e"}, 2, '/')), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(p.startsWith(c.prefix), c.expected);
    }
    // A path without components is no prefix even of itself, so equal paths need not satisfy
    // startsWith.
    EXPECT_FALSE(Path().startsWith(Path()));
}

TEST(Path, AppendingExtendsTheLastSegmentOrAddsOne) {
    const Path p = makeP();
    EXPECT_EQ(segs(p + PathComponent("e")),
              (std::vector<Seg>{{{"a", "b"}, 1, '|'}, {{"c", "d", "e"}, 2, '/'}}));
    EXPECT_EQ(segs(p + std::string("e")), segs(p + PathComponent("e")));
    EXPECT_EQ(segs(p + segment({"e"}, 3, ':')),
              (std::vector<Seg>{{{"a", "b"}, 1, '|'}, {{"c", "d"}, 2, '/'}, {{"e"}, 3, ':'}}));
    // A segment brings its own runtime and separator, so it can go onto an empty path, whereas a
    // bare component or text is refused there.
    EXPECT_EQ(segs(Path() + segment({"e"}, 3, ':')), (std::vector<Seg>{{{"e"}, 3, ':'}}));
    EXPECT_EQ(segs(p), segs(makeP()));
}

TEST(Path, EndEditsOfAnEmptyPathThrowWithAnEmptyMessage) {
    const Path e;
    expectRefused(e, [](const Path& p) { return p + PathComponent("x"); });
    expectRefused(e, [](const Path& p) { return p + std::string("x"); });
    expectRefused(e, [](const Path& p) { return p.pop(); });
    expectRefused(e, [](const Path& p) { return p.popSegment(); });
    expectRefused(e, [](const Path& p) {
        p.back();
        return p;
    });
    static_assert(std::is_base_of<std::out_of_range, InvalidOperationOnPath>::value, "");
}

TEST(Path, RefusedAppendOfTextInternsNothing) {
    EXPECT_THROW(Path() + std::string("never"), InvalidOperationOnPath);
    EXPECT_FALSE(PathComponent::exists("never"));
}

TEST(Path, PopOfATrailingEmptySegmentLetsTheSegmentErrorPass) {
    // The path has a component, so it is not refused as empty. The failure arises in the last
    // segment, and the caller receives the segment's exception type instead of
    // InvalidOperationOnPath.
    const Path p = path({segment({"a"}, 1, '|'), segment({}, 2, '/')});
    EXPECT_THROW(p.pop(), InvalidOperationOnPathSegment);
}

TEST(Path, MoveTakesEverythingAndTheCachedHash) {
    Path p = makeP();
    // Asking for the hash before the move fills the cache, so a stale value left behind in p would
    // show below.
    const int h = p.hash();
    Path q(std::move(p));
    EXPECT_EQ(p.nbSegments(), 0u);
    EXPECT_EQ(p.size(), 0u);
    EXPECT_EQ(p.hash(), 3430008); // computed afresh for the emptied path
    EXPECT_EQ(q, makeP());
    EXPECT_EQ(q.hash(), h);

    // Assignment to an existing path has to keep the same rules as construction: the source ends
    // without segments, its cached hash is dropped, and the value is carried over.
    Path r;
    r = std::move(q);
    EXPECT_EQ(q.nbSegments(), 0u);
    EXPECT_EQ(q.hash(), 3430008);
    EXPECT_EQ(r, makeP());
    EXPECT_EQ(r.hash(), h);
}

TEST(Path, CopyAssignmentReplacesSegmentsComponentsAndHash) {
    Path target = path({segment({"old"}, 5, '|')});
    // Fills the cache of target, so the checks below would notice if the assignment kept the old
    // value.
    const int oldHash = target.hash();
    const Path source = makeP();
    target = source;
    EXPECT_EQ(target, source);
    EXPECT_EQ(texts(target), texts(source));
    EXPECT_EQ(target.hash(), source.hash());
    EXPECT_NE(target.hash(), oldHash);
    // Only target held "old", so the text is gone only if both its segments and its flattened list
    // let go of it.
    EXPECT_FALSE(PathComponent::exists("old"));
}

// --- Editing anywhere ----------------------------------------------------------

TEST(PathEditing, PopHeadDropsTheFirstComponentAndAnEmptiedSegment) {
    const Path once = makeP().popHead();
    EXPECT_EQ(segs(once), (std::vector<Seg>{{{"b"}, 1, '|'}, {{"c", "d"}, 2, '/'}}));
    // The component b was alone in its segment, so dropping it removes the segment and the path
    // now starts in runtime 2.
    EXPECT_EQ(segs(once.popHead()), (std::vector<Seg>{{{"c", "d"}, 2, '/'}}));
    expectRefused(Path(), [](const Path& p) { return p.popHead(); });
    const Path leadingEmpty = path({segment({}, 1, '|'), segment({"c"}, 2, '/')});
    EXPECT_THROW(leadingEmpty.popHead(), InvalidOperationOnPathSegment);
}

TEST(PathEditing, HeadKeepsWholeSegmentsUpToTheBoundary) {
    struct Case {
        int n;
        std::vector<Seg> expected; // empty: refused
    };
    const std::vector<Seg> ab = {{{"a", "b"}, 1, '|'}};
    // A positive n counts from the front; a negative one leaves that many off the end, so with
    // four components -1 means 4 - 1 = 3. The resulting count must lie from 1 to 4: 0, 5 and -4,
    // which comes to 0, are refused.
    const Case cases[] = {
        {1, {{{"a"}, 1, '|'}}},
        {2, ab},
        {3, {{{"a", "b"}, 1, '|'}, {{"c"}, 2, '/'}}},
        {-1, {{{"a", "b"}, 1, '|'}, {{"c"}, 2, '/'}}},
        {-2, ab},
        {4, segs(makeP())},
        {0, {}},
        {5, {}},
        {-4, {}},
    };
    const Path p = makeP();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.n);
        if (c.expected.empty()) {
            expectRefused(p, [&c](const Path& x) { return x.head(c.n); });
            continue;
        }
        EXPECT_EQ(segs(p.head(c.n)), c.expected);
    }
    EXPECT_EQ(p.head(4), p);
    expectRefused(Path(), [](const Path& x) { return x.head(1); });
    expectRefused(Path(), [](const Path& x) { return x.head(-1); });
}

TEST(PathEditing, HeadCopiesEmptySegmentsMetAtTheBoundary) {
    // The count of 1 is met after [a], yet the copy goes on through the empty segment that follows
    // and stops before c. The result thus ends in a segment of runtime 2.
    const Path p = path({segment({"a"}, 1, '|'), segment({}, 2, '/'), segment({"c"}, 3, ':')});
    EXPECT_EQ(segs(p.head(1)), (std::vector<Seg>{{{"a"}, 1, '|'}, {{}, 2, '/'}}));
}

TEST(PathEditing, ReplaceComponentEditsTheSegmentHoldingTheIndex) {
    const Path p = makeP();
    struct Case {
        int index;
        std::vector<Seg> expected; // empty: refused
    };
    // Indexes run from 0 across the segments: for index 2 the first segment takes up two, which
    // leaves position 0 of the second. Unlike in head, a negative number does not count from the
    // end but is refused.
    const Case cases[] = {
        {0, {{{"x", "b"}, 1, '|'}, {{"c", "d"}, 2, '/'}}},
        {1, {{{"a", "x"}, 1, '|'}, {{"c", "d"}, 2, '/'}}},
        {2, {{{"a", "b"}, 1, '|'}, {{"x", "d"}, 2, '/'}}},
        {3, {{{"a", "b"}, 1, '|'}, {{"c", "x"}, 2, '/'}}},
        {4, {}},
        {-1, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index);
        if (c.expected.empty()) {
            expectRefused(
                p, [&c](const Path& x) { return x.replaceComponent(c.index, PathComponent("x")); });
            continue;
        }
        EXPECT_EQ(segs(p.replaceComponent(c.index, PathComponent("x"))), c.expected);
    }
    // Empty segments before the index are passed over.
    const Path gap = path({segment({}, 1, '|'), segment({"c"}, 2, '/')});
    EXPECT_EQ(segs(gap.replaceComponent(0, PathComponent("x"))),
              (std::vector<Seg>{{{}, 1, '|'}, {{"x"}, 2, '/'}}));
}

TEST(PathEditing, SiblingReplacesTheLastName) {
    EXPECT_EQ(segs(makeP().sibling(PathComponent("x"))),
              (std::vector<Seg>{{{"a", "b"}, 1, '|'}, {{"c", "x"}, 2, '/'}}));
    expectRefused(Path(), [](const Path& x) { return x.sibling(PathComponent("x")); });
    // A last segment without components has no last name to replace.
    const Path trailingEmpty = path({segment({"a"}, 1, '|'), segment({}, 2, '/')});
    // The refusal is the path's own exception here, while pop lets that of the segment through for
    // the same shape.
    expectRefused(trailingEmpty, [](const Path& x) { return x.sibling(PathComponent("x")); });
}

TEST(PathEditing, ReparentReplacesTheOldPrefixByTheNewParent) {
    struct Case {
        const char* what;
        std::vector<Seg> self, oldParent, newParent, expected;
    };
    const std::vector<Seg> p = segs(makeP());
    const std::vector<Seg> none;
    // What is left of the segment in which the old parent ends joins the new parent's last segment
    // only if runtime and separator both match. In the first case, removing a leaves b in runtime
    // 1 with '|', which fits e and gives [e, b]; the segments after it are carried over unchanged.
    const Case cases[] = {
        {"rest joins the new parent's last segment",
         p,
         {{{"a"}, 1, '|'}},
         {{{"e"}, 1, '|'}},
         {{{"e", "b"}, 1, '|'}, {{"c", "d"}, 2, '/'}}},
        {"other runtime keeps the rest apart",
         p,
         {{{"a"}, 1, '|'}},
         {{{"e"}, 3, '|'}},
         {{{"e"}, 3, '|'}, {{"b"}, 1, '|'}, {{"c", "d"}, 2, '/'}}},
        {"other separator keeps the rest apart",
         p,
         {{{"a"}, 1, '|'}},
         {{{"e"}, 1, ':'}},
         {{{"e"}, 1, ':'}, {{"b"}, 1, '|'}, {{"c", "d"}, 2, '/'}}},
        {"old parent ends with its segment",
         p,
         {{{"a", "b"}, 1, '|'}},
         {{{"e"}, 1, '|'}},
         {{{"e"}, 1, '|'}, {{"c", "d"}, 2, '/'}}},
        {"old parent ends inside the second segment",
         p,
         {{{"a", "b"}, 1, '|'}, {{"c"}, 2, '/'}},
         {{{"e"}, 2, '/'}},
         {{{"e", "d"}, 2, '/'}}},
        {"empty to empty", p, none, none, p},
        {"empty path to new parent", none, none, {{{"q"}, 4, '|'}}, {{{"q"}, 4, '|'}}},
        {"itself to new parent", p, p, {{{"q"}, 4, '|'}}, {{{"q"}, 4, '|'}}},
        {"empty old parent puts the path below, joining",
         p,
         none,
         {{{"r"}, 1, '|'}},
         {{{"r", "a", "b"}, 1, '|'}, {{"c", "d"}, 2, '/'}}},
        {"empty old parent puts the path below, apart",
         p,
         none,
         {{{"r"}, 5, '|'}},
         {{{"r"}, 5, '|'}, {{"a", "b"}, 1, '|'}, {{"c", "d"}, 2, '/'}}},
        {"empty new parent strips the prefix",
         p,
         {{{"a"}, 1, '|'}},
         none,
         {{{"b"}, 1, '|'}, {{"c", "d"}, 2, '/'}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Path self = fromSegs(c.self);
        const Path result = self.reparent(fromSegs(c.oldParent), fromSegs(c.newParent));
        EXPECT_EQ(segs(result), c.expected);
        // Comparing whole paths as well tests equality on a path that reparent built, against one
        // built directly from segments.
        EXPECT_EQ(result, fromSegs(c.expected));
        EXPECT_EQ(segs(self), c.self);
    }
}

TEST(PathEditing, ReparentRefusesAnOldParentThatIsNotAPrefixOrDoesNotLineUp) {
    const Path p = makeP();
    struct Case {
        const char* what;
        Path oldParent;
    };
    // Equal components are not enough: the last three cases would satisfy startsWith, but their
    // boundaries fall elsewhere than in p or, in the last one, a third, empty segment has no
    // counterpart.
    const Case cases[] = {
        {"component differs", path({segment({"a", "c"}, 1, '|')})},
        {"longer than the path", makeP() + std::string("e")},
        {"prefix in one segment across a boundary", path({segment({"a", "b", "c"}, 1, '|')})},
        {"first segment shorter than the path's",
         path({segment({"a"}, 1, '|'), segment({"b", "c"}, 2, '/')})},
        {"more segments than the path",
         path({segment({"a", "b"}, 1, '|'), segment({"c", "d"}, 2, '/'), segment({}, 2, '/')})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The new parent is empty, which reparent accepts, so the refusal comes from the old
        // parent.
        expectRefused(p, [&c](const Path& x) { return x.reparent(c.oldParent, Path()); });
    }
}

} // namespace
