// SPDX-License-Identifier: Apache-2.0
/// @file mount.h
/// Mounting one runtime's scene below another runtime's item, the gateway.
///
/// A mounted runtime's items have paths of one segment more than the gateway:
/// the gateway's path, then a segment of the mounted runtime (|world|set,/cube).
/// The library keeps one registry of mounts, gateway path to mounted runtime,
/// and consults it where children and parents are listed:
/// - Hierarchy::hierarchy(gateway item) gives the owner runtime's Hierarchy
///   with the mounted runtime's top-level items after the owner's own
///   children (those the owner does not list itself), so no owner runtime has
///   to know what is mounted below its items;
/// - the mounted runtime asks Mount::gatewayOf(its id) for the parent of its
///   top-level items;
/// - Transform3d::inclusiveMatrix() chains world matrices across gateways.
///
/// A mount lasts as long as its Mount object: destroying it unmounts, and the
/// gateway lists again exactly what its owner lists. A runtime mounts when it
/// opens and lets go of its Mount when it closes (before it unregisters),
/// whatever still holds its data (undo commands) afterwards. A mount whose
/// gateway's runtime (or one enclosing it) has been unregistered is orphaned:
/// gatewayOf() is empty, the mounted runtime's top-level items have no parent
/// and their world matrices are their own. A mount whose mounted runtime has
/// been unregistered lists nothing.
///
/// A mount follows its gateway: Scene::notify() of an ObjectRename or
/// ObjectReparent of the gateway item or of one of its ancestors moves the
/// mount to the same place below the item's new path before any observer
/// (or batch) sees the change, so every owner runtime that reports its moves
/// keeps its mounts right, undo and redo included. A mount whose new path is
/// taken by another mount stays where it was.
///
/// Mounting and unmounting a scene that lists items below the gateway tell
/// the installed scene SubtreeInvalidate(gateway item), after the registry
/// lists the change, so that every view re-reads the gateway's children
/// (inside a guard, as one op of its batch). Nobody is told when no scene is
/// installed or the gateway item cannot be made. A runtime therefore mounts
/// once its items can be read (geometry included) and unmounts before it
/// stops answering.
///
/// Costs: Hierarchy::hierarchy() pays one test while nothing is mounted, then
/// one hash look-up of the item's path; the cost depends on the mounts that
/// exist, never on how many were made and removed before. gatewayOf is one
/// hash look-up plus one registration test per gateway segment.
/// Not synchronised: one thread at a time, as the rest of the library.
#pragma once

#include "api.h"
#include "hierarchy.h"
#include "path.h"
#include "rtid.h"
#include "sceneItem.h"

#include <memory>
#include <vector>

namespace Vesk_v3 {

class UndoableCommand;

/// What a mounted runtime tells the Hierarchy of its gateway.
class VESK_API MountedScene {
public:
    virtual ~MountedScene();

    /// The top-level items of the mounted runtime, in its order, that pass
    /// `filter` (the filter of Hierarchy::filteredChildren; empty: all).
    virtual SceneItemList rootItems(const Hierarchy::ChildFilter& filter) const = 0;

    /// A command that moves `child`, an item of the mounted runtime, to its
    /// top level before `pos` (empty: at the end), for the gateway's
    /// insertChildCmd. Empty here: the gateway's owner decides.
    virtual std::shared_ptr<UndoableCommand> insertChildCmd(const SceneItem::Ptr& child,
                                                            const SceneItem::Ptr& pos);
    /// The same, executed; the child's item after the move. Empty here: the
    /// gateway's owner decides.
    virtual SceneItem::Ptr insertChild(const SceneItem::Ptr& child, const SceneItem::Ptr& pos);
};

/// One mount: a runtime's scene hung below a gateway item while the object lives.
class VESK_API Mount {
public:
    /// Mounts are owned by the mounted runtime.
    using Ptr = std::shared_ptr<Mount>;

    /// Mounts the scene of runtime `runTimeId` below the item at `gateway`.
    /// Throws std::invalid_argument, mounting nothing, for an empty gateway
    /// path, runtime id 0, a null scene, a gateway that already has a mount,
    /// a runtime that is already mounted, or a gateway path with a segment
    /// of `runTimeId` (a runtime below itself). The gateway item need not
    /// exist yet; the caller checks it if it cares. An exception from a scene
    /// observer told of the mount propagates, and nothing stays mounted.
    static Ptr mount(const Path& gateway, Rtid runTimeId, std::shared_ptr<MountedScene> scene);

    /// Unmounts.
    ~Mount();
    Mount(const Mount&) = delete;
    Mount& operator=(const Mount&) = delete;

    /// Where the scene hangs.
    const Path& gateway() const { return fGateway; }
    /// The mounted runtime.
    Rtid runTimeId() const { return fRunTimeId; }

    /// The runtime mounted at `gateway`, or 0.
    static Rtid mountedAt(const Path& gateway);
    /// The gateway below which `runTimeId` is mounted; empty when it is not
    /// mounted or its mount is orphaned (see above).
    static Path gatewayOf(Rtid runTimeId);

    /// One mount as listed.
    struct Record {
        /// Where the scene hangs.
        Path gateway;
        /// The mounted runtime.
        Rtid runTimeId;
    };
    /// Every mount, in the order they were made; orphaned ones included.
    static std::vector<Record> list();

private:
    Mount(const Path& gateway, Rtid runTimeId);
    // The registry moves fGateway with the gateway item.
    friend class MountRegistryAccess;

    Path fGateway;
    Rtid fRunTimeId;
};

} // namespace Vesk_v3
