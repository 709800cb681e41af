// SPDX-License-Identifier: Apache-2.0
/// @file observableSelection.h
/// ObservableSelection is a Selection that is also a Subject: every change
/// reported through a post hook becomes a SelectionChanged notification for
/// the selection's observers. It is the class of the global selection and the
/// target of the undoable selection commands.
///
/// Batching: inside a NotificationGuard on the selection, changes are
/// collected as ops of one SelectionCompositeNotification, delivered once when
/// the outermost guard closes (also when the scope made no change). Each change
/// makes room for its op before it changes anything (prepareChange()), so a
/// failed allocation throws bad_alloc with the selection as it was and nothing
/// recorded, and a change that was made is always recorded. The record grows
/// geometrically from room for eight ops, made when the guard opens; so inside
/// a batch clear() allocates only when the record is full.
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
    /// Opens a new, empty batch with room for eight ops (an open one is
    /// dropped undelivered). Throws bad_alloc with the open batch, if any, kept.
    void beginNotificationGuard() override;
    /// Closes the batch, then delivers and drops it; a no-op without an open
    /// batch. An observer's exception propagates, and the batch is gone.
    void endNotificationGuard() override;

    /// Inside a batch, makes room for one more op (bad_alloc: nothing
    /// changed); outside, nothing.
    void prepareChange() override;

    ///@{
    /// Deliver (or, inside a batch, record) the change that was just made.
    /// Recording cannot fail after prepareChange().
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
