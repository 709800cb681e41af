// SPDX-License-Identifier: Apache-2.0
#include <vesk/undoableCommand.h>

#include <vector>

namespace Vesk_v3 {

UndoableCommand::~UndoableCommand() = default;

void UndoableCommand::execute() {
    redo();
}

CompositeUndoableCommand::Ptr CompositeUndoableCommand::create(
    std::initializer_list<std::shared_ptr<UndoableCommand>> undoableCommands) {
    return std::make_shared<CompositeUndoableCommand>(undoableCommands);
}

CompositeUndoableCommand::CompositeUndoableCommand(
    std::initializer_list<std::shared_ptr<UndoableCommand>> undoableCommands)
    : fCmds(undoableCommands) {}

CompositeUndoableCommand::CompositeUndoableCommand(const CmdList& undoableCommands)
    : fCmds(undoableCommands) {}

CompositeUndoableCommand::~CompositeUndoableCommand() = default;

void CompositeUndoableCommand::append(const std::shared_ptr<UndoableCommand>& cmd) {
    fCmds.push_back(cmd);
}

namespace {

// The children as a run begins: a child may release the composite (by
// clearing the undo stack that owns it) or edit its list, and neither may
// pull the list from under the walk.
std::vector<std::shared_ptr<UndoableCommand>>
runList(const CompositeUndoableCommand::CmdList& cmds) {
    return {cmds.begin(), cmds.end()};
}

} // namespace

void CompositeUndoableCommand::execute() {
    const auto cmds = runList(fCmds);
    for (const auto& cmd : cmds)
        if (cmd) cmd->execute();
}

void CompositeUndoableCommand::undo() {
    const auto cmds = runList(fCmds);
    for (auto it = cmds.rbegin(); it != cmds.rend(); ++it)
        if (*it) (*it)->undo();
}

void CompositeUndoableCommand::redo() {
    const auto cmds = runList(fCmds);
    for (const auto& cmd : cmds)
        if (cmd) cmd->redo();
}

} // namespace Vesk_v3
