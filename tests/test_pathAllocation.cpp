// SPDX-License-Identifier: Apache-2.0
// Paths under allocation failure: a constructor that allocates reports
// std::bad_alloc to its caller (instead of ending the process from behind a
// noexcept) and leaves an rvalue argument as it was; moves and the empty
// component's text allocate nothing. Components are interned before failures
// are armed.
#include "allocationFailures.h"

#include <vesk/path.h>
#include <vesk/pathComponent.h>
#include <vesk/pathSegment.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <type_traits>
#include <utility>

using namespace Vesk_v3;
using VeskTest::failEachAllocation;

static_assert(std::is_nothrow_move_constructible_v<Path>, "a path moves without allocating");
static_assert(std::is_nothrow_move_assignable_v<Path>, "a path moves without allocating");
static_assert(std::is_nothrow_move_constructible_v<PathSegment>, "a segment moves");

namespace {

PathSegment segment(const std::vector<std::string>& texts, Rtid id, char separator) {
    return PathSegment(PathComponent::toComponents(texts), id, separator);
}

} // namespace

TEST(PathAllocation, ConstructorsFromRvaluesReportFailureAndKeepTheirArgument) {
    const PathSegment first = segment({"a", "b"}, 1, '|');
    const PathSegment second = segment({"c"}, 2, '/');
    const Path::Segments both{first, second};

    struct Case {
        const char* name;
        // Builds the path from the rvalue kept in the case; checks the rvalue
        // is intact after a failure.
        std::function<Path()> build;
        std::function<bool()> argumentIntact;
        Path expected;
    };
    Path::Segments segments = both;
    PathSegment single = first;
    const Case cases[] = {
        {"Path(Segments&&)", [&] { return Path(std::move(segments)); },
         [&] { return segments == both; }, Path(both)},
        {"Path(PathSegment&&)", [&] { return Path(std::move(single)); },
         [&] { return single == first; }, Path(first)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Path built;
        const std::size_t failures = failEachAllocation(
            [&] { built = c.build(); }, [&] { EXPECT_TRUE(c.argumentIntact()) << "lost"; });
        EXPECT_GT(failures, 0u);
        EXPECT_EQ(built, c.expected);
        EXPECT_EQ(built.size(), c.expected.size());
        EXPECT_EQ(built.hash(), c.expected.hash());
    }
}

TEST(PathAllocation, MovesAndTheEmptyComponentsTextAllocateNothing) {
    Path source(segment({"a", "b"}, 1, '|'));
    const Path copy = source;
    const VeskTest::NoAllocation none;
    Path moved(std::move(source));
    Path assigned;
    assigned = std::move(moved);
    EXPECT_TRUE(assigned == copy);
    EXPECT_TRUE(PathComponent().string().empty());
}
