// SPDX-License-Identifier: Apache-2.0
// Private classes of the glTF runtime: the document (the file's JSON, kept
// as read so that an unedited save is lossless, plus the bytes of its
// buffers and images), the node bookkeeping the Vesk side needs (stable node
// ids, path names, parents), and the helpers every edit uses. Not installed.
#pragma once

#include <vesk/gltf/runtime.h>

#include <vesk/path.h>
#include <vesk/rtid.h>
#include <vesk/sceneItem.h>
#include <vesk/types.h>
#include <vesk/undoableCommand.h>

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
class Camera;
class Transform3d;
class Object3d;
} // namespace Vesk_v3

namespace VeskGltf {

using json = nlohmann::json;
using NodeKey = std::uint64_t; // stable id of a node; 0 names the top level
constexpr int kTop = -1;       // the container of the top-level nodes
constexpr int kUnreached = -2; // a node no scene reaches

// The file as read: its JSON and the bytes saving must write back.
struct FileData {
    json j;
    std::string file;   // as given to open()
    std::string folder; // absolute folder of the file; empty: loaded from memory
    bool binary = false;
    // Bytes of external files by decoded uri (buffers and images).
    std::map<std::string, std::vector<unsigned char>> resources;
    // The GLB BIN chunk's buffer (buffer 0 without a uri), if any.
    std::vector<unsigned char> glbBin; // the whole chunk as read
    bool hasGlbBin = false;
    // GLB chunks after BIN that the runtime does not know (type, bytes), in
    // file order: written back as read into a .glb; a .gltf has no place for them.
    std::vector<std::pair<std::uint32_t, std::vector<unsigned char>>> glbChunks;
};

// Reads and checks a file (or bytes); throws LoadError. gltfDocument.cpp.
FileData loadFile(const std::string& file);
FileData loadBytes(const std::string& bytes, const std::string& folder, const std::string& label);
// Writes `document` (the JSON with the edits) and the bytes `data` holds.
void saveFile(const FileData& data, const json& document, const std::string& file);
// `text` with control bytes and invalid UTF-8 escaped as \xNN, cut after
// about `cap` bytes (the cut says how long the text was): safe to print.
std::string printable(const std::string& text, std::size_t cap);
// printable(text, 120) in single quotes: how messages quote a uri.
std::string quoteUri(const std::string& text);
// Decodes %XX escapes (as the glTF library does before it opens a uri).
std::string decodeUri(const std::string& uri);
// Whether `uri` names an external file (not a data: uri).
bool isExternalUri(const std::string& uri);
// Throws LoadError unless `uri` is relative, has no scheme and stays inside the folder.
void checkUri(const std::string& uri, const std::string& what);

// The node-indexed parts of the document and the bookkeeping beside them:
// what a structure edit changes and its undo restores.
struct Structure {
    json nodes, scenes, skins, animations;          // null: absent from the file
    std::vector<NodeKey> keys;                      // per node index
    std::unordered_map<NodeKey, std::string> names; // path name per node
    std::unordered_map<NodeKey, NodeKey> home;      // container in which the name was given
    NodeKey nextKey = 1;
};

class DocumentData : public std::enable_shared_from_this<DocumentData> {
public:
    std::string name;
    char separator = '/';
    Vesk_v3::Rtid id = 0;
    FileData file;
    Structure s; // nodes, scenes, ... live here while the runtime runs (moved out of file.j)
    Vesk_v3::Path gateway; // empty: top-level runtime
    // Undo and redo must run in stack order: each done command records the
    // revision it left, and the one it found.
    std::uint64_t revision = 0, revisionCounter = 0;
    // Attribute metadata: kept in memory, not in the file.
    std::map<std::pair<NodeKey, std::string>, std::map<std::string, std::string>> metadata;

    // Derived from s, rebuilt by rebuild() after each structure change.
    std::vector<int> parent; // per index: parent index, kTop or kUnreached
    std::vector<int> roots;  // top-level order
    std::vector<char> joint; // per index: a joint of some skin
    std::unordered_map<NodeKey, int> indexOf;
    std::vector<std::unordered_map<std::string, int>> childByName; // index+1 (0: top)

    // Rebuilds the derived tables and gives every reachable node a path name
    // unique among its siblings (names already given in that container win).
    void rebuild();

    // The whole document JSON as it is now (file.j with the live structure).
    json documentJson() const;

    json& nodeJson(int index) { return s.nodes[static_cast<std::size_t>(index)]; }
    const json& nodeJson(int index) const { return s.nodes[static_cast<std::size_t>(index)]; }
    int nodeCount() const { return s.nodes.is_array() ? static_cast<int>(s.nodes.size()) : 0; }
    // Children of a container (node index or kTop), in order.
    std::vector<int> childrenOf(int container) const;
    NodeKey keyOf(int index) const { return s.keys[static_cast<std::size_t>(index)]; }
    // -1 when the node no longer exists.
    int indexOfKey(NodeKey key) const;
    // The index of the node an interface was made for, looked up on each
    // call (the node may have moved in the array since); throws
    // std::invalid_argument "<prefix><path> is no longer in the document."
    // when it is gone.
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
// Whether every number in `v` is finite (NaN and infinity have no JSON form).
bool finiteJson(const json& v);
// A command that applies `after` and restores exactly what it replaced;
// `notify` runs after each change. Throws std::invalid_argument when a value
// is not finite.
std::shared_ptr<Vesk_v3::UndoableCommand> makePatchCmd(const std::shared_ptr<DocumentData>& d,
                                                       const Place& place, Patch after,
                                                       std::function<void()> notify);

} // namespace VeskGltf
