// SPDX-License-Identifier: Apache-2.0
// The per-item observer registry: observers subscribe to the changes of one
// scene item, keyed by the item's path, and the runtime reports a change of
// that path with a single look-up. Internal to the library, not installed;
// only the transform, camera and attribute sources instantiate it (the
// attribute registry is kept by the attributes source).
//
// Each source keeps its own registry, never destroyed and emptied at unload
// by release() (releaseAtUnload.h):
//
//     namespace {
//     struct Subjects : detail::ObserverRegistry<detail::ItemSubject> {
//         static Subjects& instance() {
//             static auto* const itemSubjects = new Subjects;
//             return *itemSubjects;
//         }
//     };
//     }
//
// SubjectT is ItemSubject (which keeps the item of the first registration on
// its path, for notifications that carry an item) or a plain Subject (for
// notifications that carry a path).
//
// Entry lifetime: a path's subject is made by the first addObserver on a
// non-null item with that path, even when that add returns false, and erased
// only by a successful removeObserver that leaves it without live observers.
// Notifications, expired observers and the item leaving its scene keep it.
// The per-runtime counts move by exactly one per successful add or remove;
// observers that expire without being removed stay counted.
//
// Failure: addObserver gives the strong guarantee (on std::bad_alloc no entry,
// observer or count changed); removeObserver never allocates. When the last
// entry goes, the path table gives its bucket array back.
//
// Releasing items: an entry's subject (and the item it keeps) is released
// only once the tables no longer list it, by removeObserver as by release()
// at unload, so an item's destructor may ask the registry about its own path.
//
// Costs: every operation is one hash look-up of the path (the path's hash is
// cached) plus the subject's logarithmic set operation; addObserver may
// allocate the subject (and an entry, and the runtime's count the first
// time), nbObservers sweeps the subject's expired entries; the removal that
// empties the table also frees its buckets (once, not per removal).
// Not synchronised: one thread at a time.
#pragma once

#include <vesk/observer.h>
#include <vesk/path.h>
#include <vesk/rtid.h>
#include <vesk/sceneItem.h>
#include <vesk/subject.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <type_traits>
#include <unordered_map>

namespace Vesk_v3 {
namespace detail {

// A subject that also keeps the item it was made for, strongly, so that the
// item lives as long as the registry entry.
class ItemSubject : public Subject {
public:
    explicit ItemSubject(const std::shared_ptr<SceneItem>& item) : item(item) {}

    const std::shared_ptr<SceneItem> item;
};

// A plain subject that keeps the path it was made for: the table's key.
class PathSubject : public Subject {
public:
    explicit PathSubject(const Path& path) : path(path) {}

