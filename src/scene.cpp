// SPDX-License-Identifier: Apache-2.0
#include <vesk/scene.h>

#include "mountRegistry.h"
#include "releaseAtUnload.h"

#include <stdexcept>
#include <utility>

namespace Vesk_v3 {

namespace {

// The installed scene; empty until the host installs one. Never destroyed:
// it is released at unload, after what may still tell it something
// (releaseAtUnload.h).
std::shared_ptr<Scene>& installed() {
    static auto* const scene = new std::shared_ptr<Scene>;
    return *scene;
}

// Made at load, so that neither first use nor unload allocates.
const bool sSceneReady = (installed(), true);

// The installed scene; throws when there is none.
const std::shared_ptr<Scene>& requireScene() {
    const std::shared_ptr<Scene>& scene = installed();
    if (!scene) {
        throw std::logic_error("No scene installed: call Scene::initializeInstance first.");
    }
    return scene;
}

// The installed scene, held for the caller's whole call.
std::shared_ptr<Scene> installedScene() {
    return requireScene();
}

// Folds one notification into a batch; kinds without an op are dropped.
void appendToBatch(SceneCompositeNotification& batch, const Notification& n) {
    if (const auto* add = dynamic_cast<const ObjectAdd*>(&n)) {
        batch.appendObjectAdd(add->item());
    } else if (const auto* del = dynamic_cast<const ObjectDelete*>(&n)) {
        // Pre- and post-delete are batched as plain deletes: the path only.
        batch.appendObjectDelete(del->path());
    } else if (dynamic_cast<const ObjectPathChange*>(&n)) {
        if (const auto* rename = dynamic_cast<const ObjectRename*>(&n)) {
            batch.appendObjectRename(rename->item(), rename->previousPath());
        } else if (const auto* reparent = dynamic_cast<const ObjectReparent*>(&n)) {
            batch.appendObjectReparent(reparent->item(), reparent->previousPath());
        } else if (const auto* pathAdd = dynamic_cast<const ObjectPathAdd*>(&n)) {
            batch.appendObjectPathAdd(pathAdd->item());
        } else if (const auto* pathRemove = dynamic_cast<const ObjectPathRemove*>(&n)) {
            batch.appendObjectPathRemove(pathRemove->removedPath());
        }
    } else if (const auto* invalidate = dynamic_cast<const SubtreeInvalidate*>(&n)) {
        batch.appendSubtreeInvalidate(invalidate->root());
    }
}

void callPostHook(Scene& target, const Notification& n) {
    if (const auto* add = dynamic_cast<const ObjectAdd*>(&n)) {
        target.postNotifyObjectAdd(*add);
    } else if (const auto* del = dynamic_cast<const ObjectDelete*>(&n)) {
        target.postNotifyObjectDelete(*del);
    } else if (const auto* pathChange = dynamic_cast<const ObjectPathChange*>(&n)) {
        target.postNotifyObjectPathChange(*pathChange);
    } else if (const auto* invalidate = dynamic_cast<const SubtreeInvalidate*>(&n)) {
        target.postNotifySubtreeInvalidate(*invalidate);
    }
}

} // namespace

namespace detail {

void releaseSceneAtUnload() noexcept {
    // The static is empty before the scene dies, as with initializeInstance.
    std::shared_ptr<Scene> released;
    released.swap(installed());
}

} // namespace detail

Scene::Scene() = default;

Scene::~Scene() = default;

Scene& Scene::instance() {
    // No ownership taken: the caller only borrows the reference.
    return *requireScene();
}

void Scene::initializeInstance(const Ptr& s) {
    std::shared_ptr<Scene>& scene = installed();
    if (scene && s) throw std::invalid_argument("Cannot initialize scene instance more than once.");
    scene = s;
}

void Scene::notify(const Notification& notification) {
    const Ptr installed = installedScene();
    // Mounts follow their gateway before anyone, batched or not, reads the
    // gateway's children at its new path.
    if (detail::gMountCount != 0) {
        if (const auto* rename = dynamic_cast<const ObjectRename*>(&notification)) {
            detail::mountsFollow(rename->previousPath(), rename->item()->path());
        } else if (const auto* reparent = dynamic_cast<const ObjectReparent*>(&notification)) {
            detail::mountsFollow(reparent->previousPath(), reparent->item()->path());
        }
    }
    if (installed->fCompositeNotification) {
        appendToBatch(*installed->fCompositeNotification, notification);
        return;
    }
    Subject::notify(notification);
    callPostHook(*installed, notification);
}

bool Scene::inCompositeNotification() const {
    return fCompositeNotification != nullptr;
}

void Scene::beginNotificationGuard() {
    fCompositeNotification = std::make_unique<SceneCompositeNotification>();
}

void Scene::endNotificationGuard() {
    // Closed before delivery, so that notify() delivers instead of folding
    // and a throwing observer cannot leave the batch open.
    const std::unique_ptr<SceneCompositeNotification> batch = std::move(fCompositeNotification);
    if (!batch) return;
    const Ptr installed = installedScene();
    notify(*batch);
    installed->postNotifySceneCompositeChange(*batch);
}

void Scene::postNotifyObjectAdd(const ObjectAdd&) {}

void Scene::postNotifyObjectDelete(const ObjectDelete&) {}

void Scene::postNotifyObjectPathChange(const ObjectPathChange&) {}

void Scene::postNotifySubtreeInvalidate(const SubtreeInvalidate&) {}

void Scene::postNotifySceneCompositeChange(const SceneCompositeNotification&) {}

} // namespace Vesk_v3
