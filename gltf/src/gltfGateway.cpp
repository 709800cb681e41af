// SPDX-License-Identifier: Apache-2.0
// The gateway that hangs a document below another runtime's item.
#include "gltfInternal.h"

#include <vesk/hierarchy.h>
#include <vesk/hierarchyHandler.h>

#include <stdexcept>

using namespace Vesk_v3;

namespace VeskGltf {

namespace {

// The gateway: wraps the hierarchy handler of the runtime that owns the
// gateway item, so that the gateway's Hierarchy lists the document's
// top-level nodes as its children. Everything else goes to the wrapped
// handler. Once the document is gone the wrapper only forwards.
class GatewayHierarchy : public Hierarchy {
public:
    GatewayHierarchy(Hierarchy::Ptr inner, std::shared_ptr<DocumentData> d)
        : fInner(std::move(inner)), fD(std::move(d)) {}
    SceneItem::Ptr sceneItem() const override { return fInner->sceneItem(); }
    bool hasChildren() const override { return !fD->roots.empty() || fInner->hasChildren(); }
    SceneItemList children() const override { return items(true); }
    SceneItemList filteredChildren(const ChildFilter& filter) const override {
        bool includeHidden = true;
        for (const auto& flag : filter)
            if (flag.name == "hidden") includeHidden = flag.value;
        return items(includeHidden);
    }
    SceneItem::Ptr parent() const override { return fInner->parent(); }
    SceneItem::Ptr defaultParent() const override { return fInner->defaultParent(); }
    // The document's own nodes move to its top level (its default scene);
    // anything else is the gateway owner's business.
    std::shared_ptr<UndoableCommand> insertChildCmd(const SceneItem::Ptr& child,
                                                    const SceneItem::Ptr& pos) override {
        if (!child || child->runTimeId() != fD->id) return fInner->insertChildCmd(child, pos);
        if (pos && pos->runTimeId() != fD->id)
            throw std::invalid_argument("The position " + describe(pos) +
                                        " is not a top-level node of the document.");
        return makeInsertChildCmd(fD, fD->nodeOf(child), kTop, pos ? fD->nodeOf(pos) : -1);
    }
    SceneItem::Ptr insertChild(const SceneItem::Ptr& child, const SceneItem::Ptr& pos) override {
        if (!child || child->runTimeId() != fD->id) return fInner->insertChild(child, pos);
        const auto cmd = insertChildCmd(child, pos);
        const NodeKey k = fD->keyOf(fD->nodeOf(child));
        cmd->execute();
        return fD->itemOf(fD->indexOfKey(k));
    }
    std::shared_ptr<UndoableCommand> createGroupCmd(const PathComponent& name) override {
        return fInner->createGroupCmd(name);
    }
    SceneItem::Ptr createGroup(const PathComponent& name) override {
        return fInner->createGroup(name);
    }
    std::shared_ptr<UndoableCommand> reorderCmd(const SceneItemList& ordered) override {
        return fInner->reorderCmd(ordered);
    }
    std::shared_ptr<UndoableCommand> ungroupCmd() override { return fInner->ungroupCmd(); }

private:
    SceneItemList items(bool includeHidden) const {
        SceneItemList out =
            fInner->filteredChildren({ChildFilterFlag("hidden", "", includeHidden)});
        for (int r : fD->roots) {
            if (!includeHidden && !nodeVisible(fD->nodeJson(r))) continue;
            out.push_back(fD->itemOf(r));
        }
        return out;
    }
    Hierarchy::Ptr fInner;
    std::shared_ptr<DocumentData> fD;
};

class GatewayHandler : public HierarchyHandler {
public:
    GatewayHandler(std::shared_ptr<HierarchyHandler> inner, std::weak_ptr<DocumentData> d,
                   Path gateway)
        : fInner(std::move(inner)), fD(std::move(d)), fGateway(std::move(gateway)) {}
    Hierarchy::Ptr hierarchy(const SceneItem::Ptr& item) const override {
        Hierarchy::Ptr h = fInner->hierarchy(item);
        if (!h || !item || item->path() != fGateway) return h;
        const auto d = fD.lock();
        return d ? std::make_shared<GatewayHierarchy>(h, d) : h;
    }
    SceneItem::Ptr createItem(const Path& path) const override { return fInner->createItem(path); }
    Hierarchy::ChildFilter childFilter() const override { return fInner->childFilter(); }

private:
    std::shared_ptr<HierarchyHandler> fInner;
    std::weak_ptr<DocumentData> fD;
    Path fGateway;
};

} // namespace

void mountAtGateway(const std::shared_ptr<DocumentData>& d) {
    const Rtid owner = d->gateway.runTimeId();
    auto inner = RunTimeMgr::instance().hierarchyHandler(owner);
    RunTimeMgr::instance().setHierarchyHandler(
        owner, std::make_shared<GatewayHandler>(inner, d, d->gateway));
}

} // namespace VeskGltf
