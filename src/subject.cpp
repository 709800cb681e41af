#include "subject.h"

#include "log.h"
#include "observer.h"

#include <array>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace Vesk_v3 {

namespace {

// Live observers locked for one delivery. The first kInline sit on the stack,
// so a delivery to a few dozen observers allocates nothing; more spill into a
// heap vector, in order.
class DeliverySnapshot {
public:
    static constexpr std::size_t kInline = 32;

    void push(std::shared_ptr<Observer>&& observer) {
        if (fSize < kInline) {
            fInline[fSize] = std::move(observer);
        } else {
            fOverflow.push_back(std::move(observer));
        }
        ++fSize;
    }

    std::size_t size() const noexcept { return fSize; }

    const std::shared_ptr<Observer>& operator[](std::size_t i) const noexcept {
        return i < kInline ? fInline[i] : fOverflow[i - kInline];
    }

private:
    std::array<std::shared_ptr<Observer>, kInline> fInline;
    std::vector<std::shared_ptr<Observer>> fOverflow;
    std::size_t fSize = 0;
};

bool isExpired(const std::weak_ptr<Observer>& entry) noexcept {
    return entry.expired();
}

} // namespace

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
    return fObservers.insert(std::weak_ptr<Observer>(observer)).second;
}

bool Subject::removeObserver(const std::shared_ptr<Observer>& observer) {
    if (fObservers.erase(std::weak_ptr<Observer>(observer)) == 0) return false;
    ++fRemovals;
    return true;
}

bool Subject::hasObserver(const std::shared_ptr<Observer>& observer) const {
    return fObservers.count(std::weak_ptr<Observer>(observer)) != 0;
}

std::size_t Subject::nbObservers() const {
    // An expired entry is never in a delivery snapshot (the snapshot keeps its
    // observers alive), so this erase need not bump fRemovals.
    for (auto it = fObservers.begin(); it != fObservers.end();) {
        it = isExpired(*it) ? fObservers.erase(it) : std::next(it);
    }
    return fObservers.size();
}

void Subject::notify(const Notification& notification) {
    if (inCompositeNotification()) {
        throw std::logic_error(
            "Illegal call to Subject::notify() inside a composite notification.");
    }

    DeliverySnapshot live;
    std::optional<ObserverSet> expired;
    for (const auto& entry : fObservers) {
        if (std::shared_ptr<Observer> observer = entry.lock()) {
            live.push(std::move(observer));
        } else {
            if (!expired) expired.emplace();
            expired->insert(entry);
        }
    }

    const std::size_t removalsBefore = fRemovals;
    for (std::size_t i = 0; i < live.size(); ++i) {
        const std::shared_ptr<Observer>& observer = live[i];
        // Only pay for the look-up once an earlier observer has removed one.
        if (fRemovals != removalsBefore && !hasObserver(observer)) continue;
        (*observer)(notification);
    }

    if (expired) cleanObservers(*expired);
}

bool Subject::inCompositeNotification() const {
    return false;
}

void Subject::beginNotificationGuard() {}

void Subject::endNotificationGuard() {}

void Subject::cleanObservers(const ObserverSet& observers) {
    for (const auto& entry : observers) {
        if (fObservers.erase(entry) != 0) ++fRemovals;
    }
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
