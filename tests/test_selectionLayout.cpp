// SPDX-License-Identifier: Apache-2.0
#include <vesk/observableSelection.h>
#include <vesk/selection.h>
#include <vesk/selectionTrie.h>

#include <gtest/gtest.h>

#include <cstddef>

using namespace Vesk_v3;

namespace {

// The sizes of 3.0.0 (x86-64, LP64, libstdc++). libvesk.so.3 promises binary
// compatibility with hosts built against 3.0: their classes derived from
// Selection or ObservableSelection put their own members right after these
// bytes, and their inline TrieNode code (selectionTrie.h is header-only) runs
// on nodes the library makes and the other way round. A change of any of
// these is an incompatible ABI change, which needs a new major version.
constexpr std::size_t kSelectionSize30 = 72;
constexpr std::size_t kObservableSelectionSize30 = 160;
constexpr std::size_t kTrieNodeIntSize30 = 64;
constexpr std::size_t kTrieIntSize30 = 16;

} // namespace

TEST(SelectionLayoutTest, PublicTypesKeepTheSizesOf30) {
#ifndef __GLIBCXX__
    GTEST_SKIP() << "the recorded sizes are those of a libstdc++ build";
#endif
    if (sizeof(void*) != 8) GTEST_SKIP() << "the recorded sizes are those of a 64-bit build";
    EXPECT_EQ(sizeof(Selection), kSelectionSize30);
    EXPECT_EQ(sizeof(ObservableSelection), kObservableSelectionSize30);
    EXPECT_EQ(sizeof(TrieNode<int>), kTrieNodeIntSize30);
    EXPECT_EQ(sizeof(Trie<int>), kTrieIntSize30);
    // The selection's own trie nodes hold a list iterator, one pointer like
    // 3.0's, so they are as large as the int nodes.
    EXPECT_EQ(sizeof(TrieNode<SceneItemList::iterator>), kTrieNodeIntSize30);
}
