/*
 * Turns a request for a new node into a command that can be undone and redone. createNodeCmd
 * checks the type and name and picks the runtime whose scene takes the child, but changes nothing
 * yet. Executing the command adds the node, undoing detaches it, and redoing attaches the same
 * node again; observers of the Scene are told after each change. createdItem gets the new item
 * back out of a command that is done.
 */
#include "createNode.h"

#include "refRuntime.h"

#include <vesk/hierarchy.h>
#include <vesk/pathString.h>
#include <vesk/scene.h>
#include <vesk/sceneNotification.h>

#include <algorithm>
#include <stdexcept>

using namespace Vesk_v3;

namespace VeskShell {

const std::vector<std::string>& nodeTypes() {
    // What SceneModel::typeLineage and the runtime's interfaces tell apart.
    static const std::vector<std::string> types = {"Xform", "Mesh", "Camera", "Light"};
    return types;
}

namespace {

// fDone tells whether the node is in the scene now. fNode stays set after an undo, so the node
// keeps its id.
class CreateNodeCmd : public UndoableCommand {
public:
    CreateNodeCmd(VeskRef::Runtime::Ptr rt, Path parentPath, std::string name, std::string type)
        : fRt(std::move(rt)), fParentPath(std::move(parentPath)), fName(std::move(name)),
          fType(std::move(type)) {}

    void execute() override { redo(); }
    void redo() override {
        if (fDone) return;
        VeskRef::SceneModel& s = fRt->scene();
        const VeskRef::NodeId parent = container();
        // The scene may have changed since the command was made or undone, so the name is checked
        // again before anything is touched.
        if (s.child(parent, fName) != VeskRef::kNoNode)
            throw std::invalid_argument("Cannot create " + fName + " below " + parentText() +
                                        ": a child already has that name.");
        // Only the first run adds a node; later ones put the detached node back, as the last
        // child.
        if (fNode == VeskRef::kNoNode)
            fNode = s.addNode(parent, fName, fType);
        else
            s.attach(fNode, parent, s.node(parent).children.size());
        // Has to come before the notification, because createdItem() returns null while fDone is
        // false.
        fDone = true;
        Scene::instance().notify(ObjectAdd(createdItem()));
    }
    void undo() override {
        if (!fDone) return;
        // Built while the node is still attached and fDone is still true.
        const auto item = createdItem();
        fRt->scene().detach(fNode);
        fDone = false;
        Scene::instance().notify(ObjectPostDelete(item));
    }

    SceneItem::Ptr createdItem() const {
        return fDone ? Hierarchy::createItem(fRt->pathOf(fNode)) : nullptr;
    }

private:
    std::string parentText() const {
        return fParentPath.empty() ? std::string("the top level") : PathString::string(fParentPath);
    }
    // The parent node in fRt's scene; throws when the parent is gone.
    VeskRef::NodeId container() const {
        // A mounted runtime's pseudo-root has the path of its gateway and outlasts it, so that
        // path is looked up through Hierarchy to see whether the gateway still exists.
        if (fParentPath.empty() || fParentPath == fRt->pathOf(VeskRef::kPseudoRoot)) {
            if (!fParentPath.empty() && !Hierarchy::createItem(fParentPath))
                throw std::invalid_argument("Cannot create " + fName + ": " + parentText() +
                                            " no longer exists.");
            return VeskRef::kPseudoRoot;
        }
        const VeskRef::NodeId n = fRt->nodeAt(fParentPath);
        if (n == VeskRef::kNoNode)
            throw std::invalid_argument("Cannot create " + fName + ": " + parentText() +
                                        " no longer exists.");
        return n;
    }

    VeskRef::Runtime::Ptr fRt;
    Path fParentPath;
    std::string fName, fType;
    VeskRef::NodeId fNode = VeskRef::kNoNode;
    bool fDone = false;
};

} // namespace

UndoableCommand::Ptr createNodeCmd(const std::vector<VeskRef::Runtime::Ptr>& runtimes,
                                   const SceneItem::Ptr& parent, const std::string& name,
                                   const std::string& type) {
    const auto& types = nodeTypes();
    if (std::find(types.begin(), types.end(), type) == types.end())
        throw std::invalid_argument("Unknown node type '" + type + "'.");
    if (!VeskRef::SceneModel::validName(name))
        throw std::invalid_argument("Invalid name '" + name +
                                    "': use letters, digits, '_' and '-'.");
    if (runtimes.empty()) throw std::invalid_argument("No runtime to create a node in.");
    if (!parent) return std::make_shared<CreateNodeCmd>(runtimes.front(), Path(), name, type);
    // The runtime whose scene takes the child: the item's own, or, for a
    // gateway, the runtime hung below it.
    for (const auto& rt : runtimes)
        if (rt->id() != parent->runTimeId() && !rt->pathOf(VeskRef::kPseudoRoot).empty() &&
            rt->pathOf(VeskRef::kPseudoRoot) == parent->path())
            return std::make_shared<CreateNodeCmd>(rt, parent->path(), name, type);
    for (const auto& rt : runtimes)
        if (rt->id() == parent->runTimeId() && rt->nodeAt(parent->path()) != VeskRef::kNoNode) {
            auto cmd = std::make_shared<CreateNodeCmd>(rt, parent->path(), name, type);
            return cmd;
        }
    throw std::invalid_argument("Cannot create a node below " + PathString::string(parent->path()) +
                                ".");
}

SceneItem::Ptr createdItem(const UndoableCommand& cmd) {
    const auto* c = dynamic_cast<const CreateNodeCmd*>(&cmd);
    return c ? c->createdItem() : nullptr;
}

} // namespace VeskShell
