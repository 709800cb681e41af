// SPDX-License-Identifier: Apache-2.0
#include "selectionStubs.h"

#include <vesk/path.h>
#include <vesk/selectionTrie.h>

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

using namespace Vesk_v3;
using VeskTest::selPath;

namespace {

using IntTrie = Trie<int>;
using IntNode = TrieNode<int>;

// Each path is stored with its 1-based position in the list as data, so {"a/b", "a/b/c"} gives a/b
// the value 1 and a/b/c the value 2. Later checks use these numbers to tell which stored path a
// node came from. A path listed twice would keep the later number.
IntTrie trieWith(const std::vector<std::string>& paths) {
    IntTrie trie;
    int d = 0;
    for (const auto& p : paths)
        trie.add(selPath(p), ++d);
    return trie;
}

// A path of `n` components c0/c1/..., built without text splitting.
Path deepPath(std::size_t n) {
    std::vector<std::string> names;
    names.reserve(n);
    for (std::size_t i = 0; i < n; ++i)
        names.push_back("c" + std::to_string(i));
    return Path(PathSegment(PathComponent::toComponents(names), 1, '|'));
}

} // namespace

// The root exists from the start, which is why node() finds it for the empty path and size() is 1.
// find() and contains() also require data, so both deny that same path. empty() looks at the
// root's children, not at the node count.
TEST(TrieTest, EmptyTrieHasOnlyTheRoot) {
    const IntTrie trie;
    EXPECT_FALSE(trie.contains(selPath("a")));
    EXPECT_FALSE(trie.contains(Path()));
    EXPECT_FALSE(trie.containsDescendant(selPath("a")));
    EXPECT_FALSE(trie.containsDescendant(Path()));
    EXPECT_FALSE(trie.containsAncestor(selPath("a/b")));
    EXPECT_EQ(trie.closestCommonAncestor(), -1);
    EXPECT_EQ(trie.size(), 1u);
    EXPECT_TRUE(trie.empty());
    EXPECT_EQ(trie.node(Path()), trie.root());
    EXPECT_EQ(trie.find(Path()), nullptr);
    EXPECT_EQ(trie.node(selPath("a")), nullptr);
}

TEST(TrieTest, PathQueriesAfterOneAddFollowTheStoredPath) {
    IntTrie trie;
    trie.add(selPath("a/b/c"), 7);

    struct Case {
        const char* path;
        bool contains, descendant, ancestor, ancestorInclusive;
    };
    // Descendant and ancestor queries are strict, and only the inclusive form counts the path
    // itself, as the a/b/c row shows. The b/c row fails although the stored path ends that way,
    // because matching starts at the root. The empty row is false throughout, even for
    // descendants.
    const Case cases[] = {
        {"", false, false, false, false},      {"a", false, true, false, false},
        {"a/b", false, true, false, false},    {"a/b/c", true, false, false, true},
        {"a/b/c/d", false, false, true, true}, {"a/b/c/d/e", false, false, true, true},
        {"a/x", false, false, false, false},   {"x", false, false, false, false},
        {"b/c", false, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const Path p = selPath(c.path);
        EXPECT_EQ(trie.contains(p), c.contains);
        EXPECT_EQ(trie.containsDescendant(p), c.descendant);
        EXPECT_EQ(trie.containsAncestor(p), c.ancestor);
        EXPECT_EQ(trie.containsAncestorInclusive(p), c.ancestorInclusive);
        // The template flag decides whether the path's own node counts, so each helper variant has
        // to agree with the matching named query.
        EXPECT_EQ(trie.containsAncestorHelper<false>(p), c.ancestor);
        EXPECT_EQ(trie.containsAncestorHelper<true>(p), c.ancestorInclusive);
        EXPECT_EQ(trie.find(p) != nullptr, c.contains);
    }
    // The root plus a, a/b and a/b/c: nodes without data count too.
    EXPECT_EQ(trie.size(), 4u);
    EXPECT_FALSE(trie.empty());
}

TEST(TrieTest, AddCreatesIntermediateNodesWithoutData) {
    IntTrie trie;
    const auto leaf = trie.add(selPath("a/b/c"), 7);
    ASSERT_NE(leaf, nullptr);
    EXPECT_EQ(leaf, trie.node(selPath("a/b/c")));
    EXPECT_EQ(leaf->data(), 7);
    EXPECT_EQ(leaf->component(), PathComponent("c"));
    for (const char* inner : {"a", "a/b"}) {
        SCOPED_TRACE(inner);
        // node() returns a node whether or not it has data, while find() returns it only with
        // data. Since data() is readable on a node without data, a caller has to check hasData()
        // before trusting the value.
        const auto node = trie.node(selPath(inner));
        ASSERT_NE(node, nullptr);
        EXPECT_FALSE(node->hasData());
        EXPECT_EQ(node->data(), 0) << "a new node's data is value-initialised";
        EXPECT_EQ(trie.find(selPath(inner)), nullptr);
    }
    EXPECT_EQ(trie.node(selPath("a/b"))->parent(), trie.node(selPath("a")));
    EXPECT_EQ(trie.node(selPath("a"))->parent(), trie.root());
}

TEST(TrieTest, CreateNodeKeepsExistingNodesAndLinksTheNewOnes) {
    struct Case {
        const char* path;
        std::size_t sizeAfter;
        bool hasData;
    };
    // Starting from a/b (data 1) and a/b/c (data 2).
    const Case cases[] = {
        {"a", 4, false},     {"a/b", 4, true},    {"a/b/c", 4, true},
        {"a/b/x", 5, false}, {"a/q/r", 6, false}, {"z/y", 6, false},
    };
    // Each case builds its own trie of 4 nodes (root, a, a/b, a/b/c), so the sizes don't add up
    // across cases. a/b/x needs one new node and gives 5; a/q/r needs q and r and z/y needs z and
    // y, so both give 6.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        IntTrie trie = trieWith({"a/b", "a/b/c"});
        const auto before = trie.node(selPath("a/b"));
        const Path p = selPath(c.path);
        const auto node = trie.createNode(p);
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(trie.node(p), node);
        EXPECT_EQ(node->hasData(), c.hasData);
        EXPECT_EQ(trie.size(), c.sizeAfter);
        EXPECT_EQ(trie.node(selPath("a/b")), before) << "existing nodes are never replaced";
        EXPECT_EQ(trie.find(selPath("a/b/c"))->data(), 2);
        // Every node on the way hangs under the node of its parent path.
        for (Path up = p; !up.empty(); up = up.pop()) {
            // For a/q/r the loop checks a/q/r, a/q and a. It stops before the empty path, since
            // the root has no parent to compare with; the parent path of a is empty, and its node
            // is the root.
            const Path parentPath = up.pop();
            EXPECT_EQ(trie.node(up)->parent(), trie.node(parentPath)) << up.size();
            EXPECT_EQ(trie.node(up)->component(), up.back());
        }
    }
    IntTrie trie;
    EXPECT_EQ(trie.createNode(Path()), trie.root());
    EXPECT_EQ(trie.size(), 1u);
}

