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

// The entries of one delivery, weakly: each is locked only at its turn, so an
// observer released before its turn is neither kept alive nor called. The
// first kInline sit on the stack, so a delivery to a few dozen observers
// allocates nothing; more spill into a heap vector, in order.
class DeliverySnapshot {
public:
    static constexpr std::size_t kInline = 32;

    void push(const std::weak_ptr<Observer>& entry) {
        if (fSize < kInline) {
            fInline[fSize] = entry;
        } else {
            fOverflow.push_back(entry);
        }
        ++fSize;
    }

    std::size_t size() const noexcept { return fSize; }

    const std::weak_ptr<Observer>& operator[](std::size_t i) const noexcept {
        return i < kInline ? fInline[i] : fOverflow[i - kInline];
    }

private:
    std::array<std::weak_ptr<Observer>, kInline> fInline;
    std::vector<std::weak_ptr<Observer>> fOverflow;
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
    // An entry erased here is expired, and a delivery skips expired entries
    // anyway, so this erase need not bump fRemovals.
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

    DeliverySnapshot entries;
    for (const auto& entry : fObservers)
        entries.push(entry);

    std::optional<ObserverSet> expired;
    const std::size_t removalsBefore = fRemovals;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const std::weak_ptr<Observer>& entry = entries[i];
        // Only pay for the look-up once an earlier observer has removed one.
        if (fRemovals != removalsBefore && fObservers.count(entry) == 0) continue;
        // Held for the call, so an observer may release itself from it.
        if (const std::shared_ptr<Observer> observer = entry.lock()) {
            (*observer)(notification);
        } else {
            if (!expired) expired.emplace();
            expired->insert(entry);
        }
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
