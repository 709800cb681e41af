// SPDX-License-Identifier: Apache-2.0
#include <vesk/selectionNotification.h>

namespace Vesk_v3 {

// Out of line so that the vtables and type information live in the library:
// observers in other modules test the dynamic type.
SelectionChanged::~SelectionChanged() = default;
SelectionItemAppended::~SelectionItemAppended() = default;
SelectionItemRemoved::~SelectionItemRemoved() = default;
SelectionItemInserted::~SelectionItemInserted() = default;
SelectionCleared::~SelectionCleared() = default;
SelectionReplaced::~SelectionReplaced() = default;
SelectionCompositeNotification::~SelectionCompositeNotification() = default;

void SelectionCompositeNotification::reserveOp() {
    // Doubling keeps a batch of n changes at about log2(n) allocations.
    if (fOps.size() == fOps.capacity()) fOps.reserve(fOps.empty() ? 8 : 2 * fOps.size());
}

void SelectionCompositeNotification::appendAppendOp(const std::shared_ptr<SceneItem>& item) {
    fOps.push_back(Op{AppendOp, item, nullptr});
}

void SelectionCompositeNotification::appendRemoveOp(const std::shared_ptr<SceneItem>& item) {
    fOps.push_back(Op{RemoveOp, item, nullptr});
}

void SelectionCompositeNotification::appendInsertOp(const std::shared_ptr<SceneItem>& pos,
                                                    const std::shared_ptr<SceneItem>& item) {
    fOps.push_back(Op{InsertOp, item, pos});
}

void SelectionCompositeNotification::appendClearOp() {
    fOps.push_back(Op{ClearOp, nullptr, nullptr});
}

void SelectionCompositeNotification::appendReplaceWithOp() {
    fOps.push_back(Op{ReplaceWithOp, nullptr, nullptr});
}

} // namespace Vesk_v3
