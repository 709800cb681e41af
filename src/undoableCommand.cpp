#include "undoableCommand.h"

namespace Vesk_v3 {

UndoableCommand::~UndoableCommand() = default;

void UndoableCommand::execute() { redo(); }

CompositeUndoableCommand::Ptr
CompositeUndoableCommand::create(std::initializer_list<std::shared_ptr<UndoableCommand>> undoableCommands) {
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

void CompositeUndoableCommand::execute() {
    for (const auto& cmd : fCmds)
        if (cmd) cmd->execute();
}

void CompositeUndoableCommand::undo() {
    for (auto it = fCmds.rbegin(); it != fCmds.rend(); ++it)
        if (*it) (*it)->undo();
}

void CompositeUndoableCommand::redo() {
    for (const auto& cmd : fCmds)
        if (cmd) cmd->redo();
}

} // namespace Vesk_v3
