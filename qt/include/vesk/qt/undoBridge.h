// SPDX-License-Identifier: Apache-2.0
/// @file undoBridge.h
/// UndoBridge: Vesk undoable commands on a QUndoStack.
///
/// execute() runs a Vesk command once and pushes it; QUndoStack::push calls
/// redo() on what it is given, and the bridge's wrapper skips that first
/// redo, so a command never runs twice. pushExecuted() takes a command that
/// has already run (the record forms SceneItemOps::renameItemCmd and
/// duplicateItemCmd perform their edit and hand back the command). Each do,
/// undo and redo of a step then calls the Vesk command's execute(), undo()
/// and redo() exactly once.
///
/// Each step's notifications are batched: while execute() runs a command, and
/// while a step is undone or redone, a NotificationGuard is held on the
/// installed Scene and on the global selection, so their observers (a
/// SceneModel among them) hear one composite notification per step. A macro
/// groups several Vesk commands into one undo step, and their notifications
/// too: the guards are held while it is open. Macros nest; only the
/// outermost becomes a step.
///
/// Failure. A command that throws while it is executed is not pushed, and the
/// exception reaches the caller. An undo or redo that throws inside
/// QUndoStack (which cannot pass exceptions through Qt's event loop) makes
/// the step obsolete, so QUndoStack drops it, and is reported through
/// commandFailed(). In a macro, the commands of the step already undone (or
/// redone) are run back first, so the scene is as before the attempt; the step
/// then stays in the history at its place (the stack's index is put back)
/// and the failure is reported once. Only when running back fails too is the
/// macro dropped.
///
/// A stack destroyed before the bridge is noticed: stack() returns null,
/// execute() and pushExecuted() throw std::logic_error before running
/// anything, and endMacro() drops the open macro and reports it through
/// commandFailed().
///
/// Costs: one QUndoCommand (and for a macro one more) per command; nothing
/// per step beyond the Vesk command's own work.
///
/// Example:
/// @code
/// VeskQt::UndoBridge undo(&stack);
/// undo.execute(Transform3d::transform3d(item)->translateCmd(1, 2, 3), "Move box");
/// {
///     VeskQt::UndoBridge::Macro group(undo, "Duplicate 2 items");
///     undo.pushExecuted(ops1->duplicateItemCmd().undoableCommand, "Duplicate a");
///     undo.pushExecuted(ops2->duplicateItemCmd().undoableCommand, "Duplicate b");
/// }
/// @endcode
#pragma once

#include "veskQtApi.h"

#include <vesk/undoableCommand.h>

#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>
#include <vector>

class QUndoStack;
class QUndoCommand;

namespace VeskQt {

/// Runs Vesk commands as steps of a QUndoStack, grouping them into macros.
class VESK_QT_API UndoBridge : public QObject {
    Q_OBJECT
public:
    /// Pushes onto stack; throws std::invalid_argument when it is null.
    explicit UndoBridge(QUndoStack* stack, QObject* parent = nullptr);
    ~UndoBridge() override;

    /// The stack the steps go to; null once it was destroyed.
    QUndoStack* stack() const;

    /// Executes `cmd` once, then pushes it as a step called `text` (inside an
    /// open macro: as part of the macro). An empty command does nothing and
    /// returns false. Exceptions from execute() propagate; nothing is pushed.
    /// Throws std::logic_error, without running `cmd`, when the stack is gone.
    bool execute(const Vesk_v3::UndoableCommand::Ptr& cmd, const QString& text);
    /// As execute(cmd, text), but merged into the step on top of the stack
    /// (QUndoCommand::mergeWith) when that step was pushed with the same
    /// non-empty `mergeKey` less than kGestureMs before and nothing was
    /// undone, saved or pushed since: the steps of one spin-box drag or
    /// wheel gesture become one step, undone in one go. The merged step runs
    /// its commands in order on redo, in reverse on undo.
    bool execute(const Vesk_v3::UndoableCommand::Ptr& cmd, const QString& text,
                 const QString& mergeKey);
    /// How far apart (ms) two edits with one merge key may be and still merge.
    static constexpr int kGestureMs = 800;
    /// Pushes a command that has already run, without running it again.
    /// Returns false for an empty command, true once pushed; throws
    /// std::logic_error when the stack is gone.
    bool pushExecuted(const Vesk_v3::UndoableCommand::Ptr& cmd, const QString& text);

    /// Opens a macro: the commands executed or pushed until the matching
    /// endMacro() become one step called `text`. Nested calls only count.
    void beginMacro(const QString& text);
    /// Closes the macro; the outermost pushes it (an empty macro is dropped,
    /// and so is any macro when the stack is gone, reported by commandFailed()).
    void endMacro();
    /// Whether a macro is open.
    bool inMacro() const;

    /// Opens a macro for its scope.
    class VESK_QT_API Macro {
    public:
        /// Calls bridge.beginMacro(text); the destructor calls endMacro().
        Macro(UndoBridge& bridge, const QString& text) : fBridge(bridge) {
            fBridge.beginMacro(text);
        }
        ~Macro() { fBridge.endMacro(); }
        Macro(const Macro&) = delete;
        Macro& operator=(const Macro&) = delete;

    private:
        UndoBridge& fBridge;
    };

    /// The Vesk command of a step the bridge pushed; empty for a macro step
    /// or any other QUndoCommand.
    static Vesk_v3::UndoableCommand::Ptr command(const QUndoCommand* step);

Q_SIGNALS:
    /// An undo or redo run by the stack threw, or a macro closed after the
    /// stack was destroyed; the step was dropped.
    void commandFailed(const QString& text, const QString& what);

private:
    bool push(const Vesk_v3::UndoableCommand::Ptr& cmd, const QString& text);
    void requireStack() const;
    QPointer<QUndoStack> fStack;
    class MacroStep;
    MacroStep* fMacro = nullptr; // owned until pushed
    int fMacroDepth = 0;
    struct Guards;
    std::unique_ptr<Guards> fGuards;
};

} // namespace VeskQt
