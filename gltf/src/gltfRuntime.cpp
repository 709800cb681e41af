// SPDX-License-Identifier: Apache-2.0
// The document's node bookkeeping, registration, the handlers (one object for
// all families), Hierarchy, SceneItemOps, ContextOps, user-interface
// information, path mapping, the gateway that hangs a document below another
// runtime's item, and the structure commands.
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
#include <vesk/runTimeMgr.h>
#include <vesk/scene.h>
#include <vesk/sceneItemOps.h>
#include <vesk/sceneItemOpsHandler.h>
#include <vesk/sceneNotification.h>
#include <vesk/transform3d.h>
#include <vesk/transform3dHandler.h>
#include <vesk/uiInfoHandler.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <set>
#include <stdexcept>

using namespace Vesk_v3;

namespace VeskGltf {

namespace {

// Path names: letters, digits, '_', '-', '.' and any non-ASCII byte; every
// other character (separators, blanks, quotes) becomes '_'.
bool pathNameChar(unsigned char c) {
    // The test for 0x80 and above keeps the bytes of UTF-8 multi-byte characters. It needs an
    // unsigned argument: where char is signed, those bytes would be negative and fail the
    // comparison.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-' || c == '.' || c >= 0x80;
}

// Replaces byte by byte, so the length stays the same: "Left Arm/1" becomes "Left_Arm_1". Two
// different names can end up equal, which is why rebuild() still has to make the results unique
// among siblings.
std::string sanitize(const std::string& name) {
    std::string out = name;
    for (char& c : out)
        if (!pathNameChar(static_cast<unsigned char>(c))) c = '_';
    return out;
}

// Accepts a name only if sanitize() would leave it unchanged. "." and ".." consist of allowed
// characters and need their own test. The rename and group commands use this to refuse a bad name,
// while rebuild() uses it to decide whether a name from the file is usable.
bool validPathName(const std::string& name) {
    return !name.empty() && sanitize(name) == name && name != "." && name != "..";
}

class GltfItem : public SceneItem {
public:
    // The type is stored as text when the item is made, so an item can still report it after its
    // node has left the document. NodesCmd::notify() relies on that for deleted nodes.
    GltfItem(const Path& path, std::string type) : SceneItem(path), fType(std::move(type)) {}
    std::string nodeType() const override { return fType; }
    std::vector<std::string> ancestorNodeTypes() const override {
        // "Xform" is the base of the other types and is listed once for itself. A "Mesh" item
        // gives {"Xform", "Mesh"}.
        if (fType == "Xform") return {"Xform"};
        return {"Xform", fType};
    }

private:
    std::string fType;
};

// Accepts an empty item, so that error messages can be built before or without a null check.
std::string str(const SceneItem::Ptr& item) {
    return item ? PathString::string(item->path()) : std::string("(no item)");
}

// Returns a copy, and an empty list when the key is absent. Callers can therefore change the JSON
// they read from while they go through the result, and need no separate case for a leaf node.
std::vector<int> intsOf(const json& o, const char* key) {
    std::vector<int> out;
    const auto it = o.find(key);
    if (it != o.end())
        for (const auto& v : *it)
            out.push_back(v.get<int>());
    return out;
}

} // namespace

// --- DocumentData --------------------------------------------------------------------------

std::vector<int> DocumentData::childrenOf(int container) const {
    // The top level has no list of its own in the JSON. It is the merged list of scene roots that
    // rebuild() makes, whereas a node's children are read from the live JSON.
    if (container == kTop) return roots;
    return intsOf(nodeJson(container), "children");
}

int DocumentData::indexOfKey(NodeKey key) const {
    // The table dates from the last rebuild(). A key added by appendNode() is not found here until
    // rebuild() has run again.
    const auto it = indexOf.find(key);
    return it == indexOf.end() ? -1 : it->second;
}

int DocumentData::liveIndex(NodeKey key, const Path& path, const char* prefix) const {
    const int i = indexOfKey(key);
    if (i < 0)
        throw std::invalid_argument(prefix + PathString::string(path) +
                                    " is no longer in the document.");
    return i;
}

// Works in three passes: keys and joints first, then the top-level order from the scenes, then a
// breadth-first walk that sets parents and names. The derived tables are filled from s, so it has
// to run after a change of structure and before paths or parents are looked up again.
void DocumentData::rebuild() {
    const int n = nodeCount();
    // Each node starts as unreached and is changed only when a scene or a parent lists it. Nodes
    // left this way get no path name, and pathOf() gives them an empty path.
    parent.assign(static_cast<std::size_t>(n), kUnreached);
    roots.clear();
    indexOf.clear();
    for (int i = 0; i < n; ++i)
        indexOf[keyOf(i)] = i;
    joint.assign(static_cast<std::size_t>(n), 0);
    if (s.skins.is_array())
        for (const auto& skin : s.skins)
            for (int j : intsOf(skin, "joints"))
                joint[static_cast<std::size_t>(j)] = 1;
    // The default scene's roots first, then those only other scenes list.
    if (s.scenes.is_array()) {
        std::vector<std::size_t> order;
        // Without a "scene" entry, scene 0 counts as the default. An index beyond the array is not
        // added, and the scenes then keep their file order.
        const std::size_t def =
            file.j.contains("scene") ? file.j["scene"].get<std::size_t>() : std::size_t(0);
        if (def < s.scenes.size()) order.push_back(def);
        for (std::size_t i = 0; i < s.scenes.size(); ++i)
            if (i != def) order.push_back(i);
        // The test on parent makes each root appear once even if several scenes list it. With
        // default scene 1 listing [4, 2] and scene 0 listing [2, 7], the top-level order is 4, 2,
        // 7.
        for (std::size_t sc : order)
            for (int r : intsOf(s.scenes[sc], "nodes"))
                if (parent[static_cast<std::size_t>(r)] == kUnreached) {
                    parent[static_cast<std::size_t>(r)] = kTop;
                    roots.push_back(r);
                }
    }
    // Cleared in place: the maps keep their buckets from the last rebuild.
    childByName.resize(static_cast<std::size_t>(n) + 1);
    for (auto& byName : childByName)
        byName.clear();
    // The queue grows while it is read, so containers are handled level by level from the top. The
    // loop ends only because the children links hold no cycle, which is what the ancestor check in
    // makeInsertChildCmd() preserves.
    std::vector<int> queue{kTop};
    for (std::size_t q = 0; q < queue.size(); ++q) {
        const int container = queue[q];
        // Key 0 can stand for the top level because nextKey starts at 1, so no node gets 0.
        const NodeKey containerKey = container == kTop ? 0 : keyOf(container);
        const std::vector<int> children = childrenOf(container);
        // Shifting by one makes room for the top level: kTop is -1 and lands in slot 0, node 0 in
        // slot 1.
        auto& byName = childByName[static_cast<std::size_t>(container + 1)];
        byName.reserve(children.size());
        std::vector<int> unnamed;
        // Names given in this container keep them; the others fit around them.
        for (int c : children) {
            // A root already has kTop as its parent from the scene pass, so only deeper nodes are
            // set here.
            if (container != kTop) parent[static_cast<std::size_t>(c)] = container;
            queue.push_back(c);
            const NodeKey k = keyOf(c);
            // A name is binding only in the container where it was given. A node that has moved
            // keeps its old name as a wish: it goes to the second pass and may get a suffix there,
            // while the nodes that were already in the container keep their paths.
            const auto name = s.names.find(k);
            const auto home = s.home.find(k);
            if (name != s.names.end() && home != s.home.end() && home->second == containerKey &&
                byName.emplace(name->second, c).second)
                continue;
            unnamed.push_back(c);
        }
        // Then real names (the file's, sanitized) where they are free, in
        // order; then the rest take generated names around them, so that a
        // node named "A1" keeps its name beside two nodes named "A".
        std::vector<std::pair<int, std::string>> rest;
        // A node that already has a path name asks for that one again; a new node asks for the
        // name in its JSON. Only a node with neither a stored nor a usable name falls back to
        // "node" plus its array index, such as "node12".
        for (int c : unnamed) {
            const NodeKey k = keyOf(c);
            std::string base;
            bool real = false;
            if (const auto it = s.names.find(k); it != s.names.end()) {
                base = it->second;
                real = true;
            } else {
                const json& node = nodeJson(c);
                const auto nm = node.find("name");
                base = nm != node.end() ? sanitize(nm->get<std::string>()) : std::string();
                real = validPathName(base);
                if (!real) base = "node" + std::to_string(c);
            }
            if (real && byName.emplace(base, c).second) {
                // Storing name and container together makes the name stick: the next rebuild()
                // finds it in the first pass, so paths stay the same across edits elsewhere.
                s.names[k] = base;
                s.home[k] = containerKey;
            } else {
                rest.emplace_back(c, std::move(base));
            }
        }
        // For siblings named "A", "A" and "A1", the second pass gives out "A" and "A1". The second
        // "A" then finds "A" and "A1" taken and becomes "A2".
        for (auto& [c, base] : rest) {
            const NodeKey k = keyOf(c);
            std::string name = base;
            for (int suffix = 1; byName.count(name); ++suffix)
                name = base + std::to_string(suffix);
            byName.emplace(name, c);
            s.names[k] = name;
            s.home[k] = containerKey;
        }
    }
}

// Works on a copy of file.j, so saving changes nothing in the running document. The four
// node-related arrays were moved out when the document was opened and are put back here.
json DocumentData::documentJson() const {
    json j = file.j;
    const auto put = [&j](const char* key, const json& value) {
        // Null means the file had no such key. Erasing it, instead of writing null, keeps a
        // document without skins or animations as it was read.
        if (value.is_null())
            j.erase(key);
        else
            j[key] = value;
    };
    put("nodes", s.nodes);
    put("scenes", s.scenes);
    put("skins", s.skins);
    put("animations", s.animations);
    return j;
}

// Climbs from the node to the top level and then reverses the names. An index out of range or a
// node under no scene gives an empty path, which callers use as the sign that the node can't be
// named.
Path DocumentData::pathOf(int index) const {
    if (index < 0 || index >= nodeCount()) return Path();
    std::vector<std::string> names;
    for (int i = index;;) {
        const int p = parent[static_cast<std::size_t>(i)];
        if (p == kUnreached) return Path();
        // at() can't fail for a reachable node after rebuild(), since the walk there stores a name
        // for each node it visits.
        names.push_back(s.names.at(keyOf(i)));
        if (p == kTop) break;
        i = p;
    }
    std::reverse(names.begin(), names.end());
    // A document below a gateway puts the gateway's segments in front of its own. A top-level
    // document has an empty gateway, and its paths hold a single segment.
    Path::Segments segments = gateway.getSegments();
    segments.emplace_back(PathComponent::toComponents(names), id, separator);
    return Path(std::move(segments));
}

// The reverse of pathOf(): it accepts only a path with this document's runtime id, the gateway's
// exact segments and the right separator, then follows the names down one table per level.
// Unreached nodes can't be found this way.
int DocumentData::nodeAt(const Path& path) const {
    if (path.empty() || path.runTimeId() != id) return -1;
    const Path::Segments& segments = path.getSegments();
    // Exactly one segment follows those of the gateway. This check also makes the indexed
    // comparison below stay within the path's segments.
    if (segments.size() != gateway.nbSegments() + 1) return -1;
    for (std::size_t i = 0; i < gateway.nbSegments(); ++i)
        if (segments[i] != gateway.getSegments()[i]) return -1;
    if (segments.back().separator() != separator) return -1;
    // kTop has the same value, -1, as the answer for "none", so a walk that takes no step also
    // reports that there is no node.
    int node = kTop;
    for (const PathComponent& c : segments.back()) {
        const auto& byName = childByName[static_cast<std::size_t>(node + 1)];
        const auto it = byName.find(c.string());
        if (it == byName.end()) return -1;
        node = it->second;
    }
    return node;
}

std::string DocumentData::nodeType(int index) const {
    // The order decides for nodes that fit several types: a joint that carries a mesh is a "Mesh",
    // and a camera node with a light is a "Camera". "Joint" comes from the table rebuild() fills,
    // because the fact is stored in the skin and not in the node.
    const json& node = nodeJson(index);
    if (node.contains("mesh")) return "Mesh";
    if (node.contains("camera")) return "Camera";
    if (node.contains("extensions") && node["extensions"].contains("KHR_lights_punctual"))
        return "Light";
    if (joint[static_cast<std::size_t>(index)]) return "Joint";
    return "Xform";
}

SceneItem::Ptr DocumentData::itemAt(const Path& path, int index) const {
    // Takes the path from the caller, who often has it already, and so avoids the climb that
    // itemOf() makes through pathOf().
    return std::make_shared<GltfItem>(path, nodeType(index));
}

SceneItem::Ptr DocumentData::itemOf(int index) const {
    return itemAt(pathOf(index), index);
}

int DocumentData::nodeOf(const SceneItem::Ptr& item) const {
    if (!item) throw std::invalid_argument("An empty item names no node.");
    // The path is resolved anew, so an item kept from before a rename or move is refused even
    // though its node still exists. Code that has to follow a node through an edit keeps its
    // NodeKey instead.
    const int node = nodeAt(item->path());
    if (node < 0)
        throw std::invalid_argument("No item at " + PathString::string(item->path()) +
                                    " in runtime " + name + ".");
    return node;
}

std::string DocumentData::label(int index) const {
    return PathString::string(pathOf(index));
}

// --- Structure commands --------------------------------------------------------------------

namespace {

// What every node-changing command shares: the nodes it concerns (by key)
// and the notifications from their paths before and after a change.
class NodesCmd : public UndoableCommand {
public:
    // Subjects are held by key because indices change when nodes are erased. `reordered` names the
    // container whose child order changes, with 0 for the top level; nullopt means there is no
    // such notification.
    NodesCmd(std::shared_ptr<DocumentData> d, std::vector<NodeKey> subjects,
             std::optional<NodeKey> reordered)
        : fD(std::move(d)), fSubjects(std::move(subjects)), fReordered(reordered) {}
    const std::vector<NodeKey>& subjects() const { return fSubjects; }

protected:
    struct Seen {
        std::vector<Path> paths;
        std::vector<std::string> types;
    };
    // Takes a snapshot of paths and types and has to be called before the structure changes. A
    // subject that is not in the document at that time gets an empty path and an empty type, which
    // keeps both lists aligned with fSubjects.
    Seen seen() const {
        Seen out;
        for (NodeKey k : fSubjects) {
            const int i = fD->indexOfKey(k);
            out.paths.push_back(i < 0 ? Path() : fD->pathOf(i));
            out.types.push_back(i < 0 ? std::string() : fD->nodeType(i));
        }
        return out;
    }
    // Compares the snapshot with the present state, one subject at a time. It has to run after
    // rebuild(), since both the paths and the items are made from the derived tables.
    void notify(const Seen& before) const {
        Scene& scene = Scene::instance();
        for (std::size_t n = 0; n < fSubjects.size(); ++n) {
            const int i = fD->indexOfKey(fSubjects[n]);
            const Path now = i < 0 ? Path() : fD->pathOf(i);
            // A first run adds the created nodes to fSubjects after the snapshot, so the snapshot
            // can be shorter. The missing entries count as empty, which makes those nodes appear
            // as added.
            const Path& was = n < before.paths.size() ? before.paths[n] : Path();
            if (was.empty() && now.empty()) continue;
            if (was.empty()) {
                scene.notify(ObjectAdd(fD->itemAt(now, i)));
            } else if (now.empty()) {
                // The node has no index any more, so the item is built from the remembered path
                // and type.
                scene.notify(ObjectPostDelete(std::make_shared<GltfItem>(was, before.types[n])));
            } else if (was != now) {
                // Equal parents mean that only the name changed: /a/b to /a/c is a rename, /a/b to
                // /d/b a reparent. A node that moves and gets a suffix on the way is reported
                // once, as a reparent.
                if (was.pop() == now.pop())
                    scene.notify(ObjectRename(fD->itemAt(now, i), was));
                else
                    scene.notify(ObjectReparent(fD->itemAt(now, i), was));
            }
        }
        if (fReordered) {
            const int c = *fReordered == 0 ? kTop : fD->indexOfKey(*fReordered);
            // A container that is a node invalidates itself. At the top level the nearest item
            // above is the gateway, and without a gateway there is no item to notify for.
            if (c != kTop)
                scene.notify(SubtreeInvalidate(fD->itemOf(c)));
            else if (!fD->gateway.empty())
                scene.notify(SubtreeInvalidate(Hierarchy::createItem(fD->gateway)));
        }
    }

