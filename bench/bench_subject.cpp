// SPDX-License-Identifier: Apache-2.0
// Subjects: delivering one notification to 0, 1, 10 and 100 observers, next
// to a loop over weak observer pointers that locks each one and calls it.
#include "benchSupport.h"

#include <vesk/notification.h>
#include <vesk/observer.h>
#include <vesk/subject.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using Vesk_v3::Notification;
using Vesk_v3::Observer;
using Vesk_v3::Subject;

class CountingObserver : public Observer {
public:
    explicit CountingObserver(std::size_t& count) : fCount(count) {}
    void operator()(const Notification&) override { ++fCount; }

private:
    std::size_t& fCount;
};

class BenchNotification : public Notification {};

// Hides where the pointer comes from. (benchmark::DoNotOptimize on a
// pointer lvalue uses a two-alternative in-out constraint that g++ may
// compile into a clobbered pointer.)
template <class T> T* opaque(T* p) {
    asm volatile("" : "+r"(p));
    return p;
}

std::vector<std::shared_ptr<Observer>> makeObservers(std::size_t n, std::size_t& count) {
    std::vector<std::shared_ptr<Observer>> observers;
    for (std::size_t i = 0; i < n; ++i)
        observers.push_back(std::make_shared<CountingObserver>(count));
    return observers;
}

void notifySubject(benchmark::State& state, std::size_t n) {
    std::size_t count = 0;
    const auto observers = makeObservers(n, count);
    auto owned = std::make_unique<Subject>();
    for (const auto& o : observers)
        owned->addObserver(o);
    // Reached through a pointer the compiler cannot see through, as hosts
    // reach the scene and the selections.
    Subject* subject = opaque(owned.get());
    const BenchNotification notification;
    for (auto _ : state)
        subject->notify(notification);
    benchmark::DoNotOptimize(count);
}

void notifyBaseline(benchmark::State& state, std::size_t n) {
    std::size_t count = 0;
    const auto observers = makeObservers(n, count);
    auto owned =
        std::make_unique<std::vector<std::weak_ptr<Observer>>>(observers.begin(), observers.end());
    std::vector<std::weak_ptr<Observer>>* weak = opaque(owned.get());
    const BenchNotification notification;
    for (auto _ : state) {
        for (const auto& entry : *weak) {
            if (const std::shared_ptr<Observer> o = entry.lock()) (*o)(notification);
        }
    }
    benchmark::DoNotOptimize(count);
}

const bool registered = [] {
    for (const std::size_t n : {0, 1, 10, 100}) {
        const std::string name = "subject_notify/" + std::to_string(n);
        veskBench::pair(name, "vesk", notifySubject, n);
        veskBench::pair(name, "baseline_weak_vector", notifyBaseline, n);
    }
    return true;
}();

} // namespace
