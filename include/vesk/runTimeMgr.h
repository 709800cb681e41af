// SPDX-License-Identifier: Apache-2.0
/// @file runTimeMgr.h
/// RunTimeMgr is the registry of runtimes: each data model registers under a
/// unique name, receives an Rtid (1, 2, ... never reused) and hands in one
/// handler per interface family. The interface factories look handlers up here
/// by the runtime id of the item they are given.
///
/// All state is process-wide; every RunTimeMgr object sees the same registry
/// (use instance()). The tables share ownership of the handlers with the
/// runtimes. Handler look-ups by id are an indexed load for ids below 1024
/// (one hash lookup for larger ids); name look-ups (getName, hasId, getId,
/// unregister) are one or two hash look-ups, however many runtimes there are.
///
/// Releasing handlers: the manager drops a handler (setter, unregister, unload)
/// only once its tables are consistent again, so a handler's destructor may
/// call back into the manager, even unregister its own runtime. While an
/// interface factory is calling a handler, handlers the manager drops are kept
/// until the outermost factory call returns: a handler that replaces or
/// unregisters itself during its call is not destroyed under it.
#pragma once

#include "api.h"
#include "rtid.h"

#include <list>
#include <memory>
#include <stdexcept>
#include <string>

namespace Vesk_v3 {

class HierarchyHandler;
class Transform3dHandler;
class SceneItemOpsHandler;
class AttributesHandler;
class Object3dHandler;
class ContextOpsHandler;
class UIInfoHandler;
class CameraHandler;
class PathMappingHandler;

/// The process-wide registry of runtimes and their handlers; use instance().
class VESK_API RunTimeMgr {
public:
    /// What a runtime passes to register_; any member may be empty (the
    /// runtime offers no handler of that family).
    struct Handlers {
        ///@{
        /// The handler of each interface family; shared with the manager once registered.
        std::shared_ptr<HierarchyHandler> hierarchyHandler;
        std::shared_ptr<Transform3dHandler> transform3dHandler;
        std::shared_ptr<SceneItemOpsHandler> sceneItemOpsHandler;
        std::shared_ptr<AttributesHandler> attributesHandler;
        std::shared_ptr<Object3dHandler> object3dHandler;
        std::shared_ptr<ContextOpsHandler> contextOpsHandler;
        std::shared_ptr<UIInfoHandler> uiInfoHandler;
        std::shared_ptr<CameraHandler> cameraHandler;
        std::shared_ptr<PathMappingHandler> pathMappingHandler;
        ///@}
    };

    RunTimeMgr() = default;

    /// The registry; every RunTimeMgr object shares its state.
    static RunTimeMgr& instance();

    /// Registers `name` and stores its handlers; returns the new id. Throws
    /// InvalidRunTimeName (nothing changed, no id consumed) if `name` is taken.
    Rtid register_(const std::string& name, const Handlers& handlers);
    /// Drops the runtime's name and handler entries; false if `id` is not
    /// registered. `id` may live in a handler this releases.
    bool unregister(const Rtid& id);

    /// Throws InvalidRunTimeId if `id` is not registered.
    std::string getName(const Rtid& id) const;
    /// Throws InvalidRunTimeName if `name` is not registered.
    Rtid getId(const std::string& name) const;
    /// Whether id is registered.
    bool hasId(const Rtid& id) const;
    /// The ids that have a hierarchy entry, in no meaningful order.
    std::list<Rtid> getIds() const;

    ///@{
    /// The setters store the pointer (empty allowed) for `id` without checking
    /// that it is registered; the replaced handler is released after the new
    /// one is stored. The getters return a copy of the entry, or an empty
    /// pointer when there is none; they never throw.
    void setHierarchyHandler(const Rtid& id, const std::shared_ptr<HierarchyHandler>& handler);
    void setTransform3dHandler(const Rtid& id, const std::shared_ptr<Transform3dHandler>& handler);
    void setSceneItemOpsHandler(const Rtid& id,
                                const std::shared_ptr<SceneItemOpsHandler>& handler);
    void setAttributesHandler(const Rtid& id, const std::shared_ptr<AttributesHandler>& handler);
    void setObject3dHandler(const Rtid& id, const std::shared_ptr<Object3dHandler>& handler);
    void setContextOpsHandler(const Rtid& id, const std::shared_ptr<ContextOpsHandler>& handler);
    void setUIInfoHandler(const Rtid& id, const std::shared_ptr<UIInfoHandler>& handler);
    void setCameraHandler(const Rtid& id, const std::shared_ptr<CameraHandler>& handler);
    void setPathMappingHandler(const Rtid& id, const std::shared_ptr<PathMappingHandler>& handler);

    std::shared_ptr<HierarchyHandler> hierarchyHandler(const Rtid& id) const;
    std::shared_ptr<Transform3dHandler> transform3dHandler(const Rtid& id) const;
    std::shared_ptr<SceneItemOpsHandler> sceneItemOpsHandler(const Rtid& id) const;
    std::shared_ptr<AttributesHandler> attributesHandler(const Rtid& id) const;
    std::shared_ptr<Object3dHandler> object3dHandler(const Rtid& id) const;
    std::shared_ptr<ContextOpsHandler> contextOpsHandler(const Rtid& id) const;
    std::shared_ptr<UIInfoHandler> uiInfoHandler(const Rtid& id) const;
    std::shared_ptr<CameraHandler> cameraHandler(const Rtid& id) const;
    std::shared_ptr<PathMappingHandler> pathMappingHandler(const Rtid& id) const;
    ///@}

    /// The hierarchy handler by reference, without a reference-count change.
    /// Throws InvalidRunTimeId when `id` has no hierarchy entry or an empty one.
    /// The reference is good only while the entry holds the handler: across a
    /// call that may replace or unregister it, hold hierarchyHandler(id).
    HierarchyHandler& hierarchyHandlerRef(const Rtid& id) const;
};

/// A runtime name that is already registered (register_) or not registered
/// (getId); what() is the name.
class VESK_API InvalidRunTimeName : public std::runtime_error {
public:
    /// what() is name.
    explicit InvalidRunTimeName(const std::string& name);
};

/// A runtime id that is not registered or lacks a required handler; what() is
/// the id in decimal.
class VESK_API InvalidRunTimeId : public std::out_of_range {
public:
    /// what() is id in decimal.
    explicit InvalidRunTimeId(const Rtid& id);
};

} // namespace Vesk_v3