    std::shared_ptr<DocumentData> fD;
    std::vector<NodeKey> fSubjects;
    std::optional<NodeKey> fReordered;
    // Example: the first command leaves revision 1 and the second leaves 2. Undoing the second
    // returns to 1, so the first can be undone next. If a new command runs instead it gets 3,
    // because the counter doesn't go back, and a redo of the second, which expects 1, is refused.
    std::uint64_t fRevisionBefore = 0, fRevisionAfter = 0;
    bool fDone = false;
};

// One mechanism for the structure edits other than delete: the edit runs on
// the live structure when the command is first done (so it checks the
// document as it is then), and the command keeps the structure before and
// after (O(nodes)). Undo and redo swap them in, and notify from the paths of
// the nodes concerned: appeared (ObjectAdd), vanished (ObjectPostDelete),
// renamed, moved; a reorder notifies SubtreeInvalidate on its container.
// Undo and redo must run in stack order: one that finds the document edited
// since throws and changes nothing.
class StructureCmd : public NodesCmd {
public:
    // Returns the keys of the nodes it created.
    using Edit = std::function<std::vector<NodeKey>(DocumentData&)>;

    StructureCmd(std::shared_ptr<DocumentData> d, std::vector<NodeKey> subjects, Edit edit,
                 std::optional<NodeKey> reordered = std::nullopt)
        : NodesCmd(std::move(d), std::move(subjects), reordered), fEdit(std::move(edit)) {}

