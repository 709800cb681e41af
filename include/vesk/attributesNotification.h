// SPDX-License-Identifier: Apache-2.0
/// @file attributesNotification.h
/// AttributeChanged: the notification a runtime passes to Attributes::notify
/// when an attribute of the item at a path changed. It carries copies of the
/// path and of the attribute's name; observers read the new value themselves.
#pragma once

#include "api.h"
#include "notification.h"
#include "path.h"

#include <string>

namespace Vesk_v3 {

/// Attribute `name` of the item at `path` changed.
class VESK_API AttributeChanged : public Notification {
public:
    /// Copies the path and the attribute name.
    AttributeChanged(const Path& path, const std::string& name);
    ~AttributeChanged() override;

    /// The item's path.
    const Path& path() const noexcept { return fPath; }
    /// The attribute's name.
    const std::string& name() const noexcept { return fName; }

private:
    Path fPath;
    std::string fName;
};

} // namespace Vesk_v3