// Adding a stored path again reuses its node, so pointers taken earlier stay valid and see the new
// value. The size stays at 2, the root and a.
TEST(TrieTest, AddOverwritesTheDataOfAStoredPath) {
    IntTrie trie;
    const auto first = trie.add(selPath("a"), 1);
    const auto second = trie.add(selPath("a"), 2);
    EXPECT_EQ(first, second);
    EXPECT_EQ(trie.find(selPath("a"))->data(), 2);
    EXPECT_EQ(trie.size(), 2u);
}

TEST(TrieTest, KeysAreComponentSequencesWhateverTheSegments) {
    IntTrie trie;
    trie.add(selPath("a/b", 1), 1);
    const Path otherRuntime = selPath("a/b", 2);
    // The same components a and b, but spread over two segments with different separators and
    // different numbers. The lookup has to reach the node stored from the single-segment path, or
    // one object could be stored twice.
    const Path twoSegments(Path::Segments{PathSegment("|a", 1, '|'), PathSegment("/b", 3, '/')});
    EXPECT_TRUE(trie.contains(otherRuntime));
    EXPECT_TRUE(trie.contains(twoSegments));
    EXPECT_EQ(trie.node(twoSegments), trie.node(selPath("a/b")));
}

TEST(TrieTest, ClosestCommonAncestorCountsComponentsOfTheDeepestProperAncestor) {
    struct Case {
        std::vector<std::string> stored;
        int expected;
    };
    // The result is the length of the deepest path that lies strictly above all stored ones, or -1
    // if there is none. With a/b/c and a/b/x the walk forks at a/b, giving 2. Storing a/b as well
    // gives 1, because a/b is no proper ancestor of itself. Data on the root leaves nothing above
    // it, hence -1.
    const Case cases[] = {
        {{}, -1},
        {{"a/b/c"}, 2},
        {{"a/b/c", "a/b/x"}, 2},
        {{"a/b/c", "a/b/x", "a/b"}, 1},
        {{"a", "b"}, 0},
        {{"a"}, 0},
        {{"a/b/c", "a/b/c/d"}, 2},
        {{"a/b/c/d", "a/x"}, 1},
        {{""}, -1},
        {{"", "a/b"}, -1},
    };
    for (const auto& c : cases) {
        std::string trace;
        for (const auto& p : c.stored)
            trace += "[" + p + "]";
        SCOPED_TRACE(trace);
        EXPECT_EQ(trieWith(c.stored).closestCommonAncestor(), c.expected);
    }
}