    void execute() override {
        // Executing a command that is already done has no effect. The calls that perform their
        // edit at once and then hand over the command depend on this.
        if (!fDone) redo();
    }
    void redo() override {
        if (fDone) return;
        // The snapshot is taken before the edit, while the tables still describe the old paths.
        const Seen before = seen();
        if (!fAfter) {
            // A full copy, made before the edit runs, so that an edit that throws halfway can be
            // rolled back.
            fBefore = fD->s;
            fRevisionBefore = fD->revision;
            std::vector<NodeKey> created;
            try {
                created = fEdit(*fD);
                // Stays inside the try block: if naming or linking fails, the structure goes back
                // as well.
                fD->rebuild();
            } catch (...) {
                // The structure alone is not enough. The derived tables may already reflect the
                // failed edit and are rebuilt from the restored copy. Clearing fBefore leaves the
                // command as if it had never run, so it can be tried again.
                fD->s = *fBefore;
                fD->rebuild();
                fBefore.reset();
                throw;
            }
            // From now on the created nodes are subjects too, which makes undo report them as
            // deleted and redo as added.
            fSubjects.insert(fSubjects.end(), created.begin(), created.end());
            // Copied after rebuild(), so the names it handed out are part of the saved state and a
            // redo gives the same paths again.
            fAfter = fD->s;
            fRevisionAfter = ++fD->revisionCounter;
        } else {
            // A redo puts back a whole saved structure and would wipe out edits made in between,
            // hence the check that the document is at the revision this command started from.
            if (fD->revision != fRevisionBefore)
                throw std::invalid_argument("Cannot redo: the document was edited since.");
            fD->s = *fAfter;
            fD->rebuild();
        }
        fD->revision = fRevisionAfter;
        fDone = true;
        notify(before);
    }
    void undo() override {
        if (!fDone) return;
        // The same guard for undo: the saved copy fits only while this command's result is the
        // current state.
        if (fD->revision != fRevisionAfter)
            throw std::invalid_argument("Cannot undo: the document was edited since.");
        const Seen before = seen();
        fD->s = *fBefore;
        fD->rebuild();
        fD->revision = fRevisionBefore;
        fDone = false;
        notify(before);
    }

private:
    Edit fEdit;
    // An empty fAfter means the edit has not run successfully yet. Once both are filled, undo and
    // redo swap copies and don't call fEdit again.
    std::optional<Structure> fBefore, fAfter;
};

// --- Edits of the live structure (each throws std::invalid_argument first) ------------------

NodeKey containerKeyOf(const DocumentData& d, int index) {
    // Negative values, kTop and kUnreached alike, give 0, the key of the top level.
    const int p = d.parent[static_cast<std::size_t>(index)];
    return p < 0 ? 0 : d.keyOf(p);
}

// Stricter than DocumentData::liveIndex(): a node that exists but is under no scene is refused
// too. After this call the edits can take it that the node has a path and a container that lists
// it.
int liveIndex(const DocumentData& d, NodeKey key, const char* what) {
    const int i = d.indexOfKey(key);
    if (i < 0 || d.pathOf(i).empty())
        throw std::invalid_argument(std::string("Cannot ") + what +
                                    ": the node is no longer in the document.");
    return i;
}

// Tries the base first, then base1, base2 and so on: with "group" and "group1" taken the result is
// "group2". A name held by `except` counts as free; the default -2 matches no node index.
std::string uniqueName(const DocumentData& d, int container, const std::string& base,
                       int except = -2) {
    // Reads the table of the last rebuild(), so a name given earlier in the same edit is not seen
    // here.
    const auto& byName = d.childByName[static_cast<std::size_t>(container + 1)];
    std::string name = base;
    for (int k = 1;; ++k) {
        const auto it = byName.find(name);
        if (it == byName.end() || it->second == except) return name;
        name = base + std::to_string(k);
    }
}

// An empty list removes the key, because glTF does not allow an empty "children" array. The menu
// depends on this as well: it offers Ungroup when the key is present.
void setChildren(json& node, const std::vector<int>& children) {
    if (children.empty())
        node.erase("children");
    else
        node["children"] = children;
}

// Removes a node from its container: its parent's children, or every scene.
void detach(DocumentData& d, int index) {
    // The derived parent decides where to look. The parent table itself is left as it was; the
    // command's rebuild() brings it up to date after the edit.
    const int p = d.parent[static_cast<std::size_t>(index)];
    if (p >= 0) {
        std::vector<int> c = intsOf(d.nodeJson(p), "children");
        c.erase(std::remove(c.begin(), c.end(), index), c.end());
        setChildren(d.nodeJson(p), c);
        return;
    }
    if (!d.s.scenes.is_array()) return;
    // A root may be listed by several scenes and has to leave them all, or it would still be a
    // top-level node after moving below another one.
    for (auto& scene : d.s.scenes) {
        std::vector<int> r = intsOf(scene, "nodes");
        r.erase(std::remove(r.begin(), r.end(), index), r.end());
        if (r.empty())
            scene.erase("nodes");
        else
            scene["nodes"] = r;
    }
}

// Replaces `index` by `with` wherever its container lists it (a parent's
// children, or every scene that lists it as a root).
void replaceInContainer(DocumentData& d, int index, const std::vector<int>& with) {
    // The new nodes go in at the old position and keep their order: replacing 5 by {8, 9} in [3,
    // 5, 4] gives [3, 8, 9, 4]. The result tells whether the list held the node, so that scenes
    // without it are left alone.
    const auto splice = [&](std::vector<int>& list) {
        const auto it = std::find(list.begin(), list.end(), index);
        if (it == list.end()) return false;
        const auto at = list.erase(it);
        list.insert(at, with.begin(), with.end());
        return true;
    };
    const int p = d.parent[static_cast<std::size_t>(index)];
    if (p >= 0) {
        std::vector<int> c = intsOf(d.nodeJson(p), "children");
        splice(c);
        setChildren(d.nodeJson(p), c);
        return;
    }
    // A node that passed liveIndex() and has no parent node is a root, so at least one scene lists
    // it and the scenes array exists.
    for (auto& scene : d.s.scenes) {
        std::vector<int> r = intsOf(scene, "nodes");
        if (!splice(r)) continue;
        if (r.empty())
            scene.erase("nodes");
        else
            scene["nodes"] = r;
    }
}

// Lists the node first and then its descendants level by level. Duplicate relies on that order:
// position 0 is the node itself, and a parent comes before its children.
std::vector<int> subtree(const DocumentData& d, int index) {
    std::vector<int> out{index};
    for (std::size_t i = 0; i < out.size(); ++i)
        for (int c : intsOf(d.nodeJson(out[i]), "children"))
            out.push_back(c);
    return out;
}

// Refuses to remove nodes that skins or animations still name.
void checkUnreferenced(const DocumentData& d, const std::set<int>& removed,
                       const std::string& what) {
    // Runs before anything is removed, and the error names the node and the skin or animation that
    // holds it. eraseNodes() depends on it: a skeleton or animation target that named a removed
    // node would be written as -1.
    if (d.s.skins.is_array())
        for (std::size_t s = 0; s < d.s.skins.size(); ++s) {
            const json& skin = d.s.skins[s];
            for (int j : intsOf(skin, "joints"))
                if (removed.count(j))
                    throw std::invalid_argument("Cannot " + what + ": node " + d.label(j) +
                                                " is a joint of skin " + std::to_string(s) + ".");
            if (skin.contains("skeleton") && removed.count(skin["skeleton"].get<int>()))
                throw std::invalid_argument("Cannot " + what + ": node " +
                                            d.label(skin["skeleton"].get<int>()) +
                                            " is the skeleton of skin " + std::to_string(s) + ".");
        }
    if (d.s.animations.is_array())
        for (std::size_t a = 0; a < d.s.animations.size(); ++a) {
            const json& anim = d.s.animations[a];
            if (!anim.contains("channels")) continue;
            for (const auto& ch : anim["channels"])
                if (ch.contains("target") && ch["target"].contains("node") &&
                    removed.count(ch["target"]["node"].get<int>()))
                    throw std::invalid_argument(
                        "Cannot " + what + ": node " + d.label(ch["target"]["node"].get<int>()) +
                        " is animated by animation " + std::to_string(a) + ".");
        }
    // extensionsUsed stays in file.j, because only nodes, scenes, skins and animations are moved
    // to s. These two extensions refer to nodes by number in places eraseNodes() doesn't reach, so
    // their mere use is enough to refuse.
    if (d.file.j.contains("extensionsUsed"))
        for (const auto& e : d.file.j["extensionsUsed"])
            if (e.is_string() && (e == "MSFT_lod" || e == "KHR_animation_pointer"))
                throw std::invalid_argument("Cannot " + what + ": the document uses " +
                                            e.get<std::string>() +
                                            ", whose node indices this runtime does not renumber.");
}

// Removes detached nodes from the array and renumbers every node index;
// with `gone`, the removed nodes' JSON moves there (in index order).
void eraseNodes(DocumentData& d, const std::set<int>& removed, std::vector<json>* gone = nullptr) {
    const int n = d.nodeCount();
    // Maps old to new indices, with -1 for removed nodes. Removing {1, 3} from five nodes gives
    // [0, -1, 1, -1, 2].
    std::vector<int> newIndex(static_cast<std::size_t>(n), -1);
    json nodes = json::array();
    std::vector<NodeKey> keys;
    for (int i = 0, k = 0; i < n; ++i)
        if (!removed.count(i)) {
            newIndex[static_cast<std::size_t>(i)] = k++;
            // The JSON is moved, not copied, so the old array is left hollow until it is replaced
            // at the end. Nothing may read node contents from it in between.
            nodes.push_back(std::move(d.nodeJson(i)));
            keys.push_back(d.keyOf(i));
        } else if (gone) {
            // The removed JSON is not renumbered: its "children" keep the old indices, which are
            // valid again once DeleteCmd::restore() has rebuilt the old array.
            gone->push_back(std::move(d.nodeJson(i)));
        }
    // Renumbers a list and drops the entries that named removed nodes, keeping the order of the
    // rest.
    const auto remap = [&](json& list) {
        json out = json::array();
        for (const auto& v : list) {
            const int m = newIndex[static_cast<std::size_t>(v.get<int>())];
            if (m >= 0) out.push_back(m);
        }
        list = std::move(out);
    };
    for (auto& node : nodes)
        if (node.contains("children")) remap(node["children"]);
    if (d.s.scenes.is_array())
        for (auto& scene : d.s.scenes)
            if (scene.contains("nodes")) remap(scene["nodes"]);
    if (d.s.skins.is_array())
        for (auto& skin : d.s.skins) {
            if (skin.contains("joints")) remap(skin["joints"]);
            // A single index can't be dropped from a list, so here checkUnreferenced() must have
            // excluded a removed skeleton. The same holds for the animation targets below.
            if (skin.contains("skeleton"))
                skin["skeleton"] = newIndex[static_cast<std::size_t>(skin["skeleton"].get<int>())];
        }
    if (d.s.animations.is_array())
        for (auto& anim : d.s.animations)
            if (anim.contains("channels"))
                for (auto& ch : anim["channels"])
                    if (ch.contains("target") && ch["target"].contains("node"))
                        ch["target"]["node"] =
                            newIndex[static_cast<std::size_t>(ch["target"]["node"].get<int>())];
    // Nodes and keys are replaced together, since keys[i] belongs to nodes[i]. The entries in
    // names and home stay, even for removed nodes, and parent and indexOf are out of date until
    // rebuild().
    d.s.nodes = std::move(nodes);
    d.s.keys = std::move(keys);
}

// Adds the node and its key at the same position but links it nowhere; the caller has to put its
// index into a list. Growing the array may move its elements, so references to node JSON taken
// earlier must not be used afterwards.
NodeKey appendNode(DocumentData& d, json node) {
    if (!d.s.nodes.is_array()) d.s.nodes = json::array();
    d.s.nodes.push_back(std::move(node));
    const NodeKey k = d.s.nextKey++;
    d.s.keys.push_back(k);
    return k;
}

} // namespace

std::shared_ptr<UndoableCommand> makeRenameCmd(const std::shared_ptr<DocumentData>& d, int index,
                                               const std::string& name) {
    // The form of the name can be checked at once. Whether a sibling has it depends on the
    // document at the time of execution and is checked inside the edit.
    if (!validPathName(name))
        throw std::invalid_argument("Invalid name '" + name +
                                    "': use letters, digits, '_', '-', '.' or non-ASCII text.");
    const NodeKey key = d->keyOf(index);
    return std::make_shared<StructureCmd>(
        d, std::vector<NodeKey>{key}, [key, name](DocumentData& doc) {
            const int i = liveIndex(doc, key, "rename");
            const int container = doc.parent[static_cast<std::size_t>(i)];
            const auto& byName = doc.childByName[static_cast<std::size_t>(container + 1)];
            const auto it = byName.find(name);
            // Renaming a node to the name it already has is allowed, as the table then points to
            // the node itself.
            if (it != byName.end() && it->second != i)
                throw std::invalid_argument("Cannot rename " + doc.label(i) + " to " + name +
                                            ": a sibling already has that name.");
            // The JSON name is what gets saved, the entry in names is what paths use. Setting both
            // along with home makes rebuild() treat the new name as already given and keep it
            // without a suffix.
            doc.nodeJson(i)["name"] = name;
            doc.s.names[key] = name;
            doc.s.home[key] = containerKeyOf(doc, i);
            return std::vector<NodeKey>{};
        });
}

// `parent` kTop: to the top level, that is into the default scene.
std::shared_ptr<UndoableCommand> makeInsertChildCmd(const std::shared_ptr<DocumentData>& d,
                                                    int child, int parent, int pos) {
    // The indices are turned into keys right away because the command may run later, when nodes
    // have moved in the array. Key 0 stands for the top level in parentKey and for "no position"
    // in posKey.
    const NodeKey childKey = d->keyOf(child), parentKey = parent == kTop ? 0 : d->keyOf(parent);
    const NodeKey posKey = pos >= 0 ? d->keyOf(pos) : 0;
    return std::make_shared<StructureCmd>(
        d, std::vector<NodeKey>{childKey}, [=](DocumentData& doc) {
            const int c = liveIndex(doc, childKey, "move the node");
            const int p = parentKey ? liveIndex(doc, parentKey, "move the node") : kTop;
            const std::string where = p == kTop ? std::string("the top level") : doc.label(p);
            // Climbs from the new parent to the top. Meeting the moved node on the way would mean
            // linking it below itself, a cycle that would cut the branch off from the scenes. The
            // climb starts at the parent itself, so moving a node under itself is caught too.
            for (int a = p; a >= 0; a = doc.parent[static_cast<std::size_t>(a)])
                if (a == c)
                    throw std::invalid_argument("Cannot move " + doc.label(c) + " under " + where +
                                                ": it is the node or below it.");
            int at = -1;
            if (posKey) {
                // The position has to be a child of the new parent as the document is now. It may
                // have been moved or deleted since the command was made.
                at = doc.indexOfKey(posKey);
                if (at < 0 || doc.parent[static_cast<std::size_t>(at)] != p)
                    throw std::invalid_argument("The position is not a child of " + where + ".");
            }
            json* list = nullptr;
            if (p == kTop) {
                // Top-level nodes can be listed by several scenes, but an insertion goes to one:
                // the default scene, chosen as in rebuild().
                const std::size_t def = doc.file.j.value("scene", std::size_t(0));
                if (!doc.s.scenes.is_array() || def >= doc.s.scenes.size())
                    throw std::invalid_argument("Cannot move " + doc.label(c) +
                                                " to the top level: the document has no scene.");
                list = &doc.s.scenes[def];
            } else {
                list = &doc.nodeJson(p);
            }
            const char* key = p == kTop ? "nodes" : "children";
            // Detaching comes before the list is read. In a move within one container the node
            // would otherwise be listed twice. It also comes after the checks above. `list` stays
            // valid, since detach() changes keys inside the objects but adds or removes no array
            // element.
            detach(doc, c);
            std::vector<int> children = intsOf(*list, key);
            // Without a position the node goes to the end, otherwise in front of `at`: inserting 6
            // before 4 in [3, 4] gives [3, 6, 4].
            const auto it =
                at < 0 ? children.end() : std::find(children.begin(), children.end(), at);
            children.insert(it, c);
            (*list)[key] = children;
            // The path name is not touched here. In a new container home no longer matches, so
            // rebuild() looks for a free name there and adds a number if a sibling has the same
            // one.
            return std::vector<NodeKey>{};
        });
}

std::shared_ptr<UndoableCommand> makeCreateGroupCmd(const std::shared_ptr<DocumentData>& d,
                                                    int parent, const std::string& name) {
    if (!validPathName(name)) throw std::invalid_argument("Invalid group name '" + name + "'.");
    // `parent` has to be the index of a node. Unlike in makeInsertChildCmd(), kTop is not handled.
    const NodeKey parentKey = d->keyOf(parent);
    return std::make_shared<StructureCmd>(d, std::vector<NodeKey>{}, [=](DocumentData& doc) {
        const int p = liveIndex(doc, parentKey, "create a group");
        const std::string unique = uniqueName(doc, p, name);
        // Read before the append: the new node goes to the end, so the old count is its index.
        const int index = doc.nodeCount();
        const NodeKey k = appendNode(doc, json{{"name", unique}});
        std::vector<int> children = intsOf(doc.nodeJson(p), "children");
        children.push_back(index);
        setChildren(doc.nodeJson(p), children);
        // Entered by hand so that rebuild() finds the name as already given. Node name, JSON name
        // and path then agree.
        doc.s.names[k] = unique;
        doc.s.home[k] = parentKey;
        return std::vector<NodeKey>{k};
    });
}

std::shared_ptr<UndoableCommand> makeReorderCmd(const std::shared_ptr<DocumentData>& d, int parent,
                                                const std::vector<int>& order) {
    const NodeKey parentKey = d->keyOf(parent);
    std::vector<NodeKey> keys;
    for (int i : order)
        keys.push_back(d->keyOf(i));
    // There are no subjects because no path changes. The parent's key is passed as the reordered
    // container instead, which leads to one SubtreeInvalidate.
    return std::make_shared<StructureCmd>(
        d, std::vector<NodeKey>{},
        [=](DocumentData& doc) {
            const int p = liveIndex(doc, parentKey, "reorder");
            std::vector<int> now = intsOf(doc.nodeJson(p), "children");
            std::vector<int> wanted;
            for (NodeKey k : keys)
                wanted.push_back(doc.indexOfKey(k));
            std::vector<int> a = now, b = wanted;
            std::sort(a.begin(), a.end());
            std::sort(b.begin(), b.end());
            // Comparing sorted copies finds missing, foreign and repeated entries in one step. For
            // the children [4, 7], the order {7, 7} sorts to [7, 7] and is refused.
            if (a != b)
                throw std::invalid_argument("Cannot reorder the children of " + doc.label(p) +
                                            ": the order must list each child once.");
            setChildren(doc.nodeJson(p), wanted);
            return std::vector<NodeKey>{};
        },
        parentKey);
}

namespace {

// Deletes nodes (each with its subtree) in one step. The undo record holds
// only what the delete took: the removed nodes' JSON and keys and, for each
// list that named them (a parent's children, a scene's nodes), the
// positions they had; undo renumbers back and puts them where they were.
// Redo runs the delete again on the document as it was. Costs: O(nodes)
// time per execute, undo or redo (renumbering), memory O(removed nodes).
class DeleteCmd : public NodesCmd {
public:
    DeleteCmd(std::shared_ptr<DocumentData> d, std::vector<NodeKey> keys)
        : NodesCmd(std::move(d), std::move(keys), std::nullopt) {}

