// SPDX-License-Identifier: Apache-2.0
#include <vesk/object3d.h>

#include "interfaceFactory.h"
#include <vesk/object3dHandler.h>
#include <vesk/subject.h>

namespace Vesk_v3 {

namespace {
// The one observer list for 3D-object changes of every item. Never
// destroyed, as every static of the library (releaseAtUnload.h).
Subject& g_anyObject3dSubject = *new Subject;
} // namespace

Object3d::~Object3d() = default;

// The member pointer tells the shared helper which handler function to ask; the string names the
// interface.
Object3d::Ptr Object3d::object3d(const std::shared_ptr<SceneItem>& item) {
    return detail::interfaceOf("object3d", item, &Object3dHandler::object3d);
}

// Registration is not tied to an item: the observer is told of changes to all of them.
bool Object3d::addObserver(const std::shared_ptr<Observer>& observer) {
    return g_anyObject3dSubject.addObserver(observer);
}

bool Object3d::removeObserver(const std::shared_ptr<Observer>& observer) {
    return g_anyObject3dSubject.removeObserver(observer);
}

std::size_t Object3d::nbObservers() {
    return g_anyObject3dSubject.nbObservers();
}

bool Object3d::hasObserver(const std::shared_ptr<Observer>& observer) {
    return g_anyObject3dSubject.hasObserver(observer);
}

// Every registered observer gets this whichever item changed, so the notification itself has to
// say which, as VisibilityChanged does with its path.
void Object3d::notify(const Notification& notification) {
    g_anyObject3dSubject.notify(notification);
}

} // namespace Vesk_v3
