// SPDX-License-Identifier: Apache-2.0
/// @file camera.h
/// Camera is the interface through which clients read and edit the optical
/// parameters of a camera item: apertures and their offsets, f-stop, focal
/// length, focus distance, clip planes and projection. A runtime derives from
/// it and hands instances out through its CameraHandler; clients obtain one
/// with Camera::camera(item). Interface objects belong to the caller.
///
/// Every parameter comes as a group of three: a ...Cmd form that returns an
/// undoable command without acting (empty when the runtime does not offer the
/// edit), an executing setter of the same name that makes that command,
/// executes it once and drops it, and a reader. All numeric parameters are
/// single-precision. A runtime overriding only one overload of a name should
/// add `using Camera::<name>;` to keep the other visible.
///
/// Camera observers are registered per path, in a registry of their own
/// (transform observers never hear camera changes, nor the reverse). The
/// registry holds the item of the first registration on each path strongly
/// until the path's last observer is removed; each registry operation costs
/// one hash look-up of the path. Runtimes call notify(path) after changing a
/// camera; only observers of exactly that path hear of it, with a
/// CameraChanged carrying the item kept by the registry.
#pragma once

#include "api.h"
#include "path.h"
#include "rtid.h"
#include "sceneItem.h"
#include "undoableCommand.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace Vesk_v3 {

class Observer;

/// The optical parameters of one camera item, as a runtime implements them.
class VESK_API Camera {
public:
    /// Interface objects are owned by the caller.
    using Ptr = std::shared_ptr<Camera>;

    /// Passed through to the runtime without interpretation.
    enum Projection : std::int32_t { Perspective, Orthographic };

    /// The interface on `item`: empty for an empty item, an item with an empty
    /// path or a runtime without a camera handler. A std::exception from the
    /// handler is logged under "camera" and rethrown.
    static Ptr camera(const std::shared_ptr<SceneItem>& item);

    // --- Observers of one camera ---------------------------------------------------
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
    /// Whether the camera registry has an entry for exactly `path` (an entry
    /// whose observers all expired without being removed still counts).
    static bool hasObservers(const Path& path);
    /// Whether camera observers were added, and not removed, on items of the runtime.
    static bool hasObservers(Rtid runTimeId);
    /// Delivers a CameraChanged to the camera observers of exactly `path`;
    /// does nothing when the path has no entry. Exceptions from observers propagate.
    static void notify(const Path& path);

    /// Runtimes derive from it.
    Camera() = default;
    virtual ~Camera();

    /// The path of the camera item this interface works on.
    virtual const Path& path() const = 0;
    /// The camera item.
    virtual std::shared_ptr<SceneItem> sceneItem() const = 0;

    ///@{
    /// The horizontal film aperture: the Cmd form returns a command without acting (empty when the
    /// runtime does not offer the edit); the setter runs that command once, or does nothing when it
    /// is empty; the reader returns the current value.
    virtual std::shared_ptr<UndoableCommand> horizontalApertureCmd(float value) = 0;
    virtual void horizontalAperture(float value);
    virtual float horizontalAperture() const = 0;
    ///@}

    ///@{
    /// The vertical film aperture: the Cmd form returns a command without acting (empty when the
    /// runtime does not offer the edit); the setter runs that command once, or does nothing when it
    /// is empty; the reader returns the current value.
    virtual std::shared_ptr<UndoableCommand> verticalApertureCmd(float value) = 0;
    virtual void verticalAperture(float value);
    virtual float verticalAperture() const = 0;
    ///@}

    ///@{
    /// The horizontal aperture offset: the Cmd form returns a command without acting (empty when
    /// the runtime does not offer the edit); the setter runs that command once, or does nothing
    /// when it is empty; the reader returns the current value.
    virtual std::shared_ptr<UndoableCommand> horizontalApertureOffsetCmd(float value) = 0;
    virtual void horizontalApertureOffset(float value);
    virtual float horizontalApertureOffset() const = 0;
    ///@}

    ///@{
    /// The vertical aperture offset: the Cmd form returns a command without acting (empty when the
    /// runtime does not offer the edit); the setter runs that command once, or does nothing when it
    /// is empty; the reader returns the current value.
    virtual std::shared_ptr<UndoableCommand> verticalApertureOffsetCmd(float value) = 0;
    virtual void verticalApertureOffset(float value);
    virtual float verticalApertureOffset() const = 0;
    ///@}

    ///@{
    /// The f-stop: the Cmd form returns a command without acting (empty when the runtime does not
    /// offer the edit); the setter runs that command once, or does nothing when it is empty; the
    /// reader returns the current value.
    virtual std::shared_ptr<UndoableCommand> fStopCmd(float value) = 0;
    virtual void fStop(float value);
    virtual float fStop() const = 0;
    ///@}

    ///@{
    /// The focal length: the Cmd form returns a command without acting (empty when the runtime does
    /// not offer the edit); the setter runs that command once, or does nothing when it is empty;
    /// the reader returns the current value.
    virtual std::shared_ptr<UndoableCommand> focalLengthCmd(float value) = 0;
    virtual void focalLength(float value);
    virtual float focalLength() const = 0;
    ///@}

    ///@{
    /// The focus distance: the Cmd form returns a command without acting (empty when the runtime
    /// does not offer the edit); the setter runs that command once, or does nothing when it is
    /// empty; the reader returns the current value.
    virtual std::shared_ptr<UndoableCommand> focusDistanceCmd(float value) = 0;
    virtual void focusDistance(float value);
    virtual float focusDistance() const = 0;
    ///@}

    ///@{
    /// The near clip plane distance: the Cmd form returns a command without acting (empty when the
    /// runtime does not offer the edit); the setter runs that command once, or does nothing when it
    /// is empty; the reader returns the current value.
    virtual std::shared_ptr<UndoableCommand> nearClipPlaneCmd(float value) = 0;
    virtual void nearClipPlane(float value);
    virtual float nearClipPlane() const = 0;
    ///@}

    ///@{
    /// The far clip plane distance: the Cmd form returns a command without acting (empty when the
    /// runtime does not offer the edit); the setter runs that command once, or does nothing when it
    /// is empty; the reader returns the current value.
    virtual std::shared_ptr<UndoableCommand> farClipPlaneCmd(float value) = 0;
    virtual void farClipPlane(float value);
    virtual float farClipPlane() const = 0;
    ///@}

    ///@{
    /// The projection: the Cmd form returns a command without acting (empty when the runtime does
    /// not offer the edit); the setter runs that command once, or does nothing when it is empty;
    /// the reader returns the current value.
    virtual std::shared_ptr<UndoableCommand> projectionCmd(Projection projection) = 0;
    virtual void projection(Projection projection);
    virtual Projection projection() const = 0;
    ///@}
};

} // namespace Vesk_v3
