#include "observableSelection.h"

#include <utility>

namespace Vesk_v3 {

ObservableSelection::ObservableSelection() = default;

// Subject's default constructor on purpose: observers are never copied or taken.
ObservableSelection::ObservableSelection(const Selection& other) : Selection(other), Subject() {}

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
    fCompositeNotification = std::make_unique<SelectionCompositeNotification>();
}

void ObservableSelection::endNotificationGuard() {
    // Closed before delivery, so that notify() does not refuse it and the
    // batch is gone even when an observer throws.
    std::unique_ptr<SelectionCompositeNotification> batch = std::move(fCompositeNotification);
    if (!batch) return;
    Subject::notify(*batch);
}

SelectionCompositeNotification* ObservableSelection::openBatch() const {
    // Asked through the virtual table, as the batching protocol wants.
    return inCompositeNotification() ? fCompositeNotification.get() : nullptr;
}

void ObservableSelection::postAppend(const std::shared_ptr<SceneItem>& item) {
    if (auto* batch = openBatch())
        batch->appendAppendOp(item);
    else
        Subject::notify(SelectionItemAppended(item));
}

void ObservableSelection::postRemove(const std::shared_ptr<SceneItem>& item) {
    if (auto* batch = openBatch())
        batch->appendRemoveOp(item);
    else
        Subject::notify(SelectionItemRemoved(item));
}

void ObservableSelection::postInsert(const std::shared_ptr<SceneItem>& pos,
                                     const std::shared_ptr<SceneItem>& item) {
    if (auto* batch = openBatch())
        batch->appendInsertOp(pos, item);
    else
        Subject::notify(SelectionItemInserted(pos, item));
}

void ObservableSelection::postClear() {
    if (auto* batch = openBatch())
        batch->appendClearOp();
    else
        Subject::notify(SelectionCleared());
}

void ObservableSelection::postReplaceWith() {
    if (auto* batch = openBatch())
        batch->appendReplaceWithOp();
    else
        Subject::notify(SelectionReplaced());
}

} // namespace Vesk_v3
