// SPDX-License-Identifier: Apache-2.0
#include <vesk/subject.h>

#include <vesk/log.h>
#include <vesk/observer.h>

#include <exception>
#include <iterator>
#include <stdexcept>
#include <string>

namespace Vesk_v3 {

// One running notify(): counts itself in fActive, and when the last running
// delivery ends (normally or by an observer's exception) erases the entries
// that were removed while it ran.
struct Subject::Delivery {
    explicit Delivery(const Subject& subject) noexcept : fSubject(subject) { ++subject.fActive; }
    ~Delivery() {
        if (--fSubject.fActive == 0 && fSubject.fMarked != 0) fSubject.eraseRemoved();
    }
    Delivery(const Delivery&) = delete;
    Delivery& operator=(const Delivery&) = delete;

    const Subject& fSubject;
};

Subject::Subject() = default;

// Observers are never shared, copied or stolen: copies and moves start
// unobserved and assignments leave both sides' observer sets alone.
Subject::Subject(const Subject&) {}

Subject::Subject(Subject&&) noexcept {}

Subject& Subject::operator=(const Subject&) {
    return *this;
}

Subject& Subject::operator=(Subject&&) noexcept {
    return *this;
}

Subject::~Subject() = default;

bool Subject::addObserver(const std::shared_ptr<Observer>& observer) {
    const auto found = fObservers.find(observer);
    if (found != fObservers.end()) {
        if (!found->removed) return false;
        // Removed earlier in a running delivery: back in, as a new entry.
        found->removed = false;
        found->stale = false;
        found->addedAt = fDeliveries;
        --fMarked;
        return true;
    }
    fObservers.insert(Entry{observer, fDeliveries, false, false});
    return true;
}

bool Subject::removeObserver(const std::shared_ptr<Observer>& observer) {
    const auto found = fObservers.find(observer);
    if (found == fObservers.end() || found->removed) return false;
    drop(found);
    return true;
}

bool Subject::hasObserver(const std::shared_ptr<Observer>& observer) const {
    const auto found = fObservers.find(observer);
    return found != fObservers.end() && !found->removed;
}

std::size_t Subject::nbObservers() const {
    for (auto it = fObservers.begin(); it != fObservers.end();) {
        const auto next = std::next(it);
        if (!it->removed && it->observer.expired()) drop(it);
        it = next;
    }
    return fObservers.size() - fMarked;
}

void Subject::notify(const Notification& notification) {
    if (inCompositeNotification()) {
        throw std::logic_error(
            "Illegal call to Subject::notify() inside a composite notification.");
    }
    // Without observers, nothing more: no register saved, no frame set up.
    if (!fObservers.empty()) deliver(notification);
}

void Subject::deliver(const Notification& notification) {
    const std::uint64_t begun = ++fDeliveries;
    const Delivery delivery(*this);
    bool metExpired = false;
    // In place: nothing is erased while a delivery runs, so the iterator stays
    // valid whatever the observers do.
    for (const Entry& entry : fObservers) {
        if (entry.removed || entry.addedAt >= begun) continue;
        // Held for the call, so an observer may release itself from it.
        if (const std::shared_ptr<Observer> observer = entry.observer.lock()) {
            (*observer)(notification);
        } else {
            entry.stale = true;
            metExpired = true;
        }
    }

    if (metExpired) {
        for (auto it = fObservers.begin(); it != fObservers.end();) {
            const auto next = std::next(it);
            if (it->stale && !it->removed) drop(it);
            it = next;
        }
    }
}

bool Subject::inCompositeNotification() const {
    return false;
}

void Subject::beginNotificationGuard() {}

void Subject::endNotificationGuard() {}

void Subject::cleanObservers(const ObserverSet& observers) {
    for (const auto& entry : observers) {
        const auto found = fObservers.find(entry);
        if (found != fObservers.end() && !found->removed) drop(found);
    }
}

void Subject::drop(Entries::iterator it) const noexcept {
    if (fActive == 0) {
        fObservers.erase(it);
    } else {
        it->removed = true;
        ++fMarked;
    }
}

void Subject::eraseRemoved() const noexcept {
    for (auto it = fObservers.begin(); it != fObservers.end();)
        it = it->removed ? fObservers.erase(it) : std::next(it);
    fMarked = 0;
}

NotificationGuard::NotificationGuard(Subject& subject) {
    if (subject.inCompositeNotification()) return;
    subject.beginNotificationGuard();
    fSubject = &subject;
}

NotificationGuard::~NotificationGuard() {
    if (!fSubject) return;
    try {
        fSubject->endNotificationGuard();
    } catch (const std::exception& e) {
        try {
            log("~NotificationGuard", __FILE__, __LINE__,
                std::string("caught exception ") + e.what() + "\n");
        } catch (...) {
            // Reporting failed (out of memory); nothing may leave a destructor.
        }
    } catch (...) {
        // Not a standard exception: nothing to report, and nothing may leave.
    }
}

} // namespace Vesk_v3
