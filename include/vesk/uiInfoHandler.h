// SPDX-License-Identifier: Apache-2.0
/// @file uiInfoHandler.h
/// UIInfoHandler: how a runtime tells the host to present its items in the
/// host's user interface (tree-view cells, icons, tooltips). Unlike the other
/// handler families it makes no interface object: the host gets the runtime's
/// handler with UIInfoHandler::uiInfoHandler(id) and asks it about items. The
/// runtime manager shares ownership of the handler with the runtime.
///
/// Icon and CellInfo are plain values that runtime and host exchange; the
/// library only carries them.
#pragma once

#include "api.h"
#include "rtid.h"
#include "types.h"

#include <cstdint>
#include <memory>
#include <string>

namespace Vesk_v3 {

class SceneItem;

/// An icon for a tree view; Icon() (both texts empty, code 0) means no icon.
struct Icon {
    Icon() = default;
    /// An icon from its texts and code.
    Icon(const std::string& first, const std::string& second = {}, std::int32_t iconCode = 0)
        : text1(first), text2(second), code(iconCode) {}

    ///@{
    /// Texts naming the icon (their meaning is the runtime's and the host's).
    std::string text1;
    std::string text2;
    ///@}
    /// A code the host and runtime agree on; 0 by default.
    std::int32_t code = 0;
};

/// A tree-view cell description.
struct VESK_API CellInfo {
    /// A cell from all its fields.
    CellInfo(const std::string& text, double number, bool flag1, bool flag2, bool flag3,
             const TypedColor3<float>& color1, const TypedColor3<float>& color2);

    /// The cell text.
    std::string text;
    /// A number for the cell; its use is the host's.
    double number;
    ///@{
    /// Flags whose meaning the runtime and the host agree on.
    bool flag1;
    bool flag2;
    bool flag3;
    ///@}
    ///@{
    /// Two colours for the cell; their use is the host's.
    TypedColor3<float> color1;
    TypedColor3<float> color2;
    ///@}
};

/// How a runtime's items are presented in the host's tree views.
class VESK_API UIInfoHandler {
public:
    /// Handlers are shared between the runtime and the runtime manager.
    using Ptr = std::shared_ptr<UIInfoHandler>;

    /// The handler registered for runtime `id`, or an empty pointer when it has
    /// none (also for 0 and unregistered ids). Never throws, never logs.
    static Ptr uiInfoHandler(Rtid id);

    UIInfoHandler() = default;
    virtual ~UIInfoHandler();

    /// Fills `info` for the item's tree-view cell; returns whether it changed anything.
    virtual bool treeViewCellInfo(const std::shared_ptr<SceneItem>& item, CellInfo& info) const = 0;
    /// Default: Icon(), whatever the item (an empty pointer too).
    virtual Icon treeViewIcon(const std::shared_ptr<SceneItem>& item) const;
    /// Default: empty, whatever the item (an empty pointer too).
    virtual std::string treeViewTooltip(const std::shared_ptr<SceneItem>& item) const;
    /// The runtime's name as shown to people.
    virtual std::string getLongRunTimeLabel() const = 0;
};

} // namespace Vesk_v3
