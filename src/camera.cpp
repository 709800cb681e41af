// SPDX-License-Identifier: Apache-2.0
#include <vesk/camera.h>

#include "interfaceFactory.h"
#include "itemObserverRegistry.h"
#include "releaseAtUnload.h"
#include "runCommandOnce.h"
#include <vesk/cameraHandler.h>
#include <vesk/cameraNotification.h>

namespace Vesk_v3 {

namespace {

// Separate from the transform registry: the two never share entries or counts.
struct Subjects : detail::ObserverRegistry<detail::ItemSubject> {
    static Subjects& instance() {
        // The pointer is static and the object is never deleted, so code running late in shutdown
        // can still call the registry.
        static auto* const itemSubjects = new Subjects; // never destroyed
        return *itemSubjects;
    }
};

// Made at load, so that neither first use nor unload allocates.
const bool sSubjectsReady = (Subjects::instance(), true);

} // namespace

namespace detail {

// Drops the subjects, the items they keep and the per-runtime counts, but leaves the registry
// itself usable: later look-ups find empty tables.
void releaseCameraObserversAtUnload() noexcept {
    Subjects::instance().release();
}

} // namespace detail

Camera::~Camera() = default;

// Gives null for a null item, an item with an empty path, or a runtime without a camera handler. A
// std::exception thrown by the handler is logged under "camera" and rethrown.
Camera::Ptr Camera::camera(const std::shared_ptr<SceneItem>& item) {
    return detail::interfaceOf("camera", item, &CameraHandler::camera);
}

// --- Executing setters -------------------------------------------------------------

void Camera::horizontalAperture(float value) {
    // Like the setters below, builds the command with the matching Cmd method and passes it
    // straight to runCommandOnce. The caller gets no command back, so code that needs to undo must
    // use the Cmd method itself.
    detail::runCommandOnce(horizontalApertureCmd(value));
}
void Camera::verticalAperture(float value) {
    detail::runCommandOnce(verticalApertureCmd(value));
}
void Camera::horizontalApertureOffset(float value) {
    detail::runCommandOnce(horizontalApertureOffsetCmd(value));
}
void Camera::verticalApertureOffset(float value) {
    detail::runCommandOnce(verticalApertureOffsetCmd(value));
}
void Camera::fStop(float value) {
    detail::runCommandOnce(fStopCmd(value));
}
void Camera::focalLength(float value) {
    detail::runCommandOnce(focalLengthCmd(value));
}
void Camera::focusDistance(float value) {
    detail::runCommandOnce(focusDistanceCmd(value));
}
void Camera::nearClipPlane(float value) {
    detail::runCommandOnce(nearClipPlaneCmd(value));
}
void Camera::farClipPlane(float value) {
    detail::runCommandOnce(farClipPlaneCmd(value));
}
void Camera::projection(Projection projection) {
    detail::runCommandOnce(projectionCmd(projection));
}

// --- Observers ------------------------------------------------------------------------

VESK_DEFINE_ITEM_OBSERVER_OPERATIONS(Camera)

void Camera::notify(const Path& path) {
    // Reaches only observers registered on exactly this path, not on its ancestors or descendants,
    // and does nothing when there are none. The notification carries the item from the first
    // registration on the path, even if later observers registered with another item object.
    Subjects::instance().notifyItem<CameraChanged>(path);
}

} // namespace Vesk_v3
