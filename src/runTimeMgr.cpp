// SPDX-License-Identifier: Apache-2.0
#include <vesk/runTimeMgr.h>

#include "releaseAtUnload.h"
#include "runTimeMgrTables.h"

#include <algorithm>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace Vesk_v3 {

namespace detail {

RunTimeEntry* gDenseEntries = nullptr;
std::size_t gDenseEntryCount = 0;
int gHandlerCallDepth = 0;
bool gHandlersParked = false;

} // namespace detail

namespace {

using detail::HandlerFamily;
using detail::RunTimeEntry;

constexpr std::uint16_t kAllFamilies = (1u << 9) - 1;

struct Tables {
    using Names = std::unordered_map<std::string, Rtid>;
    Names nameToId;
    // The other direction, pointing at the node of nameToId (stable for the
    // entry's life, whatever rehashing does): getName, hasId and unregister
    // find a name by id in one hash look-up.
    std::unordered_map<Rtid, const Names::value_type*> idToName;
    // The nine handler tables, one entry per id (see runTimeMgrTables.h).
    std::vector<RunTimeEntry> denseEntries;
    std::unordered_map<Rtid, RunTimeEntry> sparseEntries;
    // Handlers dropped while a factory call was open, released when it closes.
    std::vector<std::shared_ptr<void>> parked;
};

Rtid nextRtid = 1;

// Never destroyed: a handler released at unload may still ask the manager
// something. What the tables hold is released at unload (ReleaseAtUnload).
Tables* sTables = nullptr;

Tables& tables() {
    if (!sTables) sTables = new Tables;
    return *sTables;
}

// The registered name of `id` and its id, or null.
const Tables::Names::value_type* nameOf(const Rtid id) {
    const auto& ids = tables().idToName;
    const auto found = ids.find(id);
    return found == ids.end() ? nullptr : found->second;
}

// The entry of `id` for writing, made when absent (with no family present).
// May throw std::bad_alloc, having changed nothing that can be observed.
RunTimeEntry& writableEntry(const Rtid id) {
    Tables& t = tables();
    if (id >= detail::kDenseRunTimeIds) return t.sparseEntries[id];
    if (id >= t.denseEntries.size()) {
        const std::size_t grown = std::min(detail::kDenseRunTimeIds, 2 * t.denseEntries.size());
        t.denseEntries.resize(std::max<std::size_t>(id + 1, grown));
        detail::gDenseEntries = t.denseEntries.data();
        detail::gDenseEntryCount = t.denseEntries.size();
    }
    return t.denseEntries[id];
}

// Makes room to park `n` handlers when a factory call is open, before
// anything changes, so that parking itself cannot fail.
void prepareToRelease(const std::size_t n) {
    if (detail::gHandlerCallDepth > 0) {
        auto& parked = tables().parked;
        parked.reserve(parked.size() + n);
    }
}

// Drops `handler`: now, or when the outermost open factory call closes.
template <typename Handler> void release(std::shared_ptr<Handler>& handler) noexcept {
    if (!handler) return;
    if (detail::gHandlerCallDepth > 0) {
        tables().parked.push_back(std::move(handler)); // room was made: no allocation
        detail::gHandlersParked = true;
    } else {
        handler.reset();
    }
}

// Drops every handler of an entry taken out of the tables, in the order of
// the Handlers record.
void releaseAll(RunTimeEntry& entry) noexcept {
    release(entry.hierarchy);
    release(entry.transform3d);
    release(entry.sceneItemOps);
    release(entry.attributes);
    release(entry.object3d);
    release(entry.contextOps);
    release(entry.uiInfo);
    release(entry.camera);
    release(entry.pathMapping);
}

// The one object released at unload: see releaseAtUnload.h for the order.
// Every other static of the library is never destroyed, so this runs with
// all of them alive.
struct ReleaseAtUnload {
    ~ReleaseAtUnload() {
        detail::releaseGlobalSelectionAtUnload();
        detail::releaseNamedSelectionsAtUnload();
        detail::releaseTransform3dObserversAtUnload();
        detail::releaseCameraObserversAtUnload();
        detail::releaseAttributesObserversAtUnload();
        detail::releaseRunTimesAtUnload();
        detail::releaseSceneAtUnload();
    }
} sReleaseAtUnload;

template <typename Handler> std::shared_ptr<Handler> copyOf(const Rtid& id) {
    const RunTimeEntry* entry = detail::runTimeEntry(id);
    return entry ? entry->*HandlerFamily<Handler>::member : nullptr;
}

template <typename Handler> void store(const Rtid& idArg, const std::shared_ptr<Handler>& handler) {
    const Rtid id = idArg; // may live in the handler being replaced
    // A copy: `handler` may be the table's own entry, or be owned by the
    // handler it replaces.
    std::shared_ptr<Handler> incoming = handler;
    prepareToRelease(1);
    RunTimeEntry& entry = writableEntry(id);
    entry.present |= HandlerFamily<Handler>::bit;
    // Exchanged, not assigned: the old handler dies only once the table is
    // consistent, so a getter called from its destructor sees the new one.
    (entry.*HandlerFamily<Handler>::member).swap(incoming);
    release(incoming);
}

} // namespace

