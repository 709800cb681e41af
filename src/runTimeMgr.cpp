#include "runTimeMgr.h"

#include <unordered_map>

namespace Vesk_v3 {

namespace {

template <typename Handler> using HandlerTable = std::unordered_map<Rtid, std::shared_ptr<Handler>>;

Rtid nextRtid = 1;
std::unordered_map<std::string, Rtid> nameToId;

HandlerTable<HierarchyHandler> hierarchyHandlers;
HandlerTable<Transform3dHandler> transform3dHandlers;
HandlerTable<SceneItemOpsHandler> sceneItemOpsHandlers;
HandlerTable<AttributesHandler> attributesHandlers;
HandlerTable<Object3dHandler> object3dHandlers;
HandlerTable<ContextOpsHandler> contextOpsHandlers;
HandlerTable<UIInfoHandler> uiInfoHandlers;
HandlerTable<CameraHandler> cameraHandlers;
HandlerTable<PathMappingHandler> pathMappingHandlers;

template <typename Handler>
std::shared_ptr<Handler> lookUp(const HandlerTable<Handler>& table, const Rtid& id) {
    auto found = table.find(id);
    return found == table.end() ? nullptr : found->second;
}

// The registered name of `id`, found by scanning: the table is keyed by name.
std::unordered_map<std::string, Rtid>::const_iterator nameOf(const Rtid& id) {
    for (auto it = nameToId.cbegin(); it != nameToId.cend(); ++it)
        if (it->second == id) return it;
    return nameToId.cend();
}

} // namespace

RunTimeMgr& RunTimeMgr::instance() {
    static RunTimeMgr mgr;
    return mgr;
}

Rtid RunTimeMgr::register_(const std::string& name, const Handlers& handlers) {
    if (nameToId.count(name) != 0) throw InvalidRunTimeName(name);
    const Rtid id = nextRtid++;
    hierarchyHandlers[id] = handlers.hierarchyHandler;
    transform3dHandlers[id] = handlers.transform3dHandler;
    sceneItemOpsHandlers[id] = handlers.sceneItemOpsHandler;
    attributesHandlers[id] = handlers.attributesHandler;
    object3dHandlers[id] = handlers.object3dHandler;
    contextOpsHandlers[id] = handlers.contextOpsHandler;
    uiInfoHandlers[id] = handlers.uiInfoHandler;
    cameraHandlers[id] = handlers.cameraHandler;
    pathMappingHandlers[id] = handlers.pathMappingHandler;
    nameToId[name] = id;
    return id;
}

bool RunTimeMgr::unregister(const Rtid& id) {
    const auto name = nameOf(id);
    if (name == nameToId.cend()) return false;
    hierarchyHandlers.erase(id);
    transform3dHandlers.erase(id);
    sceneItemOpsHandlers.erase(id);
    attributesHandlers.erase(id);
    object3dHandlers.erase(id);
    contextOpsHandlers.erase(id);
    uiInfoHandlers.erase(id);
    cameraHandlers.erase(id);
    pathMappingHandlers.erase(id);
    // By iterator: erasing by a key that lives in the erased node would read freed memory.
    nameToId.erase(name);
    return true;
}

std::string RunTimeMgr::getName(const Rtid& id) const {
    const auto name = nameOf(id);
    if (name == nameToId.cend()) throw InvalidRunTimeId(id);
    return name->first;
}

Rtid RunTimeMgr::getId(const std::string& name) const {
    auto found = nameToId.find(name);
    if (found == nameToId.end()) throw InvalidRunTimeName(name);
    return found->second;
}

bool RunTimeMgr::hasId(const Rtid& id) const {
    return nameOf(id) != nameToId.cend();
}

std::list<Rtid> RunTimeMgr::getIds() const {
    std::list<Rtid> ids;
    for (const auto& entry : hierarchyHandlers)
        ids.push_back(entry.first);
    return ids;
}

// The nine getter/setter pairs differ only in their table.
#define VESK_HANDLER_ACCESSORS(Family, family)                                                     \
    void RunTimeMgr::set##Family##Handler(const Rtid& id,                                          \
                                          const std::shared_ptr<Family##Handler>& handler) {       \
        family##Handlers[id] = handler;                                                            \
    }                                                                                              \
    std::shared_ptr<Family##Handler> RunTimeMgr::family##Handler(const Rtid& id) const {           \
        return lookUp(family##Handlers, id);                                                       \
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
    auto found = hierarchyHandlers.find(id);
    // An entry may hold an empty pointer (a runtime registered without one).
    if (found == hierarchyHandlers.end() || !found->second) throw InvalidRunTimeId(id);
    return *found->second;
}

InvalidRunTimeName::InvalidRunTimeName(const std::string& name) : std::runtime_error(name) {}

InvalidRunTimeId::InvalidRunTimeId(const Rtid& id) : std::out_of_range(std::to_string(id)) {}

} // namespace Vesk_v3