    const Path path;
};

// The tables are keyed by the address of the path their entry's subject
// keeps (the item's own path, or the PathSubject's), hashed and compared by
// value: an entry costs no copy of the path it was asked for.
struct PathAt {
    std::size_t operator()(const Path* p) const noexcept { return std::hash<Path>()(*p); }
    bool operator()(const Path* a, const Path* b) const noexcept { return *a == *b; }
};

template <typename SubjectT> class ObserverRegistry {
public:
    using SubjectPtr = std::shared_ptr<SubjectT>;

    ObserverRegistry() = default;
    ObserverRegistry(const ObserverRegistry&) = delete;
    ObserverRegistry& operator=(const ObserverRegistry&) = delete;

    ~ObserverRegistry() { release(); }

    // Empties the registry (at unload). The tables are detached before what
    // they hold is released: an item released here whose destructor asks the
    // registry about its path meets empty tables rather than a map in the
    // middle of its destruction.
    void release() noexcept {
        Table subjects;
        subjects.swap(subjectsByPath);
        std::unordered_map<Rtid, std::int32_t> counts;
        counts.swap(observerCounts);
    }

    // False for an empty item; otherwise the subject's addObserver result.
    // Strong guarantee: on std::bad_alloc nothing changed (no entry made for
    // the path, no observer registered, no count raised).
    bool addObserver(const std::shared_ptr<SceneItem>& item,
                     const std::shared_ptr<Observer>& observer) {
        if (!item) return false;
        const Rtid runTimeId = item->runTimeId();
        // Everything that can fail comes first, each step undone if a later
        // one fails; raising the count, last, cannot fail.
        auto counted = observerCounts.find(runTimeId);
        const bool newCount = counted == observerCounts.end();
        if (newCount) counted = observerCounts.emplace(runTimeId, 0).first;
        auto found = subjectsByPath.find(&item->path());
        const bool newEntry = found == subjectsByPath.end();
        // Outlives an entry erased on failure, so that the subject (and the
        // item it keeps) dies only once the tables are as they were.
        SubjectPtr made;
        bool entered = false;
        bool added = false;
        try {
            if (newEntry) {
                made = makeSubject(item);
                found = subjectsByPath.emplace(&keyOf(*made), made).first;
                entered = true;
            }
            added = found->second->addObserver(observer);
        } catch (...) {
            if (entered) eraseEntry(found);
            if (newCount) observerCounts.erase(counted);
            throw;
        }
        if (added) ++counted->second;
        return added;
    }

    // False for an empty item or a path without subject; otherwise the
    // subject's removeObserver result. Never allocates.
    bool removeObserver(const std::shared_ptr<SceneItem>& item,
                        const std::shared_ptr<Observer>& observer) {
        if (!item) return false;
        const auto found = subjectsByPath.find(&item->path());
        if (found == subjectsByPath.end()) return false;
        // Kept alive here: erasing the entry below must not destroy it (and
        // the item it holds) under us. It dies on return, once the tables
        // are consistent, so the item's destructor may ask the registry.
        const SubjectPtr subject = found->second;
        const Rtid runTimeId = item->runTimeId();
        const bool removed = subject->removeObserver(observer);
        if (removed) {
            // A successful add raised it, so the runtime's count is there.
            const auto counted = observerCounts.find(runTimeId);
            if (counted != observerCounts.end()) --counted->second;
            if (subject->nbObservers() == 0) eraseEntry(found);
        }
        return removed;
    }

    // Live observers on the item's path; 0 for an empty item or no subject.
    std::size_t nbObservers(const std::shared_ptr<SceneItem>& item) const {
        if (!item) return 0;
        const SubjectT* subject = find(item->path());
        return subject ? subject->nbObservers() : 0;
    }

    bool hasObserver(const std::shared_ptr<SceneItem>& item,
                     const std::shared_ptr<Observer>& observer) const {
        if (!item) return false;
        const SubjectT* subject = find(item->path());
        return subject && subject->hasObserver(observer);
    }

    // Whether a subject exists for exactly `path`.
    bool hasObservers(const Path& path) const { return subjectsByPath.count(&path) != 0; }

    // Whether the runtime's registration count is above zero.
    bool hasObservers(Rtid runTimeId) const {
        const auto found = observerCounts.find(runTimeId);
        return found != observerCounts.end() && found->second > 0;
    }

    // The subject of `path` (empty when none), shared so that delivery can
    // outlive an observer that removes itself and so erases the entry.
    SubjectPtr subjectFor(const Path& path) const {
        const auto found = subjectsByPath.find(&path);
        return found == subjectsByPath.end() ? SubjectPtr() : found->second;
    }

    // For item subjects: delivers NotificationT(item kept by the subject) to
    // the observers of exactly `path`; nothing when the path has no subject.
    template <typename NotificationT> void notifyItem(const Path& path) {
        const SubjectPtr subject = subjectFor(path);
        if (!subject) return;
        subject->notify(NotificationT(subject->item));
    }

    using Table = std::unordered_map<const Path*, SubjectPtr, PathAt, PathAt>;
    Table subjectsByPath;
    std::unordered_map<Rtid, std::int32_t> observerCounts;

private:
    // Erases one entry; the last one out gives the table's bucket array back
    // (a million observed paths leave megabytes of empty buckets otherwise),
    // which costs nothing while other entries remain.
    void eraseEntry(typename Table::iterator entry) noexcept {
        subjectsByPath.erase(entry);
        if (subjectsByPath.empty()) Table().swap(subjectsByPath);
    }

    const SubjectT* find(const Path& path) const {
        const auto found = subjectsByPath.find(&path);
        return found == subjectsByPath.end() ? nullptr : found->second.get();
    }

    static constexpr bool kKeepsItem =
        std::is_constructible_v<SubjectT, const std::shared_ptr<SceneItem>&>;

    static SubjectPtr makeSubject(const std::shared_ptr<SceneItem>& item) {
        if constexpr (kKeepsItem) {
            return std::make_shared<SubjectT>(item);
        } else {
            static_assert(std::is_same_v<SubjectT, Subject>, "a plain Subject or an ItemSubject");
            return std::make_shared<PathSubject>(item->path());
        }
    }

    // The path an entry's subject keeps, which its key points to.
    static const Path& keyOf(const SubjectT& subject) {
        if constexpr (kKeepsItem) {
            return subject.item->path();
        } else {
            return static_cast<const PathSubject&>(subject).path;
        }
    }
};

} // namespace detail
} // namespace Vesk_v3

// The static per-item observer operations of an interface class (Transform3d,
// Camera, Attributes) all forward to the registry of their source file, a
// `Subjects` type with instance(); this writes the six forwarders once.
#define VESK_DEFINE_ITEM_OBSERVER_OPERATIONS(Interface)                                            \
    bool Interface::addObserver(const std::shared_ptr<SceneItem>& item,                            \
                                const std::shared_ptr<Observer>& observer) {                       \
        return Subjects::instance().addObserver(item, observer);                                   \
    }                                                                                              \
    bool Interface::removeObserver(const std::shared_ptr<SceneItem>& item,                         \
                                   const std::shared_ptr<Observer>& observer) {                    \
        return Subjects::instance().removeObserver(item, observer);                                \
    }                                                                                              \
    std::size_t Interface::nbObservers(const std::shared_ptr<SceneItem>& item) {                   \
        return Subjects::instance().nbObservers(item);                                             \
    }                                                                                              \
    bool Interface::hasObserver(const std::shared_ptr<SceneItem>& item,                            \
                                const std::shared_ptr<Observer>& observer) {                       \
        return Subjects::instance().hasObserver(item, observer);                                   \
    }                                                                                              \
    bool Interface::hasObservers(const Path& path) {                                               \
        return Subjects::instance().hasObservers(path);                                            \
    }                                                                                              \
    bool Interface::hasObservers(Rtid runTimeId) {                                                 \
        return Subjects::instance().hasObservers(runTimeId);                                       \
    }