// The argument is the depth of the node's parent, not of the node itself. Called on a with 0, the
// walk reaches the fork at a/b and answers 2. Called on a/b/c, which has data, it stops at once
// and returns its argument.
TEST(TrieTest, NodeClosestCommonAncestorStartsFromTheGivenDepth) {
    IntTrie trie = trieWith({"a/b/c", "a/b/x"});
    EXPECT_EQ(trie.node(selPath("a"))->closestCommonAncestor(0), 2);
    EXPECT_EQ(trie.node(selPath("a/b/c"))->closestCommonAncestor(2), 2);
}

TEST(TrieTest, NodeClosestCommonAncestorRefusesADepthBeyondTheIntRange) {
    const int max = std::numeric_limits<int>::max();
    IntTrie trie = trieWith({"a/b/c", "a/b/x", "l"});
    // A fork below (a/b), a chain to walk (a), a leaf with data (a/b/c): the
    // answer would pass INT_MAX only where the walk goes deeper.
    EXPECT_THROW(trie.node(selPath("a/b"))->closestCommonAncestor(max), std::overflow_error);
    // Starting at INT_MAX - 1, a itself would be at INT_MAX and the fork at a/b one beyond, so
    // this must throw. One less puts the fork exactly at INT_MAX, which is still a valid answer.
    EXPECT_THROW(trie.node(selPath("a"))->closestCommonAncestor(max - 1), std::overflow_error);
    EXPECT_EQ(trie.node(selPath("a"))->closestCommonAncestor(max - 2), max);
    EXPECT_EQ(trie.node(selPath("a/b/c"))->closestCommonAncestor(max), max);
    // Only the upper end is refused: a start at the lowest int is counted up by two like any
    // other.
    EXPECT_EQ(trie.node(selPath("a"))->closestCommonAncestor(std::numeric_limits<int>::min()),
              std::numeric_limits<int>::min() + 2);
}

// The returned pointer keeps the detached node alive after the trie has let go of it, so the
// caller can still read the old value even though hasData() is already false. Nodes a and a/b
// carried nothing else and go too. A second remove finds no data and returns null.
TEST(TrieTest, RemoveOfTheOnlyPathLeavesTheRootAndKeepsTheDataReadable) {
    IntTrie trie;
    trie.add(selPath("a/b/c"), 7);
    const auto removed = trie.remove(selPath("a/b/c"));
    ASSERT_NE(removed, nullptr);
    EXPECT_FALSE(removed->hasData());
    EXPECT_EQ(removed->data(), 7);
    EXPECT_EQ(removed->parent(), nullptr);
    EXPECT_EQ(trie.size(), 1u);
    EXPECT_TRUE(trie.empty());
    EXPECT_EQ(trie.remove(selPath("a/b/c")), nullptr);
}

TEST(TrieTest, RemovePrunesOnlyUpToANodeWithDataOrAnotherChild) {
    struct Case {
        std::vector<std::string> stored;
        const char* removed;
        std::size_t sizeAfter;
        std::vector<std::string> nodesLeft;
        std::vector<std::string> nodesGone;
    };
    // In the first case x keeps a/b alive, so 5 nodes become 4. In the second, pruning climbs from
    // d through c and b and stops at a, which has data, leaving 2. In the last case the removed
    // path has a child, so only its data goes and the size stays at 4.
    const Case cases[] = {
        {{"a/b/c", "a/b/x"}, "a/b/c", 4, {"a", "a/b", "a/b/x"}, {"a/b/c"}},
        {{"a/b/c/d", "a"}, "a/b/c/d", 2, {"a"}, {"a/b", "a/b/c", "a/b/c/d"}},
        {{"a/b/c", "a/x"}, "a/b/c", 3, {"a", "a/x"}, {"a/b", "a/b/c"}},
        {{"a/b", "a/b/c"}, "a/b", 4, {"a", "a/b", "a/b/c"}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.removed);
        IntTrie trie = trieWith(c.stored);
        ASSERT_NE(trie.remove(selPath(c.removed)), nullptr);
        EXPECT_FALSE(trie.contains(selPath(c.removed)));
        EXPECT_EQ(trie.size(), c.sizeAfter);
        for (const auto& p : c.nodesLeft)
            EXPECT_NE(trie.node(selPath(p)), nullptr) << p;
        for (const auto& p : c.nodesGone)
            EXPECT_EQ(trie.node(selPath(p)), nullptr) << p;
    }
}

TEST(TrieTest, RemoveOfAPathWithoutDataChangesNothing) {
    IntTrie trie = trieWith({"a/b/c"});
    // The first two paths exist as inner nodes without data, the other two don't exist at all. All
    // must give null, and the inner nodes must not be cut, since a/b/c hangs below them.
    for (const char* p : {"a/b", "a", "x/y", "a/b/c/d"}) {
        SCOPED_TRACE(p);
        EXPECT_EQ(trie.remove(selPath(p)), nullptr);
        EXPECT_EQ(trie.size(), 4u);
        EXPECT_TRUE(trie.contains(selPath("a/b/c")));
    }
}

