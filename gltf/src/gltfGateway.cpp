// SPDX-License-Identifier: Apache-2.0
// The gateway that hangs a document below another runtime's item: a mount
// in the library's registry (vesk/mount.h), which lists the document's
// top-level nodes below the gateway item until the Runtime closes.
#include "gltfInternal.h"

#include <vesk/hierarchy.h>
#include <vesk/mount.h>

#include <stdexcept>

using namespace Vesk_v3;

namespace VeskGltf {

namespace {

// What the gateway's Hierarchy shows of the document: its top-level nodes,
// and moves of its own nodes to its top level (its default scene). Once the
// document is closed it shows nothing.
class DocumentScene : public MountedScene {
public:
    explicit DocumentScene(std::weak_ptr<DocumentData> d) : fD(std::move(d)) {}

    SceneItemList rootItems(const Hierarchy::ChildFilter& filter) const override {
        const auto d = fD.lock();
        SceneItemList out;
        if (!d || d->closed) return out;
        bool includeHidden = true;
        for (const auto& flag : filter)
            if (flag.name == "hidden") includeHidden = flag.value;
        for (int r : d->roots) {
            if (!includeHidden && !nodeVisible(d->nodeJson(r))) continue;
            out.push_back(d->itemOf(r));
        }
        return out;
    }
    std::shared_ptr<UndoableCommand> insertChildCmd(const SceneItem::Ptr& child,
                                                    const SceneItem::Ptr& pos) override {
        const auto d = live();
        if (pos && pos->runTimeId() != d->id)
            throw std::invalid_argument("The position " + describe(pos) +
                                        " is not a top-level node of the document.");
        return makeInsertChildCmd(d, d->nodeOf(child), kTop, pos ? d->nodeOf(pos) : -1);
    }
    SceneItem::Ptr insertChild(const SceneItem::Ptr& child, const SceneItem::Ptr& pos) override {
        const auto d = live();
        const auto cmd = insertChildCmd(child, pos);
        const NodeKey k = d->keyOf(d->nodeOf(child));
        cmd->execute();
        return d->itemOf(d->indexOfKey(k));
    }

private:
    std::shared_ptr<DocumentData> live() const {
        auto d = fD.lock();
        if (!d || d->closed)
            throw std::invalid_argument("The document below this gateway is closed.");
        return d;
    }
    std::weak_ptr<DocumentData> fD;
};

} // namespace

void mountAtGateway(const std::shared_ptr<DocumentData>& d) {
    d->mount = Mount::mount(d->gateway, d->id, std::make_shared<DocumentScene>(d));
}

Path mountedGateway(const DocumentData& d) {
    return d.gateway.empty() ? Path() : Mount::gatewayOf(d.id);
}

} // namespace VeskGltf
