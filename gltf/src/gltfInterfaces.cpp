// SPDX-License-Identifier: Apache-2.0
// The interfaces over a document's nodes that live here (Hierarchy,
// SceneItemOps, ContextOps), and the handlers: one object serves every
// family, user-interface information and path mapping included.
#include "gltfInternal.h"

#include <vesk/attributes.h>
#include <vesk/attributesHandler.h>
#include <vesk/camera.h>
#include <vesk/cameraHandler.h>
#include <vesk/contextOps.h>
#include <vesk/contextOpsHandler.h>
#include <vesk/hierarchy.h>
#include <vesk/hierarchyHandler.h>
#include <vesk/object3d.h>
#include <vesk/object3dHandler.h>
#include <vesk/pathMappingHandler.h>
#include <vesk/pathString.h>
#include <vesk/sceneItemOps.h>
#include <vesk/sceneItemOpsHandler.h>
#include <vesk/transform3d.h>
#include <vesk/transform3dHandler.h>
#include <vesk/uiInfoHandler.h>

#include <stdexcept>

using namespace Vesk_v3;

namespace VeskGltf {

namespace {

// Serves the host's questions and edits about single nodes of a glTF document. GltfHandlers finds
// the node a path names and builds a small interface object for it, and makeHandlers hands that
// one handler object out for all families. The interface classes defined here hold the shared
// document, the item they were asked for and the node's key, which they turn back into an array
// index on each use through liveIndex, so a node that is gone ends in an exception. Edits go
// through commands from the make...Cmd functions, and an index taken before a structure command
// runs must not be used after it; the key is what carries over.
class GltfHierarchy : public Hierarchy {
public:
    // The key is read through the member fD because the parameter d has already been moved from.
    // This depends on fD being declared before fKey, as members are initialized in declaration
    // order.
    GltfHierarchy(std::shared_ptr<DocumentData> d, SceneItem::Ptr item, int index)
        : fD(std::move(d)), fItem(std::move(item)), fKey(fD->keyOf(index)) {}

    // This is the item as it was handed in. It is not replaced after a rename or move, so its path
    // can be out of date while fKey still finds the node.
    SceneItem::Ptr sceneItem() const override { return fItem; }
    bool hasChildren() const override { return !fD->childrenOf(index()).empty(); }
    SceneItemList children() const override { return childItems(true); }
    // A filter without a "hidden" flag lists hidden children too, and flags with other names are
    // ignored. If "hidden" occurs twice, the last one counts.
    SceneItemList filteredChildren(const ChildFilter& filter) const override {
        bool includeHidden = true;
        for (const auto& flag : filter)
            if (flag.name == "hidden") includeHidden = flag.value;
        return childItems(includeHidden);
    }
    // A node inside another gets its parent from the document. A top-level node has a negative
    // parent index and continues at the gateway, whose item comes from the static
    // Hierarchy::createItem because that path lies outside this document. A document without a
    // gateway gives null.
    SceneItem::Ptr parent() const override {
        const int p = fD->parent[static_cast<std::size_t>(index())];
        if (p >= 0) return fD->itemOf(p);
        const Path gateway = mountedGateway(*fD);
        return gateway.empty() ? nullptr : Hierarchy::createItem(gateway);
    }
    SceneItem::Ptr defaultParent() const override { return parent(); }

