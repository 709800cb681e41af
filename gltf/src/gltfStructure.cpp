// SPDX-License-Identifier: Apache-2.0
// The structure commands: rename, move, group, reorder, ungroup, duplicate
// and delete, with their undo. All but delete keep the node-indexed parts of
// the document before and after; delete keeps only what it removed.
#include "gltfInternal.h"

#include <vesk/hierarchy.h>
#include <vesk/pathString.h>
#include <vesk/scene.h>
#include <vesk/sceneNotification.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <set>
#include <stdexcept>

using namespace Vesk_v3;

namespace VeskGltf {

namespace {

// The faults of skins a structure edit can cause, one line each: joints
// without a common root, a skeleton not above every joint, a skinned node
// in a scene that does not hold the skin's joints.
std::set<std::string> skinFaults(const DocumentData& d) {
    std::set<std::string> out;
    if (!d.structure.skins.is_array()) return out;
    const auto rootOf = [&d](int i) {
        while (d.parent[static_cast<std::size_t>(i)] >= 0)
            i = d.parent[static_cast<std::size_t>(i)];
        return i;
    };
    std::vector<int> jointRoot(d.structure.skins.size(), -1);
    for (std::size_t s = 0; s < d.structure.skins.size(); ++s) {
        const json& skin = d.structure.skins[s];
        const std::vector<int> joints = intsOf(skin, "joints");
        if (joints.empty()) continue;
        const std::string name = "skin " + std::to_string(s);
        const int root = rootOf(joints[0]);
        jointRoot[s] = root;
        for (int j : joints)
            if (rootOf(j) != root) out.insert(name + "'s joints would have no common root");
        if (skin.contains("skeleton")) {
            const int top = skin["skeleton"].get<int>();
            for (int j : joints) {
                int a = j;
                while (a >= 0 && a != top)
                    a = d.parent[static_cast<std::size_t>(a)];
                if (a != top) out.insert(name + "'s skeleton would not be above every joint");
            }
        }
    }
    for (int i = 0; i < d.nodeCount(); ++i) {
        const json& node = d.nodeJson(i);
        if (!node.contains("skin") || d.parent[static_cast<std::size_t>(i)] == kUnreached) continue;
        const std::size_t s = node["skin"].get<std::size_t>();
        if (s >= jointRoot.size() || jointRoot[s] < 0) continue;
        const int root = rootOf(i);
        if (!d.structure.scenes.is_array()) continue;
        for (const auto& scene : d.structure.scenes) {
            const std::vector<int> roots = intsOf(scene, "nodes");
            const auto has = [&roots](int r) {
                return std::find(roots.begin(), roots.end(), r) != roots.end();
            };
            if (has(root) && !has(jointRoot[s]))
                out.insert("node " + d.label(i) +
                           " would be in a scene without the joints of skin " + std::to_string(s));
        }
    }
    return out;
}

// What every node-changing command shares: the nodes it concerns (by key)
// and the notifications from their paths before and after a change.
class NodesCmd : public UndoableCommand {
public:
    NodesCmd(std::shared_ptr<DocumentData> d, std::vector<NodeKey> subjects,
             std::optional<NodeKey> reordered)
        : fD(std::move(d)), fSubjects(std::move(subjects)), fReordered(reordered) {}
    const std::vector<NodeKey>& subjects() const { return fSubjects; }

protected:
    struct Seen {
        std::vector<Path> paths;
        std::vector<std::string> types;
    };
    Seen seen() const {
        Seen out;
        for (NodeKey k : fSubjects) {
            const int i = fD->indexOfKey(k);
            out.paths.push_back(i < 0 ? Path() : fD->pathOf(i));
            out.types.push_back(i < 0 ? std::string() : fD->nodeType(i));
        }
        return out;
    }
    // Throws the error of a gone node once the document is closed.
    void checkOpen(const char* what) const {
        if (fD->closed)
            throw std::invalid_argument(std::string("Cannot ") + what +
                                        ": the node is no longer in the document (the document "
                                        "was closed).");
    }
    // Items that appeared first (a new group before what moves into it),
    // then renames and moves, then items that vanished (a group after what
    // moved out of it).
    void notify(const Seen& before) const {
        Scene& scene = Scene::instance();
        for (int pass = 0; pass < 3; ++pass)
            for (std::size_t n = 0; n < fSubjects.size(); ++n) {
                const int i = fD->indexOfKey(fSubjects[n]);
                const Path now = i < 0 ? Path() : fD->pathOf(i);
                const Path& was = n < before.paths.size() ? before.paths[n] : Path();
                if (was.empty() && now.empty()) continue;
                if (was.empty()) {
                    if (pass == 0) scene.notify(ObjectAdd(fD->itemAt(now, i)));
                } else if (now.empty()) {
                    if (pass == 2)
                        scene.notify(
                            ObjectPostDelete(std::make_shared<GltfItem>(was, before.types[n])));
                } else if (was != now && pass == 1) {
                    if (was.pop() == now.pop())
                        scene.notify(ObjectRename(fD->itemAt(now, i), was));
                    else
                        scene.notify(ObjectReparent(fD->itemAt(now, i), was));
                }
            }
        if (fReordered) {
            const int c = *fReordered == 0 ? kTop : fD->indexOfKey(*fReordered);
            if (c != kTop)
                scene.notify(SubtreeInvalidate(fD->itemOf(c)));
            else if (const Path gateway = mountedGateway(*fD); !gateway.empty())
                scene.notify(SubtreeInvalidate(Hierarchy::createItem(gateway)));
        }
    }

