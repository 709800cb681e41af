// SPDX-License-Identifier: Apache-2.0
// Checks of what the runtime follows, one per kind of object: the node
// forest, scenes, cameras, skins, animations, materials and the meshes nodes
// use, plus the types of every name and extension object. A file wrong
// there is refused with the first fault found, not half-read.
#include "gltfFile.h"

#include <set>

namespace VeskGltf {

namespace {

// Walks a parsed glTF document once, changing nothing, and ends at the first fault through bad,
// which does not return. The small helpers test one field each and let an absent one pass, so the
// checks are about wrong values, not missing ones. run first fetches the top-level arrays, which
// proves that their entries are objects, and the later checks rely on that. nodes then builds the
// parent table that forest and scenes read, so it has to come before them. Document and label are
// held by reference and must outlive the checker.
struct Checker {
    const json& j;
    const std::string& label;

    [[noreturn]] void bad(const std::string& fault) const { fail(label, fault); }

    // Null means the key is absent, which is no fault. Checking every entry here lets the other
    // checks look up fields in them without testing again.
    const json* array(const char* key) const {
        const auto it = j.find(key);
        if (it == j.end()) return nullptr;
        if (!it->is_array()) bad(std::string("'") + key + "' is not an array");
        for (std::size_t i = 0; i < it->size(); ++i)
            if (!(*it)[i].is_object())
                bad(std::string(key) + "[" + std::to_string(i) + "] is not an object");
        return &*it;
    }
    // An absent array counts as empty, so any index into it is out of range: "mesh": 0 in a file
    // without meshes is refused.
    static std::size_t size(const json* a) { return a ? a->size() : 0; }

    // Returns -1 when the key is absent; a caller that needs the field must test for it itself. A
    // result of 0 or more also proves that the array counted by count exists.
    int index(const json& o, const char* key, std::size_t count, const std::string& what) const {
        const auto it = o.find(key);
        if (it == o.end()) return -1;
        // A number written as 1.0 is a float in the parsed JSON and is refused.
        if (!it->is_number_integer() && !it->is_number_unsigned())
            bad(what + "." + key + " is not an index");
        // An unsigned value past the int64 range turns negative here and is caught by the test for
        // v < 0, though the message then shows the negative number.
        const auto v = it->get<std::int64_t>();
        // The negative test comes first so that the cast to unsigned is sound. With a count of 2,
        // indices 0 and 1 pass and 2 fails.
        if (v < 0 || static_cast<std::uint64_t>(v) >= count)
            bad(what + "." + key + " = " + std::to_string(v) + " is out of range (" +
                std::to_string(count) + ")");
        return static_cast<int>(v);
    }
    // The list form of index, with the same rules for each entry. Order and duplicates are kept;
    // callers that mind duplicates look for them. An absent key gives an empty list.
    std::vector<int> indices(const json& o, const char* key, std::size_t count,
                             const std::string& what) const {
        std::vector<int> out;
        const auto it = o.find(key);
        if (it == o.end()) return out;
        if (!it->is_array()) bad(what + "." + key + " is not an array");
        for (std::size_t i = 0; i < it->size(); ++i) {
            const json& v = (*it)[i];
            if (!v.is_number_integer() && !v.is_number_unsigned())
                bad(what + "." + key + "[" + std::to_string(i) + "] is not an index");
            const auto n = v.get<std::int64_t>();
            if (n < 0 || static_cast<std::uint64_t>(n) >= count)
                bad(what + "." + key + "[" + std::to_string(i) + "] = " + std::to_string(n) +
                    " is out of range (" + std::to_string(count) + ")");
            out.push_back(static_cast<int>(n));
        }
        return out;
    }
    void numbers(const json& o, const char* key, std::size_t n, const std::string& what,
                 bool atLeast = false) const {
        const auto it = o.find(key);
        if (it == o.end()) return;
        // With n = 3, an array of 4 fails unless atLeast is set, when only shorter ones fail. The
        // loop below tests all entries, including those past n.
        if (!it->is_array() || (atLeast ? it->size() < n : it->size() != n))
            bad(what + "." + key + " is not an array of " + std::to_string(n) + " numbers");
        for (const auto& v : *it)
            if (!v.is_number()) bad(what + "." + key + " holds a value that is not a number");
    }
    void number(const json& o, const char* key, const std::string& what) const {
        const auto it = o.find(key);
        // A key that is present with null is a fault, since null is not a number; only a missing
        // key passes.
        if (it != o.end() && !it->is_number()) bad(what + "." + key + " is not a number");
    }
    void string(const json& o, const char* key, const std::string& what) const {
        const auto it = o.find(key);
        if (it != o.end() && !it->is_string()) bad(what + "." + key + " is not a string");
    }
    // Null for an absent key lets callers nest the checks of optional objects in plain ifs.
    const json* object(const json& o, const char* key, const std::string& what) const {
        const auto it = o.find(key);
        if (it == o.end()) return nullptr;
        if (!it->is_object()) bad(what + "." + key + " is not an object");
        return &*it;
    }

