// SPDX-License-Identifier: Apache-2.0
/// @file observer.h
/// Observer receives notifications from the subjects it is registered with.
/// Clients own observers through shared pointers; subjects hold them weakly,
/// so dropping the last shared pointer unregisters an observer (lazily).
#pragma once

#include "api.h"

#include <memory>

namespace Vesk_v3 {

class Notification;

/// Receives notifications from the subjects it is registered with; subjects hold it weakly.
class VESK_API Observer {
public:
    /// Whoever registers an observer keeps it alive.
    using Ptr = std::shared_ptr<Observer>;

    Observer() = default;
    virtual ~Observer();

    /// Called once per delivered notification; the base does nothing.
    virtual void operator()(const Notification& notification);
};

} // namespace Vesk_v3
