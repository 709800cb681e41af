// SPDX-License-Identifier: Apache-2.0
// Interning: one record per live text, ids from 0 in order of first use,
// never reused; equality and hashing by id.
#include "pathAllocations.h"

#include <vesk/pathComponent.h>

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

using Vesk_v3::PathComponent;

namespace {

// Id reported by a component that holds no text, whether default-constructed or moved from.
const std::size_t kAllOnes = std::numeric_limits<std::size_t>::max();

TEST(PathComponent, ComponentsOfTheSameTextShareOneRecord) {
    PathComponent a("a");
    PathComponent b(std::string("a"));
    EXPECT_EQ(a, b);
    EXPECT_EQ(a.id(), b.id());
    EXPECT_EQ(&a.string(), &b.string()); // one text, not two copies
    EXPECT_EQ(PathComponent::tableSize(), 1u);
    EXPECT_TRUE(PathComponent::exists("a"));
    EXPECT_FALSE(PathComponent::exists("b"));
}

TEST(PathComponent, FirstDistinctTextsGetIdsFromZeroInOrderOfFirstUse) {
    // The literal ids need a process in which none has been issued yet. Interning "x" a second
    // time uses up no number, so "z" gets 2.
    ASSERT_EQ(PathComponent::tableSize(), 0u) << "something interned texts before the test ran";
    const PathComponent x("x"), y("y"), xAgain("x"), z("z");
    EXPECT_EQ(x.id(), 0u);
    EXPECT_EQ(y.id(), 1u);
    EXPECT_EQ(xAgain.id(), 0u);
    EXPECT_EQ(z.id(), 2u);
    EXPECT_EQ(PathComponent::tableSize(), 3u);
}

TEST(PathComponent, ReleasingTheLastHolderRemovesTheTextAndALaterComponentGetsANewId) {
    std::size_t firstId = 0;
    {
        PathComponent a("a");
        PathComponent copy = a; // a second holder: not yet the last
        // The id is noted while a holder still lives. Once the last one goes the record is erased,
        // but the numbering does not step back, so the same text returns with a larger id.
        firstId = a.id();
        { PathComponent third(a); }
        EXPECT_TRUE(PathComponent::exists("a"));
    }
    EXPECT_FALSE(PathComponent::exists("a"));
    EXPECT_EQ(PathComponent::tableSize(), 0u);
    const PathComponent again("a");
    EXPECT_EQ(again.string(), "a");
    EXPECT_GT(again.id(), firstId);
}

TEST(PathComponent, AssigningOverTheOnlyHolderRemovesItsText) {
    struct Case {
        const char* how;
        void (*assign)(PathComponent& target, PathComponent& source);
    };
    const Case cases[] = {
        {"copy", [](PathComponent& t, PathComponent& s) { t = s; }},
        {"move", [](PathComponent& t, PathComponent& s) { t = std::move(s); }},
        {"copy of empty", [](PathComponent& t, PathComponent&) { t = PathComponent(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        PathComponent target("old");
        PathComponent source("new");
        c.assign(target, source);
        EXPECT_FALSE(PathComponent::exists("old"));
        // Interning the text again right after its removal checks that the table still takes it
        // and gives a filled component.
        const PathComponent remade("old");
        EXPECT_TRUE(remade);
        EXPECT_EQ(remade.string(), "old");
    }
}

TEST(PathComponent, SelfAssignmentAndAssigningTheSameTextChangeNothing) {
    PathComponent a("a");
    const std::size_t id = a.id();
    // Through the reference, source and target are one object, which is the only holder. Releasing
    // the old record before taking the new one would erase the text in the middle of the
    // assignment.
    PathComponent& alias = a;
    a = alias;
    EXPECT_EQ(a.id(), id);
    a = std::move(alias);
    EXPECT_EQ(a.id(), id);
    EXPECT_EQ(a.string(), "a");
    a = PathComponent("a"); // the only other holder of the same record
    EXPECT_EQ(a.id(), id);
    EXPECT_TRUE(PathComponent::exists("a"));
    EXPECT_EQ(PathComponent::tableSize(), 1u);
}

TEST(PathComponent, ComponentOfTheEmptyTextIsARealComponent) {
    const PathComponent before("before");
    // Braces are needed: with parentheses around std::string() this line would declare a function.
    const PathComponent e{std::string()};
    EXPECT_TRUE(e);
    EXPECT_EQ(e.string(), "");
    EXPECT_EQ(e.id(), before.id() + 1);
    EXPECT_TRUE(PathComponent::exists(""));
    EXPECT_NE(e, PathComponent());
}

TEST(PathComponent, DefaultComponentIsEmptyAndEqualsOnlyEmptyOnes) {
    const PathComponent e, f;
    EXPECT_FALSE(e);
    EXPECT_EQ(e.string(), "");
    EXPECT_EQ(e.id(), kAllOnes);
    EXPECT_EQ(e, f);
    EXPECT_NE(e, PathComponent("a"));
}

TEST(PathComponent, MovedFromComponentIsEmptyAndItsDeathLeavesTheTable) {
    // Heap allocation lets the test destroy the source while taken is alive. A moved-from
    // component has given up its share, so its destructor must not release the record that taken
    // now holds.
    auto* source = new PathComponent("a");
    const std::size_t id = source->id();
    PathComponent taken(std::move(*source));
    EXPECT_FALSE(*source);
    EXPECT_EQ(source->id(), kAllOnes);
    delete source;
    EXPECT_TRUE(PathComponent::exists("a"));
    EXPECT_EQ(taken.id(), id);
}

TEST(PathComponent, CopyingComparingAndHashingAllocateNothing) {
    // Both texts are interned before counting starts; the body then only shares or hands over
    // their records.
    const PathComponent a("a"), b("b");
    std::size_t sink = 0;
    EXPECT_EQ(VeskTest::allocationsOf([&] {
                  PathComponent copy(a);
                  PathComponent assigned = b;
                  assigned = copy;
                  PathComponent moved(std::move(copy));
                  sink += (moved == a) + (assigned != b) + std::hash<PathComponent>()(moved);
              }),
              0u);
    static_cast<void>(sink);
}

TEST(PathComponent, CopyingSharesTheRecordWithoutInterning) {
    const PathComponent a("a");
    std::vector<PathComponent> copies(100, a);
    EXPECT_EQ(PathComponent::tableSize(), 1u);
    for (const auto& c : copies)
        EXPECT_EQ(&c.string(), &a.string());
}

TEST(PathComponent, ToComponentsInternsEachTextInOrder) {
    EXPECT_TRUE(PathComponent::toComponents({}).empty());
    const std::vector<std::string> input = {"p", "q", "p", ""};
    const auto components = PathComponent::toComponents(input);
    ASSERT_EQ(components.size(), input.size());
    // Capacity equal to size shows that the vector was sized for its input rather than grown step
    // by step.
    EXPECT_EQ(components.capacity(), input.size());
    for (std::size_t i = 0; i < input.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(components[i].string(), input[i]);
    }
    EXPECT_EQ(components[0], components[2]);
    EXPECT_NE(components[0], components[1]);
    // The texts are "p", "q" and the empty one: three records for four components.
    EXPECT_EQ(PathComponent::tableSize(), 3u);
}

TEST(PathComponent, HashIsTheIdAndServesUnorderedContainers) {
    const PathComponent a("a"), b("b");
    EXPECT_EQ(std::hash<PathComponent>()(a), a.id());
    EXPECT_EQ(std::hash<PathComponent>()(PathComponent()), kAllOnes);
    // The third entry shares the record and id of a, so the set keeps two keys.
    std::unordered_set<PathComponent> set = {a, b, PathComponent("a")};
    EXPECT_EQ(set.size(), 2u);
    EXPECT_EQ(set.count(PathComponent("b")), 1u);
}

TEST(PathComponent, TextsComingAndGoingInAnyOrderKeepTheTableExact) {
    // Enough texts to grow the table several times, released in a scattered
    // order so that erasing shifts entries across wrapped probe runs.
    std::vector<std::string> texts;
    // 3001 is prime and does not divide 7919, so the 3000 remainders all differ: 0, 1917, 833 and
    // so on. The texts are thus distinct but come in scattered order.
    for (int i = 0; i < 3000; ++i)
        texts.push_back("t" + std::to_string(i * 7919 % 3001));
    std::vector<PathComponent> live = PathComponent::toComponents(texts);
    std::vector<std::size_t> ids;
    for (const auto& c : live)
        ids.push_back(c.id());
    ASSERT_EQ(PathComponent::tableSize(), texts.size());

    // Assigning an empty component releases the only holder of every third text: indexes 0, 3 and
    // so on up to 2997, which makes 1000 texts.
    for (std::size_t i = 0; i < live.size(); i += 3)
        live[i] = PathComponent();
    for (std::size_t i = 0; i < live.size(); ++i) {
        SCOPED_TRACE(texts[i]);
        const bool kept = i % 3 != 0;
        ASSERT_EQ(PathComponent::exists(texts[i]), kept);
        if (!kept) continue;
        // Interning again finds the same record, so the same id.
        EXPECT_EQ(PathComponent(texts[i]).id(), ids[i]);
        EXPECT_EQ(live[i].string(), texts[i]);
    }
    // The division rounds up to count index 0: (3000 + 2) / 3 = 1000, which leaves 2000 records.
    // The temporaries made in the loop added none.
    EXPECT_EQ(PathComponent::tableSize(), texts.size() - (texts.size() + 2) / 3);

    // Released texts come back with new ids, into the freed slots.
    for (std::size_t i = 0; i < live.size(); i += 3) {
        live[i] = PathComponent(texts[i]);
        // Ids were handed out in input order, so the last one recorded is the largest, and a new
        // id has to exceed it.
        EXPECT_GT(live[i].id(), ids.back());
        EXPECT_EQ(live[i].string(), texts[i]);
    }
    EXPECT_EQ(PathComponent::tableSize(), texts.size());
    live.clear();
    EXPECT_EQ(PathComponent::tableSize(), 0u);
}

} // namespace