    void execute() override {
        if (!fDone) redo();
    }
    void redo() override {
        if (fDone) return;
        // fRevisionAfter is 0 until the first run, because the counter is raised before it is used
        // and so starts at 1. A first run therefore skips the check and takes the document as it
        // is.
        if (fRevisionAfter && fD->revision != fRevisionBefore)
            throw std::invalid_argument("Cannot redo: the document was edited since.");
        const Seen before = seen();
        // May throw, but only before it has changed the document. That is why, unlike
        // StructureCmd, no copy is kept for a rollback.
        remove();
        fD->rebuild();
        // Later redos use the same two revision numbers, so commands above this one in the stack
        // still find the revision they expect.
        if (!fRevisionAfter) {
            fRevisionBefore = fD->revision;
            fRevisionAfter = ++fD->revisionCounter;
        }
        fD->revision = fRevisionAfter;
        fDone = true;
        notify(before);
    }
    void undo() override {
        if (!fDone) return;
        if (fD->revision != fRevisionAfter)
            throw std::invalid_argument("Cannot undo: the document was edited since.");
        const Seen before = seen();
        restore();
        // Brings back the old paths without saved names: entries in names and home survive the
        // delete, so the restored nodes are found as already named in their container.
        fD->rebuild();
        fD->revision = fRevisionBefore;
        fDone = false;
        notify(before);
    }

private:
    // A list that named removed nodes: node `owner`'s children, or (owner
    // < 0) the nodes of scene -owner-1; old indices, by position.
    struct Cut {
        // Example: the scenes 0 and 2 are stored as -1 and -3, and -(-3) - 1 gives 2 again. Node
        // indices are those before the delete.
        int owner = 0;
        std::vector<std::pair<std::size_t, int>> entries;
        bool emptied = false; // the key was erased with its last entry
    };