namespace detail {

// The tables are emptied first, then what they held is released, so that a
// handler's destructor that unregisters its runtime or asks for a handler
// meets consistent, empty tables.
void releaseRunTimesAtUnload() noexcept {
    if (!sTables) return;
    std::vector<RunTimeEntry> dense;
    dense.swap(sTables->denseEntries);
    std::unordered_map<Rtid, RunTimeEntry> sparse;
    sparse.swap(sTables->sparseEntries);
    gDenseEntries = nullptr;
    gDenseEntryCount = 0;
    for (RunTimeEntry& entry : dense)
        releaseAll(entry);
    for (auto& entry : sparse)
        releaseAll(entry.second);
}

const RunTimeEntry* sparseRunTimeEntry(const Rtid id) noexcept {
    if (!sTables) return nullptr;
    const auto found = sTables->sparseEntries.find(id);
    return found == sTables->sparseEntries.end() ? nullptr : &found->second;
}

void releaseParkedHandlers() noexcept {
    if (!sTables) return; // nothing was ever parked; tables() would allocate
    std::vector<std::shared_ptr<void>> parked;
    parked.swap(sTables->parked);
    gHandlersParked = false;
    for (auto& handler : parked)
        handler.reset();
}

} // namespace detail

RunTimeMgr& RunTimeMgr::instance() {
    static RunTimeMgr mgr;
    return mgr;
}

Rtid RunTimeMgr::register_(const std::string& nameArg, const Handlers& handlers) {
    Tables& t = tables();
    if (t.nameToId.count(nameArg) != 0) throw InvalidRunTimeName(nameArg);
    // Copies: the arguments may be owned by handlers that entries left by
    // the setters still hold and that are released below.
    const std::string name = nameArg; // NOLINT(performance-unnecessary-copy-initialization)
    RunTimeEntry incoming{handlers.hierarchyHandler,    handlers.transform3dHandler,
                          handlers.sceneItemOpsHandler, handlers.attributesHandler,
                          handlers.object3dHandler,     handlers.contextOpsHandler,
                          handlers.uiInfoHandler,       handlers.cameraHandler,
                          handlers.pathMappingHandler,  kAllFamilies};
    const Rtid id = nextRtid;
    // What can fail comes first; then the entry is exchanged and the id spent.
    prepareToRelease(9);
    RunTimeEntry& entry = writableEntry(id);
    const auto named = t.nameToId.emplace(name, id).first;
    try {
        t.idToName.emplace(id, &*named);
    } catch (...) {
        t.nameToId.erase(named);
        throw;
    }
    std::swap(entry, incoming);
    ++nextRtid;
    releaseAll(incoming);
    return id;
}

