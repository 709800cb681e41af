// SPDX-License-Identifier: Apache-2.0
/// @file scene.h
/// Scene is the process-wide hub for structural changes of the scenes of all
/// runtimes. Runtimes and hosts hand it the notifications of
/// sceneNotification.h; clients register observers on it (Subject's
/// addObserver and friends). Inside a NotificationGuard on the scene the single
/// notifications are folded into one SceneCompositeNotification, delivered
/// when the outermost guard closes. After every delivery the installed scene's
/// post-notify hook runs, so a host that installs a subclass can act once all
/// observers have seen a change.
///
/// Ownership: the host creates the scene (a Scene or a subclass) and installs
/// it with initializeInstance(); the library shares ownership until it is
/// uninstalled or the library unloads. At unload the scene is released last,
/// after the global and named selections, the observer registries' items and
/// the runtimes' handlers: their destructors still reach it; afterwards
/// instance() throws std::logic_error. The scene owns its open batch, if any;
/// destroying a scene with an open batch discards the batch undelivered.
///
/// Costs: notify() tests the notification's dynamic type (a few dynamic_casts)
/// and then either appends one op to the open batch or delivers as Subject
/// does. The installed scene is held by shared pointer for the duration of
/// notify() and endNotificationGuard(), so an observer that uninstalls it
/// during a delivery does not destroy it mid-call; the post hook then still
/// runs on that scene.
#pragma once

#include "api.h"
#include "sceneNotification.h"
#include "subject.h"

#include <memory>

namespace Vesk_v3 {

/// The subject of structural scene changes; the host installs one.
class VESK_API Scene : public Subject {
public:
    /// The host and the library share the installed scene.
    using Ptr = std::shared_ptr<Scene>;

    Scene();
    ~Scene() override;

    ///@{
    /// A scene is a hub, not a value.
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;
    ///@}

    /// The installed scene. Throws std::logic_error when none is installed.
    static Scene& instance();
    /// Installs `s`; throws std::invalid_argument, changing nothing, when a
    /// scene is installed and `s` is not empty. An empty `s` uninstalls.
    static void initializeInstance(const Ptr& s);

    /// While the installed scene has an open batch, folds `notification` into
    /// it (kinds without an op are dropped); otherwise delivers it to this
    /// scene's observers and then calls the installed scene's post hook for its
    /// kind. Throws std::logic_error when no scene is installed. An exception
    /// from an observer propagates and skips the hook.
    void notify(const Notification& notification) override;

    /// True exactly while this scene has an open batch.
    bool inCompositeNotification() const override;
    /// Opens a new, empty batch; one already open is discarded undelivered.
    void beginNotificationGuard() override;
    /// Closes the open batch, delivers it through notify() and then calls the
    /// installed scene's postNotifySceneCompositeChange(). The batch is closed
    /// even when delivery throws. Does nothing without an open batch.
    void endNotificationGuard() override;

    ///@{
    /// Post-notify hooks, called after every observer has seen the change;
    /// they do nothing here.
    virtual void postNotifyObjectAdd(const ObjectAdd& notification);
    virtual void postNotifyObjectDelete(const ObjectDelete& notification);
    virtual void postNotifyObjectPathChange(const ObjectPathChange& notification);
    virtual void postNotifySubtreeInvalidate(const SubtreeInvalidate& notification);
    virtual void postNotifySceneCompositeChange(const SceneCompositeNotification& notification);
    ///@}

private:
    std::unique_ptr<SceneCompositeNotification> fCompositeNotification;
};

} // namespace Vesk_v3
