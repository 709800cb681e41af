// SPDX-License-Identifier: Apache-2.0
// Private classes of the glTF runtime: the document (the file as read, see
// gltfFile.h, with the node bookkeeping the Vesk side needs: stable node
// ids, path names, parents; gltfDocument.cpp), the structure commands
// (gltfStructure.cpp), the interfaces and handlers (gltfInterfaces.cpp), the
// gateway (gltfGateway.cpp), and the helpers every edit uses. Not installed.
#pragma once

#include "gltfFile.h"

#include <vesk/gltf/runtime.h>

#include <vesk/path.h>
#include <vesk/rtid.h>
#include <vesk/runTimeMgr.h>
#include <vesk/sceneItem.h>
#include <vesk/types.h>
#include <vesk/undoableCommand.h>
#include <vesk/value.h>

#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace Vesk_v3 {
class Attributes;
class Mount;
class Camera;
class Transform3d;
class Object3d;
} // namespace Vesk_v3

namespace VeskGltf {

using NodeKey = std::uint64_t; // stable id of a node; 0 names the top level
constexpr int kTop = -1;       // the container of the top-level nodes
constexpr int kUnreached = -2; // a node no scene reaches

// Path names: letters, digits, '_', '-', '.' and any non-ASCII byte; every
// other character (separators, blanks, quotes) becomes '_'.
std::string sanitize(const std::string& name);
// Whether `name` may be a path name as it is.
bool validPathName(const std::string& name);
// The integers of the array o[key] (none when absent).
std::vector<int> intsOf(const json& o, const char* key);
// An item's path as text, for messages.
std::string describe(const Vesk_v3::SceneItem::Ptr& item);

class GltfItem : public Vesk_v3::SceneItem {
public:
    GltfItem(const Vesk_v3::Path& path, std::string type)
        : SceneItem(path), fType(std::move(type)) {}
    std::string nodeType() const override { return fType; }
    std::vector<std::string> ancestorNodeTypes() const override {
        if (fType == "Xform") return {"Xform"};
        return {"Xform", fType};
    }

private:
    std::string fType;
};

// The node-indexed parts of the document and the bookkeeping beside them:
// what a structure edit changes and its undo restores.
// NOLINTNEXTLINE(bugprone-exception-escape): moves of nlohmann::json cannot throw
struct Structure {
    json nodes, scenes, skins, animations;          // null: absent from the file
    std::vector<NodeKey> keys;                      // per node index
    std::unordered_map<NodeKey, std::string> names; // path name per node
    std::unordered_map<NodeKey, NodeKey> home;      // container in which the name was given
    NodeKey nextKey = 1;
};

// NOLINTNEXTLINE(bugprone-exception-escape): moves of nlohmann::json cannot throw
class DocumentData : public std::enable_shared_from_this<DocumentData> {
public:
    std::string name;
    char separator = '/';
    Vesk_v3::Rtid id = 0;
    FileData file;
    // nodes, scenes, skins, animations: moved out of file.document while the runtime runs.
    Structure structure;
    Vesk_v3::Path gateway; // empty: top-level runtime
    // The mount below `gateway`, held until the Runtime closes.
    std::shared_ptr<Vesk_v3::Mount> mount;
    // Set when the Runtime is destroyed: interfaces and commands still held
    // then find their nodes gone.
    bool closed = false;
    // Undo and redo must run in stack order: each done command records the
    // revision it left, and the one it found.
    std::uint64_t revision = 0, revisionCounter = 0;
    // Attribute metadata: kept in memory, not in the file.
    std::map<std::pair<NodeKey, std::string>, std::map<std::string, Vesk_v3::Value>> metadata;

    // Derived from structure, rebuilt by rebuild() after each structure change.
    std::vector<int> parent; // per index: parent index, kTop or kUnreached
    std::vector<int> roots;  // top-level order
    std::vector<char> joint; // per index: a joint of some skin
    std::unordered_map<NodeKey, int> indexOf;
    std::vector<std::unordered_map<std::string, int>> childByName; // index+1 (0: top)
    // The path names given in a container (node index or kTop), to their nodes.
    std::unordered_map<std::string, int>& namesIn(int container) {
        return childByName[container == kTop ? 0 : static_cast<std::size_t>(container) + 1];
    }
    const std::unordered_map<std::string, int>& namesIn(int container) const {
        return childByName[container == kTop ? 0 : static_cast<std::size_t>(container) + 1];
    }