bool RunTimeMgr::unregister(const Rtid& idArg) {
    const Rtid id = idArg; // may live in a handler released below
    Tables& t = tables();
    const auto* const name = nameOf(id);
    if (!name) return false;
    // Found before anything changes; erasing by iterator never allocates.
    const auto named = t.nameToId.find(name->first);
    const auto ided = t.idToName.find(id);
    prepareToRelease(9);
    // Everything leaves the tables first; the handlers die only afterwards,
    // so a destructor that unregisters again finds nothing left to do.
    RunTimeEntry taken;
    if (id < t.denseEntries.size()) {
        taken = std::move(t.denseEntries[id]);
        t.denseEntries[id] = RunTimeEntry();
    } else {
        const auto found = t.sparseEntries.find(id);
        if (found != t.sparseEntries.end()) {
            taken = std::move(found->second);
            t.sparseEntries.erase(found);
        }
    }
    t.idToName.erase(ided);
    t.nameToId.erase(named);
    releaseAll(taken);
    return true;
}

std::string RunTimeMgr::getName(const Rtid& id) const {
    const auto* const name = nameOf(id);
    if (!name) throw InvalidRunTimeId(id);
    return name->first;
}

Rtid RunTimeMgr::getId(const std::string& name) const {
    const auto& names = tables().nameToId;
    const auto found = names.find(name);
    if (found == names.end()) throw InvalidRunTimeName(name);
    return found->second;
}

bool RunTimeMgr::hasId(const Rtid& id) const {
    return nameOf(id) != nullptr;
}

std::list<Rtid> RunTimeMgr::getIds() const {
    constexpr auto bit = HandlerFamily<HierarchyHandler>::bit;
    std::list<Rtid> ids;
    const Tables& t = tables();
    for (std::size_t id = 0; id < t.denseEntries.size(); ++id)
        if (t.denseEntries[id].present & bit) ids.push_back(static_cast<Rtid>(id));
    for (const auto& entry : t.sparseEntries)
        if (entry.second.present & bit) ids.push_back(entry.first);
    return ids;
}

// The nine getter/setter pairs differ only in their family.
#define VESK_HANDLER_ACCESSORS(Family, family)                                                     \
    void RunTimeMgr::set##Family##Handler(const Rtid& id,                                          \
                                          const std::shared_ptr<Family##Handler>& handler) {       \
        store(id, handler);                                                                        \
    }                                                                                              \
    std::shared_ptr<Family##Handler> RunTimeMgr::family##Handler(const Rtid& id) const {           \
        return copyOf<Family##Handler>(id);                                                        \
    }

VESK_HANDLER_ACCESSORS(Hierarchy, hierarchy)
VESK_HANDLER_ACCESSORS(Transform3d, transform3d)
VESK_HANDLER_ACCESSORS(SceneItemOps, sceneItemOps)
VESK_HANDLER_ACCESSORS(Attributes, attributes)
VESK_HANDLER_ACCESSORS(Object3d, object3d)
VESK_HANDLER_ACCESSORS(ContextOps, contextOps)
VESK_HANDLER_ACCESSORS(UIInfo, uiInfo)
VESK_HANDLER_ACCESSORS(Camera, camera)
VESK_HANDLER_ACCESSORS(PathMapping, pathMapping)

#undef VESK_HANDLER_ACCESSORS

HierarchyHandler& RunTimeMgr::hierarchyHandlerRef(const Rtid& id) const {
    // An entry may hold an empty pointer (a runtime registered without one).
    HierarchyHandler* handler = detail::handlerFor<HierarchyHandler>(id);
    if (!handler) throw InvalidRunTimeId(id);
    return *handler;
}

InvalidRunTimeName::InvalidRunTimeName(const std::string& name) : std::runtime_error(name) {}

InvalidRunTimeId::InvalidRunTimeId(const Rtid& id) : std::out_of_range(std::to_string(id)) {}

} // namespace Vesk_v3
