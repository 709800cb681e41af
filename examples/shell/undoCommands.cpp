// SPDX-License-Identifier: Apache-2.0
// undo, redo, history: the undo stack, which also puts back the selection an
// edit changed.
#include "shellState.h"

namespace VeskShell {

void ShellState::cmdUndo(const Args& a) {
    if (fUndo.empty()) throw CommandError{a[0], "", "nothing to undo"};
    UndoEntry e = fUndo.back();
    {
        // An edit made before a document was opened may hold its gateway
        // (the gateway's parent created, renamed): undoing it would orphan
        // the document, so it is redone and refused.
        const std::vector<Mount> mounted = mounts();
        std::unique_ptr<NotificationGuard> guard;
        if (e.batched) guard = std::make_unique<NotificationGuard>(Scene::instance());
        e.cmd->undo();
        if (interrupted()) { // Ctrl-C during a long undo: put it back
            e.cmd->redo();
            checkInterrupt(a[0]);
        }
        if (const Mount* m = orphanedMount(mounted)) {
            const std::string name = m->name;
            e.cmd->redo();
            throw CommandError{a[0], "",
                               "it would move or remove the gateway of document " + name +
                                   "; close the document first (close " + name + ")"};
        }
    }
    if (e.selectionChanged) {
        fEvents.clear();
        restoreSelection(e.selectionBefore);
    }
    if (interrupted()) { // Ctrl-C while the selection came back: the step goes back too
        std::unique_ptr<NotificationGuard> guard;
        if (e.batched) guard = std::make_unique<NotificationGuard>(Scene::instance());
        e.cmd->redo();
        checkInterrupt(a[0]);
    }
    fUndo.pop_back();
    note() << "undo: " << e.text << "\n";
    fRedo.push_back(std::move(e));
}

void ShellState::cmdRedo(const Args& a) {
    if (fRedo.empty()) throw CommandError{a[0], "", "nothing to redo"};
    UndoEntry e = fRedo.back();
    {
        const std::vector<Mount> mounted = mounts();
        std::unique_ptr<NotificationGuard> guard;
        if (e.batched) guard = std::make_unique<NotificationGuard>(Scene::instance());
        e.cmd->redo();
        if (interrupted()) {
            e.cmd->undo();
            checkInterrupt(a[0]);
        }
        if (const Mount* m = orphanedMount(mounted)) {
            const std::string name = m->name;
            e.cmd->undo();
            throw CommandError{a[0], "",
                               "it would move or remove the gateway of document " + name +
                                   "; close the document first (close " + name + ")"};
        }
    }
    if (e.selectionChanged) {
        fEvents.clear();
        restoreSelection(e.selectionAfter);
    }
    if (interrupted()) {
        std::unique_ptr<NotificationGuard> guard;
        if (e.batched) guard = std::make_unique<NotificationGuard>(Scene::instance());
        e.cmd->undo();
        checkInterrupt(a[0]);
    }
    fRedo.pop_back();
    note() << "redo: " << e.text << "\n";
    fUndo.push_back(std::move(e));
}

void ShellState::cmdHistory(const Args&) {
    for (std::size_t i = 0; i < fUndo.size(); ++i)
        fOut << "  " << i + 1 << ". " << fUndo[i].text << "\n";
    for (std::size_t i = fRedo.size(); i-- > 0;)
        fOut << "  (undone) " << fRedo[i].text << "\n";
}

} // namespace VeskShell
