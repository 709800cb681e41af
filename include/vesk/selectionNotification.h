// SPDX-License-Identifier: Apache-2.0
/// @file selectionNotification.h
/// The notifications an observable selection delivers to its observers: one
/// class per kind of change, all derived from SelectionChanged, and
/// SelectionCompositeNotification, the batch of a NotificationGuard scope.
///
/// Notifications hold the items they name by shared pointer and are delivered
/// by const reference; accessors return copies of the pointers. A composite
/// keeps its ops in the order of the changes; appending an op is amortised
/// constant time, and never fails right after reserveOp().
#pragma once

#include "api.h"
#include "notification.h"
#include "sceneItem.h"

#include <cstddef>
#include <memory>
#include <vector>

namespace Vesk_v3 {

/// Base of the selection notifications.
class VESK_API SelectionChanged : public Notification {
public:
    SelectionChanged() = default;
    ~SelectionChanged() override;
};

/// An item was appended to the selection.
class VESK_API SelectionItemAppended : public SelectionChanged {
public:
    /// Shares item.
    explicit SelectionItemAppended(const std::shared_ptr<SceneItem>& item) : fItem(item) {}
    ~SelectionItemAppended() override;

    /// The appended item.
    std::shared_ptr<SceneItem> item() const { return fItem; }

private:
    std::shared_ptr<SceneItem> fItem;
};

/// The item as passed to remove(), which may be another object than the one
/// that was selected under its path.
class VESK_API SelectionItemRemoved : public SelectionChanged {
public:
    /// Shares item.
    explicit SelectionItemRemoved(const std::shared_ptr<SceneItem>& item) : fItem(item) {}
    ~SelectionItemRemoved() override;

    /// The item passed to remove().
    std::shared_ptr<SceneItem> item() const { return fItem; }

private:
    std::shared_ptr<SceneItem> fItem;
};

/// `item` was inserted immediately before `position`.
class VESK_API SelectionItemInserted : public SelectionChanged {
public:
    /// Shares both items.
    SelectionItemInserted(const std::shared_ptr<SceneItem>& pos,
                          const std::shared_ptr<SceneItem>& item)
        : fPos(pos), fItem(item) {}
    ~SelectionItemInserted() override;

    /// The item the new one was inserted before.
    std::shared_ptr<SceneItem> position() const { return fPos; }
    /// The inserted item.
    std::shared_ptr<SceneItem> item() const { return fItem; }

private:
    std::shared_ptr<SceneItem> fPos;
    std::shared_ptr<SceneItem> fItem;
};

/// The selection was cleared (also when it was already empty).
class VESK_API SelectionCleared : public SelectionChanged {
public:
    SelectionCleared() = default;
    ~SelectionCleared() override;
};

/// The selection's contents were replaced as a whole.
class VESK_API SelectionReplaced : public SelectionChanged {
public:
    SelectionReplaced() = default;
    ~SelectionReplaced() override;
};

/// The changes of one NotificationGuard scope, in order. Delivered also when
/// empty; a scope with one change still delivers a composite.
class VESK_API SelectionCompositeNotification : public SelectionChanged {
public:
    /// The kind of one batched change: append, remove, insert, clear, replaceWith.
    enum OpType { AppendOp, RemoveOp, InsertOp, ClearOp, ReplaceWithOp };

    /// `item` is empty for ClearOp and ReplaceWithOp; `pos` is set for InsertOp only.
    struct Op {
        /// The kind of change.
        OpType opType;
        /// The item concerned; empty for ClearOp and ReplaceWithOp.
        std::shared_ptr<SceneItem> item;
        /// The item inserted before; InsertOp only.
        std::shared_ptr<SceneItem> pos;
    };
    ///@{
    /// The batched changes, in order.
    using Ops = std::vector<Op>;
    using iterator = Ops::iterator;
    using const_iterator = Ops::const_iterator;
    ///@}

    SelectionCompositeNotification() = default;
    ~SelectionCompositeNotification() override;

    /// The number of batched changes.
    std::size_t size() const noexcept { return fOps.size(); }
    /// Whether no change was batched.
    bool empty() const noexcept { return fOps.empty(); }
    ///@{
    /// The changes in the order they were made.
    iterator begin() noexcept { return fOps.begin(); }
    iterator end() noexcept { return fOps.end(); }
    const_iterator begin() const noexcept { return fOps.begin(); }
    const_iterator end() const noexcept { return fOps.end(); }
    const_iterator cbegin() const noexcept { return fOps.cbegin(); }
    const_iterator cend() const noexcept { return fOps.cend(); }
    ///@}

    /// Makes room for one more op, so that the next append...Op neither
    /// allocates nor throws. Grows geometrically (room for eight at first);
    /// throws bad_alloc with nothing changed.
    void reserveOp();

    ///@{
    /// Each appends one Op at the end; allocates (bad_alloc: nothing changed)
    /// only when no room was reserved.
    void appendAppendOp(const std::shared_ptr<SceneItem>& item);
    void appendRemoveOp(const std::shared_ptr<SceneItem>& item);
    void appendInsertOp(const std::shared_ptr<SceneItem>& pos,
                        const std::shared_ptr<SceneItem>& item);
    void appendClearOp();
    void appendReplaceWithOp();
    ///@}

private:
    Ops fOps;
};

} // namespace Vesk_v3
