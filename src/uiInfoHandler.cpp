// SPDX-License-Identifier: Apache-2.0
#include <vesk/uiInfoHandler.h>

#include <vesk/runTimeMgr.h>

namespace Vesk_v3 {

// Holds the data of a cell and the fallbacks for tree display: a default icon and an empty
// tooltip, whatever the item, which is never read. Handlers are looked up by runtime id in
// RunTimeMgr, not created here.
CellInfo::CellInfo(const std::string& text, double number, bool flag1, bool flag2, bool flag3,
                   const TypedColor3<float>& color1, const TypedColor3<float>& color2)
    : text(text), number(number), flag1(flag1), flag2(flag2), flag3(flag3), color1(color1),
      color2(color2) {}

UIInfoHandler::~UIInfoHandler() = default;

UIInfoHandler::Ptr UIInfoHandler::uiInfoHandler(Rtid id) {
    return RunTimeMgr::instance().uiInfoHandler(id);
}

Icon UIInfoHandler::treeViewIcon(const std::shared_ptr<SceneItem>& /*item*/) const {
    return Icon();
}

std::string UIInfoHandler::treeViewTooltip(const std::shared_ptr<SceneItem>& /*item*/) const {
    return std::string();
}

} // namespace Vesk_v3
