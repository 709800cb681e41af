// SPDX-License-Identifier: Apache-2.0
/// @file attributes.h
/// Attributes: the attributes of one scene item, implemented by runtimes and
/// reached through the factory Attributes::attributes(item). Interface objects
/// belong to the caller; the Attribute objects they hand out are shared.
///
/// Observation. Clients subscribe either to the attribute changes of one item
/// (addObserver(item, observer): keyed by the item's path) or to every
/// attribute change of every runtime (addObserver(observer)). Runtimes report a
/// change with notify(AttributeChanged(path, name)): the global observers hear
/// of it first, then the observers of exactly that path; both receive the one
/// notification object. Observers are held weakly. Each operation costs one
/// hash look-up of the path plus the subject's logarithmic set operation.
#pragma once

#include "api.h"
#include "rtid.h"

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace Vesk_v3 {

class Attribute;
class AttributeChanged;
class Observer;
class Path;
class SceneItem;

/// The attributes of one scene item, as a runtime implements them, and the attribute observers.
class VESK_API Attributes {
public:
    /// Interface objects are owned by the caller.
    using Ptr = std::shared_ptr<Attributes>;

    /// The runtime's interface on `item`; empty for an empty item, an item with
    /// an empty path or a runtime without an Attributes handler. A standard
    /// exception from the look-up or the handler is logged and rethrown.
    static Ptr attributes(const std::shared_ptr<SceneItem>& item);

    ///@{
    /// Observers of one item's attributes. An empty item gives false or 0.
    /// addObserver may throw std::bad_alloc, having changed nothing.
    static bool addObserver(const std::shared_ptr<SceneItem>& item,
                            const std::shared_ptr<Observer>& observer);
    static bool removeObserver(const std::shared_ptr<SceneItem>& item,
                               const std::shared_ptr<Observer>& observer);
    static std::size_t nbObservers(const std::shared_ptr<SceneItem>& item);
    static bool hasObserver(const std::shared_ptr<SceneItem>& item,
                            const std::shared_ptr<Observer>& observer);
    ///@}
    /// Whether exactly `path` has a per-item subject (global observers do not count).
    static bool hasObservers(const Path& path);
    /// Whether items of the runtime have per-item registrations.
    static bool hasObservers(Rtid runTimeId);

    ///@{
    /// Observers of every attribute change.
    static bool addObserver(const std::shared_ptr<Observer>& observer);
    static bool removeObserver(const std::shared_ptr<Observer>& observer);
    static std::size_t nbObservers();
    static bool hasObserver(const std::shared_ptr<Observer>& observer);
    ///@}

    /// Delivers `notification` to the global observers, then to the observers
    /// of exactly notification.path(). An observer's exception stops the
    /// delivery and reaches the caller.
    static void notify(const AttributeChanged& notification);

    Attributes() = default;
    virtual ~Attributes();

    /// The item this interface works on.
    virtual std::shared_ptr<SceneItem> sceneItem() const = 0;
    /// One of the Attribute::k... type names for attribute `name`.
    virtual std::string attributeType(const std::string& name) = 0;
    /// The attribute `name`, or an empty pointer.
    virtual std::shared_ptr<Attribute> attribute(const std::string& name) = 0;
    /// The names of the item's attributes, in the runtime's order.
    virtual std::vector<std::string> attributeNames() const = 0;
    /// Whether the item has an attribute called name.
    virtual bool hasAttribute(const std::string& name) const = 0;
};

} // namespace Vesk_v3