    // Rebuilds the derived tables and gives every reachable node a path name
    // unique among its siblings (names already given in that container win).
    void rebuild();

    // The whole document JSON as it is now (file.document with the live structure).
    json documentJson() const;

    json& nodeJson(int index) { return structure.nodes[static_cast<std::size_t>(index)]; }
    const json& nodeJson(int index) const {
        return structure.nodes[static_cast<std::size_t>(index)];
    }
    int nodeCount() const {
        return structure.nodes.is_array() ? static_cast<int>(structure.nodes.size()) : 0;
    }
    // Children of a container (node index or kTop), in order.
    std::vector<int> childrenOf(int container) const;
    NodeKey keyOf(int index) const { return structure.keys[static_cast<std::size_t>(index)]; }
    // -1 when the node no longer exists.
    int indexOfKey(NodeKey key) const;
    // The index of the node an interface was made for, looked up on each
    // call (the node may have moved in the array since); throws
    // std::invalid_argument "<prefix><path> is no longer in the document."
    // when it is gone or the document was closed.
    int liveIndex(NodeKey key, const Vesk_v3::Path& path, const char* prefix = "") const;

    Vesk_v3::Path pathOf(int index) const;
    int nodeAt(const Vesk_v3::Path& path) const; // -1: none
    Vesk_v3::SceneItem::Ptr itemOf(int index) const;
    Vesk_v3::SceneItem::Ptr itemAt(const Vesk_v3::Path& path, int index) const;
    std::string nodeType(int index) const;
    // The node an item names; throws std::invalid_argument.
    int nodeOf(const Vesk_v3::SceneItem::Ptr& item) const;
    std::string label(int index) const; // the path as text, for messages
};

// Local and world matrices (row vectors, p' = p x M, as Vesk composes).
Vesk_v3::Matrix4d localMatrix(const json& node);
Vesk_v3::Matrix4d identityMatrix();
// The node's TRS (a matrix node decomposed); rotation as quaternion x,y,z,w.
struct Trs {
    std::array<double, 3> t{0, 0, 0};
    std::array<double, 4> r{0, 0, 0, 1};
    std::array<double, 3> s{1, 1, 1};
};
Trs nodeTrs(const json& node);
// Throws std::invalid_argument when m holds shear or a projection.
Trs decompose(const Vesk_v3::Matrix4d& m);
// Sets the node's local transform to m in the form the node has (matrix, or
// TRS writing only the fields it has or that differ from the default).
// Throws std::invalid_argument with the reason when glTF cannot hold m
// (shear, a projection, a scale that overflows).
void setLocalMatrix(json& node, const Vesk_v3::Matrix4d& m);
// m's inverse; false when m has none.
bool invertMatrix(const Vesk_v3::Matrix4d& m, Vesk_v3::Matrix4d& inverse);
// Whether a and b are equal up to rounding (relative to their largest element).
bool nearlyEqual(const Vesk_v3::Matrix4d& a, const Vesk_v3::Matrix4d& b);
std::array<double, 4> quaternionFromEulerXyz(double x, double y, double z);
std::array<double, 3> eulerXyzFromQuaternion(const std::array<double, 4>& q);

// Notifications of the current paths.
void notifyTransform(const DocumentData& d, int index);
void notifyVisibility(const DocumentData& d, int index);

// Interface makers (gltfTransform.cpp).
std::shared_ptr<Vesk_v3::Transform3d> makeTransform3d(const std::shared_ptr<DocumentData>& d,
                                                      const Vesk_v3::SceneItem::Ptr& item,
                                                      int index);
std::shared_ptr<Vesk_v3::Object3d> makeObject3d(const std::shared_ptr<DocumentData>& d,
                                                const Vesk_v3::SceneItem::Ptr& item, int index);
std::shared_ptr<Vesk_v3::UndoableCommand> makeVisibilityCmd(const std::shared_ptr<DocumentData>& d,
                                                            int index, bool visible);
bool nodeVisible(const json& node);
std::shared_ptr<Vesk_v3::Attributes> makeAttributes(const std::shared_ptr<DocumentData>& d,
                                                    const Vesk_v3::SceneItem::Ptr& item, int index);
std::shared_ptr<Vesk_v3::Camera> makeCamera(const std::shared_ptr<DocumentData>& d,
                                            const Vesk_v3::SceneItem::Ptr& item, int index);

// A place in the document that value edits patch: a node (by key), or an
// entry of a top-level array such as materials[2] or cameras[0].
struct Place {
    NodeKey node = 0; // non-zero: this node
    std::string array;
    std::size_t index = 0;
};
// Throws std::invalid_argument when the node is gone.
json& placeJson(DocumentData& d, const Place& place);
// JSON pointers below the place and the values they get (absent: erased).
using Patch = std::vector<std::pair<std::string, std::optional<json>>>;
// The JSON number for a float a caller gave: the shortest decimal that reads
// back as that float (0.05f is written 0.05, not 0.05000000074505806).
json floatJson(float v);
// Whether every number in `v` is finite (NaN and infinity have no JSON form).
bool finiteJson(const json& v);
// A command that applies `after` and restores exactly what it replaced;
// `notify` runs after each change. Throws std::invalid_argument when a value
// is not finite.
std::shared_ptr<Vesk_v3::UndoableCommand> makePatchCmd(const std::shared_ptr<DocumentData>& d,
                                                       const Place& place, Patch after,
                                                       std::function<void()> notify);

// Structure commands (gltfStructure.cpp). Each checks the document when it is
// first done and throws std::invalid_argument, changing nothing, when the
// edit cannot be made. `parent` kTop: the top level (the default scene).
std::shared_ptr<Vesk_v3::UndoableCommand> makeRenameCmd(const std::shared_ptr<DocumentData>& d,
                                                        int index, const std::string& name);
std::shared_ptr<Vesk_v3::UndoableCommand> makeInsertChildCmd(const std::shared_ptr<DocumentData>& d,
                                                             int child, int parent, int pos,
                                                             Keep keep = Keep::World);
std::shared_ptr<Vesk_v3::UndoableCommand> makeCreateGroupCmd(const std::shared_ptr<DocumentData>& d,
                                                             int parent, const std::string& name);
// Puts the node into a new group that takes its place.
std::shared_ptr<Vesk_v3::UndoableCommand> makeGroupCmd(const std::shared_ptr<DocumentData>& d,
                                                       int index);
std::shared_ptr<Vesk_v3::UndoableCommand> makeReorderCmd(const std::shared_ptr<DocumentData>& d,
                                                         int parent, const std::vector<int>& order);
std::shared_ptr<Vesk_v3::UndoableCommand> makeUngroupCmd(const std::shared_ptr<DocumentData>& d,
                                                         int index, Keep keep = Keep::World);
std::shared_ptr<Vesk_v3::UndoableCommand> makeDuplicateCmd(const std::shared_ptr<DocumentData>& d,
                                                           int index);
std::shared_ptr<Vesk_v3::UndoableCommand> makeDeleteCmd(const std::shared_ptr<DocumentData>& d,
                                                        std::vector<NodeKey> keys);
std::shared_ptr<Vesk_v3::UndoableCommand> makeDeleteCmd(const std::shared_ptr<DocumentData>& d,
                                                        int index);
// The node a command that creates one (group, duplicate) made, once done.
Vesk_v3::SceneItem::Ptr createdItem(const DocumentData& d, const Vesk_v3::UndoableCommand& cmd);

// The handlers of every interface family over the document (gltfInterfaces.cpp).
Vesk_v3::RunTimeMgr::Handlers makeHandlers(const std::shared_ptr<DocumentData>& d);
// Hangs the document below its gateway item (gltfGateway.cpp).
void mountAtGateway(const std::shared_ptr<DocumentData>& d);
// The gateway the document hangs below now: empty for a top-level document,
// and once the gateway's runtime is gone (gltfGateway.cpp).
Vesk_v3::Path mountedGateway(const DocumentData& d);
// Why the world matrices (through every gateway above the document) of the
// node `index` given the JSON `node`, and of everything below it, would not
// all be finite; empty when they would be.
std::string worldProblem(const DocumentData& d, int index, const json& node);
// The same for every node of the document as it is.
std::string worldProblem(const DocumentData& d);

} // namespace VeskGltf
