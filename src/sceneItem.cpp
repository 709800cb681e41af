// SPDX-License-Identifier: Apache-2.0
#include <vesk/sceneItem.h>

namespace Vesk_v3 {

// Item defaults: the constructor stores the path, nodeName() reads its last component, and
// ancestorNodeTypes() lists just the item's own nodeType().
SceneItem::SceneItem(const Path& path) : fPath(path) {}

SceneItem::~SceneItem() = default;

std::vector<std::string> SceneItem::ancestorNodeTypes() const {
    return {nodeType()};
}

bool SceneItem::isProperty() const {
    return false;
}

std::string SceneItem::nodeName() const {
    return fPath.back().string();
}

} // namespace Vesk_v3
