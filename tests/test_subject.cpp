// SPDX-License-Identifier: Apache-2.0
#include <vesk/notification.h>
#include <vesk/observer.h>
#include <vesk/subject.h>

#include "testSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <new>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

using namespace Vesk_v3;

// Counts allocations made anywhere in the process (the library included)
// while sAllocations is being watched.
namespace {
// A plain counter without a lock, so a difference between two readings means something only while
// no other thread allocates.
std::size_t sAllocations = 0;
} // namespace

// GCC pairs the free() below with inlined `new` sites and warns; the pairing
// is right, since every replaced form allocates with malloc().
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

// malloc(0) may return null, which would look like a failed allocation here, so a request for zero
// bytes asks for one. A real failure has to throw, since this form of operator new may not return
// null.
void* operator new(std::size_t size) {
    ++sAllocations;
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
// The replaced operator new takes its memory from malloc, so both delete forms have to give it
// back with free. A null pointer is fine, since free ignores it.
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}

namespace {

class TestNotification : public Notification {};

// Appends its id to a shared record on every call, then runs an optional action.
class RecordingObserver : public Observer {
public:
    // The record is held by reference, so it must outlive the observer. The tests declare it first
    // for that reason.
    RecordingObserver(int id, std::vector<int>& record) : fId(id), fRecord(record) {}

    void operator()(const Notification&) override {
        fRecord.push_back(fId);
        // The id is recorded before the action runs, so an observer whose action throws still
        // shows up in the record as called.
        if (fAction) fAction();
    }

    int fId;
    std::vector<int>& fRecord;
    // Empty by default, which leaves an observer that only records. Tests set it to throw, to
    // change the registrations or to notify again in the middle of a delivery.
    std::function<void()> fAction;
};

// A subject that batches the way the scene and the selection do: it closes
// its batch before delivering one TestNotification for the whole scope.
class BatchingSubject : public Subject {
public:
    bool inCompositeNotification() const override { return fOpen; }
    void beginNotificationGuard() override {
        fOpen = true;
        ++fBegins;
    }
    void endNotificationGuard() override {
        ++fEnds;
        // The flag has to drop before the notification goes out: Subject::notify() throws
        // std::logic_error while inCompositeNotification() is true. It also means that an observer
        // that throws leaves the batch closed.
        fOpen = false;
        Subject::notify(TestNotification());
    }

    // Begins and ends are counted apart, so a test can see both that a batch was opened once and
    // that it has not been closed yet.
    bool fOpen = false;
    int fBegins = 0;
    int fEnds = 0;
};

// The delivery order of a set of observers: ascending owner order.
std::vector<int> ownerOrder(const std::vector<std::shared_ptr<RecordingObserver>>& observers) {
    // std::owner_less compares the ownership records and not the stored pointers. That order
    // depends on where the records were allocated, so the expected sequence is worked out at run
    // time and cannot be written down as constants.
    std::set<std::shared_ptr<RecordingObserver>,
             std::owner_less<std::shared_ptr<RecordingObserver>>>
        sorted(observers.begin(), observers.end());
    std::vector<int> ids;
    for (const auto& o : sorted)
        ids.push_back(o->fId);
    return ids;
}

// The id of an observer is its index in the returned vector. This is what lets tests use an id
// from ownerOrder() as an index, as in observers[order[1]]. The vector holds the lasting share of
// each observer, so clearing an element lets that observer die.
std::vector<std::shared_ptr<RecordingObserver>> makeObservers(int count, std::vector<int>& record) {
    std::vector<std::shared_ptr<RecordingObserver>> observers;
    for (int i = 0; i < count; ++i)
        observers.push_back(std::make_shared<RecordingObserver>(i, record));
    return observers;
}

} // namespace

