// SPDX-License-Identifier: Apache-2.0
#include <vesk/qt/undoBridge.h>

#include <vesk/globalSelection.h>
#include <vesk/observableSelection.h>
#include <vesk/scene.h>
#include <vesk/subject.h>

#include <QPointer>
#include <QUndoCommand>
#include <QUndoStack>

#include <optional>
#include <stdexcept>

namespace VeskQt {

using namespace Vesk_v3;

namespace {

// Guards on the scene and the global selection for one step, so that
// observers hear each step as one composite notification. The selection is
// held strongly: an observer may uninstall it while the guard is open.
class StepGuards {
public:
    StepGuards() {
        try {
            fScene.emplace(Scene::instance());
        } catch (const std::exception&) {
            // No scene installed: nothing to batch.
        }
        fSelection = GlobalSelection::get();
        if (fSelection) fSelectionGuard.emplace(*fSelection);
    }

private:
    std::optional<NotificationGuard> fScene;
    std::shared_ptr<ObservableSelection> fSelection;
    std::optional<NotificationGuard> fSelectionGuard;
};

} // namespace

struct UndoBridge::Guards {
    StepGuards guards;
};

// One Vesk command as a QUndoCommand; the first redo (QUndoStack::push's)
// is skipped, because the command ran before it was pushed.
class VeskStep : public QUndoCommand {
public:
    VeskStep(UndoBridge* bridge, UndoableCommand::Ptr cmd, const QString& text,
             QUndoCommand* parent)
        : QUndoCommand(text, parent), fBridge(bridge), fCmd(std::move(cmd)),
          // Inside a macro the macro skips its first redo for all children.
          fInMacro(parent != nullptr), fSkipRedo(!fInMacro) {}
    void undo() override { run(false); }
    void redo() override {
        if (fSkipRedo) {
            fSkipRedo = false;
            return;
        }
        run(true);
    }
    const UndoableCommand::Ptr& cmd() const { return fCmd; }

private:
    void run(bool redo) {
        try {
            // One composite per step: a model hearing a thousand single adds
            // would look at the parent's children a thousand times.
            StepGuards guards;
            if (redo)
                fCmd->redo();
            else
                fCmd->undo();
        } catch (const std::exception& e) {
            if (!fInMacro) setObsolete(true);
            if (fBridge) Q_EMIT fBridge->commandFailed(text(), QString::fromUtf8(e.what()));
            if (fInMacro) throw; // the macro drops itself
        }
    }
    QPointer<UndoBridge> fBridge; // the stack may outlive the bridge
    UndoableCommand::Ptr fCmd;
    bool fInMacro;
    bool fSkipRedo;
};

class UndoBridge::MacroStep : public QUndoCommand {
public:
    MacroStep(UndoBridge* bridge, const QString& text) : QUndoCommand(text), fBridge(bridge) {}
    void undo() override { run(false); }
    void redo() override {
        if (fSkipRedo) {
            fSkipRedo = false;
            return;
        }
        run(true);
    }

private:
    void run(bool redo) {
        try {
            StepGuards guards;
            // QUndoCommand runs the children: redo in order, undo in reverse.
            if (redo)
                QUndoCommand::redo();
            else
                QUndoCommand::undo();
        } catch (const std::exception& e) {
            setObsolete(true);
            if (fBridge) Q_EMIT fBridge->commandFailed(text(), QString::fromUtf8(e.what()));
        }
    }
    QPointer<UndoBridge> fBridge;
    bool fSkipRedo = true;
};

UndoBridge::UndoBridge(QUndoStack* stack, QObject* parent) : QObject(parent), fStack(stack) {
    if (!stack) throw std::invalid_argument("UndoBridge needs a QUndoStack.");
}

UndoBridge::~UndoBridge() {
    fGuards.reset();
    delete fMacro;
}

QUndoStack* UndoBridge::stack() const {
    return fStack;
}

void UndoBridge::requireStack() const {
    if (!fStack)
        throw std::logic_error("UndoBridge: its QUndoStack was destroyed; nothing can be pushed.");
}

bool UndoBridge::execute(const UndoableCommand::Ptr& cmd, const QString& text) {
    if (!cmd) return false;
    requireStack(); // before running it: a command that ran must be undoable
    {
        StepGuards guards;
        cmd->execute();
    } // may throw: then nothing is pushed
    return push(cmd, text);
}

bool UndoBridge::pushExecuted(const UndoableCommand::Ptr& cmd, const QString& text) {
    if (!cmd) return false;
    requireStack();
    return push(cmd, text);
}

bool UndoBridge::push(const UndoableCommand::Ptr& cmd, const QString& text) {
    if (fMacro) {
        new VeskStep(this, cmd, text, fMacro);
        return true;
    }
    fStack->push(new VeskStep(this, cmd, text, nullptr));
    return true;
}

void UndoBridge::beginMacro(const QString& text) {
    if (fMacroDepth++ > 0) return;
    fMacro = new MacroStep(this, text);
    fGuards = std::make_unique<Guards>();
}

void UndoBridge::endMacro() {
    if (fMacroDepth == 0) return;
    if (--fMacroDepth > 0) return;
    MacroStep* m = fMacro;
    fMacro = nullptr;
    // The composite notifications go out before the step appears in the
    // history, as they would for a single command.
    fGuards.reset();
    if (m->childCount() == 0) {
        delete m;
        return;
    }
    if (!fStack) {
        // Called from Macro's destructor too, so it reports instead of throwing.
        const QString text = m->text();
        delete m;
        Q_EMIT commandFailed(text, "The QUndoStack was destroyed; the macro was dropped.");
        return;
    }
    fStack->push(m);
}

bool UndoBridge::inMacro() const {
    return fMacroDepth > 0;
}

UndoableCommand::Ptr UndoBridge::command(const QUndoCommand* step) {
    if (const auto* s = dynamic_cast<const VeskStep*>(step)) return s->cmd();
    return nullptr;
}

} // namespace VeskQt
