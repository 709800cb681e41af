// Object3d: one scene item seen as a 3D object (bounding box, visibility),
// implemented by runtimes and reached through the factory
// Object3d::object3d(item). Interface objects belong to the caller.
//
// Unlike transforms and cameras, 3D-object changes have one process-wide
// observer list: an observer registers once and hears of every item. Runtimes
// post their notifications (VisibilityChanged) with Object3d::notify. The list
// holds observers weakly; registration is logarithmic in their number.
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

class VESK_API Object3d {
public:
    using Ptr = std::shared_ptr<Object3d>;

    // The runtime's interface on `item`; empty for an empty item, an item with
    // an empty path or a runtime without an Object3d handler. A standard
    // exception from the look-up or the handler is logged and rethrown.
    static Ptr object3d(const std::shared_ptr<SceneItem>& item);

    // The process-wide observer list, with the results of Subject.
    static bool addObserver(const std::shared_ptr<Observer>& observer);
    static bool removeObserver(const std::shared_ptr<Observer>& observer);
    static std::size_t nbObservers();
    static bool hasObserver(const std::shared_ptr<Observer>& observer);
    // Delivers `notification` (in practice a VisibilityChanged) to every
    // observer of the list; an observer's exception propagates.
    static void notify(const Notification& notification);

    Object3d() = default;
    virtual ~Object3d();

    virtual std::shared_ptr<SceneItem> sceneItem() const = 0;
    virtual BBox3d boundingBox() const = 0;
    virtual bool visibility() const = 0;
    virtual void setVisibility(bool visible) = 0;
    virtual std::shared_ptr<UndoableCommand> visibleCmd(bool visible) = 0;
};

} // namespace Vesk_v3