    std::shared_ptr<DocumentData> fD;
    std::vector<NodeKey> fSubjects;
    std::optional<NodeKey> fReordered;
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
        if (!fDone) redo();
    }
    void redo() override {
        if (fDone) return;
        checkOpen(fAfter ? "redo" : "edit");
        const Seen before = seen();
        if (!fAfter) {
            fBefore = fD->structure;
            fRevisionBefore = fD->revision;
            std::vector<NodeKey> created;
            try {
                // Refused when it would break a skin that held before
                // (a file broken already stays editable).
                const std::set<std::string> faultsBefore = skinFaults(*fD);
                const bool finiteBefore = worldProblem(*fD).empty();
                created = fEdit(*fD);
                fD->rebuild();
                for (const std::string& fault : skinFaults(*fD))
                    if (!faultsBefore.count(fault))
                        throw std::invalid_argument("Cannot make this edit: " + fault + ".");
                if (finiteBefore) {
                    const std::string problem = worldProblem(*fD);
                    if (!problem.empty())
                        throw std::invalid_argument("Cannot make this edit: " + problem + ".");
                }
            } catch (...) {
                fD->structure = *fBefore;
                fD->rebuild();
                fBefore.reset();
                throw;
            }
            fSubjects.insert(fSubjects.end(), created.begin(), created.end());
            fAfter = fD->structure;
            fRevisionAfter = ++fD->revisionCounter;
        } else {
            if (fD->revision != fRevisionBefore)
                throw std::invalid_argument("Cannot redo: the document was edited since.");
            fD->structure = *fAfter;
            fD->rebuild();
        }
        fD->revision = fRevisionAfter;
        fDone = true;
        notify(before);
    }
    void undo() override {
        if (!fDone) return;
        checkOpen("undo");
        if (fD->revision != fRevisionAfter)
            throw std::invalid_argument("Cannot undo: the document was edited since.");
        const Seen before = seen();
        fD->structure = *fBefore;
        fD->rebuild();
        fD->revision = fRevisionBefore;
        fDone = false;
        notify(before);
    }

private:
    Edit fEdit;
    std::optional<Structure> fBefore, fAfter;
};

// --- Edits of the live structure (each throws std::invalid_argument first) ------------------

NodeKey containerKeyOf(const DocumentData& d, int index) {
    const int p = d.parent[static_cast<std::size_t>(index)];
    return p < 0 ? 0 : d.keyOf(p);
}

// The index of a node an edit concerns; refused when the node is gone or no
// scene reaches it any more.
int indexForEdit(const DocumentData& d, NodeKey key, const char* what) {
    const int i = d.closed ? -1 : d.indexOfKey(key);
    if (i < 0 || d.pathOf(i).empty())
        throw std::invalid_argument(std::string("Cannot ") + what +
                                    ": the node is no longer in the document.");
    return i;
}

std::string uniqueName(const DocumentData& d, int container, const std::string& base,
                       int except = -2) {
    const auto& byName = d.namesIn(container);
    std::string name = base;
    for (int k = 1;; ++k) {
        const auto it = byName.find(name);
        if (it == byName.end() || it->second == except) return name;
        name = base + std::to_string(k);
    }
}

void setChildren(json& node, const std::vector<int>& children) {
    if (children.empty())
        node.erase("children");
    else
        node["children"] = children;
}

// Removes a node from its container: its parent's children, or every scene.
void detach(DocumentData& d, int index) {
    const int p = d.parent[static_cast<std::size_t>(index)];
    if (p >= 0) {
        std::vector<int> c = intsOf(d.nodeJson(p), "children");
        c.erase(std::remove(c.begin(), c.end(), index), c.end());
        setChildren(d.nodeJson(p), c);
        return;
    }
    if (!d.structure.scenes.is_array()) return;
    for (auto& scene : d.structure.scenes) {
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
    for (auto& scene : d.structure.scenes) {
        std::vector<int> r = intsOf(scene, "nodes");
        if (!splice(r)) continue;
        if (r.empty())
            scene.erase("nodes");
        else
            scene["nodes"] = r;
    }
}

std::vector<int> subtree(const DocumentData& d, int index) {
    std::vector<int> out{index};
    for (std::size_t i = 0; i < out.size(); ++i)
        for (int c : intsOf(d.nodeJson(out[i]), "children"))
            out.push_back(c);
    return out;
}

// Extensions known to hold no node index: removing a node (which renumbers
// the nodes after it) cannot corrupt them. Any other used extension (MSFT_lod,
// KHR_animation_pointer, VRMC_vrm, KHR_physics_rigid_bodies, unknown ones)
// may, so deletes and ungroups are refused while the document uses it.
const std::set<std::string> kFreeOfNodeIndices = {
    "EXT_lights_image_based",
    "EXT_mesh_gpu_instancing",
    "EXT_meshopt_compression",
    "EXT_texture_avif",
    "EXT_texture_webp",
    "KHR_draco_mesh_compression",
    "KHR_lights_punctual",
    "KHR_materials_anisotropy",
    "KHR_materials_clearcoat",
    "KHR_materials_diffuse_transmission",
    "KHR_materials_dispersion",
    "KHR_materials_emissive_strength",
    "KHR_materials_ior",
    "KHR_materials_iridescence",
    "KHR_materials_pbrSpecularGlossiness",
    "KHR_materials_sheen",
    "KHR_materials_specular",
    "KHR_materials_transmission",
    "KHR_materials_unlit",
    "KHR_materials_variants",
    "KHR_materials_volume",
    "KHR_mesh_quantization",
    "KHR_node_visibility",
    "KHR_texture_basisu",
    "KHR_texture_transform",
    "KHR_xmp_json_ld",
    "MSFT_texture_dds",
};

// Refuses to remove nodes that skins or animations still name.
void checkUnreferenced(const DocumentData& d, const std::set<int>& removed,
                       const std::string& what) {
    if (d.structure.skins.is_array())
        for (std::size_t s = 0; s < d.structure.skins.size(); ++s) {
            const json& skin = d.structure.skins[s];
            for (int j : intsOf(skin, "joints"))
                if (removed.count(j))
                    throw std::invalid_argument("Cannot " + what + ": node " + d.label(j) +
                                                " is a joint of skin " + std::to_string(s) + ".");
            if (skin.contains("skeleton") && removed.count(skin["skeleton"].get<int>()))
                throw std::invalid_argument("Cannot " + what + ": node " +
                                            d.label(skin["skeleton"].get<int>()) +
                                            " is the skeleton of skin " + std::to_string(s) + ".");
        }
    if (d.structure.animations.is_array())
        for (std::size_t a = 0; a < d.structure.animations.size(); ++a) {
            const json& anim = d.structure.animations[a];
            if (!anim.contains("channels")) continue;
            for (const auto& ch : anim["channels"])
                if (ch.contains("target") && ch["target"].contains("node") &&
                    removed.count(ch["target"]["node"].get<int>()))
                    throw std::invalid_argument(
                        "Cannot " + what + ": node " + d.label(ch["target"]["node"].get<int>()) +
                        " is animated by animation " + std::to_string(a) + ".");
        }
    const auto refuse = [&what](const std::string& name) {
        if (!kFreeOfNodeIndices.count(name))
            throw std::invalid_argument(
                "Cannot " + what + ": the document uses " + name +
                ", which may hold node indices this runtime does not renumber.");
    };
    if (d.file.document.contains("extensionsUsed"))
        for (const auto& e : d.file.document["extensionsUsed"])
            if (e.is_string()) refuse(e.get<std::string>());
    // An extension a file holds without declaring it is used all the same:
    // where node indices are kept (the document, its scenes and nodes).
    const auto held = [&refuse](const json& o) {
        const auto it = o.find("extensions");
        if (it != o.end() && it->is_object())
            for (const auto& e : it->items())
                refuse(e.key());
    };
    held(d.file.document);
    if (d.structure.scenes.is_array())
        for (const auto& scene : d.structure.scenes)
            held(scene);
    for (int i = 0; i < d.nodeCount(); ++i)
        held(d.nodeJson(i));
}

// Removes detached nodes from the array and renumbers every node index;
// with `gone`, the removed nodes' JSON moves there (in index order).
void eraseNodes(DocumentData& d, const std::set<int>& removed, std::vector<json>* gone = nullptr) {
    const int n = d.nodeCount();
    std::vector<int> newIndex(static_cast<std::size_t>(n), -1);
    json nodes = json::array();
    std::vector<NodeKey> keys;
    for (int i = 0, k = 0; i < n; ++i)
        if (!removed.count(i)) {
            newIndex[static_cast<std::size_t>(i)] = k++;
            nodes.push_back(std::move(d.nodeJson(i)));
            keys.push_back(d.keyOf(i));
        } else if (gone) {
            gone->push_back(std::move(d.nodeJson(i)));
        }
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
    if (d.structure.scenes.is_array())
        for (auto& scene : d.structure.scenes)
            if (scene.contains("nodes")) remap(scene["nodes"]);
    if (d.structure.skins.is_array())
        for (auto& skin : d.structure.skins) {
            if (skin.contains("joints")) remap(skin["joints"]);
            if (skin.contains("skeleton"))
                skin["skeleton"] = newIndex[static_cast<std::size_t>(skin["skeleton"].get<int>())];
        }
    if (d.structure.animations.is_array())
        for (auto& anim : d.structure.animations)
            if (anim.contains("channels"))
                for (auto& ch : anim["channels"])
                    if (ch.contains("target") && ch["target"].contains("node"))
                        ch["target"]["node"] =
                            newIndex[static_cast<std::size_t>(ch["target"]["node"].get<int>())];
    // No nodes left: the document has no "nodes" at all (an empty array is
    // not valid glTF).
    d.structure.nodes = nodes.empty() ? json() : std::move(nodes);
    d.structure.keys = std::move(keys);
}

// The node's matrix within the document (its parents' chain).
Matrix4d worldOf(const DocumentData& d, int index) {
    Matrix4d m = identityMatrix();
    for (int i = index; i >= 0; i = d.parent[static_cast<std::size_t>(i)])
        m = m * localMatrix(d.nodeJson(i));
    return m;
}

// Gives the node the local transform `local`, which keeps it where it is in
// the world; nothing when that is its transform already. Refused with the
// reason when glTF cannot hold it, or when an animation drives the node's
// transform (the animation, not the stored values, places it).
void setLocalKeeping(DocumentData& d, int index, const Matrix4d& local, const std::string& what) {
    json& node = d.nodeJson(index);
    if (nearlyEqual(local, localMatrix(node))) return;
    const std::string reason =
        "Cannot " + what + " keeping " + d.label(index) + " where it is in the world: ";
    if (d.structure.animations.is_array())
        for (std::size_t a = 0; a < d.structure.animations.size(); ++a) {
            const json& anim = d.structure.animations[a];
            if (!anim.contains("channels")) continue;
            for (const auto& ch : anim["channels"])
                if (ch.contains("target") && ch["target"].value("node", -1) == index &&
                    ch["target"].value("path", "") != "weights")
                    throw std::invalid_argument(reason + "animation " + std::to_string(a) +
                                                " drives its transform. Keep the local "
                                                "transform instead.");
        }
    try {
        setLocalMatrix(node, local);
    } catch (const std::invalid_argument& e) {
        const std::string why = e.what();
        throw std::invalid_argument(
            reason +
            (why.find("shear") != std::string::npos
                 ? std::string("its new local transform would hold shear (a non-uniform scale "
                               "under a rotation), which a glTF node cannot hold.")
                 : why) +
            " Keep the local transform instead.");
    }
}

NodeKey appendNode(DocumentData& d, json node) {
    if (!d.structure.nodes.is_array()) d.structure.nodes = json::array();
    d.structure.nodes.push_back(std::move(node));
    const NodeKey k = d.structure.nextKey++;
    d.structure.keys.push_back(k);
    return k;
}

} // namespace

std::shared_ptr<UndoableCommand> makeRenameCmd(const std::shared_ptr<DocumentData>& d, int index,
                                               const std::string& name) {
    if (!validPathName(name))
        throw std::invalid_argument("Invalid name '" + name +
                                    "': use letters, digits, '_', '-', '.' or non-ASCII text.");
    const NodeKey key = d->keyOf(index);
    return std::make_shared<StructureCmd>(
        d, std::vector<NodeKey>{key}, [key, name](DocumentData& doc) {
            const int i = indexForEdit(doc, key, "rename");
            const int container = doc.parent[static_cast<std::size_t>(i)];
            const auto& byName = doc.namesIn(container);
            const auto it = byName.find(name);
            if (it != byName.end() && it->second != i)
                throw std::invalid_argument("Cannot rename " + doc.label(i) + " to " + name +
                                            ": a sibling already has that name.");
            doc.nodeJson(i)["name"] = name;
            doc.structure.names[key] = name;
            doc.structure.home[key] = containerKeyOf(doc, i);
            return std::vector<NodeKey>{};
        });
}

std::shared_ptr<UndoableCommand> makeInsertChildCmd(const std::shared_ptr<DocumentData>& d,
                                                    int child, int parent, int pos, Keep keep) {
    const NodeKey childKey = d->keyOf(child), parentKey = parent == kTop ? 0 : d->keyOf(parent);
    const NodeKey posKey = pos >= 0 ? d->keyOf(pos) : 0;
    // A move within the same container changes only the order, which no
    // path shows: the container is told its subtree changed.
    std::optional<NodeKey> reordered;
    if (d->parent[static_cast<std::size_t>(child)] == parent) reordered = parentKey;
    return std::make_shared<StructureCmd>(
        d, std::vector<NodeKey>{childKey},
        [=](DocumentData& doc) {
            const int c = indexForEdit(doc, childKey, "move the node");
            const int p = parentKey ? indexForEdit(doc, parentKey, "move the node") : kTop;
            const std::string where = p == kTop ? std::string("the top level") : doc.label(p);
            for (int a = p; a >= 0; a = doc.parent[static_cast<std::size_t>(a)])
                if (a == c)
                    throw std::invalid_argument("Cannot move " + doc.label(c) + " under " + where +
                                                ": it is the node or below it.");
            int at = -1;
            if (posKey) {
                at = doc.indexOfKey(posKey);
                if (at < 0 || doc.parent[static_cast<std::size_t>(at)] != p)
                    throw std::invalid_argument("The position is not a child of " + where + ".");
            }
            json* list = nullptr;
            if (p == kTop) {
                const std::size_t def = doc.file.document.value("scene", std::size_t(0));
                if (!doc.structure.scenes.is_array() || def >= doc.structure.scenes.size())
                    throw std::invalid_argument("Cannot move " + doc.label(c) +
                                                " to the top level: the document has no scene.");
                list = &doc.structure.scenes[def];
            } else {
                list = &doc.nodeJson(p);
            }
            const char* key = p == kTop ? "nodes" : "children";
            if (keep == Keep::World && doc.parent[static_cast<std::size_t>(c)] != p) {
                Matrix4d inverse = identityMatrix();
                if (p != kTop && !invertMatrix(worldOf(doc, p), inverse))
                    throw std::invalid_argument("Cannot move " + doc.label(c) + " under " + where +
                                                " keeping where it is: the new parent's transform "
                                                "has no inverse (a zero scale).");
                setLocalKeeping(doc, c, worldOf(doc, c) * inverse,
                                "move " + doc.label(c) + " under " + where);
            }
            detach(doc, c);
            std::vector<int> children = intsOf(*list, key);
            const auto it =
                at < 0 ? children.end() : std::find(children.begin(), children.end(), at);
            children.insert(it, c);
            (*list)[key] = children;
            return std::vector<NodeKey>{};
        },
        reordered);
}

std::shared_ptr<UndoableCommand> makeCreateGroupCmd(const std::shared_ptr<DocumentData>& d,
                                                    int parent, const std::string& name) {
    if (!validPathName(name)) throw std::invalid_argument("Invalid group name '" + name + "'.");
    const NodeKey parentKey = d->keyOf(parent);
    return std::make_shared<StructureCmd>(d, std::vector<NodeKey>{}, [=](DocumentData& doc) {
        const int p = indexForEdit(doc, parentKey, "create a group");
        const std::string unique = uniqueName(doc, p, name);
        const int index = doc.nodeCount();
        const NodeKey k = appendNode(doc, json{{"name", unique}});
        std::vector<int> children = intsOf(doc.nodeJson(p), "children");
        children.push_back(index);
        setChildren(doc.nodeJson(p), children);
        doc.structure.names[k] = unique;
        doc.structure.home[k] = parentKey;
        return std::vector<NodeKey>{k};
    });
}

std::shared_ptr<UndoableCommand> makeReorderCmd(const std::shared_ptr<DocumentData>& d, int parent,
                                                const std::vector<int>& order) {
    const NodeKey parentKey = d->keyOf(parent);
    std::vector<NodeKey> keys;
    keys.reserve(order.size());
    for (int i : order)
        keys.push_back(d->keyOf(i));
    return std::make_shared<StructureCmd>(
        d, std::vector<NodeKey>{},
        [=](DocumentData& doc) {
            const int p = indexForEdit(doc, parentKey, "reorder");
            std::vector<int> now = intsOf(doc.nodeJson(p), "children");
            std::vector<int> wanted;
            wanted.reserve(keys.size());
            for (NodeKey k : keys)
                wanted.push_back(doc.indexOfKey(k));
            std::vector<int> a = now, b = wanted;
            std::sort(a.begin(), a.end());
            std::sort(b.begin(), b.end());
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
        : NodesCmd(std::move(d), keys, std::nullopt), fListed(std::move(keys)) {}

    void execute() override {
        if (!fDone) redo();
    }
    void redo() override {
        if (fDone) return;
        checkOpen(fRevisionAfter ? "redo" : "delete");
        if (fRevisionAfter && fD->revision != fRevisionBefore)
            throw std::invalid_argument("Cannot redo: the document was edited since.");
        if (!fRevisionAfter) fSubjects = topmost();
        const Seen before = seen();
        remove();
        fD->rebuild();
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
        checkOpen("undo");
        if (fD->revision != fRevisionAfter)
            throw std::invalid_argument("Cannot undo: the document was edited since.");
        const Seen before = seen();
        restore();
        fD->rebuild();
        fD->revision = fRevisionBefore;
        fDone = false;
        notify(before);
    }

private:
    // A list that named removed nodes: node `owner`'s children, or (owner
    // < 0) the nodes of scene -owner-1; old indices, by position.
    struct Cut {
        int owner = 0;
        std::vector<std::pair<std::size_t, int>> entries;
        bool emptied = false; // the key was erased with its last entry
    };

    // The listed nodes that head a removed subtree, once each, in the order
    // listed: a mirror hears of each subtree once, from its top (never of a
    // child after its parent went, or of a child back before its parent).
    std::vector<NodeKey> topmost() const {
        const DocumentData& doc = *fD;
        std::vector<char> picked(static_cast<std::size_t>(doc.nodeCount()), 0);
        for (NodeKey k : fListed)
            picked[static_cast<std::size_t>(indexForEdit(doc, k, "delete"))] = 1;
        std::vector<NodeKey> out;
        for (NodeKey k : fListed) {
            const int i = doc.indexOfKey(k);
            bool below = false;
            for (int a = doc.parent[static_cast<std::size_t>(i)]; a >= 0 && !below;
                 a = doc.parent[static_cast<std::size_t>(a)])
                below = picked[static_cast<std::size_t>(a)] != 0;
            if (below || picked[static_cast<std::size_t>(i)] == 2) continue;
            picked[static_cast<std::size_t>(i)] = 2; // taken: a repeat is skipped
            out.push_back(k);
        }
        return out;
    }

    // Checks everything first: throws and changes nothing, or removes.
    void remove() {
        DocumentData& doc = *fD;
        const int n = doc.nodeCount();
        std::vector<char> picked(static_cast<std::size_t>(n), 0);
        for (NodeKey k : fSubjects)
            picked[static_cast<std::size_t>(indexForEdit(doc, k, "delete"))] = 1;
        std::vector<char> gone(static_cast<std::size_t>(n), 0);
        std::set<int> removed;
        std::string what;
        for (NodeKey k : fSubjects) {
            const int i = doc.indexOfKey(k);
            bool below = false; // a picked ancestor removes it anyway
            for (int a = doc.parent[static_cast<std::size_t>(i)]; a >= 0 && !below;
                 a = doc.parent[static_cast<std::size_t>(a)])
                below = picked[static_cast<std::size_t>(a)] != 0;
            if (below || gone[static_cast<std::size_t>(i)]) continue;
            if (what.empty()) what = "delete " + doc.label(i);
            for (int g : subtree(doc, i)) {
                gone[static_cast<std::size_t>(g)] = 1;
                removed.insert(g);
            }
        }
        if (fSubjects.size() > 1)
            what += " (and " + std::to_string(fSubjects.size() - 1) + " more)";
        checkUnreferenced(doc, removed, what);

        fCuts.clear();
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
            if (c.entries.empty()) return;
            c.emptied = kept.empty();
            if (c.emptied)
                o.erase(key);
            else
                *it = std::move(kept);
            fCuts.push_back(std::move(c));
        };
        for (int i = 0; i < n; ++i)
            if (!gone[static_cast<std::size_t>(i)]) cut(doc.nodeJson(i), "children", i);
        if (doc.structure.scenes.is_array())
            for (std::size_t sc = 0; sc < doc.structure.scenes.size(); ++sc)
                cut(doc.structure.scenes[sc], "nodes", -static_cast<int>(sc) - 1);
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
        for (auto& node : doc.structure.nodes)
            backAll(node, "children");
        if (doc.structure.scenes.is_array())
            for (auto& scene : doc.structure.scenes)
                backAll(scene, "nodes");
        if (doc.structure.skins.is_array())
            for (auto& skin : doc.structure.skins) {
                backAll(skin, "joints");
                if (skin.contains("skeleton")) back(skin["skeleton"]);
            }
        if (doc.structure.animations.is_array())
            for (auto& anim : doc.structure.animations)
                if (anim.contains("channels"))
                    for (auto& ch : anim["channels"])
                        if (ch.contains("target") && ch["target"].contains("node"))
                            back(ch["target"]["node"]);
        json nodes = json::array();
        std::vector<NodeKey> keys;
        keys.reserve(total);
        for (std::size_t i = 0, r = 0, k = 0; i < total; ++i) {
            if (r < fRemoved.size() && fRemoved[r] == static_cast<int>(i)) {
                nodes.push_back(std::move(fNodes[r]));
                keys.push_back(fKeys[r]);
                ++r;
            } else {
                nodes.push_back(std::move(doc.structure.nodes[k]));
                keys.push_back(doc.structure.keys[k]);
                ++k;
            }
        }
        doc.structure.nodes = std::move(nodes);
        doc.structure.keys = std::move(keys);
        for (const Cut& c : fCuts) {
            json& o = c.owner >= 0 ? doc.structure.nodes[static_cast<std::size_t>(c.owner)]
                                   : doc.structure.scenes[static_cast<std::size_t>(-c.owner - 1)];
            const char* key = c.owner >= 0 ? "children" : "nodes";
            // One merge, not one insertion per entry (a list may be long).
            json merged = json::array();
            const json none = json::array();
            const json& list = c.emptied ? none : o[key];
            const std::size_t size = list.size() + c.entries.size();
            for (std::size_t p = 0, e = 0, k = 0; p < size; ++p) {
                if (e < c.entries.size() && c.entries[e].first == p)
                    merged.push_back(c.entries[e++].second);
                else
                    merged.push_back(list[k++]);
            }
            o[key] = std::move(merged);
        }
        fNodes.clear();
        fCuts.clear();
    }

    std::vector<int> fRemoved; // old indices, ascending
    std::vector<NodeKey> fKeys;
    std::vector<json> fNodes;
    std::vector<Cut> fCuts;
    std::vector<NodeKey> fListed; // as the caller listed them
};

} // namespace

std::shared_ptr<UndoableCommand> makeUngroupCmd(const std::shared_ptr<DocumentData>& d, int index,
                                                Keep keep) {
    const NodeKey key = d->keyOf(index);
    std::vector<NodeKey> subjects;
    for (int c : intsOf(d->nodeJson(index), "children"))
        subjects.push_back(d->keyOf(c));
    subjects.push_back(key);
    return std::make_shared<StructureCmd>(d, subjects, [key, keep](DocumentData& doc) {
        const int i = indexForEdit(doc, key, "ungroup");
        const std::vector<int> children = intsOf(doc.nodeJson(i), "children");
        if (children.empty())
            throw std::invalid_argument("Cannot ungroup " + doc.label(i) + ": it has no children.");
        checkUnreferenced(doc, {i}, "ungroup " + doc.label(i));
        // Ungroup removes the node itself: refused where that would lose
        // what the node carries besides its children and transform.
        for (const char* field : {"mesh", "camera", "skin", "weights", "extensions", "extras"}) {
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
        const NodeKey containerKey = containerKeyOf(doc, i);
        std::set<std::string> taken;
        for (const auto& [name, node] : doc.namesIn(container))
            taken.insert(name);
        for (int c : children) {
            const NodeKey ck = doc.keyOf(c);
            std::string base = doc.structure.names[ck], name = base;
            for (int k = 1; taken.count(name); ++k)
                name = base + std::to_string(k);
            taken.insert(name);
            doc.structure.names[ck] = name;
            doc.structure.home[ck] = containerKey;
        }
        // The group's transform goes down into each child.
        if (keep == Keep::World) {
            const Matrix4d group = localMatrix(doc.nodeJson(i));
            for (int c : children)
                setLocalKeeping(doc, c, localMatrix(doc.nodeJson(c)) * group,
                                "ungroup " + doc.label(i));
        }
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
        const int i = indexForEdit(doc, key, "duplicate");
        const std::vector<int> nodes = subtree(doc, i);
        const int base = doc.nodeCount();
        std::unordered_map<int, int> copyOf;
        for (std::size_t k = 0; k < nodes.size(); ++k)
            copyOf[nodes[k]] = base + static_cast<int>(k);
        std::vector<NodeKey> keys;
        for (int n : nodes) {
            json copy = doc.nodeJson(n);
            if (copy.contains("children")) {
                std::vector<int> c;
                for (int old : intsOf(copy, "children"))
                    c.push_back(copyOf[old]);
                copy["children"] = c;
            }
            keys.push_back(appendNode(doc, std::move(copy)));
        }
        // Below the copy the names are those of the original; the copy's own
        // is made unique among its siblings (the file keeps the copied name).
        for (std::size_t k = 1; k < nodes.size(); ++k) {
            doc.structure.names[keys[k]] = doc.structure.names[doc.keyOf(nodes[k])];
            doc.structure.home[keys[k]] = keys[static_cast<std::size_t>(
                std::find(nodes.begin(), nodes.end(),
                          doc.parent[static_cast<std::size_t>(nodes[k])]) -
                nodes.begin())];
        }
        const int container = doc.parent[static_cast<std::size_t>(i)];
        doc.structure.names[keys[0]] = uniqueName(doc, container, doc.structure.names[key]);
        doc.structure.home[keys[0]] = containerKeyOf(doc, i);
        replaceInContainer(doc, i, {i, base});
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

std::shared_ptr<UndoableCommand> makeGroupCmd(const std::shared_ptr<DocumentData>& d, int index) {
    const NodeKey key = d->keyOf(index);
    return std::make_shared<StructureCmd>(d, std::vector<NodeKey>{key}, [key](DocumentData& doc) {
        const int i = indexForEdit(doc, key, "group");
        const int container = doc.parent[static_cast<std::size_t>(i)];
        const std::string name = uniqueName(doc, container, "group");
        const int g = doc.nodeCount();
        const NodeKey gk = appendNode(doc, json{{"name", name}, {"children", {i}}});
        replaceInContainer(doc, i, {g});
        doc.structure.names[gk] = name;
        doc.structure.home[gk] = container < 0 ? 0 : doc.keyOf(container);
        return std::vector<NodeKey>{gk};
    });
}

SceneItem::Ptr createdItem(const DocumentData& d, const UndoableCommand& cmd) {
    const auto& c = dynamic_cast<const StructureCmd&>(cmd);
    if (c.subjects().empty()) return nullptr;
    const int i = d.indexOfKey(c.subjects().back());
    return i < 0 ? nullptr : d.itemOf(i);
}

} // namespace VeskGltf