    // The top-level arrays the checks follow (null: absent).
    struct Arrays {
        const json *nodes, *scenes, *meshes, *cameras, *skins, *accessors, *materials, *animations;
    };

    void run() const {
        // find on something other than an object finds nothing, so without this test a document
        // such as [] would pass as an empty one.
        if (!j.is_object()) bad("the document is not a JSON object");
        Arrays a{};
        a.nodes = array("nodes");
        a.scenes = array("scenes");
        a.meshes = array("meshes");
        a.cameras = array("cameras");
        a.skins = array("skins");
        a.accessors = array("accessors");
        a.materials = array("materials");
        a.animations = array("animations");
        // Only the shape of these three is checked, so the results are dropped.
        array("buffers");
        array("images");
        array("bufferViews");
        const std::vector<int> parentOf = nodes(a);
        forest(parentOf);
        scenes(a, parentOf);
        cameras(a);
        skins(a);
        animations(a);
        names();
        extensions();
        materials(a);
    }

    // Each node's fields, and the parent of each node (-1: none).
    std::vector<int> nodes(const Arrays& a) const {
        const std::size_t n = size(a.nodes);
        // Filled as children lists are met, so it is complete only after the loop; a child may
        // come before or after its parent in the array.
        std::vector<int> parentOf(n, -1);
        for (std::size_t i = 0; i < n; ++i) {
            const std::string what = "nodes[" + std::to_string(i) + "]";
            const json& node = (*a.nodes)[i];
            for (int c : indices(node, "children", n, what)) {
                // Caught here for a clearer message; forest would otherwise report it as a cycle.
                if (static_cast<std::size_t>(c) == i) bad(what + " is its own child");
                // Also catches a child listed twice by one node, in which case the message names
                // the same parent twice.
                if (parentOf[static_cast<std::size_t>(c)] != -1)
                    bad("node " + std::to_string(c) + " has two parents (nodes " +
                        std::to_string(parentOf[static_cast<std::size_t>(c)]) + " and " +
                        std::to_string(i) + "): the node graph is not a forest");
                parentOf[static_cast<std::size_t>(c)] = static_cast<int>(i);
            }
            string(node, "name", what);
            numbers(node, "matrix", 16, what);
            numbers(node, "translation", 3, what);
            numbers(node, "rotation", 4, what);
            numbers(node, "scale", 3, what);
            // Kept because usedMesh goes into the mesh below. The camera and skin indices are only
            // tested for range.
            const int mesh = index(node, "mesh", size(a.meshes), what);
            index(node, "camera", size(a.cameras), what);
            index(node, "skin", size(a.skins), what);
            object(node, "extras", what);
            if (const json* ext = object(node, "extensions", what))
                if (const json* vis = object(*ext, "KHR_node_visibility", what + ".extensions"))
                    if (vis->contains("visible") && !(*vis)["visible"].is_boolean())
                        bad(what + ".extensions.KHR_node_visibility.visible is not a boolean");
            // Runs for each node, so a mesh shared by several nodes is checked again each time,
            // and a mesh no node refers to is not looked into.
            if (mesh >= 0) usedMesh(a, mesh);
        }
        return parentOf;
    }

    // Each node has at most one parent; a cycle is a chain that never ends
    // in a parentless node. Walked upwards with marks, without recursion.
    void forest(const std::vector<int>& parentOf) const {
        const std::size_t n = parentOf.size();
        std::vector<char> state(n, 0); // 0 unseen, 1 on the current chain, 2 ends at a root
        std::vector<std::size_t> chain;
        for (std::size_t i = 0; i < n; ++i) {
            chain.clear();
            // Stops at a node already known to end at a root, so each node is walked only once and
            // the time grows linearly with the node count.
            for (std::size_t k = i; state[k] != 2;) {
                // Meeting a node of the current chain again closes a loop. If 0 and 1 are each
                // other's parent, the walk from 0 marks 0, then 1, then comes back to 0, which is
                // in state 1.
                if (state[k] == 1)
                    bad("node " + std::to_string(k) +
                        " is its own ancestor: the node graph is not a forest");
                state[k] = 1;
                chain.push_back(k);
                if (parentOf[k] < 0) break;
                k = static_cast<std::size_t>(parentOf[k]);
            }
            // The whole chain reached a root. The marks must be raised before the next start, or a
            // leftover 1 would look like a cycle.
            for (std::size_t c : chain)
                state[c] = 2;
        }
    }