TEST(Subject, AddingTwiceIsRefusedAndRemovingTwiceFindsNothing) {
    Subject subject;
    std::vector<int> record;
    auto observer = std::make_shared<RecordingObserver>(1, record);

    EXPECT_TRUE(subject.addObserver(observer));
    // The return value tells whether the set changed. A refused second add must leave the count at
    // 1, so that a single remove is enough to undo both calls.
    EXPECT_FALSE(subject.addObserver(observer));
    EXPECT_EQ(subject.nbObservers(), 1u);
    EXPECT_TRUE(subject.hasObserver(observer));

    EXPECT_TRUE(subject.removeObserver(observer));
    EXPECT_FALSE(subject.removeObserver(observer));
    EXPECT_FALSE(subject.hasObserver(observer));
    EXPECT_EQ(subject.nbObservers(), 0u);
}

TEST(Subject, PointersSharingOwnershipDenoteOneEntry) {
    Subject subject;
    std::vector<int> record;
    auto observer = std::make_shared<RecordingObserver>(1, record);
    const std::shared_ptr<Observer> copy = observer;
    // The aliasing constructor shares the ownership record too.
    const std::shared_ptr<Observer> alias(observer, observer.get());
    auto other = std::make_shared<RecordingObserver>(2, record);

    // Entries are compared by ownership record, so the copy and the alias are refused as
    // duplicates, while a separately made observer is accepted as the second entry.
    ASSERT_TRUE(subject.addObserver(observer));
    EXPECT_FALSE(subject.addObserver(copy));
    EXPECT_FALSE(subject.addObserver(alias));
    EXPECT_TRUE(subject.hasObserver(alias));
    EXPECT_FALSE(subject.hasObserver(other));
    EXPECT_TRUE(subject.addObserver(other));
    EXPECT_EQ(subject.nbObservers(), 2u);

    // Any pointer of the ownership group can remove the entry, whichever of them was used to add
    // it.
    EXPECT_TRUE(subject.removeObserver(alias));
    EXPECT_FALSE(subject.hasObserver(observer));
}