    // Checks everything first: throws and changes nothing, or removes.
    void remove() {
        DocumentData& doc = *fD;
        const int n = doc.nodeCount();
        // Resolving each subject up front makes a single missing node fail the whole delete before
        // anything has changed.
        std::vector<char> picked(static_cast<std::size_t>(n), 0);
        for (NodeKey k : fSubjects)
            picked[static_cast<std::size_t>(liveIndex(doc, k, "delete"))] = 1;
        std::vector<char> gone(static_cast<std::size_t>(n), 0);
        std::set<int> removed;
        std::string what;
        for (NodeKey k : fSubjects) {
            const int i = doc.indexOfKey(k);
            // If a group and its child are both selected, the child's climb meets the picked group
            // and it is skipped. The group's subtree covers it.
            bool below = false; // a picked ancestor removes it anyway
            for (int a = doc.parent[static_cast<std::size_t>(i)]; a >= 0 && !below;
                 a = doc.parent[static_cast<std::size_t>(a)])
                below = picked[static_cast<std::size_t>(a)] != 0;
            // The test on `gone` also handles a key that is given twice.
            if (below || gone[static_cast<std::size_t>(i)]) continue;
            if (what.empty()) what = "delete " + doc.label(i);
            for (int g : subtree(doc, i)) {
                gone[static_cast<std::size_t>(g)] = 1;
                removed.insert(g);
            }
        }
        if (fSubjects.size() > 1)
            what += " (and " + std::to_string(fSubjects.size() - 1) + " more)";
        // The last step that can refuse the delete for a reference; after it the lists are
        // changed. It gets whole subtrees, so a joint deep below a picked node blocks the delete
        // as well.
        checkUnreferenced(doc, removed, what);

        fCuts.clear();
        // Takes the removed nodes out of one list and records them. For [5, 8, 6, 9] with 8 and 9
        // removed, it stores (1, 8) and (3, 9) and leaves [5, 6]. The positions refer to the
        // original list, which is what the merge in restore() needs.
        const auto cut = [&](json& o, const char* key, int owner) {
            const auto it = o.find(key);
            if (it == o.end()) return;
            Cut c;
            c.owner = owner;
            json kept = json::array();
            for (std::size_t p = 0; p < it->size(); ++p) {
                const int v = (*it)[p].get<int>();
                if (gone[static_cast<std::size_t>(v)])
                    c.entries.emplace_back(p, v);
                else
                    kept.push_back((*it)[p]);
            }
            // Lists that lost nothing leave no record, so the memory used depends on what was
            // removed.
            if (c.entries.empty()) return;
            c.emptied = kept.empty();
            if (c.emptied)
                o.erase(key);
            else
                *it = std::move(kept);
            fCuts.push_back(std::move(c));
        };
        // Lists inside removed nodes are skipped: their JSON is stored whole, links included.
        for (int i = 0; i < n; ++i)
            if (!gone[static_cast<std::size_t>(i)]) cut(doc.nodeJson(i), "children", i);
        if (doc.s.scenes.is_array())
            for (std::size_t sc = 0; sc < doc.s.scenes.size(); ++sc)
                cut(doc.s.scenes[sc], "nodes", -static_cast<int>(sc) - 1);
        // Copied from an ordered set, hence ascending. fKeys and fNodes follow the same order, so
        // one position in the three lists describes one node. The keys are read before
        // eraseNodes() shortens the array.
        fRemoved.assign(removed.begin(), removed.end());
        fKeys.clear();
        for (int r : fRemoved)
            fKeys.push_back(doc.keyOf(r));
        fNodes.clear();
        eraseNodes(doc, removed, &fNodes);
    }

    void restore() {
        DocumentData& doc = *fD;
        const std::size_t kept = static_cast<std::size_t>(doc.nodeCount());
        const std::size_t total = kept + fRemoved.size();
        // Maps present indices to old ones, the reverse of the table in eraseNodes(). With 1 and 3
        // removed from five nodes it is [0, 2, 4]: what is now node 1 was node 2.
        std::vector<int> oldOf;
        oldOf.reserve(kept);
        for (std::size_t i = 0, r = 0; i < total; ++i) {
            if (r < fRemoved.size() && fRemoved[r] == static_cast<int>(i))
                ++r;
            else
                oldOf.push_back(static_cast<int>(i));
        }
        const auto back = [&](json& v) { v = oldOf[static_cast<std::size_t>(v.get<int>())]; };
        const auto backAll = [&](json& o, const char* key) {
            const auto it = o.find(key);
            if (it != o.end())
                for (auto& v : *it)
                    back(v);
        };
        // Only the kept nodes are in the array at this point, and only their links were renumbered
        // by the delete. Adding the removed nodes first would send their old indices through the
        // table a second time.
        for (auto& node : doc.s.nodes)
            backAll(node, "children");
        if (doc.s.scenes.is_array())
            for (auto& scene : doc.s.scenes)
                backAll(scene, "nodes");
        if (doc.s.skins.is_array())
            for (auto& skin : doc.s.skins) {
                backAll(skin, "joints");
                if (skin.contains("skeleton")) back(skin["skeleton"]);
            }
        if (doc.s.animations.is_array())
            for (auto& anim : doc.s.animations)
                if (anim.contains("channels"))
                    for (auto& ch : anim["channels"])
                        if (ch.contains("target") && ch["target"].contains("node"))
                            back(ch["target"]["node"]);
        json nodes = json::array();
        std::vector<NodeKey> keys;
        keys.reserve(total);
        // Merges two ascending sequences: a removed node is due when i equals its old index,
        // otherwise the next kept node follows. Each node ends up at its old index with its old
        // key.
        for (std::size_t i = 0, r = 0, k = 0; i < total; ++i) {
            if (r < fRemoved.size() && fRemoved[r] == static_cast<int>(i)) {
                nodes.push_back(std::move(fNodes[r]));
                keys.push_back(fKeys[r]);
                ++r;
            } else {
                nodes.push_back(std::move(doc.s.nodes[k]));
                keys.push_back(doc.s.keys[k]);
                ++k;
            }
        }
        doc.s.nodes = std::move(nodes);
        doc.s.keys = std::move(keys);
        // Runs after the arrays are whole again, because owners and entries are given as old
        // indices.
        for (const Cut& c : fCuts) {
            json& o = c.owner >= 0 ? doc.s.nodes[static_cast<std::size_t>(c.owner)]
                                   : doc.s.scenes[static_cast<std::size_t>(-c.owner - 1)];
            const char* key = c.owner >= 0 ? "children" : "nodes";
            // One merge, not one insertion per entry (a list may be long).
            json merged = json::array();
            const json none = json::array();
            // An emptied list has no key any more, so an empty array stands in for it. Using
            // o[key] there would create a null entry.
            const json& list = c.emptied ? none : o[key];
            const std::size_t size = list.size() + c.entries.size();
            for (std::size_t p = 0, e = 0, k = 0; p < size; ++p) {
                // For the list [5, 6] with (1, 8) and (3, 9), the positions 0 to 3 take 5, 8, 6
                // and 9, which is the original order.
                if (e < c.entries.size() && c.entries[e].first == p)
                    merged.push_back(c.entries[e++].second);
                else
                    merged.push_back(list[k++]);
            }
            o[key] = std::move(merged);
        }
        // The node JSON has been moved out and is of no further use. A redo runs remove() again
        // and records everything anew.
        fNodes.clear();
        fCuts.clear();
    }