TEST(TrieTest, TheEmptyPathStoresDataOnTheRoot) {
    IntTrie trie;
    EXPECT_EQ(trie.add(Path(), 5), trie.root());
    EXPECT_TRUE(trie.contains(Path()));
    EXPECT_TRUE(trie.empty()) << "the root has no children";
    EXPECT_EQ(trie.closestCommonAncestor(), -1);
    EXPECT_FALSE(trie.containsAncestorInclusive(Path())) << "the root is never tested";
    // The root is returned like any removed node, but it stays in place: only its data is dropped.
    EXPECT_EQ(trie.remove(Path()), trie.root());
    EXPECT_FALSE(trie.contains(Path()));
    EXPECT_EQ(trie.size(), 1u);
}

TEST(TrieTest, CleanUpNodeCutsDataLessLeavesLeftByCreateNode) {
    IntTrie trie = trieWith({"a"});
    const auto leaf = trie.createNode(selPath("a/b/c"));
    EXPECT_FALSE(leaf->hasData());
    EXPECT_EQ(trie.size(), 4u);
    // The cut climbs from the given leaf: c and b have neither data nor children and go, then a
    // stops it because it has data. That takes the size from 4 to 2.
    trie.cleanUpNode(leaf);
    EXPECT_EQ(trie.size(), 2u);
    EXPECT_NE(trie.node(selPath("a")), nullptr);
    trie.cleanUpNode(trie.root());
    EXPECT_EQ(trie.size(), 2u) << "the root and nodes with data stay";
}

TEST(TrieTest, ClearDropsEveryNodeButTheRoot) {
    // The empty entry puts data on the root, so the test can show that clear() also resets the
    // root's own data while keeping the same root node.
    IntTrie trie = trieWith({"", "a/b", "c"});
    const auto root = trie.root();
    trie.clear();
    EXPECT_EQ(trie.root(), root);
    EXPECT_EQ(trie.size(), 1u);
    EXPECT_FALSE(root->hasData());
    EXPECT_FALSE(trie.contains(selPath("a/b")));
}

// The node itself is relinked, not copied, so its pointer, its data and its children carry over.
// Afterwards the trie holds the root, c, c/b and c/b/c; c was created for the move, and a was
// pruned because it had no data or other child.
TEST(TrieTest, MoveRehangsTheNodeWithItsSubtreeAndPrunesTheOldParent) {
    IntTrie trie = trieWith({"a/b", "a/b/c"});
    const auto node = trie.node(selPath("a/b"));
    const auto moved = trie.move(selPath("a/b"), selPath("c/b"));
    EXPECT_EQ(moved, node);
    EXPECT_EQ(trie.node(selPath("a")), nullptr) << "a had nothing else";
    EXPECT_EQ(trie.find(selPath("c/b"))->data(), 1);
    EXPECT_EQ(trie.find(selPath("c/b/c"))->data(), 2);
    EXPECT_EQ(moved->parent(), trie.node(selPath("c")));
    EXPECT_EQ(trie.size(), 4u);
}

TEST(TrieTest, MoveKeepsAnOldParentThatHasDataOrOtherChildren) {
    // The two keepers cover both reasons to stay: "a" gives the old parent data, "a/x" gives it
    // another child. The target also needs the missing nodes d and d/e to be created.
    for (const char* keeper : {"a", "a/x"}) {
        SCOPED_TRACE(keeper);
        IntTrie trie = trieWith({"a/b", keeper});
        trie.move(selPath("a/b"), selPath("d/e/z"));
        EXPECT_NE(trie.node(selPath("a")), nullptr);
        EXPECT_TRUE(trie.contains(selPath("d/e/z")));
        EXPECT_FALSE(trie.contains(selPath("a/b")));
    }
}

// Only the parents are compared, so the new last component z is ignored and the node keeps its key
// b. Changing the component under the same parent is what rename() on the node does.
TEST(TrieTest, MoveUnderTheSameParentChangesNothing) {
    IntTrie trie = trieWith({"a/b"});
    const auto node = trie.node(selPath("a/b"));
    EXPECT_EQ(trie.move(selPath("a/b"), selPath("a/z")), node);
    EXPECT_EQ(node->component(), PathComponent("b"));
    EXPECT_TRUE(trie.contains(selPath("a/b")));
    EXPECT_EQ(trie.node(selPath("a/z")), nullptr);
}

// The source has to be looked up before the target's parents are created; otherwise a failed move
// would leave c and c/d behind as nodes without data.
TEST(TrieTest, MoveOfAMissingPathReturnsEmptyAndCreatesNothing) {
    IntTrie trie = trieWith({"a/b"});
    EXPECT_EQ(trie.move(selPath("x/y"), selPath("c/d/e")), nullptr);
    EXPECT_EQ(trie.node(selPath("c")), nullptr);
    EXPECT_EQ(trie.size(), 3u);
}

