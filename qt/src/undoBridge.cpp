// SPDX-License-Identifier: Apache-2.0
#include <vesk/qt/undoBridge.h>

#include <vesk/globalSelection.h>
#include <vesk/observableSelection.h>
#include <vesk/scene.h>
#include <vesk/subject.h>

#include <QElapsedTimer>
#include <QPointer>
#include <QUndoCommand>
#include <QUndoStack>

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <vector>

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

namespace {

// Stacks whose step failed and whose index is being put back: until then
// no step of theirs runs (QUndoStack::setIndex goes on past a failed step).
std::vector<const QUndoStack*>& haltedStacks() {
    static std::vector<const QUndoStack*> halted;
    return halted;
}
bool halted(const QUndoStack* stack) {
    const auto& h = haltedStacks();
    return stack && std::find(h.begin(), h.end(), stack) != h.end();
}

// One Vesk command as a QUndoCommand; the first redo (QUndoStack::push's)
// is skipped, because the command ran before it was pushed.
class VeskStep : public QUndoCommand {
public:
    VeskStep(UndoBridge* bridge, UndoableCommand::Ptr cmd, const QString& text,
             QUndoCommand* parent, const QString& mergeKey = QString())
        : QUndoCommand(text, parent), fBridge(bridge), fCmd(std::move(cmd)),
          // Inside a macro the macro skips its first redo for all children.
          fSkipRedo(parent == nullptr), fMergeKey(mergeKey) {
        fLast.start();
    }
    // One id for every step that may merge; mergeWith decides.
    int id() const override { return fMergeKey.isEmpty() ? -1 : 0x56514d; }
    bool mergeWith(const QUndoCommand* other) override {
        const auto* o = dynamic_cast<const VeskStep*>(other);
        if (!o || o->fMergeKey != fMergeKey || fLast.elapsed() > UndoBridge::kGestureMs)
            return false;
        fMerged.push_back(o->fCmd);
        fLast.start();
        return true;
    }
    void undo() override { run(false); }
    void redo() override {
        if (fSkipRedo) {
            fSkipRedo = false;
            return;
        }
        run(true);
    }
    const UndoableCommand::Ptr& cmd() const { return fCmd; }
    // A macro's child: runs the command, exceptions go to the macro.
    void apply(bool redo) {
        if (redo) {
            fCmd->redo();
            for (const auto& m : fMerged)
                m->redo();
        } else {
            for (auto it = fMerged.rbegin(); it != fMerged.rend(); ++it)
                (*it)->undo();
            fCmd->undo();
        }
    }

private:
    void run(bool redo) {
        if (fBridge && halted(fBridge->stack())) return;
        try {
            // One composite per step: a model hearing a thousand single adds
            // would look at the parent's children a thousand times.
            StepGuards guards;
            apply(redo);
        } catch (const std::exception& e) {
            setObsolete(true);
            if (fBridge) Q_EMIT fBridge->commandFailed(text(), QString::fromUtf8(e.what()));
        }
    }
    QPointer<UndoBridge> fBridge; // the stack may outlive the bridge
    UndoableCommand::Ptr fCmd;
    bool fSkipRedo;
    QString fMergeKey;
    std::vector<UndoableCommand::Ptr> fMerged; // later edits of one gesture
    QElapsedTimer fLast;
};

} // namespace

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
    static void applyChild(QUndoCommand* c, bool redo) {
        if (auto* v = dynamic_cast<VeskStep*>(c))
            v->apply(redo);
        else if (redo)
            c->redo();
        else
            c->undo();
    }

    // Redo runs the children in order, undo in reverse. When one throws,
    // those already run are run back, so the scene is as before the
    // attempt; the step stays where it was in the history, and the failure
    // is reported once.
    void run(bool redo) {
        QUndoStack* stack = fBridge ? fBridge->stack() : nullptr;
        if (halted(stack)) return;
        const int n = childCount();
        QString what;
        bool rolledBack = true;
        {
            StepGuards guards;
            int k = redo ? 0 : n - 1;
            try {
                for (; redo ? k < n : k >= 0; redo ? ++k : --k)
                    applyChild(const_cast<QUndoCommand*>(child(k)), redo);
                return;
            } catch (const std::exception& e) {
                what = QString::fromUtf8(e.what());
            }
            for (int j = redo ? k - 1 : k + 1; redo ? j >= 0 : j < n; redo ? --j : ++j) {
                try {
                    applyChild(const_cast<QUndoCommand*>(child(j)), !redo);
                } catch (const std::exception& e) {
                    rolledBack = false;
                    what += "; then running back " + child(j)->text() +
                            " failed too: " + QString::fromUtf8(e.what());
                }
            }
        }
        if (!rolledBack || !stack) {
            // Half-changed and nothing to put back: the step no longer
            // describes the scene, so the stack drops it.
            setObsolete(true);
        } else {
            // QUndoStack moves its index past the step whatever happened:
            // once it has, put it back without running anything.
            haltedStacks().push_back(stack);
            QObject::connect(
                stack, &QUndoStack::indexChanged, fBridge,
                [stack, self = this, redo] {
                    int pos = -1;
                    for (int i = 0; i < stack->count(); ++i)
                        if (stack->command(i) == self) pos = i;
                    auto& h = haltedStacks();
                    if (pos >= 0) stack->setIndex(redo ? pos : pos + 1);
                    h.erase(std::find(h.begin(), h.end(), stack));
                },
                Qt::SingleShotConnection);
        }
        if (fBridge) Q_EMIT fBridge->commandFailed(text(), what);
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

bool UndoBridge::execute(const UndoableCommand::Ptr& cmd, const QString& text,
                         const QString& mergeKey) {
    if (!cmd) return false;
    if (fMacro || mergeKey.isEmpty()) return execute(cmd, text);
    requireStack();
    {
        StepGuards guards;
        cmd->execute();
    }
    fStack->push(new VeskStep(this, cmd, text, nullptr, mergeKey));
    return true;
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
