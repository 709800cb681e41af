// SPDX-License-Identifier: Apache-2.0
/// @file object3d.h
/// Object3d: one scene item seen as a 3D object (bounding box, visibility),
/// implemented by runtimes and reached through the factory
/// Object3d::object3d(item). Interface objects belong to the caller.
///
/// Unlike transforms and cameras, 3D-object changes have one process-wide
/// observer list: an observer registers once and hears of every item. Runtimes
/// post their notifications (VisibilityChanged) with Object3d::notify. The list
/// holds observers weakly; registration is logarithmic in their number.
#pragma once

#include "api.h"
#include "types.h"

#include <cstddef>
#include <memory>

namespace Vesk_v3 {

class Notification;
class Observer;
class SceneItem;
class UndoableCommand;

/// The 3D-object view of one scene item (bounds, visibility), as a runtime implements it.
class VESK_API Object3d {
public:
    /// Interface objects are owned by the caller.
    using Ptr = std::shared_ptr<Object3d>;

    /// The runtime's interface on `item`; empty for an empty item, an item with
    /// an empty path or a runtime without an Object3d handler. A standard
    /// exception from the look-up or the handler is logged and rethrown.
    static Ptr object3d(const std::shared_ptr<SceneItem>& item);

    ///@{
    /// The process-wide observer list, with the results of Subject.
    static bool addObserver(const std::shared_ptr<Observer>& observer);
    static bool removeObserver(const std::shared_ptr<Observer>& observer);
    static std::size_t nbObservers();
    static bool hasObserver(const std::shared_ptr<Observer>& observer);
    ///@}
    /// Delivers `notification` (in practice a VisibilityChanged) to every
    /// observer of the list; an observer's exception propagates.
    static void notify(const Notification& notification);

    Object3d() = default;
    virtual ~Object3d();

    /// The item this interface works on.
    virtual std::shared_ptr<SceneItem> sceneItem() const = 0;
    /// The item's bounding box, in the runtime's coordinates.
    virtual BBox3d boundingBox() const = 0;
    /// Whether the item is visible.
    virtual bool visibility() const = 0;
    /// Shows or hides the item now.
    virtual void setVisibility(bool visible) = 0;
    /// A command that shows or hides the item, without acting.
    virtual std::shared_ptr<UndoableCommand> visibleCmd(bool visible) = 0;
};

} // namespace Vesk_v3
