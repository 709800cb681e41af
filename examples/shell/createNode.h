// Making a node of any type the reference runtime knows, as an undoable
// command: what `create` needs and the runtime does not offer yet (its
// Hierarchy only makes Xform groups).
//
// Stand-in: once the reference runtime has its own list of node types and a
// create-node command, nodeTypes() and createNodeCmd() forward to them and
// the body of createNode.cpp goes away; the shell calls only these two.
#pragma once

#include <vesk/sceneItem.h>
#include <vesk/undoableCommand.h>

#include <memory>
#include <string>
#include <vector>

namespace VeskRef {
class Runtime;
}

namespace VeskShell {

// The node types of the reference runtime, in the order `help create` lists them.
const std::vector<std::string>& nodeTypes();

// A command that adds a node `name` of `type` as the last child of `parent`
// (an empty pointer: at the top level of runtimes.front()); below a gateway
// it goes into the scene hung there. Not executed. Throws
// std::invalid_argument for an unknown type, a bad name or a name a sibling
// has; execute() and redo() check again and throw the same, changing nothing.
Vesk_v3::UndoableCommand::Ptr
createNodeCmd(const std::vector<std::shared_ptr<VeskRef::Runtime>>& runtimes,
              const Vesk_v3::SceneItem::Ptr& parent, const std::string& name,
              const std::string& type);

// The item a done createNodeCmd made; empty before it ran.
Vesk_v3::SceneItem::Ptr createdItem(const Vesk_v3::UndoableCommand& cmd);

} // namespace VeskShell