TEST(TrieTest, MoveIntoItsOwnSubtreeIsRefusedAndChangesNothing) {
    struct Case {
        const char* from;
        const char* to;
    };
    // Such a move would make a node its own descendant. In the second case a/q doesn't exist yet,
    // so the refusal must come without leaving it behind, which the size of 4 confirms. The last
    // case tries to move the root, and every path lies below that.
    const Case cases[] = {{"a", "a/b/z"}, {"a", "a/q/r"}, {"a/b", "a/b/z"}, {"", "x"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.from) + " -> " + c.to);
        IntTrie trie = trieWith({"a/b/c"});
        EXPECT_THROW(trie.move(selPath(c.from), selPath(c.to)), std::invalid_argument);
        EXPECT_EQ(trie.size(), 4u);
        EXPECT_TRUE(trie.contains(selPath("a/b/c")));
    }
}

TEST(TrieTest, MoveToTheEmptyPathThrowsAndChangesNothing) {
    IntTrie trie = trieWith({"a/b"});
    EXPECT_THROW(trie.move(selPath("a/b"), Path()), InvalidOperationOnPath);
    EXPECT_EQ(trie.size(), 3u);
}

// The target's place is held by the moved node's own old parent. The node is hung under a with the
// key b and replaces that parent, so 4 nodes become 3. The data value 1 moves with it, and no
// a/b/c may remain.
TEST(TrieTest, MoveOntoItsOwnAncestorKeepsTheTrieConsistent) {
    IntTrie trie = trieWith({"a/b/c"});
    const auto moved = trie.move(selPath("a/b/c"), selPath("a/b"));
    ASSERT_NE(moved, nullptr);
    EXPECT_EQ(trie.find(selPath("a/b")), moved);
    EXPECT_EQ(moved->data(), 1);
    EXPECT_EQ(trie.node(selPath("a/b/c")), nullptr);
    EXPECT_EQ(trie.size(), 3u);
}

TEST(TrieTest, MovingATrieLeavesTheSourceEmptyAndUsable) {
    IntTrie source = trieWith({"a/b"});
    const auto root = source.root();
    // The target takes over the root node itself, so pointers into the tree stay valid. The source
    // gets a different root of its own, which is what lets it be queried and filled again.
    IntTrie target(std::move(source));
    EXPECT_EQ(target.root(), root);
    EXPECT_TRUE(target.contains(selPath("a/b")));
    EXPECT_NE(source.root(), root);
    EXPECT_TRUE(source.empty());
    source.add(selPath("x"), 1);
    EXPECT_TRUE(source.contains(selPath("x")));

    IntTrie assigned = trieWith({"q"});
    assigned = std::move(target);
    EXPECT_TRUE(assigned.contains(selPath("a/b")));
    EXPECT_FALSE(assigned.contains(selPath("q")));
    EXPECT_TRUE(target.empty());
}

TEST(TrieTest, SelfMoveAssignmentChangesNothing) {
    IntTrie trie = trieWith({"a/b"});
    const auto root = trie.root();
    // The reference names the same object without writing a literal self-move, which some
    // compilers warn about.
    IntTrie& alias = trie;
    trie = std::move(alias);
    EXPECT_EQ(trie.root(), root);
    EXPECT_TRUE(trie.contains(selPath("a/b")));
}

TEST(TrieTest, DeepPathsAreSizedClearedAndDestroyedWithoutRecursion) {
    // One stack frame per level would be likely to exhaust a normal thread stack at this depth, so
    // sizing, walking, clearing, pruning and destruction all have to work iteratively.
    const std::size_t depth = 200000;
    const Path deep = deepPath(depth);
    {
        IntTrie trie;
        trie.add(deep, 1);
        EXPECT_EQ(trie.size(), depth + 1);
        EXPECT_EQ(trie.closestCommonAncestor(), static_cast<int>(depth) - 1);
        EXPECT_TRUE(trie.containsDescendant(deep.pop()));
        EXPECT_TRUE(trie.containsAncestorInclusive(deep));
    } // destroyed while full
    // A second trie covers the other two ways down: clear() on a full chain, then remove() of the
    // leaf, which has to prune all 200000 nodes up to the root.
    IntTrie trie;
    trie.add(deep, 1);
    trie.clear();
    EXPECT_EQ(trie.size(), 1u);
    trie.add(deep, 1);
    EXPECT_NE(trie.remove(deep), nullptr);
    EXPECT_TRUE(trie.empty());
}

// --- TrieNode on its own ------------------------------------------------------