    void scenes(const Arrays& a, const std::vector<int>& parentOf) const {
        const std::size_t n = parentOf.size();
        for (std::size_t s = 0; s < size(a.scenes); ++s) {
            const std::string what = "scenes[" + std::to_string(s) + "]";
            // New for each scene: a node may be a root in several scenes, but only once in each.
            std::set<int> seen;
            for (int r : indices((*a.scenes)[s], "nodes", n, what)) {
                // Needs the finished parent table: a scene may list only nodes without a parent.
                if (parentOf[static_cast<std::size_t>(r)] != -1)
                    bad(what + " lists node " + std::to_string(r) +
                        " as a root, but it is a child of node " +
                        std::to_string(parentOf[static_cast<std::size_t>(r)]));
                if (!seen.insert(r).second)
                    bad(what + " lists node " + std::to_string(r) + " twice");
            }
        }
        // The default scene is optional, but if given it must exist; "scene": 0 in a file without
        // scenes is refused.
        if (j.contains("scene")) index(j, "scene", size(a.scenes), "document");
    }

    // Tests types only, not ranges. Both projection blocks are checked whatever the camera's type
    // says, and missing fields pass; GltfCamera::num has a fallback for those.
    void cameras(const Arrays& a) const {
        for (std::size_t c = 0; c < size(a.cameras); ++c) {
            const std::string what = "cameras[" + std::to_string(c) + "]";
            const json& cam = (*a.cameras)[c];
            string(cam, "type", what);
            for (const char* kind : {"perspective", "orthographic"})
                if (const json* p = object(cam, kind, what))
                    for (const char* key : {"yfov", "aspectRatio", "znear", "zfar", "xmag", "ymag"})
                        number(*p, key, what + "." + kind);
        }
    }

    void skins(const Arrays& a) const {
        const std::size_t n = size(a.nodes);
        for (std::size_t s = 0; s < size(a.skins); ++s) {
            const std::string what = "skins[" + std::to_string(s) + "]";
            // Called only for the faults it finds; the list itself is not needed. A joint listed
            // twice passes.
            indices((*a.skins)[s], "joints", n, what);
            index((*a.skins)[s], "skeleton", n, what);
        }
    }

    void animations(const Arrays& a) const {
        const std::size_t n = size(a.nodes);
        for (std::size_t i = 0; i < size(a.animations); ++i) {
            const std::string what = "animations[" + std::to_string(i) + "]";
            const auto it = (*a.animations)[i].find("channels");
            // An animation without channels is accepted, as is a channel without a target or a
            // target without a node.
            if (it == (*a.animations)[i].end()) continue;
            if (!it->is_array()) bad(what + ".channels is not an array");
            for (std::size_t c = 0; c < it->size(); ++c) {
                const std::string cw = what + ".channels[" + std::to_string(c) + "]";
                if (!(*it)[c].is_object()) bad(cw + " is not an object");
                if (const json* target = object((*it)[c], "target", cw))
                    index(*target, "node", n, cw + ".target");
            }
        }
    }

    // Every name of a top-level array entry is a string.
    void names() const {
        // Goes over every top-level array, also those run does not fetch. Arrays with entries that
        // are not objects, such as a list of extension names, are skipped entry by entry.
        for (const auto& [key, value] : j.items()) {
            if (!value.is_array()) continue;
            for (std::size_t i = 0; i < value.size(); ++i)
                if (value[i].is_object())
                    string(value[i], "name", key + "[" + std::to_string(i) + "]");
        }
    }

    // Every `extensions` value, anywhere outside extras, is an object of objects.
    void extensions() const {
        // An explicit stack instead of recursion, so deep nesting cannot exhaust the call stack.
        // It holds pointers into the document, which stay valid because nothing is changed. The
        // last entry pushed is visited first, so the fault reported need not be the first one in
        // file order.
        std::vector<std::pair<const json*, std::string>> stack{{&j, std::string("document")}};
        while (!stack.empty()) {
            // Copies the pair, because pop_back destroys the entry the next lines still use.
            const auto [v, where] = stack.back();
            stack.pop_back();
            if (v->is_object()) {
                for (const auto& [key, child] : v->items()) {
                    // extras hold free application data, where a key named "extensions" has no
                    // special meaning.
                    if (key == "extras") continue;
                    if (key == "extensions") {
                        if (!child.is_object()) bad(where + ".extensions is not an object");
                        for (const auto& [name, ext] : child.items())
                            if (!ext.is_object()) {
                                std::string what = where;
                                what += ".extensions.";
                                what += name;
                                bad(what + " is not an object");
                            }
                    }
                    std::string at = where;
                    at += ".";
                    at += key;
                    // The extensions object is pushed like any other child, so extensions nested
                    // inside an extension are checked as well.
                    stack.emplace_back(&child, std::move(at));
                }
            } else if (v->is_array()) {
                for (std::size_t i = 0; i < v->size(); ++i)
                    stack.emplace_back(&(*v)[i], where + "[" + std::to_string(i) + "]");
            }
        }
    }

