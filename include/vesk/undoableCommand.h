// SPDX-License-Identifier: Apache-2.0
/// @file undoableCommand.h
/// Undoable commands: objects that perform an edit (execute), revert it (undo)
/// and perform it again (redo). Whoever keeps a command owns it (in practice
/// the host's undo queue); commands are always held by shared pointer.
///
/// CompositeUndoableCommand runs a list of commands as one: forwards on
/// execute and redo, backwards on undo. An exception from a child stops the
/// walk and propagates; children already run are not rolled back. A composite
/// shares its children (one list node each). A run walks a copy of the list
/// taken as it begins, so a child may release the composite (a child that
/// clears the host's undo stack, which owns it) or change its list: the run
/// goes on over the children it began with, and holds each of them until it
/// ends. Running costs that copy (one allocation, bad_alloc before any child
/// ran, and one reference per child) and one virtual call per non-empty child.
#pragma once

#include "api.h"

#include <initializer_list>
#include <list>
#include <memory>

namespace Vesk_v3 {

/// An edit that can be undone and redone; the base of every command.
class VESK_API UndoableCommand {
public:
    /// Commands are always held by shared pointer.
    using Ptr = std::shared_ptr<UndoableCommand>;

    UndoableCommand() = default;
    virtual ~UndoableCommand();

    /// Default: redo().
    virtual void execute();
    /// Reverts the edit.
    virtual void undo() = 0;
    /// Performs the edit again after undo().
    virtual void redo() = 0;
};

/// Runs a list of commands as one.
class VESK_API CompositeUndoableCommand : public UndoableCommand {
public:
    /// Shared, like every command.
    using Ptr = std::shared_ptr<CompositeUndoableCommand>;
    /// The children, in execution order; empty entries are allowed.
    using CmdList = std::list<std::shared_ptr<UndoableCommand>>;

    /// One allocation for the object and its shared-ownership record.
    static Ptr create(std::initializer_list<std::shared_ptr<UndoableCommand>> undoableCommands);

    CompositeUndoableCommand() = default;
    /// Shares the given commands, in order.
    CompositeUndoableCommand(
        std::initializer_list<std::shared_ptr<UndoableCommand>> undoableCommands);
    /// The commands are shared, not copied.
    explicit CompositeUndoableCommand(const CmdList& undoableCommands);
    ~CompositeUndoableCommand() override;

    /// Adds `cmd` at the end; an empty pointer is kept and skipped when run.
    void append(const std::shared_ptr<UndoableCommand>& cmd);
    /// The children, in order.
    const CmdList& cmdsList() const noexcept { return fCmds; }

    /// Each non-empty child's execute(), first to last.
    void execute() override;
    /// Each non-empty child's undo(), last to first.
    void undo() override;
    /// Each non-empty child's redo(), first to last.
    void redo() override;

private:
    CmdList fCmds;
};

} // namespace Vesk_v3
