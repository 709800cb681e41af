// Notification is the polymorphic base of every change message the library
// delivers (scene, selection, visibility, attribute, transform and camera
// changes). Notifications are built by the notifier and passed to observers
// by const reference; observers test the dynamic type to react.
#pragma once

#include "api.h"

namespace Vesk_v3 {

class VESK_API Notification {
public:
    Notification() = default;
    Notification(const Notification&) = default;
    Notification& operator=(const Notification&) = default;
    virtual ~Notification();
};

} // namespace Vesk_v3
