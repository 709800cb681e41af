// SPDX-License-Identifier: Apache-2.0
// select, deselect, clear, selection.
#include "shellState.h"

namespace VeskShell {

void ShellState::cmdSelect(const Args& a) {
    const std::string mode = a[1][0] == '-' ? a[1] : "";
    const std::size_t firstArg = mode.empty() ? 1 : 2;
    if (!mode.empty() && mode != "-add" && mode != "-subtree" && mode != "-name")
        throw CommandError{a[0], mode, "unknown option"};
    if (firstArg >= a.size()) throw CommandError{a[0], "", "no path given"};
    SceneItemList items;
    if (mode == "-add")
        for (const auto& it : *fSelection)
            items.push_back(it);
    for (std::size_t i = firstArg; i < a.size(); ++i) {
        if (mode == "-name") {
            walk(roots(), [&](const SceneItem::Ptr& it, int) {
                if (globMatch(a[i], it->nodeName())) items.push_back(it);
                return true;
            });
        } else if (mode == "-subtree") {
            walk({item(a[0], a[i])}, [&](const SceneItem::Ptr& it, int) {
                items.push_back(it);
                return true;
            });
        } else {
            items.push_back(item(a[0], a[i]));
        }
    }
    replaceSelection(items);
    note() << "selected " << fSelection->size() << " item(s)\n";
}

void ShellState::cmdDeselect(const Args& a) {
    std::vector<SceneItem::Ptr> items;
    for (std::size_t i = 1; i < a.size(); ++i)
        items.push_back(item(a[0], a[i]));
    for (const auto& it : items)
        SelectionRemoveItem::createAndExecute(fSelection, it);
    note() << "selected " << fSelection->size() << " item(s)\n";
}

void ShellState::cmdClear(const Args&) {
    SelectionClear::createAndExecute(fSelection);
    note() << "selection cleared\n";
}

void ShellState::cmdSelection(const Args&) {
    if (fSelection->empty()) {
        fOut << "selection: (empty)\n";
        return;
    }
    for (const auto& it : *fSelection)
        fOut << "  " << itemText(it) << "\n";
    fOut << "common ancestor: " << itemText(fSelection->closestCommonAncestor()) << "\n";
}

} // namespace VeskShell