TEST(Subject, DeadObserversAreForgottenByTheNextCountOrNotify) {
    struct Case {
        const char* name;
        std::function<void(Subject&)> sweep;
    };
    // Both calls drop expired entries as a side effect, and each row checks one of them alone on a
    // fresh subject.
    const Case cases[] = {
        {"nbObservers", [](Subject& s) { s.nbObservers(); }},
        {"notify", [](Subject& s) { s.notify(TestNotification()); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Subject subject;
        std::vector<int> record;
        auto survivor = std::make_shared<RecordingObserver>(1, record);
        auto doomed = std::make_shared<RecordingObserver>(2, record);
        // An empty pointer is an entry that is expired from the start, and the
        // only expired entry a test can still name.
        ASSERT_TRUE(subject.addObserver(nullptr));
        ASSERT_TRUE(subject.addObserver(survivor));
        ASSERT_TRUE(subject.addObserver(doomed));
        // The subject holds no share, so the observer dies here while its entry stays behind until
        // something sweeps it.
        doomed.reset();

        EXPECT_TRUE(subject.hasObserver(nullptr)) << "hasObserver must not clean";
        c.sweep(subject);
        EXPECT_FALSE(subject.hasObserver(nullptr));
        EXPECT_TRUE(subject.hasObserver(survivor));
        EXPECT_EQ(subject.nbObservers(), 1u);

        // In the notify row the sweep itself has already called the survivor once, so the record
        // is emptied before the delivery that is checked.
        record.clear();
        subject.notify(TestNotification());
        EXPECT_EQ(record, std::vector<int>{1});
    }
}

TEST(Subject, EmptyObserverPointersAreOneEntryThatIsNeverCounted) {
    Subject subject;
    EXPECT_TRUE(subject.addObserver(nullptr));
    EXPECT_FALSE(subject.addObserver(std::shared_ptr<Observer>()));
    EXPECT_TRUE(subject.hasObserver(nullptr));
    // Counting drops the empty entry, which is why the lookup and the remove that follow find
    // nothing.
    EXPECT_EQ(subject.nbObservers(), 0u);
    EXPECT_FALSE(subject.hasObserver(nullptr));
    EXPECT_FALSE(subject.removeObserver(nullptr));
}

TEST(Subject, OwnedNullObserverIsSkippedByNotifyAndThenRemoved) {
    // Shares an ownership record but stores no object: counted as live, never
    // called (calling it would dereference null), and swept by notify.
    Subject subject;
    // A shared_ptr built from a raw pointer gets an ownership record even when that pointer is
    // null, so its weak references are not expired. A default-made shared_ptr has no such record.
    const std::shared_ptr<Observer> ownedNull(static_cast<Observer*>(nullptr));
    ASSERT_TRUE(subject.addObserver(ownedNull));
    EXPECT_EQ(subject.nbObservers(), 1u);

    subject.notify(TestNotification());
    EXPECT_FALSE(subject.hasObserver(ownedNull));
    EXPECT_EQ(subject.nbObservers(), 0u);
}

TEST(Subject, NotifyWithoutObserversDoesNothing) {
    Subject subject;
    EXPECT_NO_THROW(subject.notify(TestNotification()));
    EXPECT_EQ(subject.nbObservers(), 0u);
}

TEST(Subject, NotifyReachesEveryObserverOnceInOwnerOrder) {
    // 100 observers: more than the inline snapshot holds, with dead ones mixed in.
    const int counts[] = {1, 3, 32, 33, 100};
    for (const int count : counts) {
        SCOPED_TRACE(count);
        Subject subject;
        std::vector<int> record;
        auto observers = makeObservers(count, record);
        // Register in reverse to show the order is not the registration order.
        for (auto it = observers.rbegin(); it != observers.rend(); ++it)
            subject.addObserver(*it);
        std::vector<std::shared_ptr<RecordingObserver>> kept;
        for (std::size_t i = 0; i < observers.size(); ++i) {
            // Rows below ten keep everybody. The larger ones drop the indices 3, 10, 17 and so on:
            // of 33 observers, 3, 10, 17, 24 and 31 go and 28 stay; of 100, 14 go and 86 stay.
            if (count < 10 || i % 7 != 3) kept.push_back(observers[i]);
        }
        // The kept observers have a second share in the other vector. The rest die here, with
        // their entries still registered, so the delivery has to step over them.
        observers.clear();

        subject.notify(TestNotification());
        // Comparing the whole sequence checks three things at once: nobody is missed, nobody is
        // called twice, and the order is that of the owners.
        EXPECT_EQ(record, ownerOrder(kept));
        EXPECT_EQ(subject.nbObservers(), kept.size());
    }
}

TEST(Subject, NotifyAllocatesOnlyWhenItMeetsAnExpiredEntry) {
    struct Case {
        int live;
        bool withExpired;
        bool allocates;
    };
    // All five rows expect zero allocations, with an expired entry or without one, up to 100 live
    // observers.
    const Case cases[] = {
        {0, false, false},
        {1, false, false},
        {32, false, false},
        // Expired entries are marked in place and erased, which frees only.
        {32, true, false},
        {100, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.live) + (c.withExpired ? " with expired" : ""));
        Subject subject;
        std::vector<int> record;
        // Each observer appends to the record, and a growing vector would allocate inside the
        // measured span. The largest row makes 100 calls, which fits in 128.
        record.reserve(128);
        auto observers = makeObservers(c.live, record);
        for (const auto& o : observers)
            subject.addObserver(o);
        // An empty pointer serves as the expired entry, since it needs no observer that has to die
        // first.
        if (c.withExpired) subject.addObserver(nullptr);
        // Built before the first reading, so that the measured span holds nothing but the
        // delivery.
        const TestNotification notification;

        const std::size_t before = sAllocations;
        subject.notify(notification);
        // The difference is stored before any expectation runs, because the test macros may
        // allocate themselves.
        const std::size_t made = sAllocations - before;

        EXPECT_EQ(record.size(), static_cast<std::size_t>(c.live));
        if (c.allocates) {
            EXPECT_GT(made, 0u);
        } else {
            EXPECT_EQ(made, 0u);
        }
    }
}

TEST(Subject, CopiesAndMovesNeverShareOrStealObservers) {
    struct Case {
        const char* name;
        // Builds or assigns into `target` from `source`; returns the target.
        std::function<Subject*(Subject& source, std::unique_ptr<Subject>& target)> apply;
        bool targetKeepsOwnObserver;
    };
    // Construction puts a new Subject into target, and the old one goes together with its
    // registration, so nobody is registered there afterwards. Assignment works on the existing
    // object, which has to keep the observer it had.
    const Case cases[] = {
        {"copy construction",
         [](Subject& s, std::unique_ptr<Subject>& t) {
             t = std::make_unique<Subject>(s);
             return t.get();
         },
         false},
        {"move construction",
         [](Subject& s, std::unique_ptr<Subject>& t) {
             t = std::make_unique<Subject>(std::move(s));
             return t.get();
         },
         false},
        {"copy assignment", [](Subject& s, std::unique_ptr<Subject>& t) { return &(*t = s); },
         true},
        {"move assignment",
         [](Subject& s, std::unique_ptr<Subject>& t) { return &(*t = std::move(s)); }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<int> record;
        auto sourceObserver = std::make_shared<RecordingObserver>(1, record);
        auto targetObserver = std::make_shared<RecordingObserver>(2, record);
        Subject source;
        source.addObserver(sourceObserver);
        auto target = std::make_unique<Subject>();
        target->addObserver(targetObserver);

        Subject* result = c.apply(source, target);
        // For the two assignment rows this checks that the operator returns its own left-hand
        // side.
        ASSERT_EQ(result, target.get());

        // The source must be unchanged even after std::move: observers registered with one subject
        // object and do not follow its value to another.
        EXPECT_TRUE(source.hasObserver(sourceObserver));
        EXPECT_EQ(source.nbObservers(), 1u);
        EXPECT_FALSE(target->hasObserver(sourceObserver));
        EXPECT_EQ(target->hasObserver(targetObserver), c.targetKeepsOwnObserver);
        EXPECT_EQ(target->nbObservers(), c.targetKeepsOwnObserver ? 1u : 0u);

        target->notify(TestNotification());
        // A delivery shows the same from the outside: with a kept registration the record is {2},
        // otherwise nobody is called, and observer 1 is not reached through the target.
        EXPECT_EQ(record, c.targetKeepsOwnObserver ? std::vector<int>{2} : std::vector<int>{});
    }
}

TEST(Subject, CleanObserversRemovesOnlyTheGivenEntries) {
    Subject subject;
    std::vector<int> record;
    auto observers = makeObservers(3, record);
    for (const auto& o : observers)
        subject.addObserver(o);
    auto stranger = std::make_shared<RecordingObserver>(9, record);

    Subject::ObserverSet toClean;
    toClean.insert(observers[0]);
    // Never registered with this subject, so its presence in the set must neither fail nor remove
    // anything else.
    toClean.insert(stranger);
    subject.cleanObservers(toClean);

    EXPECT_FALSE(subject.hasObserver(observers[0]));
    EXPECT_TRUE(subject.hasObserver(observers[1]));
    EXPECT_TRUE(subject.hasObserver(observers[2]));
    EXPECT_EQ(subject.nbObservers(), 2u);
}

TEST(Subject, ObserverExceptionPropagatesStopsDeliveryAndSweepsNothing) {
    Subject subject;
    std::vector<int> record;
    auto observers = makeObservers(3, record);
    for (const auto& o : observers)
        subject.addObserver(o);
    // This expired entry is a probe. If the interrupted delivery swept anything, it would be gone
    // at the end.
    subject.addObserver(nullptr);
    const std::vector<int> order = ownerOrder(observers);
    // The middle one in delivery order throws.
    observers[order[1]]->fAction = [] { throw std::runtime_error("boom"); };

    try {
        subject.notify(TestNotification());
        FAIL() << "expected the observer's exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "boom");
    }
    // The thrower recorded its id before throwing, so two ids are expected, and the third observer
    // is not reached.
    EXPECT_EQ(record, (std::vector<int>{order[0], order[1]}));
    // hasObserver() is the right question here, because nbObservers() would itself drop the probe.
    EXPECT_TRUE(subject.hasObserver(nullptr));
}

TEST(Subject, ObserverAddedDuringDeliveryIsCalledFromTheNextOne) {
    Subject subject;
    std::vector<int> record;
    auto adder = std::make_shared<RecordingObserver>(1, record);
    // Keeps the new observers alive after the action returns; the subject alone would let them
    // expire before the second delivery.
    std::vector<std::shared_ptr<RecordingObserver>> added;
    adder->fAction = [&] {
        // Many fresh ones, so that some sort before and some after the adder.
        for (int i = 0; i < 8; ++i) {
            added.push_back(std::make_shared<RecordingObserver>(100 + i, record));
            subject.addObserver(added.back());
        }
        adder->fAction = nullptr;
    };
    subject.addObserver(adder);

    subject.notify(TestNotification());
    // None of the eight may run yet, wherever it sorts relative to the adder: a delivery serves
    // the observers that were registered when it began.
    EXPECT_EQ(record, std::vector<int>{1});

    record.clear();
    subject.notify(TestNotification());
    // The adder and its eight additions make 1 + 8 = 9 calls. The action cleared itself after the
    // first run, so no further observers are added here.
    EXPECT_EQ(record.size(), 9u);
}

TEST(Subject, ObserverRemovedDuringDeliveryIsNotCalledAgain) {
    Subject subject;
    std::vector<int> record;
    auto observers = makeObservers(5, record);
    // Whoever is called first unsubscribes everybody else.
    for (const auto& o : observers) {
        subject.addObserver(o);
        // The observer's own address is captured as a raw pointer. A shared_ptr would make the
        // observer own itself through its action, and it would then never be destroyed.
        o->fAction = [&subject, &observers, self = o.get()] {
            for (const auto& other : observers) {
                if (other.get() != self) subject.removeObserver(other);
            }
        };
    }
    const std::vector<int> order = ownerOrder(observers);

    subject.notify(TestNotification());
    // The other four were still registered when the delivery began, so this shows that each entry
    // is checked again at its own turn.
    EXPECT_EQ(record, std::vector<int>{order[0]});
    EXPECT_EQ(subject.nbObservers(), 1u);
}

TEST(Subject, ObserverRemovingItselfDuringDeliveryIsCalledOnce) {
    Subject subject;
    std::vector<int> record;
    auto observers = makeObservers(3, record);
    for (const auto& o : observers)
        subject.addObserver(o);
    const std::vector<int> order = ownerOrder(observers);
    auto& oneShot = observers[order[1]];
    // The reference names the vector element, so the action adds no share of the observer to
    // itself.
    oneShot->fAction = [&subject, &oneShot] { subject.removeObserver(oneShot); };

    subject.notify(TestNotification());
    // Removing the current entry must not make the delivery skip or repeat its neighbour, so all
    // three are called once. The next delivery then leaves out the middle one.
    EXPECT_EQ(record, order);

    record.clear();
    subject.notify(TestNotification());
    EXPECT_EQ(record, (std::vector<int>{order[0], order[2]}));
}

TEST(Subject, NestedDeliveryAndRemovalsDuringItAreSeenByTheOuterOne) {
    Subject subject;
    std::vector<int> record;
    auto observers = makeObservers(3, record);
    for (const auto& o : observers)
        subject.addObserver(o);
    const std::vector<int> order = ownerOrder(observers);
    auto& first = observers[order[0]];
    auto& last = observers[order[2]];
    bool nested = false;
    first->fAction = [&] {
        // The nested delivery calls this observer again. Without the flag, each call would start
        // another delivery without end.
        if (nested) return;
        nested = true;
        subject.removeObserver(last);
        subject.notify(TestNotification()); // nested: reaches the two left
    };

    subject.notify(TestNotification());
    // The outer delivery calls order[0], whose nested one calls order[0] and order[1]. The outer
    // one then goes on with order[1] and passes over the removed last observer, which gives four
    // calls in all.
    EXPECT_EQ(record, (std::vector<int>{order[0], order[0], order[1], order[1]}));
    EXPECT_FALSE(subject.hasObserver(last));
    EXPECT_EQ(subject.nbObservers(), 2u);
}

TEST(Subject, ObserverRemovedAndAddedBackDuringDeliveryWaitsForTheNextOne) {
    Subject subject;
    std::vector<int> record;
    auto observers = makeObservers(2, record);
    for (const auto& o : observers)
        subject.addObserver(o);
    const std::vector<int> order = ownerOrder(observers);
    auto& later = observers[order[1]];
    bool done = false;
    observers[order[0]]->fAction = [&] {
        // The second delivery calls this action too, and the flag keeps it from moving the
        // registration again.
        if (done) return;
        done = true;
        EXPECT_TRUE(subject.removeObserver(later));
        EXPECT_FALSE(subject.hasObserver(later));
        // In the middle of a delivery the removal already shows in lookups and counts, so the
        // entry may not linger visibly until the delivery ends. Adding the observer back then
        // counts as a new registration and returns true.
        EXPECT_EQ(subject.nbObservers(), 1u);
        EXPECT_TRUE(subject.addObserver(later));
        EXPECT_FALSE(subject.addObserver(later));
    };

    subject.notify(TestNotification());
    // The entry is present again when its turn comes, but it belongs to a registration made after
    // this delivery began, so it waits. The following delivery calls both.
    EXPECT_EQ(record, std::vector<int>{order[0]});
    record.clear();
    subject.notify(TestNotification());
    EXPECT_EQ(record, order);
    EXPECT_EQ(subject.nbObservers(), 2u);
}

TEST(Subject, ObserverReleasedByItsOwnCallStaysAliveUntilTheCallReturns) {
    Subject subject;
    std::vector<int> record;
    bool destroyed = false;
    bool aliveAfterRelease = false;

    class SelfReleasing : public Observer {
    public:
        SelfReleasing(std::shared_ptr<Observer>& owner, bool& destroyed, bool& alive)
            : fOwner(owner), fDestroyed(destroyed), fAlive(alive) {}
        ~SelfReleasing() override { fDestroyed = true; }
        // The reset gives up the lasting share of this object while its own method is running. It
        // survives only if the delivery holds a share of its own for the length of the call.
        void operator()(const Notification&) override {
            fOwner.reset();
            // Touching members after the release must be safe.
            fAlive = !fDestroyed;
        }
        std::shared_ptr<Observer>& fOwner;
        bool& fDestroyed;
        bool& fAlive;
    };

    std::shared_ptr<Observer> owner;
    // The observer stores a reference to the variable that will own it, so that variable has to
    // exist first. It is still empty while the constructor runs and is only read later, in the
    // call.
    owner = std::make_shared<SelfReleasing>(owner, destroyed, aliveAfterRelease);
    subject.addObserver(owner);

    subject.notify(TestNotification());
    EXPECT_TRUE(aliveAfterRelease);
    // The delivery's temporary share is the last one, so the observer is gone by the time notify()
    // returns, and its expired entry is not counted.
    EXPECT_TRUE(destroyed);
    EXPECT_EQ(subject.nbObservers(), 0u);
}

TEST(Subject, ObserverReleasedByAnotherDuringDeliveryDiesAtOnceAndIsNotCalledLater) {
    // Each entry is locked at its own turn: an observer whose client lets go
    // of it before its turn is gone, not called, and its entry is swept.
    class DyingObserver : public RecordingObserver {
    public:
        DyingObserver(int id, std::vector<int>& record, bool& destroyed)
            : RecordingObserver(id, record), fDestroyed(destroyed) {}
        ~DyingObserver() override { fDestroyed = true; }
        bool& fDestroyed;
    };
    struct Case {
        const char* name;
        bool earlierReleasesLater;
    };
    const Case cases[] = {
        {"an earlier observer releases a later one", true},
        {"a later observer releases an earlier one", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Subject subject;
        std::vector<int> record;
        // Indexed by id, like the observers. The flags live outside the observers so that they can
        // still be read after the destructor has set them.
        bool destroyed[2] = {false, false};
        // The vector copies the pointers out of the initializer list, whose own shares end with
        // this statement. After it the vector is the sole owner, so resetting an element destroys
        // that observer.
        std::vector<std::shared_ptr<RecordingObserver>> observers = {
            std::make_shared<DyingObserver>(0, record, destroyed[0]),
            std::make_shared<DyingObserver>(1, record, destroyed[1])};
        for (const auto& o : observers)
            subject.addObserver(o);
        const std::vector<int> order = ownerOrder(observers);
        // Addresses decide who comes first, so both roles are picked from the computed delivery
        // order and not from the ids.
        const int releaser = c.earlierReleasesLater ? order[0] : order[1];
        const int released = c.earlierReleasesLater ? order[1] : order[0];
        bool destroyedInTheCall = false;
        observers[releaser]->fAction = [&] {
            observers[released].reset();
            // Read right after the reset: if the delivery had locked every observer up front, the
            // released one would still be alive at this point.
            destroyedInTheCall = destroyed[released];
        };

        subject.notify(TestNotification());
        EXPECT_TRUE(destroyedInTheCall);
        // When the earlier one releases the later, only the releaser is recorded. In the opposite
        // case both have had their turn before the release, so the record holds the full order.
        EXPECT_EQ(record, c.earlierReleasesLater ? std::vector<int>{releaser} : order);
        EXPECT_TRUE(subject.hasObserver(observers[releaser]));
        EXPECT_EQ(subject.nbObservers(), 1u);
    }
}

TEST(NotificationGuard, OnAPlainSubjectNotificationsAreDeliveredAtOnce) {
    Subject subject;
    std::vector<int> record;
    auto observer = std::make_shared<RecordingObserver>(1, record);
    subject.addObserver(observer);
    {
        // A plain Subject does not go into batch mode under a guard, so notify() is legal inside
        // the scope and delivers before the scope ends.
        NotificationGuard guard(subject);
        EXPECT_FALSE(subject.inCompositeNotification());
        subject.notify(TestNotification());
        EXPECT_EQ(record, std::vector<int>{1});
    }
    // The end of the guard adds no delivery of its own, so the record still holds one call.
    EXPECT_EQ(record, std::vector<int>{1});
}

TEST(NotificationGuard, OnlyTheOutermostGuardBeginsAndEndsTheBatch) {
    BatchingSubject subject;
    std::vector<int> record;
    auto observer = std::make_shared<RecordingObserver>(1, record);
    subject.addObserver(observer);
    {
        NotificationGuard outer(subject);
        EXPECT_TRUE(subject.inCompositeNotification());
        {
            // Both inner guards find the batch already open, so neither begins one, and neither
            // may end it on the way out. Otherwise the notification would go out while the outer
            // scope is still working.
            NotificationGuard inner(subject);
            NotificationGuard innermost(subject);
        }
        EXPECT_EQ(subject.fBegins, 1);
        EXPECT_EQ(subject.fEnds, 0);
        EXPECT_TRUE(record.empty());
    }
    EXPECT_EQ(subject.fBegins, 1);
    EXPECT_EQ(subject.fEnds, 1);
    // Three guards were used, yet the outermost one ends the batch once and the observer gets a
    // single notification for the whole scope.
    EXPECT_EQ(record, std::vector<int>{1});
    EXPECT_FALSE(subject.inCompositeNotification());
}

TEST(NotificationGuard, GuardInsideABatchOpenedByHandLeavesItAlone) {
    BatchingSubject subject;
    // Opened without a guard, so closing it is up to whoever opened it. The guard below has to
    // remember that it did not start this batch.
    subject.beginNotificationGuard();
    { NotificationGuard guard(subject); }
    EXPECT_EQ(subject.fBegins, 1);
    EXPECT_EQ(subject.fEnds, 0);
    EXPECT_TRUE(subject.inCompositeNotification());
}

TEST(NotificationGuard, NotifyInsideABatchThrowsAndDeliversNothing) {
    BatchingSubject subject;
    std::vector<int> record;
    auto observer = std::make_shared<RecordingObserver>(1, record);
    subject.addObserver(observer);
    // An expired entry as a probe again: it must outlast the refused call, which shows that
    // notify() checks for a batch before it touches the set.
    subject.addObserver(nullptr);

    // Declared last and therefore destroyed first. Its end delivers the batched notification, and
    // the observer and the record are still alive to take it.
    NotificationGuard guard(subject);
    try {
        subject.notify(TestNotification());
        FAIL() << "expected std::logic_error";
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(),
                     "Illegal call to Subject::notify() inside a composite notification.");
    }
    EXPECT_TRUE(record.empty());
    EXPECT_TRUE(subject.hasObserver(nullptr));
    EXPECT_TRUE(subject.hasObserver(observer));
}

TEST(NotificationGuard, DestructorReportsAStandardExceptionAndSwallowsOthers) {
    struct Case {
        const char* name;
        std::function<void()> fail;
        std::string expectedStart;
    };
    // The first row throws something derived from std::exception, whose text can be reported. The
    // second throws an int, which carries no text, and there the guard is expected to print
    // nothing.
    const Case cases[] = {
        {"std exception", [] { throw std::runtime_error("boom"); },
         "caught exception boom\n\n\tFile: "},
        {"other exception", [] { throw 42; }, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BatchingSubject subject;
        std::vector<int> record;
        auto observer = std::make_shared<RecordingObserver>(1, record);
        observer->fAction = c.fail;
        subject.addObserver(observer);

        // The exception starts in the observer, passes through endNotificationGuard() and reaches
        // the guard's destructor. Destructors are noexcept by default, so letting it out would end
        // the program instead of failing the test.
        const std::string err = VeskTest::captureStderr(
            [&] { EXPECT_NO_THROW({ NotificationGuard guard(subject); }); });

        EXPECT_EQ(record, std::vector<int>{1});
        // The batch must be closed although its delivery failed, or the subject would refuse every
        // later notify().
        EXPECT_FALSE(subject.inCompositeNotification());
        // An empty start marks the row that must stay silent, and the checks on the report's
        // format do not apply to it.
        if (c.expectedStart.empty()) {
            EXPECT_EQ(err, "");
            continue;
        }
        // rfind() with position 0 can match only at the beginning, so it works as a test for a
        // prefix.
        EXPECT_EQ(err.rfind(c.expectedStart, 0), 0u) << err;
        const std::string tail = "\n\tFunction: ~NotificationGuard\n";
        // Has to come before the subtraction below, which would wrap around for an output shorter
        // than the tail.
        ASSERT_GE(err.size(), tail.size());
        EXPECT_EQ(err.substr(err.size() - tail.size()), tail) << err;
        // The directory of the source file and the line number vary between builds, so only the
        // text around them is compared.
        EXPECT_NE(err.find("subject.cpp\n\tLine: "), std::string::npos) << err;
    }
}
