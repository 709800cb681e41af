// SPDX-License-Identifier: Apache-2.0
#include <vesk/transform3dHandler.h>

namespace Vesk_v3 {

// The fallback for edit requests ignores the hint and gives the same interface that transform3d()
// gives for the item.
Transform3dHandler::~Transform3dHandler() = default;

std::shared_ptr<Transform3d>
Transform3dHandler::editTransform3d(const std::shared_ptr<SceneItem>& item,
                                    const EditTransform3dHint& /*hint*/) const {
    return transform3d(item);
}

} // namespace Vesk_v3