    std::vector<int> fRemoved; // old indices, ascending
    std::vector<NodeKey> fKeys;
    // Filled between a delete and its undo, in the order of fRemoved.
    std::vector<json> fNodes;
    std::vector<Cut> fCuts;
};

} // namespace

std::shared_ptr<UndoableCommand> makeUngroupCmd(const std::shared_ptr<DocumentData>& d, int index) {
    const NodeKey key = d->keyOf(index);
    std::vector<NodeKey> subjects;
    for (int c : intsOf(d->nodeJson(index), "children"))
        subjects.push_back(d->keyOf(c));
    // The children are subjects because their paths change. The group comes last, so the moves are
    // notified before its deletion.
    subjects.push_back(key);
    return std::make_shared<StructureCmd>(d, subjects, [key](DocumentData& doc) {
        const int i = liveIndex(doc, key, "ungroup");
        const std::vector<int> children = intsOf(doc.nodeJson(i), "children");
        if (children.empty())
            throw std::invalid_argument("Cannot ungroup " + doc.label(i) + ": it has no children.");
        // Children that are joints or animated don't matter here, as they stay in the document.
        // Only references to the group node itself stand in the way.
        checkUnreferenced(doc, {i}, "ungroup " + doc.label(i));
        // Ungroup removes the node itself: refused where that would lose
        // what the node carries besides its children and transform.
        for (const char* field : {"mesh", "camera", "skin", "weights", "extensions", "extras"}) {
            // An empty object such as "extras": {} holds nothing to lose and doesn't block the
            // edit.
            const auto it = doc.nodeJson(i).find(field);
            if (it != doc.nodeJson(i).end() && !(it->is_object() && it->empty()))
                throw std::invalid_argument(
                    "Cannot ungroup " + doc.label(i) + ": the node holds " +
                    (std::string(field) == "extensions" || std::string(field) == "extras"
                         ? std::string("")
                         : std::string("a ")) +
                    field + ", which ungrouping would lose.");
        }
        // Children take unique names while the group still holds its own,
        // so that none takes over the group's path.
        const int container = doc.parent[static_cast<std::size_t>(i)];
        // Read before the lists change, as the target container for the children's names.
        const NodeKey containerKey = containerKeyOf(doc, i);
        std::set<std::string> taken;
        for (const auto& [name, node] : doc.childByName[static_cast<std::size_t>(container + 1)])
            taken.insert(name);
        // The names of the container include the group's own. A group "A" with a child "A"
        // therefore yields "A1" for the child, and the path of the deleted group does not pass to
        // another node within the same step.
        for (int c : children) {
            const NodeKey ck = doc.keyOf(c);
            std::string base = doc.s.names[ck], name = base;
            for (int k = 1; taken.count(name); ++k)
                name = base + std::to_string(k);
            taken.insert(name);
            doc.s.names[ck] = name;
            doc.s.home[ck] = containerKey;
        }
        // The children take the group's place in order. This uses the present indices, so it has
        // to come before eraseNodes(), which renumbers the lists.
        replaceInContainer(doc, i, children);
        doc.nodeJson(i).erase("children");
        eraseNodes(doc, {i});
        return std::vector<NodeKey>{};
    });
}

std::shared_ptr<UndoableCommand> makeDuplicateCmd(const std::shared_ptr<DocumentData>& d,
                                                  int index) {
    const NodeKey key = d->keyOf(index);
    return std::make_shared<StructureCmd>(d, std::vector<NodeKey>{}, [key](DocumentData& doc) {
        const int i = liveIndex(doc, key, "duplicate");
        // The copies are appended in this order, so the copy of nodes[k] gets index base + k. For
        // the subtree {2, 5, 6} in a document of ten nodes, the copies are 10, 11 and 12.
        const std::vector<int> nodes = subtree(doc, i);
        const int base = doc.nodeCount();
        std::unordered_map<int, int> copyOf;
        for (std::size_t k = 0; k < nodes.size(); ++k)
            copyOf[nodes[k]] = base + static_cast<int>(k);
        std::vector<NodeKey> keys;
        for (int n : nodes) {
            // A copy by value, because appendNode() may move the array's elements. References to
            // meshes, cameras or skins are copied as they are, so original and copy share them.
            json copy = doc.nodeJson(n);
            if (copy.contains("children")) {
                std::vector<int> c;
                // Children lie inside the subtree, so each has an entry in copyOf. Links inside
                // the copy then lead to copies and not back to the originals.
                for (int old : intsOf(copy, "children"))
                    c.push_back(copyOf[old]);
                copy["children"] = c;
            }
            keys.push_back(appendNode(doc, std::move(copy)));
        }
        // Below the copy the names are those of the original; the copy's own
        // is made unique among its siblings (the file keeps the copied name).
        for (std::size_t k = 1; k < nodes.size(); ++k) {
            // Insertion into an unordered_map leaves references to its values valid, so reading
            // one entry while adding another is allowed here.
            doc.s.names[keys[k]] = doc.s.names[doc.keyOf(nodes[k])];
            // Finds the position of the original's parent in the subtree and takes the key of the
            // copy at that position. Starting the loop at 1 matters: the parent of the first node
            // is outside the subtree.
            doc.s.home[keys[k]] = keys[static_cast<std::size_t>(
                std::find(nodes.begin(), nodes.end(),
                          doc.parent[static_cast<std::size_t>(nodes[k])]) -
                nodes.begin())];
        }
        const int container = doc.parent[static_cast<std::size_t>(i)];
        // The tables still describe the document without the copies, which is enough here: the new
        // name has to differ from those of the existing siblings, the original's among them.
        doc.s.names[keys[0]] = uniqueName(doc, container, doc.s.names[key]);
        doc.s.home[keys[0]] = containerKeyOf(doc, i);
        // Lists the original and then its copy, so the copy appears directly behind it. For a root
        // this happens in each scene that lists the original.
        replaceInContainer(doc, i, {i, base});
        // Only the top of the copy is reported as created, so one ObjectAdd stands for the whole
        // new subtree.
        return std::vector<NodeKey>{keys[0]};
    });
}

std::shared_ptr<UndoableCommand> makeDeleteCmd(const std::shared_ptr<DocumentData>& d,
                                               std::vector<NodeKey> keys) {
    return std::make_shared<DeleteCmd>(d, std::move(keys));
}

std::shared_ptr<UndoableCommand> makeDeleteCmd(const std::shared_ptr<DocumentData>& d, int index) {
    return makeDeleteCmd(d, std::vector<NodeKey>{d->keyOf(index)});
}

// --- Interfaces ----------------------------------------------------------------------------

namespace {

// The node a created-node command made, once done.
SceneItem::Ptr createdItem(const DocumentData& d, const UndoableCommand& cmd) {
    // The command has to be a StructureCmd that creates one node; another type would make the cast
    // throw.
    const auto& c = dynamic_cast<const StructureCmd&>(cmd);
    if (c.subjects().empty()) return nullptr;
    // Created keys are appended to the subjects, so the last one is the new node. Before the
    // command has run there is none.
    const int i = d.indexOfKey(c.subjects().back());
    return i < 0 ? nullptr : d.itemOf(i);
}

// Keeps the node's key and looks up the index on each call, so the object stays usable after edits
// that renumber or rename. sceneItem() still returns the item it was made with, under its original
// path.
class GltfHierarchy : public Hierarchy {
public:
    GltfHierarchy(std::shared_ptr<DocumentData> d, SceneItem::Ptr item, int index)
        : fD(std::move(d)), fItem(std::move(item)), fKey(fD->keyOf(index)) {}

