// SPDX-License-Identifier: Apache-2.0
/// @file contextOps.h
/// ContextOps: the operations a host offers for one scene item in a context
/// menu, implemented by runtimes and reached through the factory
/// ContextOps::contextOps(item). Menu entries are ContextItem values; a chosen
/// entry comes back as an ItemPath (a list of strings whose meaning the runtime
/// and the host agree on), which the runtime turns into an undoable command.
/// Interface objects belong to the caller that asked for them.
#pragma once

#include "api.h"

#include <memory>
#include <string>
#include <vector>

namespace Vesk_v3 {

class SceneItem;
class UndoableCommand;

/// One menu entry. The library only carries the flags; their meaning is the
/// runtime's and the host's.
struct VESK_API ContextItem {
    /// Selects the separator constructor.
    struct SeparatorTag {};

    /// `extra` empty, `separator` false.
    ContextItem(const std::string& name, const std::string& label, bool flag1, bool flag2,
                bool flag3, bool flag4, bool flag5);
    /// `separator` false.
    ContextItem(const std::string& name, const std::string& label, const std::string& extra,
                bool flag1, bool flag2, bool flag3, bool flag4, bool flag5);
    /// A separator: `name` and `extra` empty, flag1 to flag4 false, flag5 and
    /// `separator` true.
    ContextItem(SeparatorTag, const std::string& label);

    /// The entry's name.
    std::string name;
    /// The text shown to the user.
    std::string label;
    /// Further text the runtime and the host agree on; may be empty.
    std::string extra;
    ///@{
    /// Flags whose meaning the runtime and the host agree on; the library only carries them.
    bool flag1;
    bool flag2;
    bool flag3;
    bool flag4;
    bool flag5;
    ///@}
    /// Whether the entry is a separator.
    bool separator;
};

/// The context-menu operations a runtime offers on one scene item.
class VESK_API ContextOps {
public:
    /// Interface objects are owned by the caller.
    using Ptr = std::shared_ptr<ContextOps>;
    /// A chosen entry: strings whose meaning the runtime and the host agree on.
    using ItemPath = std::vector<std::string>;
    /// The entries of one menu level, in order.
    using Items = std::vector<ContextItem>;

    /// The runtime's interface on `item`; empty for an empty item, an item with
    /// an empty path or a runtime without a ContextOps handler. A standard
    /// exception from the look-up or the handler is logged and rethrown.
    static Ptr contextOps(const std::shared_ptr<SceneItem>& item);

    ContextOps() = default;
    virtual ~ContextOps();

    /// The item the menu is for.
    virtual std::shared_ptr<SceneItem> sceneItem() const = 0;
    /// The menu entries below `itemPath` (the top level for an empty one).
    virtual Items getItems(const ItemPath& itemPath) const = 0;
    /// Default: executes doOpCmd(itemPath) once, if it gives a command, and
    /// drops it (no undo). Exceptions from doOpCmd or execute propagate.
    virtual void doOp(const ItemPath& itemPath);
    /// The command for the operation `itemPath` names, or an empty pointer.
    virtual std::shared_ptr<UndoableCommand> doOpCmd(const ItemPath& itemPath) = 0;
};

} // namespace Vesk_v3
