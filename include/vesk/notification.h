// SPDX-License-Identifier: Apache-2.0
/// @file notification.h
/// Notification is the polymorphic base of every change message the library
/// delivers (scene, selection, visibility, attribute, transform and camera
/// changes). Notifications are built by the notifier and passed to observers
/// by const reference; observers test the dynamic type to react.
#pragma once

#include "api.h"

namespace Vesk_v3 {

/// The base of every change message; observers test the dynamic type.
class VESK_API Notification {
    ///@{
public:
    /// Copyable, so that a notifier can keep and resend a message.
    Notification() = default;
    Notification(const Notification&) = default;
    Notification& operator=(const Notification&) = default;
    ///@}
    virtual ~Notification();
};

} // namespace Vesk_v3