    // Only the runtime of child and pos is checked here, before nodeOf looks their paths up in
    // this document. Whether the move itself can be made is checked by the command when it is
    // first done. A null pos is passed on as -1.
    std::shared_ptr<UndoableCommand> insertChildCmd(const SceneItem::Ptr& child,
                                                    const SceneItem::Ptr& pos) override {
        if (!child) throw std::invalid_argument("insertChild needs a child item.");
        if (child->runTimeId() != fD->id)
            throw std::invalid_argument("Cannot move " + describe(child) + " under " +
                                        describe(fItem) + ": it belongs to another runtime.");
        if (pos && pos->runTimeId() != fD->id)
            throw std::invalid_argument("The position " + describe(pos) +
                                        " is not a child of the new parent.");
        return makeInsertChildCmd(fD, fD->nodeOf(child), index(), pos ? fD->nodeOf(pos) : -1);
    }
    SceneItem::Ptr insertChild(const SceneItem::Ptr& child, const SceneItem::Ptr& pos) override {
        const auto cmd = insertChildCmd(child, pos);
        // The key is taken before the move, since afterwards the child's old path may no longer
        // name it and its index may differ. The returned item is built from the key, with the path
        // the node has then.
        const NodeKey k = fD->keyOf(fD->nodeOf(child));
        cmd->execute();
        return fD->itemOf(fD->indexOfKey(k));
    }
    std::shared_ptr<UndoableCommand> createGroupCmd(const PathComponent& name) override {
        return makeCreateGroupCmd(fD, index(), name.string());
    }
    SceneItem::Ptr createGroup(const PathComponent& name) override {
        const auto cmd = createGroupCmd(name);
        cmd->execute();
        // The new node exists only after execute, so createdItem has to come second.
        return createdItem(*fD, *cmd);
    }
    std::shared_ptr<UndoableCommand> reorderCmd(const SceneItemList& orderedChildren) override {
        std::vector<int> order;
        for (const auto& child : orderedChildren) {
            // A null child, one of another runtime and one whose path names no node all become -1,
            // which the next test rejects before it can be used to index parent. With children A
            // at index 4 and B at 7, the list B, A gives the order {7, 4}. Omitted or repeated
            // children are not looked for here.
            const int n = child && child->runTimeId() == fD->id ? fD->nodeAt(child->path()) : -1;
            if (n < 0 || fD->parent[static_cast<std::size_t>(n)] != index())
                throw std::invalid_argument("Cannot reorder " + describe(child) +
                                            ": not a child of " + describe(fItem) + ".");
            order.push_back(n);
        }
        return makeReorderCmd(fD, index(), order);
    }
    std::shared_ptr<UndoableCommand> ungroupCmd() override { return makeUngroupCmd(fD, index()); }

private:
    int index() const { return fD->liveIndex(fKey, fItem->path()); }
    SceneItemList childItems(bool includeHidden) const {
        SceneItemList items;
        const int i = index();
        // Child paths are built from the parent's current path, not from fItem's, so they are
        // right after the parent was renamed or moved. The names.at call below relies on rebuild()
        // having named every reachable node.
        const Path parentPath = fD->pathOf(i);
        for (int c : fD->childrenOf(i)) {
            // Looks at the child's own JSON only: a visible child of a hidden node is still listed
            // when that node's children are asked for.
            if (!includeHidden && !nodeVisible(fD->nodeJson(c))) continue;
            items.push_back(
                fD->itemAt(parentPath + PathComponent(fD->structure.names.at(fD->keyOf(c))), c));
        }
        return items;
    }

    // Shared ownership keeps the document's memory valid after its runtime closes; liveIndex then
    // throws because closed is set.
    std::shared_ptr<DocumentData> fD;
    SceneItem::Ptr fItem;
    NodeKey fKey;
};

class GltfSceneItemOps : public SceneItemOps {
public:
    GltfSceneItemOps(std::shared_ptr<DocumentData> d, SceneItem::Ptr item, int index)
        : fD(std::move(d)), fItem(std::move(item)), fKey(fD->keyOf(index)) {}

    SceneItem::Ptr sceneItem() const override { return fItem; }
    // The command is returned without having been done, unlike those of duplicateItemCmd and
    // renameItemCmd, which have already run.
    std::shared_ptr<UndoableCommand> deleteItemCmd() override { return makeDeleteCmd(fD, index()); }
    // Failure shows as an exception from the command, not as a false result. The command is
    // dropped here, so the caller gets nothing to undo with.
    bool deleteItem() override {
        makeDeleteCmd(fD, index())->execute();
        return true;
    }
    // The record forms perform the edit (the new item exists only then) and
    // hand back the command for the undo queue; executing it again does nothing.
    Duplicate duplicateItemCmd() override {
        const auto cmd = makeDuplicateCmd(fD, index());
        cmd->execute();
        return Duplicate(createdItem(*fD, *cmd), cmd);
    }
    SceneItem::Ptr duplicateItem() override { return duplicateItemCmd().item; }
    Rename renameItemCmd(const PathComponent& newName) override {
        // The key is kept across the edit because fItem's path still holds the old name
        // afterwards.
        const NodeKey k = fD->keyOf(index());
        const auto cmd = makeRenameCmd(fD, index(), newName.string());
        cmd->execute();
        // The item is made from the document's own path for the node after the edit, rather than
        // by joining newName to the parent path.
        return Rename(fD->itemOf(fD->indexOfKey(k)), cmd);
    }
    SceneItem::Ptr renameItem(const PathComponent& newName) override {
        return renameItemCmd(newName).item;
    }

private:
    // Resolved on each call: the node may have moved in the array since.
    int index() const { return fD->liveIndex(fKey, fItem->path()); }

    std::shared_ptr<DocumentData> fD;
    SceneItem::Ptr fItem;
    NodeKey fKey;
};

// Menu: Visibility > Show / Hide, a separator, Group, Ungroup, Duplicate,
// Delete. Flags: flag1 the entry has a submenu, flag2 it is enabled, flag3
// it is checked.
class GltfContextOps : public ContextOps {
public:
    GltfContextOps(std::shared_ptr<DocumentData> d, SceneItem::Ptr item, int index)
        : fD(std::move(d)), fItem(std::move(item)), fKey(fD->keyOf(index)) {}