TEST(TrieNodeTest, AddStoresTheChildAndBecomesItsParent) {
    // The parent must be owned by a shared pointer, because add() gives the child a weak link back
    // to it. size() counts direct children only, while treeSize() also includes the node itself
    // and everything below.
    auto parent = std::make_shared<IntNode>();
    auto child = std::make_shared<IntNode>(PathComponent("a"));
    parent->add(child);
    EXPECT_EQ(parent->size(), 1u);
    EXPECT_FALSE(parent->empty());
    EXPECT_TRUE(parent->contains(PathComponent("a")));
    EXPECT_FALSE(parent->contains(PathComponent("b")));
    EXPECT_EQ((*parent)[PathComponent("a")], child);
    EXPECT_EQ((*parent)[PathComponent("b")], nullptr);
    EXPECT_EQ(child->parent(), parent);
    EXPECT_EQ(parent->treeSize(), 2u);
}

TEST(TrieNodeTest, AddReplacesAndDetachesAChildOfTheSameComponent) {
    auto parent = std::make_shared<IntNode>();
    auto first = std::make_shared<IntNode>(PathComponent("a"));
    auto second = std::make_shared<IntNode>(PathComponent("a"));
    // This grandchild makes a leftover visible: had the replaced node stayed reachable, treeSize()
    // would be more than 2.
    first->add(std::make_shared<IntNode>(PathComponent("x")));
    parent->add(first);
    parent->add(second);
    EXPECT_EQ(parent->size(), 1u);
    EXPECT_EQ((*parent)[PathComponent("a")], second);
    EXPECT_EQ(first->parent(), nullptr);
    EXPECT_EQ(parent->treeSize(), 2u) << "the replaced subtree is dropped";
}

TEST(TrieNodeTest, AddOnANodeNotOwnedBySharedPointerThrowsAndStoresNothing) {
    IntNode parent;
    auto child = std::make_shared<IntNode>(PathComponent("a"));
    // The missing owner has to be detected before the child is entered or linked. Otherwise the
    // failed call would leave a half-made connection.
    EXPECT_THROW(parent.add(child), std::bad_weak_ptr);
    EXPECT_TRUE(parent.empty());
    EXPECT_EQ(child->parent(), nullptr);
}

TEST(TrieNodeTest, AddOfANullChildIsRejected) {
    auto parent = std::make_shared<IntNode>();
    EXPECT_THROW(parent->add(nullptr), std::invalid_argument);
    EXPECT_TRUE(parent->empty());
    parent->remove(nullptr); // ignored
    EXPECT_TRUE(parent->empty());
}

// A node under itself or under its own descendant would be a cycle: walks
// would never end and the nodes would never be freed.
TEST(TrieNodeTest, AddRefusesTheNodeItselfAndItsAncestors) {
    IntTrie trie = trieWith({"a/b/c"});
    const auto a = trie.node(selPath("a"));
    const auto c = trie.node(selPath("a/b/c"));
    // All refusals run on one trie, so each round also proves that the previous one changed
    // nothing. The root case matters because the check has to climb all the way up, not just one
    // or two levels.
    for (const auto& [name, child] :
         {std::pair{"itself", c}, std::pair{"its parent", c->parent()},
          std::pair{"a farther ancestor", a}, std::pair{"the root", trie.root()}}) {
        SCOPED_TRACE(name);
        EXPECT_THROW(c->add(child), std::invalid_argument);
        EXPECT_EQ(trie.size(), 4u);
        EXPECT_TRUE(c->empty());
        EXPECT_TRUE(trie.contains(selPath("a/b/c")));
        EXPECT_EQ(a->parent(), trie.root());
    }
    // A node elsewhere in the tree is no ancestor.
    const auto x = trie.createNode(selPath("x"));
    c->add(x);
    EXPECT_EQ(x->parent(), c);
}

TEST(TrieNodeTest, RemoveErasesTheEntryAndEmptiesTheParentLink) {
    auto parent = std::make_shared<IntNode>();
    auto child = std::make_shared<IntNode>(PathComponent("a"));
    parent->add(child);
    parent->remove(child);
    EXPECT_TRUE(parent->empty());
    EXPECT_EQ(child->parent(), nullptr);
    parent->remove(child); // absent: nothing
    EXPECT_TRUE(parent->empty());
}

TEST(TrieNodeTest, RenameRekeysUnderTheSameParentReplacingASibling) {
    auto parent = std::make_shared<IntNode>();
    auto a = std::make_shared<IntNode>(PathComponent("a"));
    auto b = std::make_shared<IntNode>(PathComponent("b"));
    parent->add(a);
    parent->add(b);
    // Taking the key b pushes out the sibling that had it: the parent goes from two children to
    // one, and b loses its parent link, although the test's own pointer keeps it alive.
    a->rename(PathComponent("b"));
    EXPECT_EQ(a->component(), PathComponent("b"));
    EXPECT_EQ(a->parent(), parent);
    EXPECT_EQ(parent->size(), 1u);
    EXPECT_EQ((*parent)[PathComponent("b")], a);
    EXPECT_FALSE(parent->contains(PathComponent("a")));
    EXPECT_EQ(b->parent(), nullptr);
}