    SceneItem::Ptr sceneItem() const override { return fItem; }
    bool hasChildren() const override { return !fD->childrenOf(index()).empty(); }
    SceneItemList children() const override { return childItems(true); }
    SceneItemList filteredChildren(const ChildFilter& filter) const override {
        bool includeHidden = true;
        for (const auto& flag : filter)
            if (flag.name == "hidden") includeHidden = flag.value;
        return childItems(includeHidden);
    }
    SceneItem::Ptr parent() const override {
        // For a top-level node the parent is the gateway item, which belongs to another runtime.
        // In a document without a gateway there is no parent.
        const int p = fD->parent[static_cast<std::size_t>(index())];
        if (p >= 0) return fD->itemOf(p);
        return fD->gateway.empty() ? nullptr : Hierarchy::createItem(fD->gateway);
    }
    SceneItem::Ptr defaultParent() const override { return parent(); }

    std::shared_ptr<UndoableCommand> insertChildCmd(const SceneItem::Ptr& child,
                                                    const SceneItem::Ptr& pos) override {
        if (!child) throw std::invalid_argument("insertChild needs a child item.");
        if (child->runTimeId() != fD->id)
            throw std::invalid_argument("Cannot move " + str(child) + " under " + str(fItem) +
                                        ": it belongs to another runtime.");
        if (pos && pos->runTimeId() != fD->id)
            throw std::invalid_argument("The position " + str(pos) +
                                        " is not a child of the new parent.");
        // Only makes the command. The items are resolved to nodes now, and the links are checked
        // again when it is executed.
        return makeInsertChildCmd(fD, fD->nodeOf(child), index(), pos ? fD->nodeOf(pos) : -1);
    }
    SceneItem::Ptr insertChild(const SceneItem::Ptr& child, const SceneItem::Ptr& pos) override {
        const auto cmd = insertChildCmd(child, pos);
        // The key is taken before the move. Afterwards the child's old path may lead nowhere, and
        // nodeOf() would throw.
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
        return createdItem(*fD, *cmd);
    }
    std::shared_ptr<UndoableCommand> reorderCmd(const SceneItemList& orderedChildren) override {
        std::vector<int> order;
        for (const auto& child : orderedChildren) {
            // Items that are empty, foreign or no longer valid become -1 and end in the same error
            // as a node with another parent. The test for -1 comes first, so the parent table is
            // not read with it.
            const int n = child && child->runTimeId() == fD->id ? fD->nodeAt(child->path()) : -1;
            if (n < 0 || fD->parent[static_cast<std::size_t>(n)] != index())
                throw std::invalid_argument("Cannot reorder " + str(child) + ": not a child of " +
                                            str(fItem) + ".");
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
        // The parent's path is computed once and extended for each child, which saves a climb to
        // the top level per child.
        const Path parentPath = fD->pathOf(i);
        for (int c : fD->childrenOf(i)) {
            if (!includeHidden && !nodeVisible(fD->nodeJson(c))) continue;
            items.push_back(
                fD->itemAt(parentPath + PathComponent(fD->s.names.at(fD->keyOf(c))), c));
        }
        return items;
    }

    std::shared_ptr<DocumentData> fD;
    SceneItem::Ptr fItem;
    NodeKey fKey;
};

class GltfSceneItemOps : public SceneItemOps {
public:
    GltfSceneItemOps(std::shared_ptr<DocumentData> d, SceneItem::Ptr item, int index)
        : fD(std::move(d)), fItem(std::move(item)), fKey(fD->keyOf(index)) {}

    SceneItem::Ptr sceneItem() const override { return fItem; }
    std::shared_ptr<UndoableCommand> deleteItemCmd() override { return makeDeleteCmd(fD, index()); }
    bool deleteItem() override {
        makeDeleteCmd(fD, index())->execute();
        return true;
    }
    // The record forms perform the edit (the new item exists only then) and
    // hand back the command for the undo queue; executing it again does nothing.
    Duplicate duplicateItemCmd() override {
        // The command runs on the node as it is now. If it throws, no item and no command are
        // handed out.
        const auto cmd = makeDuplicateCmd(fD, index());
        cmd->execute();
        return Duplicate(createdItem(*fD, *cmd), cmd);
    }
    SceneItem::Ptr duplicateItem() override { return duplicateItemCmd().item; }
    Rename renameItemCmd(const PathComponent& newName) override {
        const NodeKey k = fD->keyOf(index());
        const auto cmd = makeRenameCmd(fD, index(), newName.string());
        cmd->execute();
        // The returned item carries the new path. fItem keeps the old one, but this object still
        // finds the node by its key.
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
    Items getItems(const ItemPath& itemPath) const override {
        const bool visible = nodeVisible(fD->nodeJson(index()));
        if (itemPath.empty()) {
            // Follows the presence of the key; doOpCmd() tests the same condition again, since the
            // menu may be older than the document.
            const bool canUngroup = fD->nodeJson(index()).contains("children");
            return {ContextItem("Visibility", "Visibility", true, true, false, false, false),
                    ContextItem(ContextItem::SeparatorTag(), ""),
                    ContextItem("Group", "Group", false, true, false, false, false),
                    ContextItem("Ungroup", "Ungroup", false, canUngroup, false, false, false),
                    ContextItem("Duplicate", "Duplicate", false, true, false, false, false),
                    ContextItem("Delete", "Delete", false, true, false, false, false)};
        }
        // Both entries stay enabled, and the check mark shows the present state: "Show" is checked
        // for a visible node, "Hide" for a hidden one.
        if (itemPath.size() == 1 && itemPath[0] == "Visibility")
            return {ContextItem("Show", "Show", false, true, visible, false, false),
                    ContextItem("Hide", "Hide", false, true, !visible, false, false)};
        return {};
    }
    // Returns a command that has not run yet, unlike the record forms of GltfSceneItemOps. Null
    // stands for an unknown entry, or for Ungroup on a node without children.
    std::shared_ptr<UndoableCommand> doOpCmd(const ItemPath& itemPath) override {
        if (itemPath.size() == 2 && itemPath[0] == "Visibility") {
            if (itemPath[1] == "Show") return makeVisibilityCmd(fD, index(), true);
            if (itemPath[1] == "Hide") return makeVisibilityCmd(fD, index(), false);
            return nullptr;
        }
        if (itemPath.size() != 1) return nullptr;
        const std::string& op = itemPath[0];
        if (op == "Group") return groupItemCmd();
        if (op == "Ungroup")
            return fD->nodeJson(index()).contains("children") ? makeUngroupCmd(fD, index())
                                                              : nullptr;
        if (op == "Duplicate") return makeDuplicateCmd(fD, index());
        if (op == "Delete") return makeDeleteCmd(fD, index());
        return nullptr;
    }

private:
    // Puts the node into a new group that takes its place.
    std::shared_ptr<UndoableCommand> groupItemCmd() {
        const NodeKey key = fD->keyOf(index());
        return std::make_shared<StructureCmd>(
            fD, std::vector<NodeKey>{key}, [key](DocumentData& doc) {
                const int i = liveIndex(doc, key, "group");
                const int container = doc.parent[static_cast<std::size_t>(i)];
                const std::string name = uniqueName(doc, container, "group");
                const int g = doc.nodeCount();
                // The group is created with the node already as its child. At this moment both the
                // old container and the group list the node; the replacement below ends that.
                const NodeKey gk = appendNode(doc, json{{"name", name}, {"children", {i}}});
                replaceInContainer(doc, i, {g});
                // The node's own name needs no entry here. Its home no longer matches the new
                // parent, and rebuild() gives it the same name again because the group holds no
                // other child.
                doc.s.names[gk] = name;
                doc.s.home[gk] = container < 0 ? 0 : doc.keyOf(container);
                return std::vector<NodeKey>{gk};
            });
    }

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
    // Shares ownership of the document, so the data lives at least as long as these handlers are
    // registered or held.
    explicit GltfHandlers(std::shared_ptr<DocumentData> d) : fD(std::move(d)) {}

    template <typename Result>
    std::shared_ptr<Result>
    make(const SceneItem::Ptr& item,
         std::shared_ptr<Result> (*maker)(const std::shared_ptr<DocumentData>&,
                                          const SceneItem::Ptr&, int)) const {
        // An empty item, one of another runtime and one whose path no longer leads to a node all
        // give null instead of an error.
        const int node = item ? fD->nodeAt(item->path()) : -1;
        if (node < 0) return nullptr;
        return maker(fD, item, node);
    }
    Hierarchy::Ptr hierarchy(const SceneItem::Ptr& item) const override {
        const int node = item ? fD->nodeAt(item->path()) : -1;
        if (node < 0) return nullptr;
        return std::make_shared<GltfHierarchy>(fD, item, node);
    }
    SceneItem::Ptr createItem(const Path& path) const override {
        // The item is made with the caller's path, which nodeAt() has just checked in full.
        const int node = fD->nodeAt(path);
        return node < 0 ? nullptr : fD->itemAt(path, node);
    }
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
        // False means that the cell keeps its normal look. Only a hidden node changes `info`.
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
        return Icon("empty");
    }
    std::string treeViewTooltip(const SceneItem::Ptr& item) const override {
        // Uses the item's own stored type and path, without a lookup in the document.
        if (!item || item->path().empty()) return {};
        return item->nodeType() + " " + PathString::string(item->path());
    }
    std::string getLongRunTimeLabel() const override {
        return "Vesk glTF runtime \"" + fD->name + "\" (" + fD->file.file + ")";
    }

