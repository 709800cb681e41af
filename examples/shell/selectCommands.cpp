// SPDX-License-Identifier: Apache-2.0
// select, deselect, clear, selection.
#include "shellState.h"

namespace VeskShell {

// Gathers every match into a local list and hands it to replaceSelection only at the end, so a
// CommandError thrown while a later argument is being resolved leaves the current selection as it
// was. A name or pattern that matches nothing is no error here: it adds no items, and without -add
// the new list can end up empty.
void ShellState::cmdSelect(const Args& a) {
    bool add = false, subtree = false, byName = false;
    std::size_t firstArg = 1;
    // Options count only before the first path: in `select |a -add` the last word is taken as a
    // path. The empty check must come before the look at the first character.
    for (; firstArg < a.size() && !a[firstArg].empty() && a[firstArg][0] == '-'; ++firstArg) {
        const std::string& option = a[firstArg];
        if (option == "-add")
            add = true;
        else if (option == "-subtree")
            subtree = true;
        else if (option == "-name")
            byName = true;
        else
            throw CommandError{a[0], option, "unknown option"};
    }
    if (subtree && byName) throw CommandError{a[0], "", "-subtree or -name, not both"};
    if (firstArg >= a.size()) throw CommandError{a[0], "", "no path given"};
    SceneItemList items;
    // -add starts from the present items, since the list replaces the whole selection below.
    if (add)
        for (const auto& it : *fSelection)
            items.push_back(it);
    std::string separators = ",/";
    for (const auto& rt : fRuntimes)
        separators += rt->separator();
    for (std::size_t i = firstArg; i < a.size(); ++i) {
        if (byName) {
            walk(roots(), [&](const SceneItem::Ptr& it, int) {
                if (globMatch(a[i], it->nodeName())) items.push_back(it);
                return true;
            });
            continue;
        }
        SceneItemList found;
        if (a[i].find_first_of("*?") != std::string::npos) {
            // A path glob: the walk goes no deeper than the pattern has
            // components, one per runtime separator.
            checkComponents(a[0], a[i]);
            // The argument holds a wildcard, so it has a first character to test. A comma is
            // refused although it is in `separators`, because it divides path segments and starts
            // no component.
            if (separators.find(a[i][0]) == std::string::npos || a[i][0] == ',')
                throw CommandError{a[0], a[i],
                                   "a path pattern starts with a separator, as in |world|b*"};
            // Starts at -1 so that a root's single separator gives depth 0: |world|b* has two, so
            // only items at depth 1 are compared. Commas are skipped because the separator after
            // them already counts: |world|set,/s* gives 2.
            int depth = -1;
            for (char ch : a[i])
                if (ch != ',' && separators.find(ch) != std::string::npos) ++depth;
            walk(
                roots(),
                [&](const SceneItem::Ptr& it, int d) {
                    if (d == depth &&
                        pathGlobMatch(a[i], PathString::string(it->path()), separators))
                        found.push_back(it);
                    return true;
                },
                depth);
        } else {
            found.push_back(item(a[0], a[i]));
        }
        for (const auto& f : found) {
            if (!subtree) {
                items.push_back(f);
                continue;
            }
            // The walk starts at the found item.
            walk({f}, [&](const SceneItem::Ptr& it, int) {
                items.push_back(it);
                return true;
            });
        }
    }
    replaceSelection(items);
    note() << "selected " << fSelection->size() << " item(s)\n";
}

void ShellState::cmdDeselect(const Args& a) {
    // All paths are resolved before the first removal, so a throw from item() leaves the selection
    // whole.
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

void ShellState::cmdSelection(const Args& args) {
    // A copy, because takeOption takes the flag out of the list and the size checks below rely on
    // that.
    Args a = args;
    if (takeOption(a, "--json")) {
        if (a.size() > 1)
            throw CommandError{a[0], a[1],
                               "unexpected argument; usage: " + findCommand(a[0])->usage};
        std::string text = "{\"items\":[";
        bool first = true;
        for (const auto& it : *fSelection) {
            text += (first ? "" : ",") + jsonString(PathString::string(it->path()));
            first = false;
        }
        // An empty selection skips the ancestor query and prints
        // {"items":[],"commonAncestor":null}.
        const auto common = fSelection->empty() ? nullptr : fSelection->closestCommonAncestor();
        text += "],\"commonAncestor\":" +
                (common ? jsonString(PathString::string(common->path())) : std::string("null"));
        fOut << text << "}\n";
        return;
    }
    if (a.size() > 1)
        throw CommandError{a[0], a[1], "unexpected argument; usage: " + findCommand(a[0])->usage};
    if (fSelection->empty()) {
        fOut << "selection: (empty)\n";
        return;
    }
    for (const auto& it : *fSelection)
        fOut << "  " << itemText(it) << "\n";
    fOut << "common ancestor: " << itemText(fSelection->closestCommonAncestor()) << "\n";
}

} // namespace VeskShell
