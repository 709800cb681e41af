/// @file observableSelection.h
/// ObservableSelection is a Selection that is also a Subject: every change
/// reported through a post hook becomes a SelectionChanged notification for
/// the selection's observers. It is the class of the global selection and the
/// target of the undoable selection commands.
///
/// Batching: inside a NotificationGuard on the selection, changes are
/// collected as ops of one SelectionCompositeNotification, delivered once when
/// the outermost guard closes (also when the scope made no change).
///
/// Ownership: observers are held weakly (Subject); an open batch is owned by
/// the selection and dropped undelivered if the selection dies first. Copies
/// and moves take the items only: they start with no observers and no batch,
/// and assignment leaves the observers and batch of both sides alone. Costs
/// are Selection's plus one delivery (or one op appended) per change; a
/// delivery of the global selection also copies its shared pointer once, so
/// that an observer may uninstall it while it is told.
#pragma once

#include "api.h"
#include "selection.h"
#include "selectionNotification.h"
#include "subject.h"

#include <memory>

namespace Vesk_v3 {

/// A Selection that notifies its observers of each change, or batches them inside a
/// NotificationGuard.
class VESK_API ObservableSelection : public Selection, public Subject {
public:
    /// Shared between the host, the library and the commands.
    using Ptr = std::shared_ptr<ObservableSelection>;

    ObservableSelection();
    ///@{
    /// Copy the items; no hook runs and nobody is notified.
    ObservableSelection(const Selection& other);
    ObservableSelection(const ObservableSelection& other);
    ///@}
    ///@{
    /// Take the items; the source's postClear() runs (an observable source
    /// tells its own observers that it was cleared).
    ObservableSelection(Selection&& other);
    ObservableSelection(ObservableSelection&& other);
    ///@}
    ///@{
    /// Selection's assignments: this selection's postReplaceWith() reports them.
    ObservableSelection& operator=(const Selection& other);
    ObservableSelection& operator=(const ObservableSelection& other);
    ObservableSelection& operator=(Selection&& other);
    ObservableSelection& operator=(ObservableSelection&& other);
    ///@}
    ~ObservableSelection() override;

    /// Subject::notify, with the selection kept alive for the whole delivery
    /// when the library owns it (global or named), so that an observer may
    /// uninstall or remove it. Throws std::logic_error inside a batch.
    void notify(const Notification& notification) override;

    /// True exactly while a batch is open.
    bool inCompositeNotification() const override;
    /// Opens a new, empty batch (an open one is dropped undelivered).
    void beginNotificationGuard() override;
    /// Closes the batch, then delivers and drops it; a no-op without an open
    /// batch. An observer's exception propagates, and the batch is gone.
    void endNotificationGuard() override;

    ///@{
    /// Deliver (or, inside a batch, record) the change that was just made.
    void postAppend(const std::shared_ptr<SceneItem>& item) override;
    void postRemove(const std::shared_ptr<SceneItem>& item) override;
    void postInsert(const std::shared_ptr<SceneItem>& pos,
                    const std::shared_ptr<SceneItem>& item) override;
    void postClear() override;
    void postReplaceWith() override;
    ///@}

private:
    void deliver(const Notification& notification);

    /// The open batch, or null: changes are then delivered at once.
    SelectionCompositeNotification* openBatch() const;

    std::unique_ptr<SelectionCompositeNotification> fCompositeNotification;
};

} // namespace Vesk_v3