TEST(TrieNodeTest, RenameAndMoveRequireAParentAndASharedOwner) {
    auto orphan = std::make_shared<IntNode>(PathComponent("a"));
    auto other = std::make_shared<IntNode>();
    EXPECT_THROW(orphan->rename(PathComponent("b")), std::logic_error);
    EXPECT_THROW(orphan->move(PathComponent("b"), other), std::logic_error);
    EXPECT_EQ(orphan->component(), PathComponent("a"));
    EXPECT_TRUE(other->empty());

    IntNode unowned(PathComponent("a"));
    // This node has no parent either, yet the error is bad_weak_ptr, which is not a logic_error.
    // So the owner check comes before the parent check.
    EXPECT_THROW(unowned.rename(PathComponent("b")), std::bad_weak_ptr);
    EXPECT_THROW(unowned.move(PathComponent("b"), other), std::bad_weak_ptr);
}

TEST(TrieNodeTest, MoveToTheCurrentParentDoesNothingAtAll) {
    auto parent = std::make_shared<IntNode>();
    auto a = std::make_shared<IntNode>(PathComponent("a"));
    parent->add(a);
    // The same parent ends the call early, so even the new component z is not applied.
    a->move(PathComponent("z"), parent);
    EXPECT_EQ(a->component(), PathComponent("a"));
    EXPECT_TRUE(parent->contains(PathComponent("a")));
}

TEST(TrieNodeTest, MoveRehangsUnderAnotherParentWithANewComponent) {
    auto oldParent = std::make_shared<IntNode>();
    auto newParent = std::make_shared<IntNode>();
    auto a = std::make_shared<IntNode>(PathComponent("a"));
    oldParent->add(a);
    a->setData(3);
    a->move(PathComponent("z"), newParent);
    EXPECT_TRUE(oldParent->empty());
    EXPECT_EQ((*newParent)[PathComponent("z")], a);
    EXPECT_EQ(a->parent(), newParent);
    EXPECT_EQ(a->data(), 3);
}

TEST(TrieNodeTest, MoveIntoItsOwnSubtreeOrUnderNoParentIsRefused) {
    auto root = std::make_shared<IntNode>();
    auto a = std::make_shared<IntNode>(PathComponent("a"));
    auto b = std::make_shared<IntNode>(PathComponent("b"));
    root->add(a);
    a->add(b);
    // All three calls must fail before the node is unhooked or renamed; the checks below confirm
    // its old parent, component and tree.
    EXPECT_THROW(a->move(PathComponent("x"), b), std::invalid_argument);
    EXPECT_THROW(a->move(PathComponent("x"), a), std::invalid_argument);
    EXPECT_THROW(a->move(PathComponent("x"), nullptr), std::invalid_argument);
    EXPECT_EQ(a->parent(), root);
    EXPECT_EQ(a->component(), PathComponent("a"));
    EXPECT_EQ(root->treeSize(), 3u);
}

TEST(TrieNodeTest, ClearDataKeepsTheValueAndClearResetsTheNode) {
    auto parent = std::make_shared<IntNode>();
    auto a = std::make_shared<IntNode>(PathComponent("a"));
    parent->add(a);
    a->add(std::make_shared<IntNode>(PathComponent("b")));
    a->setData(9);
    EXPECT_TRUE(a->hasData());
    // Clearing the data only drops the flag, so the old value 9 remains readable. clear() goes
    // further: it also resets the component, drops the children and cuts the parent link.
    a->clearData();
    EXPECT_FALSE(a->hasData());
    EXPECT_EQ(a->data(), 9);
    a->setData(4);
    a->clear();
    EXPECT_EQ(a->component(), PathComponent());
    EXPECT_EQ(a->parent(), nullptr);
    EXPECT_TRUE(a->empty());
    EXPECT_FALSE(a->hasData());
}

TEST(TrieNodeTest, SetParentStoresAWeakLink) {
    auto a = std::make_shared<IntNode>(PathComponent("a"));
    {
        auto p = std::make_shared<IntNode>();
        // This sets the child's link only. As the link is weak, the parent dies at the end of the
        // block and parent() then yields null instead of a dangling pointer.
        a->setParent(p);
        EXPECT_EQ(a->parent(), p);
    }
    EXPECT_EQ(a->parent(), nullptr) << "children never own their parent";
    a->setParent(nullptr);
    EXPECT_EQ(a->parent(), nullptr);
}

