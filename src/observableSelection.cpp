// SPDX-License-Identifier: Apache-2.0
#include <vesk/observableSelection.h>

#include "selectionOwners.h"

#include <utility>

namespace Vesk_v3 {

ObservableSelection::ObservableSelection() = default;

// Subject's default constructor on purpose: observers are never copied or taken.
ObservableSelection::ObservableSelection(const Selection& other) : Selection(other), Subject() {}

// NOLINTNEXTLINE(bugprone-copy-constructor-init): the observers stay with the source
ObservableSelection::ObservableSelection(const ObservableSelection& other)
    : Selection(other), Subject() {}

ObservableSelection::ObservableSelection(Selection&& other)
    : Selection(std::move(other)), Subject() {}

ObservableSelection::ObservableSelection(ObservableSelection&& other)
    : Selection(std::move(other)), Subject() {}

ObservableSelection& ObservableSelection::operator=(const Selection& other) {
    Selection::operator=(other);
    return *this;
}

ObservableSelection& ObservableSelection::operator=(const ObservableSelection& other) {
    Selection::operator=(other);
    return *this;
}

ObservableSelection& ObservableSelection::operator=(Selection&& other) {
    Selection::operator=(std::move(other));
    return *this;
}

ObservableSelection& ObservableSelection::operator=(ObservableSelection&& other) {
    Selection::operator=(std::move(other));
    return *this;
}

ObservableSelection::~ObservableSelection() = default;

bool ObservableSelection::inCompositeNotification() const {
    return static_cast<bool>(fCompositeNotification);
}

void ObservableSelection::beginNotificationGuard() {
    auto batch = std::make_unique<SelectionCompositeNotification>();
    batch->reserveOp();
    fCompositeNotification = std::move(batch);
}

void ObservableSelection::endNotificationGuard() {
    // Closed before delivery, so that notify() does not refuse it and the
    // batch is gone even when an observer throws.
    std::unique_ptr<SelectionCompositeNotification> batch = std::move(fCompositeNotification);
    if (!batch) return;
    deliver(*batch);
}

void ObservableSelection::notify(const Notification& notification) {
    deliver(notification);
}

void ObservableSelection::deliver(const Notification& notification) {
    // An observer may uninstall the global selection or remove a named one
    // while it is told; the library's owner is held until delivery ends.
    const std::shared_ptr<Selection> self = libraryOwnerOf(this);
    Subject::notify(notification);
}

SelectionCompositeNotification* ObservableSelection::openBatch() const {
    // Asked through the virtual table, as the batching protocol wants.
    return inCompositeNotification() ? fCompositeNotification.get() : nullptr;
}

void ObservableSelection::prepareChange() {
    // The op's room is made before the change: recording it afterwards cannot
    // fail, so no change goes unreported and no failure follows a change.
    if (auto* batch = openBatch()) batch->reserveOp();
}

void ObservableSelection::postAppend(const std::shared_ptr<SceneItem>& item) {
    if (auto* batch = openBatch())
        batch->appendAppendOp(item);
    else
        deliver(SelectionItemAppended(item));
}

void ObservableSelection::postRemove(const std::shared_ptr<SceneItem>& item) {
    if (auto* batch = openBatch())
        batch->appendRemoveOp(item);
    else
        deliver(SelectionItemRemoved(item));
}

void ObservableSelection::postInsert(const std::shared_ptr<SceneItem>& pos,
                                     const std::shared_ptr<SceneItem>& item) {
    if (auto* batch = openBatch())
        batch->appendInsertOp(pos, item);
    else
        deliver(SelectionItemInserted(pos, item));
}

void ObservableSelection::postClear() {
    if (auto* batch = openBatch())
        batch->appendClearOp();
    else
        deliver(SelectionCleared());
}

void ObservableSelection::postReplaceWith() {
    if (auto* batch = openBatch())
        batch->appendReplaceWithOp();
    else
        deliver(SelectionReplaced());
}

} // namespace Vesk_v3
