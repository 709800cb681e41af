// SPDX-License-Identifier: Apache-2.0
/// @file transform3d.h
/// Transform3d is the interface through which clients read and edit the 3D
/// transform of one scene item: translation, rotation, scale, the pivots and
/// their compensating translations, rotate axis, shear and the full matrix. A
/// runtime derives from it and hands instances out through its
/// Transform3dHandler; clients obtain one with Transform3d::transform3d(item)
/// or Transform3d::editTransform3d(item, hint). Interface objects belong to
/// the caller; the library keeps no reference to them.
///
/// Every edit comes as a group of three: a ...Cmd form that returns an undoable
/// command without acting (empty when the runtime does not offer the edit), an
/// executing form of the same name that makes that command, executes it once
/// and drops it (so the edit cannot be undone through the library), and a
/// reader. A runtime overriding only one overload of a name (say shear() const)
/// should add `using Transform3d::shear;` to keep the other visible.
///
/// Matrices act on row vectors; inclusiveMatrix() and exclusiveMatrix() chain
/// the per-runtime segment matrices across the path's segments as
/// item x gateway item x ..., asking the runtimes afresh at every call (one
/// createItem and one transform3d per enclosing segment, no caching).
///
/// Transform observers are registered per path. The registry holds the item of
/// the first registration on each path strongly until the path's last
/// observer is removed; each registry operation costs one hash look-up of the
/// path. Runtimes call notify(path) after changing a transform; only observers
/// of exactly that path hear of it, with a Transform3dChanged carrying the item
/// kept by the registry.
#pragma once

#include "api.h"
#include "path.h"
#include "rtid.h"
#include "sceneItem.h"
#include "types.h"
#include "undoableCommand.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace Vesk_v3 {

class Observer;

/// Tells editTransform3d which part of the transform the caller means to edit.
/// The library passes it to the runtime's handler without reading it.
class VESK_API EditTransform3dHint {
public:
    /// Which part is meant: the transform itself, the rotate pivot or the scale pivot.
    enum Type : std::int32_t { Transform, RotatePivot, ScalePivot };

    /// Hint for type.
    EditTransform3dHint(Type type = Transform) : fType(type) {}
    virtual ~EditTransform3dHint();

    /// The part the caller means to edit.
    Type type() const { return fType; }

private:
    Type fType;
};

/// The 3D transform of one scene item, as a runtime implements it.
class VESK_API Transform3d {
public:
    /// Interface objects are owned by the caller.
    using Ptr = std::shared_ptr<Transform3d>;

    // --- Factories ---------------------------------------------------------------
    /// The interface on `item`: empty for an empty item, an item with an empty
    /// path or a runtime without a transform handler. A std::exception from
    /// the handler is logged under "transform3d" and rethrown.
    static Ptr transform3d(const std::shared_ptr<SceneItem>& item);
    /// The same through the handler's editTransform3d(item, hint); logged
    /// under "editTransform3d".
    static Ptr editTransform3d(const std::shared_ptr<SceneItem>& item,
                               const EditTransform3dHint& hint);

    // --- Observers of one item's transform -----------------------------------
    /// False for an empty item or an observer already registered on the path.
    /// May throw std::bad_alloc, having changed nothing.
    static bool addObserver(const std::shared_ptr<SceneItem>& item,
                            const std::shared_ptr<Observer>& observer);
    /// False for an empty item or an observer not registered on the path.
    static bool removeObserver(const std::shared_ptr<SceneItem>& item,
                               const std::shared_ptr<Observer>& observer);
    /// Live observers on the item's path; 0 for an empty item.
    static std::size_t nbObservers(const std::shared_ptr<SceneItem>& item);
    /// Whether observer is registered on the item's path.
    static bool hasObserver(const std::shared_ptr<SceneItem>& item,
                            const std::shared_ptr<Observer>& observer);
    /// Whether the registry has an entry for exactly `path` (an entry whose
    /// observers all expired without being removed still counts).
    static bool hasObservers(const Path& path);
    /// Whether observers were added, and not removed, on items of the runtime.
    static bool hasObservers(Rtid runTimeId);
    /// Delivers a Transform3dChanged to the observers of exactly `path`; does
    /// nothing when the path has no entry. Exceptions from observers propagate.
    static void notify(const Path& path);

    Transform3d() = default;
    virtual ~Transform3d();

    /// The path of the item this interface works on.
    virtual const Path& path() const = 0;
    /// The item this interface works on.
    virtual std::shared_ptr<SceneItem> sceneItem() const = 0;

    ///@{
    /// The translation: translateCmd returns the runtime's command for the edit without acting
    /// (empty when the runtime does not offer it); translate runs that command once (nothing when
    /// it is empty); translation() reads the current value.
    virtual std::shared_ptr<UndoableCommand> translateCmd(double x, double y, double z) = 0;
    virtual void translate(double x, double y, double z);
    virtual Vector3d translation() const = 0;
    ///@}