// Children live in open-addressing tables that grow, shift entries back on
// removal and are freed when empty: random adds and removes over wide and
// deep fan-outs must answer exactly as a plain set of paths does.
TEST(TrieTest, RandomAddsAndRemovesAgreeWithASetOfPaths) {
    std::vector<std::string> pool;
    // This gives 210 paths. Every seventh b gets a third component, such as a1/b7/c7; the next
    // loop adds ten shorter ones like a1/b7, so that some paths are stored both above and below
    // others.
    for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 70; ++b)
            pool.push_back("a" + std::to_string(a) + "/b" + std::to_string(b) +
                           (b % 7 == 0 ? "/c" + std::to_string(b) : std::string()));
    for (int b = 0; b < 70; b += 7)
        pool.push_back("a1/b" + std::to_string(b)); // prefixes of stored paths
    std::vector<Path> paths;
    for (const auto& p : pool)
        paths.push_back(selPath(p));
    std::set<std::string> model;
    IntTrie trie;
    // A fixed seed repeats the same sequence in each run, so a failure can be reproduced.
    std::mt19937 random(7);
    for (int step = 0; step < 20000; ++step) {
        const std::size_t k = random() % paths.size();
        if (random() % 2) {
            trie.add(paths[k], static_cast<int>(k));
            model.insert(pool[k]);
        } else {
            const auto removed = trie.remove(paths[k]);
            // remove() must return a node exactly when the set still held the path, so removals of
            // absent paths are checked as well.
            EXPECT_EQ(removed != nullptr, model.erase(pool[k]) == 1) << pool[k];
        }
        // The full comparison tests each pool path against the whole set, so it runs only on every
        // 500th step.
        if (step % 500 != 0) continue;
        for (std::size_t i = 0; i < paths.size(); ++i) {
            const auto found = trie.find(paths[i]);
            ASSERT_EQ(found != nullptr, model.count(pool[i]) == 1) << pool[i];
            if (found) {
                // Each add of a path stores its own index, so the expected value doesn't depend on
                // how often the path was added.
                EXPECT_EQ(found->data(), static_cast<int>(i));
            }
            bool below = false;
            // The appended slash limits the match to whole components: without it a1/b6 would seem
            // to have a1/b63 below it.
            for (const auto& m : model)
                below = below || m.rfind(pool[i] + "/", 0) == 0;
            EXPECT_EQ(trie.containsDescendant(paths[i]), below) << pool[i];
        }
    }
    // Some of these paths are already gone, which is harmless. After the last one, pruning must
    // have removed all inner nodes too.
    for (const auto& p : paths)
        trie.remove(p);
    EXPECT_TRUE(trie.empty());
    EXPECT_EQ(trie.size(), 1u);
}

// Releasing a node with many children visits each slot once.
TEST(TrieTest, AWideTrieIsClearedAndRefilled) {
    IntTrie trie;
    for (int i = 0; i < 50000; ++i)
        trie.add(selPath("r/n" + std::to_string(i)), i);
    EXPECT_EQ(trie.root()->size(), 1u);
    EXPECT_EQ(trie.node(selPath("r"))->size(), 50000u);
    trie.clear();
    EXPECT_TRUE(trie.empty());
    trie.add(selPath("r/n1"), 1);
    EXPECT_TRUE(trie.contains(selPath("r/n1")));
    EXPECT_EQ(trie.size(), 3u);
}

namespace {
// Data whose destructor reads and refills the trie that drops it.
struct ProbingData {
    Trie<ProbingData>* trie = nullptr;
    std::vector<std::size_t>* sizes = nullptr;
    ProbingData() = default;
    ProbingData(Trie<ProbingData>* t, std::vector<std::size_t>* s) : trie(t), sizes(s) {}
    ProbingData(const ProbingData&) = default;
    ProbingData& operator=(const ProbingData&) = default;
    // The pointer is cleared before the trie is touched, so one object probes at most once. Only
    // the first probe adds an entry, and that entry's data has a null trie pointer, so its own
    // destruction does nothing.
    ~ProbingData() {
        if (!trie) return;
        Trie<ProbingData>* t = std::exchange(trie, nullptr);
        sizes->push_back(t->size());
        if (sizes->size() == 1) t->add(selPath("late"), ProbingData());
    }
};
} // namespace

TEST(TrieTest, ClearReleasesDataOnlyOnceTheTrieIsEmpty) {
    // Declared outside the block so that it outlives the trie whose data writes to it.
    std::vector<std::size_t> sizes;
    {
        Trie<ProbingData> trie;
        for (const char* p : {"a", "a/b", "c"}) {
            ProbingData d(&trie, &sizes);
            trie.add(selPath(p), d);
            // Copies carry both pointers, so without this the local object would also record a
            // size and refill the trie when it goes out of scope.
            d.trie = nullptr; // only the stored copy probes
        }
        const std::size_t empty = Trie<ProbingData>().size(); // the root counts
        trie.clear();
        // The first destructor sees just the root, size 1, and adds "late"; the other two then see
        // 2. Any larger number would mean that data was being released while old nodes were still
        // linked. The added entry must survive the rest of clear().
        EXPECT_EQ(sizes, (std::vector<std::size_t>{empty, empty + 1, empty + 1}));
        EXPECT_TRUE(trie.contains(selPath("late")));
        EXPECT_EQ(trie.size(), empty + 1);
    }
}