    // The texture references of every material.
    void materials(const Arrays& a) const {
        // Fetched here because no other check needs the textures.
        const json* textures = array("textures");
        for (std::size_t m = 0; m < size(a.materials); ++m) {
            const std::string mw = "materials[" + std::to_string(m) + "]";
            const auto textureInfo = [&](const json& o, const char* key, const std::string& w) {
                if (const json* t = object(o, key, w)) {
                    const std::string tw = w + "." + key;
                    // index lets a missing key pass, but a texture reference means nothing without
                    // one, so it is asked for separately.
                    if (!t->contains("index")) bad(tw + ".index is missing");
                    index(*t, "index", size(textures), tw);
                    // texCoord has no array to be counted against; 2^30 = 1073741824 is just a
                    // ceiling that still fits an int. scale and strength below are tested on every
                    // reference, whichever texture it is.
                    index(*t, "texCoord", std::size_t(1) << 30, tw);
                    number(*t, "scale", tw);
                    number(*t, "strength", tw);
                }
            };
            const json& material = (*a.materials)[m];
            for (const char* key : {"normalTexture", "occlusionTexture", "emissiveTexture"})
                textureInfo(material, key, mw);
            if (const json* pbr = object(material, "pbrMetallicRoughness", mw))
                for (const char* key : {"baseColorTexture", "metallicRoughnessTexture"})
                    textureInfo(*pbr, key, mw + ".pbrMetallicRoughness");
        }
    }

    // A mesh a node uses: its primitives' POSITION bounds and materials' factors.
    void usedMesh(const Arrays& a, int m) const {
        // m came from index with the size of this array, so the array exists and m is within it.
        const json& mesh = (*a.meshes)[static_cast<std::size_t>(m)];
        const std::string what = "meshes[" + std::to_string(m) + "]";
        const auto it = mesh.find("primitives");
        if (it == mesh.end()) return;
        if (!it->is_array()) bad(what + ".primitives is not an array");
        for (std::size_t p = 0; p < it->size(); ++p) {
            const std::string pw = what + ".primitives[" + std::to_string(p) + "]";
            const json& prim = (*it)[p];
            if (!prim.is_object()) bad(pw + " is not an object");
            if (const json* attrs = object(prim, "attributes", pw)) {
                const int pos = index(*attrs, "POSITION", size(a.accessors), pw + ".attributes");
                // -1 means no POSITION, which passes. From 0 upwards the accessors array is known
                // to exist.
                if (pos >= 0) {
                    const json& acc = (*a.accessors)[static_cast<std::size_t>(pos)];
                    const std::string aw = "accessors[" + std::to_string(pos) + "]";
                    // At least three numbers rather than exactly three: extra entries are
                    // accepted, a shorter array is not.
                    numbers(acc, "min", 3, aw, true);
                    numbers(acc, "max", 3, aw, true);
                }
            }
            const int mat = index(prim, "material", size(a.materials), pw);
            if (mat >= 0) {
                const json& material = (*a.materials)[static_cast<std::size_t>(mat)];
                const std::string mw = "materials[" + std::to_string(mat) + "]";
                // Conv<Color3f> reads three entries of this array without testing its length, so a
                // shorter one has to be refused here.
                numbers(material, "emissiveFactor", 3, mw);
                if (const json* pbr = object(material, "pbrMetallicRoughness", mw)) {
                    // Four numbers, matching the fallback in attrInfosOf; the colour attribute
                    // edits the first three and keeps the fourth.
                    numbers(*pbr, "baseColorFactor", 4, mw + ".pbrMetallicRoughness");
                    number(*pbr, "metallicFactor", mw + ".pbrMetallicRoughness");
                    number(*pbr, "roughnessFactor", mw + ".pbrMetallicRoughness");
                }
            }
        }
    }
};

} // namespace

void checkDocument(const json& document, const std::string& label) {
    // The checker is a temporary that holds references to both arguments, and it ends with this
    // statement. A normal return means that no check found a fault.
    Checker{document, label}.run();
}

} // namespace VeskGltf