    ///@{
    /// The rotation: rotateCmd returns the runtime's command for the edit without acting (empty
    /// when the runtime does not offer it); rotate runs that command once (nothing when it is
    /// empty); rotation() reads the current value.
    virtual std::shared_ptr<UndoableCommand> rotateCmd(double x, double y, double z) = 0;
    virtual void rotate(double x, double y, double z);
    virtual Vector3d rotation() const = 0;
    ///@}

    ///@{
    /// The scale: scaleCmd returns the runtime's command for the edit without acting (empty when
    /// the runtime does not offer it); scale runs that command once (nothing when it is empty);
    /// scale() reads the current value.
    virtual std::shared_ptr<UndoableCommand> scaleCmd(double x, double y, double z) = 0;
    virtual void scale(double x, double y, double z);
    virtual Vector3d scale() const = 0;
    ///@}

    ///@{
    /// The rotate pivot: rotatePivotCmd returns the runtime's command for the edit without acting
    /// (empty when the runtime does not offer it); rotatePivot runs that command once (nothing when
    /// it is empty); rotatePivot() reads the current value.
    virtual std::shared_ptr<UndoableCommand> rotatePivotCmd(double x, double y, double z) = 0;
    virtual void rotatePivot(double x, double y, double z);
    virtual Vector3d rotatePivot() const = 0;
    ///@}

    ///@{
    /// The scale pivot: scalePivotCmd returns the runtime's command for the edit without acting
    /// (empty when the runtime does not offer it); scalePivot runs that command once (nothing when
    /// it is empty); scalePivot() reads the current value.
    virtual std::shared_ptr<UndoableCommand> scalePivotCmd(double x, double y, double z) = 0;
    virtual void scalePivot(double x, double y, double z);
    virtual Vector3d scalePivot() const = 0;
    ///@}

    /// Default: empty command, so translateRotatePivot() does nothing.
    virtual std::shared_ptr<UndoableCommand> translateRotatePivotCmd(double x, double y, double z);
    /// Runs translateRotatePivotCmd once; nothing when it returns an empty command.
    virtual void translateRotatePivot(double x, double y, double z);
    /// Default: (0, 0, 0).
    virtual Vector3d rotatePivotTranslation() const;

    /// Default: empty command, so translateScalePivot() does nothing.
    virtual std::shared_ptr<UndoableCommand> translateScalePivotCmd(double x, double y, double z);
    /// Runs translateScalePivotCmd once; nothing when it returns an empty command.
    virtual void translateScalePivot(double x, double y, double z);
    /// Default: (0, 0, 0).
    virtual Vector3d scalePivotTranslation() const;

    /// Default: empty command, so rotateAxis(x, y, z) does nothing.
    virtual std::shared_ptr<UndoableCommand> rotateAxisCmd(double x, double y, double z);
    /// Runs rotateAxisCmd once; nothing when it returns an empty command.
    virtual void rotateAxis(double x, double y, double z);
    /// Default: (0, 0, 0).
    virtual Vector3d rotateAxis() const;

    /// Default: empty command, so shear(x, y, z) does nothing.
    virtual std::shared_ptr<UndoableCommand> shearCmd(double x, double y, double z);
    /// Runs shearCmd once; nothing when it returns an empty command.
    virtual void shear(double x, double y, double z);
    /// Default: (0, 0, 0).
    virtual Vector3d shear() const;

    ///@{
    /// The local matrix: setMatrixCmd returns the runtime's command for the edit without acting
    /// (empty when the runtime does not offer it); setMatrix runs that command once (nothing when
    /// it is empty); matrix() reads the current value.
    virtual std::shared_ptr<UndoableCommand> setMatrixCmd(const Matrix4d& m) = 0;
    virtual void setMatrix(const Matrix4d& m);
    virtual Matrix4d matrix() const = 0;
    ///@}

    ///@{
    /// The item's matrix within its own runtime (its last path segment),
    /// with and without the item's own transform.
    virtual Matrix4d segmentInclusiveMatrix() const = 0;
    virtual Matrix4d segmentExclusiveMatrix() const = 0;
    ///@}

    /// The world matrix across all runtimes: segmentInclusiveMatrix() x the
    /// gateway item's inclusiveMatrix(), recursively, for a path of two or more
    /// segments; segmentInclusiveMatrix() itself for one segment. The gateway
    /// item is the one at path().popSegment(). Throws std::runtime_error
    /// ("No Transform3d for gateway item <path>") when that item cannot be
    /// made or has no Transform3d. Every std::exception on the way, also from
    /// the runtime, is logged under "inclusiveMatrix" at each level it passes
    /// and rethrown.
    Matrix4d inclusiveMatrix() const;
    /// The same from segmentExclusiveMatrix(); the gateways still contribute
    /// their inclusiveMatrix(). Logged under "exclusiveMatrix" at this level.
    Matrix4d exclusiveMatrix() const;
};

} // namespace Vesk_v3