    SceneItem::Ptr sceneItem() const override { return fItem; }
    // An empty path asks for the top menu and {"Visibility"} for its submenu; other paths give an
    // empty list. The node is resolved first, so a node that is gone throws whatever the path is.
    Items getItems(const ItemPath& itemPath) const override {
        const bool visible = nodeVisible(fD->nodeJson(index()));
        if (itemPath.empty()) {
            // Must stay the same test as the one for "Ungroup" in doOpCmd, so that the entry is
            // enabled exactly when the operation yields a command.
            const bool canUngroup = fD->nodeJson(index()).contains("children");
            return {ContextItem("Visibility", "Visibility", true, true, false, false, false),
                    ContextItem(ContextItem::SeparatorTag(), ""),
                    ContextItem("Group", "Group", false, true, false, false, false),
                    ContextItem("Ungroup", "Ungroup", false, canUngroup, false, false, false),
                    ContextItem("Duplicate", "Duplicate", false, true, false, false, false),
                    ContextItem("Delete", "Delete", false, true, false, false, false)};
        }
        // Both entries stay enabled and exactly one is checked: for a visible node Show has flag3
        // true and Hide has it false.
        if (itemPath.size() == 1 && itemPath[0] == "Visibility")
            return {ContextItem("Show", "Show", false, true, visible, false, false),
                    ContextItem("Hide", "Hide", false, true, !visible, false, false)};
        return {};
    }
    // Takes the same names getItems offers, as a full path: {"Visibility", "Hide"} or {"Delete"}.
    // The command comes back not yet done. Unknown paths give null, and so does {"Visibility"}
    // alone, which is only a submenu.
    std::shared_ptr<UndoableCommand> doOpCmd(const ItemPath& itemPath) override {
        if (itemPath.size() == 2 && itemPath[0] == "Visibility") {
            if (itemPath[1] == "Show") return makeVisibilityCmd(fD, index(), true);
            if (itemPath[1] == "Hide") return makeVisibilityCmd(fD, index(), false);
            return nullptr;
        }
        // Also stops an empty path before itemPath[0] is read.
        if (itemPath.size() != 1) return nullptr;
        const std::string& op = itemPath[0];
        if (op == "Group") return makeGroupCmd(fD, index());
        // Tested again here because an operation can be requested without going through the menu,
        // or after the node has changed since the menu was built.
        if (op == "Ungroup")
            return fD->nodeJson(index()).contains("children") ? makeUngroupCmd(fD, index())
                                                              : nullptr;
        if (op == "Duplicate") return makeDuplicateCmd(fD, index());
        if (op == "Delete") return makeDeleteCmd(fD, index());
        return nullptr;
    }

private:
    // Resolved on each call: the node may have moved in the array since.
    int index() const { return fD->liveIndex(fKey, fItem->path()); }

