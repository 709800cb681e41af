// SPDX-License-Identifier: Apache-2.0
#include <vesk/selectionUndoableCommands.h>

#include <vesk/hierarchy.h>
#include <vesk/sceneItem.h>
#include <vesk/selection.h>

#include <stdexcept>

namespace Vesk_v3 {

namespace {

// Undoable edits of an observable selection: append, remove, clear and replace. The commands keep
// paths instead of items and make the items anew through Hierarchy::createItem() when they undo or
// redo. createAndExecute() builds a command and calls execute(), which the base class forwards to
// redo(). Clear and replace also record the selection's paths when they are constructed, and
// undo() puts that record back, so build them just before their first run: a change made in
// between would be missing after an undo.
std::list<Path> toPaths(const Selection& s) {
    std::list<Path> paths;
    for (const auto& item : s)
        paths.push_back(item->path());
    return paths;
}

// Throws (from append) on the first path that no longer makes an item, before
// the caller touches its target.
Selection toSelection(const std::list<Path>& paths) {
    // Filled apart from the target, in the order of the list. An empty list gives an empty
    // selection, which is how undoing the clear of an empty selection works.
    Selection s;
    for (const auto& path : paths)
        s.append(Hierarchy::createItem(path));
    return s;
}

// A null selection gives an empty list here, so a constructor can take one; target() reports it
// when the command runs.
std::list<Path> pathsOf(const std::shared_ptr<ObservableSelection>& selection) {
    return selection ? toPaths(*selection) : std::list<Path>();
}

// A pointer of the caller's own: an observer of the target may release the
// command (and with it the command's pointer) while the change is delivered.
std::shared_ptr<ObservableSelection> target(const std::shared_ptr<ObservableSelection>& selection) {
    if (!selection) throw std::logic_error("Selection command has no target selection.");
    return selection;
}

const Path& pathOf(const std::shared_ptr<SceneItem>& item, const char* nullMessage) {
    // Runs in the constructors' initializer lists, so a null item stops the command from being
    // made at all, while a null selection is reported only at undo or redo.
    if (!item) throw std::invalid_argument(nullMessage);
    return item->path();
}

// Builds the command in a shared pointer and runs it once.
template <typename Command, typename... Args>
std::shared_ptr<Command> createAndExecuteCommand(const Args&... args) {
    auto cmd = std::make_shared<Command>(args...);
    // If this throws, the caller gets the exception and no command, so an edit that failed cannot
    // end up on an undo stack.
    cmd->execute();
    return cmd;
}

} // namespace

// --- SelectionAppendItem -------------------------------------------------------

SelectionAppendItem::SelectionAppendItem(const std::shared_ptr<ObservableSelection>& selection,
                                         const std::shared_ptr<SceneItem>& item)
    : fSelection(selection), fPath(pathOf(item, "Cannot append null item pointer to selection.")) {}

SelectionAppendItem::~SelectionAppendItem() = default;

SelectionAppendItem::Ptr
SelectionAppendItem::createAndExecute(const std::shared_ptr<ObservableSelection>& selection,
                                      const std::shared_ptr<SceneItem>& item) {
    return createAndExecuteCommand<SelectionAppendItem>(selection, item);
}

void SelectionAppendItem::undo() {
    // The pointer returned by target() is a temporary that lasts until the end of the full
    // statement, so it holds the selection for the whole of remove() and the notifications it
    // sends.
    target(fSelection)->remove(Hierarchy::createItem(fPath));
}

void SelectionAppendItem::redo() {
    target(fSelection)->append(Hierarchy::createItem(fPath));
}

// --- SelectionRemoveItem -------------------------------------------------------

SelectionRemoveItem::SelectionRemoveItem(const std::shared_ptr<ObservableSelection>& selection,
                                         const std::shared_ptr<SceneItem>& item)
    : fSelection(selection),
      fPath(pathOf(item, "Cannot remove null item pointer from selection.")) {}

SelectionRemoveItem::~SelectionRemoveItem() = default;

SelectionRemoveItem::Ptr
SelectionRemoveItem::createAndExecute(const std::shared_ptr<ObservableSelection>& selection,
                                      const std::shared_ptr<SceneItem>& item) {
    return createAndExecuteCommand<SelectionRemoveItem>(selection, item);
}

void SelectionRemoveItem::undo() {
    target(fSelection)->append(Hierarchy::createItem(fPath));
}

void SelectionRemoveItem::redo() {
    target(fSelection)->remove(Hierarchy::createItem(fPath));
}

// --- SelectionClear ------------------------------------------------------------

SelectionClear::SelectionClear(const std::shared_ptr<ObservableSelection>& selection)
    : fSelection(selection), fSelectedPaths(pathsOf(selection)) {}

SelectionClear::~SelectionClear() = default;

SelectionClear::Ptr
SelectionClear::createAndExecute(const std::shared_ptr<ObservableSelection>& selection) {
    return createAndExecuteCommand<SelectionClear>(selection);
}

void SelectionClear::undo() {
    // The named pointer holds the selection across both steps and reports a null target before any
    // item is made. toSelection() finishes before replaceWith() starts, so a path that fails
    // leaves the selection as it was.
    const auto s = target(fSelection);
    s->replaceWith(toSelection(fSelectedPaths));
}

void SelectionClear::redo() {
    // The recorded paths are not refreshed here: each undo goes back to the selection as it was at
    // construction.
    target(fSelection)->clear();
}

// --- SelectionReplaceWith ------------------------------------------------------

SelectionReplaceWith::SelectionReplaceWith(const std::shared_ptr<ObservableSelection>& selection,
                                           const Selection& replacement)
    : fSelection(selection), fSelectedPaths(pathsOf(selection)),
      fReplacementPaths(toPaths(replacement)) {}

SelectionReplaceWith::~SelectionReplaceWith() = default;

SelectionReplaceWith::Ptr
SelectionReplaceWith::createAndExecute(const std::shared_ptr<ObservableSelection>& selection,
                                       const Selection& replacement) {
    return createAndExecuteCommand<SelectionReplaceWith>(selection, replacement);
}

void SelectionReplaceWith::undo() {
    const auto s = target(fSelection);
    s->replaceWith(toSelection(fSelectedPaths));
}

void SelectionReplaceWith::redo() {
    const auto s = target(fSelection);
    // With A and B selected and C as the replacement, fSelectedPaths is A, B and fReplacementPaths
    // is C: redo selects C, undo selects A and B again.
    s->replaceWith(toSelection(fReplacementPaths));
}

} // namespace Vesk_v3
