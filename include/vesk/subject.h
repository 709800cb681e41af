// SPDX-License-Identifier: Apache-2.0
/// @file subject.h
/// Subject sends notifications to the observers registered with it, and
/// NotificationGuard lets a batching subject fold the changes of a scope into
/// one composite notification.
///
/// A subject holds its observers weakly, in a set ordered by owner (the
/// shared-ownership record), which is also the delivery order; it never owns
/// them. Dead observers linger as expired entries until the next notify() or
/// nbObservers() removes them. Registration, removal and look-up are
/// logarithmic in the number of observers.
///
/// Copies and moves of a subject start with no observers; assignment leaves
/// both sides' observers alone: observers are never shared, copied or stolen.
///
/// Batching is a hook that does nothing here; the scene and the observable
/// selection override it. For a plain subject a guard is harmless.
///
/// Delivery walks the observer set in place, locking each entry at its turn,
/// in owner order, for the duration of its call. An observer may add or remove
/// observers (itself included) from its call, and may notify again:
/// - an observer added during a delivery is not called in that delivery (each
///   entry records how many deliveries had begun when it was added);
/// - an observer removed during a delivery, before its turn, is not called in
///   that delivery: while a delivery runs, removal only marks the entry, and
///   the marked entries are erased when the last running delivery ends;
/// - an observer whose owners all let go before its turn is not called, and
///   its entry is removed as expired;
/// - an observer whose owners all let go during its own call stays alive until
///   that call returns.
/// The subject itself must outlive its own notify() call.
///
/// Costs of notify(): one virtual call (inCompositeNotification) and, with
/// observers, one tree step, one lock and one call per entry; no copy of the
/// set and no allocation. Removing the expired entries it met costs one more
/// pass, only when it met some.
#pragma once

#include "api.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>

namespace Vesk_v3 {

class Notification;
class Observer;

/// Sends notifications to weakly held observers; the base of the scene and the observable
/// selection.
class VESK_API Subject {
public:
    /// Subjects are shared by their users.
    using Ptr = std::shared_ptr<Subject>;
    /// A set of observers ordered by owner, as cleanObservers() takes it.
    using ObserverSet = std::set<std::weak_ptr<Observer>, std::owner_less<std::weak_ptr<Observer>>>;

    Subject();
    ///@{
    /// Copies and moves start with no observers; assignment keeps both sides' observers.
    Subject(const Subject&);
    Subject(Subject&&) noexcept;
    Subject& operator=(const Subject&);
    Subject& operator=(Subject&&) noexcept;
    ///@}
    virtual ~Subject();

    /// False (and no change) when an observer with the same owner is registered.
    bool addObserver(const std::shared_ptr<Observer>& observer);
    /// Whether an entry with the same owner was there and is now gone.
    bool removeObserver(const std::shared_ptr<Observer>& observer);
    /// Does not remove expired entries.
    bool hasObserver(const std::shared_ptr<Observer>& observer) const;
    /// Removes expired entries, then counts the rest.
    std::size_t nbObservers() const;

    /// Delivers `notification` to every live observer in owner order and then
    /// removes the expired entries it met. Throws std::logic_error, delivering
    /// nothing, while inCompositeNotification() is true. An exception from an
    /// observer propagates; later observers do not receive the notification
    /// and no expired entry is removed by this call.
    virtual void notify(const Notification& notification);

    ///@{
    /// Batching hooks; the base never batches.
    virtual bool inCompositeNotification() const;
    virtual void beginNotificationGuard();
    virtual void endNotificationGuard();
    ///@}

    /// Removes every entry of `observers` (matched by owner).
    void cleanObservers(const ObserverSet& observers);

private:
    struct Entry {
        std::weak_ptr<Observer> observer;
        /// fDeliveries when the entry was added: deliveries begun before it skip it.
        mutable std::uint64_t addedAt;
        /// Removed while a delivery ran; erased when the last one ends.
        mutable bool removed;
        /// Met expired by a delivery, which erases it when it completes.
        mutable bool stale;
    };
    /// Owner order, also against a shared or weak pointer without making an entry.
    struct EntryOrder {
        using is_transparent = void;
        bool operator()(const Entry& a, const Entry& b) const noexcept {
            return a.observer.owner_before(b.observer);
        }
        template <class P> bool operator()(const Entry& a, const P& b) const noexcept {
            return a.observer.owner_before(b);
        }
        template <class P> bool operator()(const P& a, const Entry& b) const noexcept {
            return a.owner_before(b.observer);
        }
    };
    using Entries = std::set<Entry, EntryOrder>;

    // The walk of notify(), out of line so that a subject without observers
    // returns at once.
#if defined(__GNUC__)
    __attribute__((noinline))
#endif
    void
    deliver(const Notification& notification);
    /// Erases the entry now, or marks it while a delivery runs.
    void drop(Entries::iterator it) const noexcept;
    /// Erases the marked entries once no delivery runs.
    void eraseRemoved() const noexcept;
    struct Delivery; // one running notify()

    mutable Entries fObservers;
    std::uint64_t fDeliveries = 0;     // deliveries begun
    mutable std::uint32_t fActive = 0; // deliveries running
    mutable std::size_t fMarked = 0;   // entries marked removed
};

/// Opens a batch on a subject for the guard's scope. Only the outermost guard
/// on a subject begins and ends the batch; inner guards do nothing. The subject
/// must outlive the guard. The destructor lets no exception out: a standard
/// exception from endNotificationGuard() (an observer that throws while the
/// batch is delivered) is reported through log() as "caught exception ..."
/// under "~NotificationGuard"; any other exception is swallowed. Batching
/// subjects close their batch before delivering it, so none is left open.
///
/// Example:
/// @code
/// {
///     NotificationGuard guard(Scene::instance());
///     Scene::instance().notify(ObjectAdd(item));  // batched
/// }   // the scene delivers one SceneCompositeNotification here
/// @endcode
class VESK_API NotificationGuard {
public:
    /// Begins a batch on subject unless a guard on it is already open.
    explicit NotificationGuard(Subject& subject);
    ~NotificationGuard();

    NotificationGuard(const NotificationGuard&) = delete;
    NotificationGuard& operator=(const NotificationGuard&) = delete;

private:
    Subject* fSubject = nullptr;
};

} // namespace Vesk_v3
