// SPDX-License-Identifier: Apache-2.0
#include <vesk/selectionTrie.h>

#include <vesk/sceneItem.h>

namespace Vesk_v3 {

// The trie is header-only; instantiating the selection's form here compiles
// every member once with the library's warnings.
template class TrieNode<SceneItemList::iterator>;
template class Trie<SceneItemList::iterator>;

} // namespace Vesk_v3
