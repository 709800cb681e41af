// SPDX-License-Identifier: Apache-2.0
#include <vesk/contextOps.h>

#include "interfaceFactory.h"
#include "runCommandOnce.h"
#include <vesk/contextOpsHandler.h>

namespace Vesk_v3 {

// Delegates with an empty extra string; the five flags pass through in the same order.
ContextItem::ContextItem(const std::string& name, const std::string& label, bool flag1, bool flag2,
                         bool flag3, bool flag4, bool flag5)
    : ContextItem(name, label, std::string(), flag1, flag2, flag3, flag4, flag5) {}

ContextItem::ContextItem(const std::string& name, const std::string& label,
                         const std::string& extra, bool flag1, bool flag2, bool flag3, bool flag4,
                         bool flag5)
    : name(name), label(label), extra(extra), flag1(flag1), flag2(flag2), flag3(flag3),
      flag4(flag4), flag5(flag5), separator(false) {}

// Sets only flag5 among the flags and marks the entry as a separator; name and extra are not set
// from any argument.
ContextItem::ContextItem(SeparatorTag, const std::string& label)
    : label(label), flag1(false), flag2(false), flag3(false), flag4(false), flag5(true),
      separator(true) {}

ContextOps::~ContextOps() = default;

// A null item, an empty path or a runtime without a handler gives null rather than an exception.
ContextOps::Ptr ContextOps::contextOps(const std::shared_ptr<SceneItem>& item) {
    return detail::interfaceOf("contextOps", item, &ContextOpsHandler::contextOps);
}

// Runs the command from doOpCmd at once and returns nothing, so the caller keeps no handle to undo
// it.
void ContextOps::doOp(const ItemPath& itemPath) {
    detail::runCommandOnce(doOpCmd(itemPath));
}

} // namespace Vesk_v3