    // --- PathMappingHandler --------------------------------------------------
    // The host names a node by the document's own segment alone.
    Path toHost(const Path& runTimePath) const override {
        if (runTimePath.empty() || runTimePath.runTimeId() != fD->id) return Path();
        // The last segment is the document's own, so the gateway's segments are dropped.
        return Path(runTimePath.getSegments().back());
    }
    Path fromHost(const Path& hostPath) const override {
        if (hostPath.empty()) return Path();
        // Follows the names from the top level as nodeAt() does, but takes no gateway or separator
        // into account, since the host path has only the document's part. pathOf() then adds the
        // gateway again.
        int node = kTop;
        for (const PathComponent& c : hostPath) {
            const auto& byName = fD->childByName[static_cast<std::size_t>(node + 1)];
            const auto it = byName.find(c.string());
            if (it == byName.end()) return Path();
            node = it->second;
        }
        return fD->pathOf(node);
    }

private:
    std::shared_ptr<DocumentData> fD;
};

// The gateway: wraps the hierarchy handler of the runtime that owns the
// gateway item, so that the gateway's Hierarchy lists the document's
// top-level nodes as its children. Everything else goes to the wrapped
// handler. Once the document is gone the wrapper only forwards.
class GatewayHierarchy : public Hierarchy {
public:
    GatewayHierarchy(Hierarchy::Ptr inner, std::shared_ptr<DocumentData> d)
        : fInner(std::move(inner)), fD(std::move(d)) {}
    SceneItem::Ptr sceneItem() const override { return fInner->sceneItem(); }
    // Both sides count: the document's roots and whatever children the gateway item has in its own
    // runtime.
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
        // The child's runtime decides who handles the move. The wrapped hierarchy also gets the
        // empty child and so decides how to answer it.
        if (!child || child->runTimeId() != fD->id) return fInner->insertChildCmd(child, pos);
        if (pos && pos->runTimeId() != fD->id)
            throw std::invalid_argument("The position " + str(pos) +
                                        " is not a top-level node of the document.");
        // kTop as the parent leads to the default scene, and -1 as the position appends at the end
        // of it.
        return makeInsertChildCmd(fD, fD->nodeOf(child), kTop, pos ? fD->nodeOf(pos) : -1);
    }
    SceneItem::Ptr insertChild(const SceneItem::Ptr& child, const SceneItem::Ptr& pos) override {
        if (!child || child->runTimeId() != fD->id) return fInner->insertChild(child, pos);
        const auto cmd = insertChildCmd(child, pos);
        // As in GltfHierarchy::insertChild(), the key is taken first because the move changes the
        // child's path.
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
        // The gateway owner's children come first, the document's roots after them in top-level
        // order. The document applies the hidden filter to its own nodes, as the wrapped handler
        // doesn't know them.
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
    // Holds the document weakly, because the handler sits in another runtime and must not keep a
    // closed document alive.
    GatewayHandler(std::shared_ptr<HierarchyHandler> inner, std::weak_ptr<DocumentData> d,
                   Path gateway)
        : fInner(std::move(inner)), fD(std::move(d)), fGateway(std::move(gateway)) {}
    Hierarchy::Ptr hierarchy(const SceneItem::Ptr& item) const override {
        Hierarchy::Ptr h = fInner->hierarchy(item);
        // Only the gateway item gets the extended hierarchy. Other items of the owner's runtime
        // pass through unchanged, as does a null result.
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

// --- Runtime ---------------------------------------------------------------------------------

Runtime::Runtime(std::shared_ptr<DocumentData> data) : fData(std::move(data)) {}

Runtime::Ptr Runtime::open(const std::string& file, const std::string& name, char separator,
                           const Path& gateway) {
    // Reading comes first: a file that can't be loaded throws here, before anything has been
    // registered.
    FileData fileData = loadFile(file);
    Hierarchy::Ptr gatewayHierarchy;
    if (!gateway.empty()) {
        // The gateway has to exist at this moment, since the document's top-level nodes will be
        // listed as its children.
        const auto item = Hierarchy::createItem(gateway);
        if (!item) throw LoadError(file + ": no gateway item at " + PathString::string(gateway));
    }
    auto d = std::make_shared<DocumentData>();
    d->name = name;
    d->separator = separator;
    d->gateway = gateway;
    d->file = std::move(fileData);
    // Moves a key out of file.j so that there is one live copy of it. A missing key gives null,
    // which documentJson() later turns back into a missing key.
    const auto take = [&d](const char* key) {
        json out;
        if (d->file.j.contains(key)) {
            out = std::move(d->file.j[key]);
            d->file.j.erase(key);
        }
        return out;
    };
    d->s.nodes = take("nodes");
    d->s.scenes = take("scenes");
    d->s.skins = take("skins");
    d->s.animations = take("animations");
    // Keys are given in file order, so node 0 gets key 1. rebuild() needs one key per node and
    // therefore comes after this loop.
    for (int i = 0; i < d->nodeCount(); ++i)
        d->s.keys.push_back(d->s.nextKey++);
    d->rebuild();

    // The same object goes into each handler slot, so the interfaces all work on one DocumentData.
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
    try {
        // Paths contain this id, so pathOf() and nodeAt() give usable results only from here on.
        // The exception is thrown again to put the requested name into its message.
        d->id = RunTimeMgr::instance().register_(name, h);
    } catch (const InvalidRunTimeName&) {
        throw InvalidRunTimeName("the runtime name '" + name + "' is already in use");
    }
    // From here on the runtime is registered. If a later step fails, it is unregistered again, so
    // the name becomes free and no handler of a half-opened document stays behind.
    try {
        PathString::registerPathComponentSeparator(d->id, separator);
        if (!gateway.empty()) {
            const Rtid owner = gateway.runTimeId();
            // The owner's present handler is fetched before it is replaced, because the wrapper
            // passes on to it whatever doesn't concern the document.
            auto inner = RunTimeMgr::instance().hierarchyHandler(owner);
            RunTimeMgr::instance().setHierarchyHandler(
                owner, std::make_shared<GatewayHandler>(inner, d, gateway));
        }
    } catch (...) {
        RunTimeMgr::instance().unregister(d->id);
        throw;
    }
    return Ptr(new Runtime(d));
}

void Runtime::check(const std::string& bytes, const std::string& label) {
    // Loads for the sake of the exceptions alone and drops the result. The empty folder marks data
    // from memory, and nothing is registered.
    FileData data = loadBytes(bytes, std::string(), label);
    (void)data;
}

Runtime::~Runtime() {
    // An exception must not leave a destructor. Catching it here also lets the unregistering below
    // take place when removing the separator fails.
    try {
        PathString::unregisterPathComponentSeparator(fData->id, fData->separator);
    } catch (...) {
    }
    RunTimeMgr::instance().unregister(fData->id);
}

void Runtime::save(const std::string& file) const {
    // Writes the JSON with the edits, together with the buffers and images kept in file since
    // loading.
    saveFile(fData->file, fData->documentJson(), file);
}

std::string Runtime::jsonText() const {
    return fData->documentJson().dump(2);
}

// Puts the whole selection into one command, so that a single undo brings everything back. Nothing
// is deleted until the caller executes it.
std::shared_ptr<UndoableCommand> Runtime::deleteItemsCmd(const SceneItemList& items) const {
    std::vector<NodeKey> keys;
    for (const auto& item : items) {
        if (!item || item->runTimeId() != fData->id)
            throw std::invalid_argument("Cannot delete " + str(item) + ": it is not a node of " +
                                        fData->name + ".");
        // nodeOf() throws for an item whose path is out of date, so one stale item refuses the
        // whole selection before a command exists.
        keys.push_back(fData->keyOf(fData->nodeOf(item)));
    }
    // A delete without subjects would still count as a new revision, so an empty selection is
    // refused here.
    if (keys.empty()) throw std::invalid_argument("Nothing to delete.");
    return makeDeleteCmd(fData, std::move(keys));
}

Rtid Runtime::id() const {
    return fData->id;
}
const std::string& Runtime::name() const {
    return fData->name;
}
char Runtime::separator() const {
    return fData->separator;
}
const std::string& Runtime::file() const {
    return fData->file.file;
}

SceneItemList Runtime::rootItems() const {
    SceneItemList items;
    // Uses the merged top-level order of rebuild(): the default scene's roots first, then those
    // listed only by other scenes.
    for (int r : fData->roots)
        items.push_back(fData->itemOf(r));
    return items;
}

} // namespace VeskGltf
