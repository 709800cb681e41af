// SPDX-License-Identifier: Apache-2.0
// The document's node bookkeeping: path names, parents, the top level, and
// the look-ups between nodes, keys, paths and items.
#include "gltfInternal.h"

#include <vesk/mount.h>
#include <vesk/pathString.h>

#include <algorithm>
#include <stdexcept>

using namespace Vesk_v3;

namespace VeskGltf {

// Path names: letters, digits, '_', '-', '.' and any non-ASCII byte; every
// other character (separators, blanks, quotes) becomes '_'.
namespace {

// Gives the document's nodes unique names within their container and finds a node again from its
// path. rebuild() derives the parents, the roots, the joint flags, the key index and one name map
// per container from the JSON in `structure`; the look-ups only read these tables, so it must run
// again after the node structure changes. Names, and the container each was given in, stay in
// `structure` under the node's key, so a later rebuild can keep them. pathOf() climbs the parents
// and nodeAt() descends the name maps, both relative to the gateway's current path.
bool pathNameChar(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-' || c == '.' || c >= 0x80;
}

} // namespace

std::string sanitize(const std::string& name) {
    std::string out = name;
    for (char& c : out)
        if (!pathNameChar(static_cast<unsigned char>(c))) c = '_';
    return out;
}

// sanitize() leaves the empty name, "." and ".." as they are, so these three need their own tests.
bool validPathName(const std::string& name) {
    return !name.empty() && sanitize(name) == name && name != "." && name != "..";
}

std::vector<int> intsOf(const json& o, const char* key) {
    std::vector<int> out;
    const auto it = o.find(key);
    if (it != o.end())
        for (const auto& v : *it)
            out.push_back(v.get<int>());
    return out;
}

std::string describe(const SceneItem::Ptr& item) {
    return item ? PathString::string(item->path()) : std::string("(no item)");
}

// --- DocumentData --------------------------------------------------------------------------

std::vector<int> DocumentData::childrenOf(int container) const {
    // The top level has no JSON node of its own, so rebuild() has to fill `roots` before its walk
    // asks for these children.
    if (container == kTop) return roots;
    return intsOf(nodeJson(container), "children");
}

int DocumentData::indexOfKey(NodeKey key) const {
    const auto it = indexOf.find(key);
    return it == indexOf.end() ? -1 : it->second;
}

int DocumentData::liveIndex(NodeKey key, const Path& path, const char* prefix) const {
    // A closed document counts as a missing key, so both cases end in the same message. The key
    // alone decides; `path` only supplies the text.
    const int i = closed ? -1 : indexOfKey(key);
    if (i < 0)
        throw std::invalid_argument(prefix + PathString::string(path) +
                                    " is no longer in the document.");
    return i;
}

// The order is fixed: key index, joint flags, roots, then a walk from the top that sets parents
// and names. Indices read from the JSON subscript the tables directly, so they must lie in 0..n-1,
// and the child lists must be free of cycles for the walk to end.
void DocumentData::rebuild() {
    const int n = nodeCount();
    // kUnreached stays on nodes that no scene leads to; pathOf() answers those with an empty path.
    parent.assign(static_cast<std::size_t>(n), kUnreached);
    roots.clear();
    indexOf.clear();
    for (int i = 0; i < n; ++i)
        indexOf[keyOf(i)] = i;
    joint.assign(static_cast<std::size_t>(n), 0);
    if (structure.skins.is_array())
        for (const auto& skin : structure.skins)
            for (int j : intsOf(skin, "joints"))
                joint[static_cast<std::size_t>(j)] = 1;
    // The default scene's roots first, then those only other scenes list.
    if (structure.scenes.is_array()) {
        std::vector<std::size_t> order;
        const std::size_t def = file.document.contains("scene")
                                    ? file.document["scene"].get<std::size_t>()
                                    : std::size_t(0);
        // With three scenes and "scene": 1 the order is 1, 0, 2. A default beyond the list is not
        // pushed, and the scenes keep file order.
        if (def < structure.scenes.size()) order.push_back(def);
        for (std::size_t i = 0; i < structure.scenes.size(); ++i)
            if (i != def) order.push_back(i);
        for (std::size_t sc : order)
            for (int r : intsOf(structure.scenes[sc], "nodes"))
                if (parent[static_cast<std::size_t>(r)] == kUnreached) {
                    // Marking the root at once keeps a node that two scenes list from entering
                    // `roots` twice.
                    parent[static_cast<std::size_t>(r)] = kTop;
                    roots.push_back(r);
                }
    }
    // Cleared in place: the maps keep their buckets from the last rebuild.
    childByName.resize(static_cast<std::size_t>(n) + 1);
    for (auto& byName : childByName)
        byName.clear();
    std::vector<int> queue{kTop};
    // Breadth first, over a vector that grows inside the loop: push_back may reallocate it, so the
    // loop counts by index and copies the container out.
    for (std::size_t q = 0; q < queue.size(); ++q) {
        const int container = queue[q];
        // In `home`, 0 means the top level, which relies on no node having key 0.
        const NodeKey containerKey = container == kTop ? 0 : keyOf(container);
        const std::vector<int> children = childrenOf(container);
        auto& byName = namesIn(container);
        byName.reserve(children.size());
        std::vector<int> unnamed;
        // Names given in this container keep them; the others fit around them.
        for (int c : children) {
            if (container != kTop) parent[static_cast<std::size_t>(c)] = container;
            queue.push_back(c);
            const NodeKey k = keyOf(c);
            const auto name = structure.names.find(k);
            const auto home = structure.home.find(k);
            // A name is kept here only if it was given in this same container. A node moved in
            // from elsewhere waits, so beside a resident "A" a newcomer "A" becomes "A1" and the
            // resident's path stays as it was.
            if (name != structure.names.end() && home != structure.home.end() &&
                home->second == containerKey && byName.emplace(name->second, c).second)
                continue;
            unnamed.push_back(c);
        }
        // Then real names (the file's, sanitized) where they are free, in
        // order; then the rest take generated names around them, so that a
        // node named "A1" keeps its name beside two nodes named "A".
        std::vector<std::pair<int, std::string>> rest;
        for (int c : unnamed) {
            const NodeKey k = keyOf(c);
            std::string base;
            bool real = false;
            // A name from an earlier container is tried before the JSON's own, so a moved node
            // keeps its name where that is free.
            if (const auto it = structure.names.find(k); it != structure.names.end()) {
                base = it->second;
                real = true;
            } else {
                const json& node = nodeJson(c);
                const auto nm = node.find("name");
                base = nm != node.end() ? sanitize(nm->get<std::string>()) : std::string();
                real = validPathName(base);
                // An index-based name gives way to real ones: if node 7 has no name and a sibling
                // is truly called "node7", the sibling keeps it and node 7 becomes "node71".
                if (!real) base = "node" + std::to_string(c);
            }
            if (real && byName.emplace(base, c).second) {
                structure.names[k] = base;
                structure.home[k] = containerKey;
            } else {
                rest.emplace_back(c, std::move(base));
            }
        }
        // The first free suffix of each base, remembered: names are only
        // added here, so a suffix found taken stays taken (K siblings all
        // named "A" cost O(K), not O(K^2)).
        std::unordered_map<std::string, int> nextSuffix;
        for (auto& [c, base] : rest) {
            const NodeKey k = keyOf(c);
            std::string name = base;
            // Siblings "A", "A", "A1" end as "A", "A2", "A1": the second finds "A" and then "A1"
            // taken. The counter is a reference into the map, so a further "A" goes on from 3.
            int& suffix = nextSuffix.emplace(base, 1).first->second;
            while (byName.count(name))
                name = base + std::to_string(suffix++);
            byName.emplace(name, c);
            structure.names[k] = name;
            structure.home[k] = containerKey;
        }
    }
}

json DocumentData::documentJson() const {
    json j = file.document;
    // A null part is erased rather than written, so a file without skins does not gain "skins":
    // null.
    const auto put = [&j](const char* key, const json& value) {
        if (value.is_null())
            j.erase(key);
        else
            j[key] = value;
    };
    put("nodes", structure.nodes);
    put("scenes", structure.scenes);
    put("skins", structure.skins);
    put("animations", structure.animations);
    return j;
}

namespace {

// Where the document hangs now: its mount follows the gateway item through
// renames and moves (vesk/mount.h); `gateway` is where it was opened.
const Path& currentGateway(const DocumentData& d) {
    return d.mount ? d.mount->gateway() : d.gateway;
}

} // namespace

Path DocumentData::pathOf(int index) const {
    if (index < 0 || index >= nodeCount()) return Path();
    std::vector<std::string> names;
    for (int i = index;;) {
        const int p = parent[static_cast<std::size_t>(i)];
        if (p == kUnreached) return Path();
        // rebuild() names a node in the same walk that reaches it, so at() finds an entry here.
        // Names gather leaf first, hence the reverse below.
        names.push_back(structure.names.at(keyOf(i)));
        if (p == kTop) break;
        i = p;
    }
    std::reverse(names.begin(), names.end());
    // The document's own part is exactly one segment after the gateway's, the count nodeAt()
    // insists on.
    Path::Segments segments = currentGateway(*this).getSegments();
    segments.emplace_back(PathComponent::toComponents(names), id, separator);
    return Path(std::move(segments));
}

int DocumentData::nodeAt(const Path& path) const {
    if (path.empty() || path.runTimeId() != id) return -1;
    const Path::Segments& segments = path.getSegments();
    const Path& gateway = currentGateway(*this);
    if (segments.size() != gateway.nbSegments() + 1) return -1;
    for (std::size_t i = 0; i < gateway.nbSegments(); ++i)
        if (segments[i] != gateway.getSegments()[i]) return -1;
    if (segments.back().separator() != separator) return -1;
    int node = kTop;
    for (const PathComponent& c : segments.back()) {
        const auto& byName = namesIn(node);
        const auto it = byName.find(c.string());
        if (it == byName.end()) return -1;
        node = it->second;
    }
    return node;
}

std::string DocumentData::nodeType(int index) const {
    const json& node = nodeJson(index);
    // The first match wins: a joint that carries a mesh is a "Mesh".
    if (node.contains("mesh")) return "Mesh";
    if (node.contains("camera")) return "Camera";
    if (node.contains("extensions") && node["extensions"].contains("KHR_lights_punctual"))
        return "Light";
    if (joint[static_cast<std::size_t>(index)]) return "Joint";
    return "Xform";
}

SceneItem::Ptr DocumentData::itemAt(const Path& path, int index) const {
    return std::make_shared<GltfItem>(path, nodeType(index));
}

SceneItem::Ptr DocumentData::itemOf(int index) const {
    return itemAt(pathOf(index), index);
}

// The throwing form of nodeAt(), for callers that cannot go on with -1.
int DocumentData::nodeOf(const SceneItem::Ptr& item) const {
    if (!item) throw std::invalid_argument("An empty item names no node.");
    const int node = nodeAt(item->path());
    if (node < 0)
        throw std::invalid_argument("No item at " + PathString::string(item->path()) +
                                    " in runtime " + name + ".");
    return node;
}

std::string DocumentData::label(int index) const {
    return PathString::string(pathOf(index));
}

} // namespace VeskGltf