    std::shared_ptr<DocumentData> fD;
    SceneItem::Ptr fItem;
    NodeKey fKey;
};

// One object serves all the handler families of a document.
class GltfHandlers : public HierarchyHandler,
                     public Transform3dHandler,
                     public SceneItemOpsHandler,
                     public AttributesHandler,
                     public CameraHandler,
                     public Object3dHandler,
                     public ContextOpsHandler,
                     public UIInfoHandler,
                     public PathMappingHandler {
public:
    explicit GltfHandlers(std::shared_ptr<DocumentData> d) : fD(std::move(d)) {}

    // Shared lookup for the families whose interfaces come from a maker function; Result is
    // deduced from the function's return type. A null item or a path that names no node gives null
    // without calling the maker.
    template <typename Result>
    std::shared_ptr<Result>
    make(const SceneItem::Ptr& item,
         std::shared_ptr<Result> (*maker)(const std::shared_ptr<DocumentData>&,
                                          const SceneItem::Ptr&, int)) const {
        const int node = item ? fD->nodeAt(item->path()) : -1;
        if (node < 0) return nullptr;
        return maker(fD, item, node);
    }
    // Does the same lookup as make, written out because GltfHierarchy is built by its constructor
    // and has no maker function.
    Hierarchy::Ptr hierarchy(const SceneItem::Ptr& item) const override {
        const int node = item ? fD->nodeAt(item->path()) : -1;
        if (node < 0) return nullptr;
        return std::make_shared<GltfHierarchy>(fD, item, node);
    }
    SceneItem::Ptr createItem(const Path& path) const override {
        const int node = fD->nodeAt(path);
        return node < 0 ? nullptr : fD->itemAt(path, node);
    }
    // The name must match the one GltfHierarchy::filteredChildren looks for, and the true agrees
    // with its default of listing hidden children.
    Hierarchy::ChildFilter childFilter() const override {
        return {Hierarchy::ChildFilterFlag("hidden", "Hidden items", true)};
    }
    std::shared_ptr<Transform3d> transform3d(const SceneItem::Ptr& item) const override {
        return make(item, makeTransform3d);
    }
    std::shared_ptr<SceneItemOps> sceneItemOps(const SceneItem::Ptr& item) const override {
        const int node = item ? fD->nodeAt(item->path()) : -1;
        if (node < 0) return nullptr;
        return std::make_shared<GltfSceneItemOps>(fD, item, node);
    }
    std::shared_ptr<Object3d> object3d(const SceneItem::Ptr& item) const override {
        return make(item, makeObject3d);
    }
    std::shared_ptr<Attributes> attributes(const SceneItem::Ptr& item) const override {
        return make(item, makeAttributes);
    }
    // The node's type is not tested here: makeCamera is called for any node found, and its result
    // is passed on as it is.
    std::shared_ptr<Camera> camera(const SceneItem::Ptr& item) const override {
        return make(item, makeCamera);
    }
    std::shared_ptr<ContextOps> contextOps(const SceneItem::Ptr& item) const override {
        const int node = item ? fD->nodeAt(item->path()) : -1;
        if (node < 0) return nullptr;
        return std::make_shared<GltfContextOps>(fD, item, node);
    }

    // --- UIInfoHandler -------------------------------------------------------
    bool treeViewCellInfo(const SceneItem::Ptr& item, CellInfo& info) const override {
        const int node = item ? fD->nodeAt(item->path()) : -1;
        // On false, info is left as the caller passed it. The node < 0 test has to come first,
        // since nodeJson would index the array with -1.
        if (node < 0 || nodeVisible(fD->nodeJson(node))) return false;
        info.flag1 = true; // dimmed
        info.color1 = Color3f(0.5f, 0.5f, 0.5f);
        return true;
    }
    Icon treeViewIcon(const SceneItem::Ptr& item) const override {
        const int node = item ? fD->nodeAt(item->path()) : -1;
        if (node < 0) return Icon();
        const std::string type = fD->nodeType(node);
        if (type == "Mesh") return Icon("mesh");
        if (type == "Camera") return Icon("camera");
        if (type == "Light") return Icon("light");
        if (type == "Joint") return Icon("joint");
        // Reached by every node type not named above; an item whose node is not found has already
        // got a default Icon instead.
        return Icon("empty");
    }
    // Uses only what the item itself stores, without a lookup in the document, so it still answers
    // for an item whose node is gone.
    std::string treeViewTooltip(const SceneItem::Ptr& item) const override {
        if (!item || item->path().empty()) return {};
        return item->nodeType() + " " + PathString::string(item->path());
    }
    std::string getLongRunTimeLabel() const override {
        return "Vesk glTF runtime \"" + fD->name + "\" (" + fD->file.file + ")";
    }

    // --- PathMappingHandler --------------------------------------------------
    // The host names a node by the document's own segment alone.
    Path toHost(const Path& runTimePath) const override {
        // The runtime test makes sure that the last segment belongs to this document; the
        // emptiness test protects back() below. For a mounted document, a gateway segment followed
        // by /Car/Wheel becomes /Car/Wheel alone.
        if (runTimePath.empty() || runTimePath.runTimeId() != fD->id) return Path();
        return Path(runTimePath.getSegments().back());
    }
    Path fromHost(const Path& hostPath) const override {
        // Without this the loop would not run and pathOf would be asked for kTop, which is no
        // node.
        if (hostPath.empty()) return Path();
        // Walks down one name at a time, starting in the top-level container. For Car/Wheel, "Car"
        // might be found at index 3 among the top-level names, then "Wheel" at 5 among the names
        // in node 3, and pathOf(5) is the answer. A name missing at any step gives an empty path.
        int node = kTop;
        for (const PathComponent& c : hostPath) {
            const auto& byName = fD->namesIn(node);
            const auto it = byName.find(c.string());
            if (it == byName.end()) return Path();
            node = it->second;
        }
        return fD->pathOf(node);
    }

private:
    std::shared_ptr<DocumentData> fD;
};

} // namespace

// The nine pointers share one GltfHandlers object, which lives until the last of them is released
// and holds the document with it. A family added to GltfHandlers must be assigned here too, as
// deriving from its handler class does not register it.
RunTimeMgr::Handlers makeHandlers(const std::shared_ptr<DocumentData>& d) {
    const auto handlers = std::make_shared<GltfHandlers>(d);
    RunTimeMgr::Handlers h;
    h.hierarchyHandler = handlers;
    h.transform3dHandler = handlers;
    h.sceneItemOpsHandler = handlers;
    h.attributesHandler = handlers;
    h.cameraHandler = handlers;
    h.object3dHandler = handlers;
    h.contextOpsHandler = handlers;
    h.uiInfoHandler = handlers;
    h.pathMappingHandler = handlers;
    return h;
}

} // namespace VeskGltf
