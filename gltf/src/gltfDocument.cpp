// SPDX-License-Identifier: Apache-2.0
// Reading, checking and writing glTF files. The glTF library parses the file
// and reads its buffers and images through the callbacks below, which refuse
// any file outside the document's folder and any file above the size cap;
// the checks after it cover what the runtime itself follows (the node forest,
// the references, the types). The JSON is kept as read: saving writes it back
// (with the edits patched in) and the bytes read, so nothing the runtime does
// not understand is lost.
#include "gltfInternal.h"

#include <tiny_gltf.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

namespace fs = std::filesystem;

namespace VeskGltf {

namespace {

// Reads a glTF or GLB file into a FileData, refuses what the runtime could not follow or save
// again, and writes a FileData back as either format. loadFile reads the bytes and loadBytes takes
// the container apart, parses the JSON, runs Checker over it and only then lets the glTF library
// load it, whose callbacks collect the external files in resources under their decoded uris.
// saveFile looks files up by the same keys, writes each target to a temporary file and renames
// them at the end. Faults are thrown as LoadError, during loading mostly through fail.
[[noreturn]] void fail(const std::string& label, const std::string& fault) {
    // Faults may quote the file's own bytes (the glTF and JSON libraries'
    // messages do): escaped, so a message is one printable line.
    throw LoadError(label + ": " + printable(fault, 4096));
}

// An empty result is also what an empty file gives, so callers must test why, which is set on each
// failure and otherwise left untouched.
std::vector<unsigned char> readCapped(const std::string& path, std::string& why) {
    struct stat st {};
    // Only regular files pass: for a pipe or a device the stated size says nothing about what a
    // read would deliver, and opening one could block.
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        why = "cannot read the file";
        return {};
    }
    // Tested before the buffer is allocated, so an oversized file costs no memory.
    if (static_cast<std::uint64_t>(st.st_size) > Limits::kMaxFileBytes) {
        why = "the file is larger than the cap of " + std::to_string(Limits::kMaxFileBytes) +
              " bytes";
        return {};
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        why = "cannot read the file";
        return {};
    }
    std::vector<unsigned char> bytes(static_cast<std::size_t>(st.st_size));
    if (!bytes.empty() && !in.read(reinterpret_cast<char*>(bytes.data()),
                                   static_cast<std::streamsize>(bytes.size()))) {
        why = "cannot read the file";
        return {};
    }
    // A file that grew between stat and read is cut at its stated size; one
    // that shrank fails the read above.
    return bytes;
}

// Whether folder/rel, with every symbolic link followed, is still inside the folder.
bool resolvesInside(const std::string& folder, const std::string& rel) {
    std::error_code ec;
    // weakly_canonical also accepts a path whose last parts do not exist, so a missing file is not
    // reported as lying outside; the callers test for existence separately.
    const fs::path base = fs::weakly_canonical(fs::path(folder), ec);
    if (ec) return false;
    const fs::path target = fs::weakly_canonical(base / fs::path(rel), ec);
    if (ec) return false;
    // The added slash makes the prefix end at a component border. Without it /data/doc2/x.bin
    // would count as inside /data/doc.
    const std::string b = base.string() + "/", t = target.string();
    return t.compare(0, b.size(), b) == 0;
}

// --- The glTF library's file-system callbacks ------------------------------------------

struct FsContext {
    std::string folder;  // absolute; empty: no file may be read
    std::string refusal; // the first refusal, reported instead of the library's message
    // Borrowed from the FileData being loaded, which has to outlive the library's calls.
    std::map<std::string, std::vector<unsigned char>>* resources = nullptr;
};

// The library joins "<folder>/<decoded uri>" (and tries "./<uri>"): only the
// first form, resolving inside the folder, is accepted.
bool relativeInside(const FsContext& ctx, const std::string& abs, std::string& rel) {
    // This compares text only and follows no links; fsFileExists adds checkUri and resolvesInside
    // for that.
    if (ctx.folder.empty()) return false;
    const std::string prefix = ctx.folder + "/";
    if (abs.compare(0, prefix.size(), prefix) != 0) return false;
    rel = abs.substr(prefix.size());
    return true;
}

bool fsFileExists(const std::string& abs, void* user) {
    // Answers false for each refusal and keeps the reason in ctx.refusal, because the library's
    // interface has room only for yes or no. loadBytes reports that reason afterwards.
    auto& ctx = *static_cast<FsContext*>(user);
    std::string rel;
    if (!relativeInside(ctx, abs, rel)) {
        // The library's second try, "./<uri>" (the working directory), is never allowed.
        if (ctx.refusal.empty() && ctx.folder.empty())
            ctx.refusal = "the document refers to an external file, which a document read from "
                          "memory may not";
        return false;
    }
    try {
        checkUri(rel, "uri");
    } catch (const LoadError& e) {
        // Only the first refusal is kept, so a later attempt for the same file cannot replace the
        // real cause.
        if (ctx.refusal.empty()) ctx.refusal = e.what();
        return false;
    }
    if (!resolvesInside(ctx.folder, rel)) {
        if (ctx.refusal.empty())
            ctx.refusal =
                "uri " + quoteUri(rel) + " is refused: it resolves outside the document's folder";
        return false;
    }
    struct stat st {};
    return ::stat(abs.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string fsExpandFilePath(const std::string& path, void*) {
    return path; // no ~ or variable expansion: a uri means what it says
}

bool fsReadWholeFile(std::vector<unsigned char>* out, std::string* err, const std::string& abs,
                     void* user) {
    auto& ctx = *static_cast<FsContext*>(user);
    std::string rel;
    if (!relativeInside(ctx, abs, rel)) return false;
    std::string why;
    *out = readCapped(abs, why);
    if (!why.empty()) {
        if (err) *err = why;
        // The reason goes into ctx.refusal as well as err, since loadBytes gives ctx.refusal
        // precedence over the library's own message.
        if (ctx.refusal.empty()) ctx.refusal = quoteUri(rel) + ": " + why;
        return false;
    }
    (*ctx.resources)[rel] = *out;
    return true;
}

bool fsWriteWholeFile(std::string* err, const std::string&, const std::vector<unsigned char>&,
                      void*) {
    if (err) *err = "the glTF runtime writes its files itself";
    return false;
}

// Images are kept as bytes: never decoded, never re-encoded.
bool keepImageBytes(tinygltf::Image*, const int, std::string*, std::string*, int, int,
                    const unsigned char*, int, void*) {
    // Answering true makes the library accept the image whatever its format. The bytes of an
    // external image are already in resources by way of fsReadWholeFile, and the others stay in
    // the JSON or in a buffer.
    return true;
}

// --- Checks of what the runtime follows ---------------------------------------------------

struct Checker {
    // Borrows the parsed document and the label for messages, and changes neither. Its helpers
    // treat an absent field as acceptable and a present one of the wrong type as a fault, which
    // ends the load through bad().
    const json& j;
    const std::string& label;

    [[noreturn]] void bad(const std::string& fault) const { fail(label, fault); }

    // Returns null for an absent array, which size() turns into 0, so any index into an array the
    // document lacks is out of range. The elements are tested to be objects here so that later
    // code can look up keys in them directly.
    const json* array(const char* key) const {
        const auto it = j.find(key);
        if (it == j.end()) return nullptr;
        if (!it->is_array()) bad(std::string("'") + key + "' is not an array");
        for (std::size_t i = 0; i < it->size(); ++i)
            if (!(*it)[i].is_object())
                bad(std::string(key) + "[" + std::to_string(i) + "] is not an object");
        return &*it;
    }
    static std::size_t size(const json* a) { return a ? a->size() : 0; }

    // Returns -1 when the key is absent, so callers must test for it before using the result. A
    // number written as 1.0 is refused because it parses as a float.
    int index(const json& o, const char* key, std::size_t count, const std::string& what) const {
        const auto it = o.find(key);
        if (it == o.end()) return -1;
        if (!it->is_number_integer() && !it->is_number_unsigned())
            bad(what + "." + key + " is not an index");
        const auto v = it->get<std::int64_t>();
        // The sign test also catches unsigned values too large for 64 signed bits:
        // 18446744073709551615 converts to -1.
        if (v < 0 || static_cast<std::uint64_t>(v) >= count)
            bad(what + "." + key + " = " + std::to_string(v) + " is out of range (" +
                std::to_string(count) + ")");
        return static_cast<int>(v);
    }
    // Keeps order and repeats as they stand; a caller that forbids duplicates, as for children and
    // scene roots, has to test for them itself.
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
    // With atLeast a longer array passes too, as for an accessor's min and max; otherwise the
    // length must be exactly n. Each element is tested, including those past n.
    void numbers(const json& o, const char* key, std::size_t n, const std::string& what,
                 bool atLeast = false) const {
        const auto it = o.find(key);
        if (it == o.end()) return;
        if (!it->is_array() || (atLeast ? it->size() < n : it->size() != n))
            bad(what + "." + key + " is not an array of " + std::to_string(n) + " numbers");
        for (const auto& v : *it)
            if (!v.is_number()) bad(what + "." + key + " holds a value that is not a number");
    }
    void number(const json& o, const char* key, const std::string& what) const {
        const auto it = o.find(key);
        if (it != o.end() && !it->is_number()) bad(what + "." + key + " is not a number");
    }
    void string(const json& o, const char* key, const std::string& what) const {
        const auto it = o.find(key);
        if (it != o.end() && !it->is_string()) bad(what + "." + key + " is not a string");
    }
    const json* object(const json& o, const char* key, const std::string& what) const {
        const auto it = o.find(key);
        if (it == o.end()) return nullptr;
        if (!it->is_object()) bad(what + "." + key + " is not an object");
        return &*it;
    }

    // Decodes before checking, because the decoded text is what reaches the file system:
    // %2e%2e/x.bin has to be judged as ../x.bin. The caught error is thrown again through bad() to
    // put the file's label in front.
    void uri(const std::string& text, const std::string& what) const {
        try {
            checkUri(decodeUri(text), what);
        } catch (const LoadError& e) {
            bad(e.what());
        }
    }

    // The order matters: the top-level arrays are tested first so that their sizes can bound the
    // indices, and parentOf must be complete before the cycle and scene checks read it.
    void run() const {
        if (!j.is_object()) bad("the document is not a JSON object");
        const json* nodes = array("nodes");
        const json* scenes = array("scenes");
        const json* meshes = array("meshes");
        const json* cameras = array("cameras");
        const json* skins = array("skins");
        const json* accessors = array("accessors");
        const json* materials = array("materials");
        const json* animations = array("animations");
        const json* buffers = array("buffers");
        const json* images = array("images");
        // Called only for its type check; no index into bufferViews is tested here.
        array("bufferViews");
        const std::size_t n = size(nodes);

        // The forest, before anything walks it.
        std::vector<int> parentOf(n, -1);
        for (std::size_t i = 0; i < n; ++i) {
            const std::string what = "nodes[" + std::to_string(i) + "]";
            const json& node = (*nodes)[i];
            for (int c : indices(node, "children", n, what)) {
                if (static_cast<std::size_t>(c) == i) bad(what + " is its own child");
                // Catches a child listed twice by one node as well: if node 0 lists node 2 twice,
                // the second entry finds parent 0 already set.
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
            const int mesh = index(node, "mesh", size(meshes), what);
            index(node, "camera", size(cameras), what);
            index(node, "skin", size(skins), what);
            object(node, "extras", what);
            if (const json* ext = object(node, "extensions", what))
                if (const json* vis = object(*ext, "KHR_node_visibility", what + ".extensions"))
                    if (vis->contains("visible") && !(*vis)["visible"].is_boolean())
                        bad(what + ".extensions.KHR_node_visibility.visible is not a boolean");
            // A mesh is checked through the nodes that use it, which covers the meshes attrInfosOf
            // can reach. It runs once per use, so a mesh shared by three nodes is checked three
            // times.
            if (mesh >= 0)
                checkMesh((*meshes)[static_cast<std::size_t>(mesh)], mesh, accessors, materials);
        }
        // Each node has at most one parent; a cycle is a chain that never ends
        // in a parentless node. Walked upwards with marks, without recursion.
        std::vector<char> state(n, 0); // 0 unseen, 1 on the current chain, 2 ends at a root
        std::vector<std::size_t> chain;
        for (std::size_t i = 0; i < n; ++i) {
            chain.clear();
            // Climbs until it meets a node known to end at a root, or a root itself. With parents
            // 0 to 1, 1 to 2 and 2 to 0, the walk marks all three with 1 and then meets node 0
            // again, which is the cycle. Finished nodes are not climbed again, so the whole pass
            // is linear in the number of nodes.
            for (std::size_t k = i; state[k] != 2;) {
                if (state[k] == 1)
                    bad("node " + std::to_string(k) +
                        " is its own ancestor: the node graph is not a forest");
                state[k] = 1;
                chain.push_back(k);
                if (parentOf[k] < 0) break;
                k = static_cast<std::size_t>(parentOf[k]);
            }
            // The walk ended at a root or at a finished node, so the whole chain is good and later
            // walks may stop at any of its nodes.
            for (std::size_t c : chain)
                state[c] = 2;
        }
        for (std::size_t s = 0; s < size(scenes); ++s) {
            const std::string what = "scenes[" + std::to_string(s) + "]";
            std::set<int> seen;
            for (int r : indices((*scenes)[s], "nodes", n, what)) {
                // A scene root that is also a child would give the node two places in the
                // hierarchy.
                if (parentOf[static_cast<std::size_t>(r)] != -1)
                    bad(what + " lists node " + std::to_string(r) +
                        " as a root, but it is a child of node " +
                        std::to_string(parentOf[static_cast<std::size_t>(r)]));
                if (!seen.insert(r).second)
                    bad(what + " lists node " + std::to_string(r) + " twice");
            }
        }
        if (j.contains("scene")) index(j, "scene", size(scenes), "document");
        for (std::size_t c = 0; c < size(cameras); ++c) {
            const std::string what = "cameras[" + std::to_string(c) + "]";
            const json& cam = (*cameras)[c];
            string(cam, "type", what);
            // Both blocks are checked whatever the type says, so the camera code can read numbers
            // from either one without testing for strings or objects.
            for (const char* kind : {"perspective", "orthographic"})
                if (const json* p = object(cam, kind, what))
                    for (const char* key : {"yfov", "aspectRatio", "znear", "zfar", "xmag", "ymag"})
                        number(*p, key, what + "." + kind);
        }
        for (std::size_t s = 0; s < size(skins); ++s) {
            const std::string what = "skins[" + std::to_string(s) + "]";
            // Called for the checks alone; joints and skeleton must name existing nodes because
            // structure edits renumber such references.
            indices((*skins)[s], "joints", n, what);
            index((*skins)[s], "skeleton", n, what);
        }
        for (std::size_t a = 0; a < size(animations); ++a) {
            const std::string what = "animations[" + std::to_string(a) + "]";
            const auto it = (*animations)[a].find("channels");
            if (it == (*animations)[a].end()) continue;
            if (!it->is_array()) bad(what + ".channels is not an array");
            for (std::size_t c = 0; c < it->size(); ++c) {
                const std::string cw = what + ".channels[" + std::to_string(c) + "]";
                if (!(*it)[c].is_object()) bad(cw + " is not an object");
                if (const json* target = object((*it)[c], "target", cw))
                    index(*target, "node", n, cw + ".target");
            }
        }
        // Names, extension objects and material textures are checked for
        // type everywhere: a file wrong there is refused, not half-read.
        for (const auto& [key, value] : j.items()) {
            // Top-level members that are not arrays, such as asset, have no elements with names to
            // check and are passed over.
            if (!value.is_array()) continue;
            for (std::size_t i = 0; i < value.size(); ++i)
                if (value[i].is_object())
                    string(value[i], "name", key + "[" + std::to_string(i) + "]");
        }
        // An explicit stack replaces recursion. Each entry carries its path as text, so that a
        // fault deep in the document can be located.
        std::vector<std::pair<const json*, std::string>> stack{{&j, std::string("document")}};
        while (!stack.empty()) {
            // Copies the entry, since pop_back destroys the element that a reference would point
            // to.
            const auto [v, where] = stack.back();
            stack.pop_back();
            if (v->is_object()) {
                for (const auto& [key, child] : v->items()) {
                    // Extras are free-form data of the application, so a member called extensions
                    // inside them need not be an object.
                    if (key == "extras") continue;
                    if (key == "extensions") {
                        if (!child.is_object()) bad(where + ".extensions is not an object");
                        for (const auto& [name, ext] : child.items())
                            if (!ext.is_object())
                                bad(where + ".extensions." + name + " is not an object");
                    }
                    // The extensions object is pushed too, so extensions nested within an
                    // extension are checked as well.
                    stack.push_back({&child, where + "." + key});
                }
            } else if (v->is_array()) {
                for (std::size_t i = 0; i < v->size(); ++i)
                    stack.push_back({&(*v)[i], where + "[" + std::to_string(i) + "]"});
            }
        }
        const json* textures = array("textures");
        for (std::size_t m = 0; m < size(materials); ++m) {
            const std::string mw = "materials[" + std::to_string(m) + "]";
            // A texture reference may be absent, but one that is present must have an index in
            // range. Shared by the three textures of the material and the two in its
            // metallic-roughness block.
            const auto textureInfo = [&](const json& o, const char* key, const std::string& w) {
                if (const json* t = object(o, key, w)) {
                    const std::string tw = w + "." + key;
                    if (!t->contains("index")) bad(tw + ".index is missing");
                    index(*t, "index", size(textures), tw);
                    // texCoord is no index into an array of the document; the large bound only
                    // makes sure that it is a non-negative integer that fits an int.
                    index(*t, "texCoord", std::size_t(1) << 30, tw);
                    number(*t, "scale", tw);
                    number(*t, "strength", tw);
                }
            };
            const json& material = (*materials)[m];
            for (const char* key : {"normalTexture", "occlusionTexture", "emissiveTexture"})
                textureInfo(material, key, mw);
            if (const json* pbr = object(material, "pbrMetallicRoughness", mw))
                for (const char* key : {"baseColorTexture", "metallicRoughnessTexture"})
                    textureInfo(*pbr, key, mw + ".pbrMetallicRoughness");
        }
        for (std::size_t b = 0; b < size(buffers); ++b) {
            const std::string what = "buffers[" + std::to_string(b) + "]";
            string((*buffers)[b], "uri", what);
            const auto it = (*buffers)[b].find("uri");
            // The string check above must come first, because get would throw a JSON exception on
            // another type. Embedded data: uris name no file and skip the path check.
            if (it != (*buffers)[b].end() && isExternalUri(it->get<std::string>()))
                uri(it->get<std::string>(), what + ".uri");
        }
        for (std::size_t i = 0; i < size(images); ++i) {
            const std::string what = "images[" + std::to_string(i) + "]";
            string((*images)[i], "uri", what);
            const auto it = (*images)[i].find("uri");
            if (it != (*images)[i].end() && isExternalUri(it->get<std::string>()))
                uri(it->get<std::string>(), what + ".uri");
        }
    }

    // Covers what the attributes read from a mesh: Conv<Color3f> takes three elements of a factor
    // without testing the array, so wrong shapes have to be stopped here.
    void checkMesh(const json& mesh, int m, const json* accessors, const json* materials) const {
        const std::string what = "meshes[" + std::to_string(m) + "]";
        const auto it = mesh.find("primitives");
        if (it == mesh.end()) return;
        if (!it->is_array()) bad(what + ".primitives is not an array");
        for (std::size_t p = 0; p < it->size(); ++p) {
            const std::string pw = what + ".primitives[" + std::to_string(p) + "]";
            const json& prim = (*it)[p];
            if (!prim.is_object()) bad(pw + " is not an object");
            if (const json* attrs = object(prim, "attributes", pw)) {
                const int pos = index(*attrs, "POSITION", size(accessors), pw + ".attributes");
                if (pos >= 0) {
                    // A position of 0 or more proves that the accessors array exists, since
                    // index() found it below the array's size; that makes the dereference valid.
                    const json& acc = (*accessors)[static_cast<std::size_t>(pos)];
                    const std::string aw = "accessors[" + std::to_string(pos) + "]";
                    numbers(acc, "min", 3, aw, true);
                    numbers(acc, "max", 3, aw, true);
                }
            }
            const int mat = index(prim, "material", size(materials), pw);
            if (mat >= 0) {
                const json& material = (*materials)[static_cast<std::size_t>(mat)];
                const std::string mw = "materials[" + std::to_string(mat) + "]";
                numbers(material, "emissiveFactor", 3, mw);
                if (const json* pbr = object(material, "pbrMetallicRoughness", mw)) {
                    numbers(*pbr, "baseColorFactor", 4, mw + ".pbrMetallicRoughness");
                    number(*pbr, "metallicFactor", mw + ".pbrMetallicRoughness");
                    number(*pbr, "roughnessFactor", mw + ".pbrMetallicRoughness");
                }
            }
        }
    }
};

// Chunk types as readU32 returns them, with the first byte lowest: the file bytes 4A 53 4F 4E give
// 0x4E4F534A.
constexpr std::uint32_t kChunkJson = 0x4E4F534Au, kChunkBin = 0x004E4942u;

// Puts the value together byte by byte, so neither the machine's byte order nor the pointer's
// alignment matters. The caller must have made sure that four bytes are there.
std::uint32_t readU32(const unsigned char* p) {
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
           (std::uint32_t(p[3]) << 24);
}

// Inverse of readU32: appends the lowest byte first, so 20 becomes 14 00 00 00.
void putU32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

// Parses JSON text with a nesting cap (deep nesting would make the recursive
// parts of the JSON and glTF libraries overflow the stack). The depth is
// measured on the text first, in one pass that skips strings.
json parseJson(const char* begin, const char* end, const std::string& label) {
    std::size_t depth = 0;
    bool inString = false;
    for (const char* p = begin; p != end; ++p) {
        const char c = *p;
        if (inString) {
            // A backslash skips the character after it, so an escaped quote does not end the
            // string and brackets inside strings are not counted.
            if (c == '\\' && p + 1 != end)
                ++p;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            // 256 open levels pass and the 257th is refused.
            if (++depth > Limits::kMaxJsonDepth)
                fail(label, "JSON nested deeper than " + std::to_string(Limits::kMaxJsonDepth) +
                                " levels");
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    try {
        // Unbalanced brackets are left to the parser; the scan above only bounds the depth.
        return json::parse(begin, end);
    } catch (const json::exception& e) {
        fail(label, std::string("invalid JSON: ") + e.what());
    }
}

} // namespace

// Bytes that are neither printable ASCII nor part of a valid UTF-8 sequence come out as a hex
// escape: a newline becomes \x0a. The cap is tested before each character, so the output may pass
// it by a few bytes, plus the note that gives the full input length.
std::string printable(const std::string& text, std::size_t cap) {
    std::string out;
    const auto* u = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    std::size_t i = 0;
    for (; i < n && out.size() < cap; ++i) {
        const unsigned char c = u[i];
        // A complete UTF-8 sequence (no overlong forms, no surrogates) passes.
        std::size_t len = c < 0x80         ? 1
                          : (c >> 5) == 6  ? 2
                          : (c >> 4) == 14 ? 3
                          : (c >> 3) == 30 ? 4
                                           : 0;
        if (len > 1) {
            // The length test comes first so that the continuation bytes can be read. Lead bytes
            // c0 and c1 could only start overlong two-byte forms, and those above f4 lie beyond
            // Unicode.
            bool ok = i + len <= n && c >= 0xc2 && c <= 0xf4;
            for (std::size_t k = 1; ok && k < len; ++k)
                ok = (u[i + k] & 0xc0) == 0x80;
            // After e0 a second byte below a0 would be an overlong form; after ed one from a0
            // upwards would be a surrogate.
            if (ok && len == 3)
                ok = !(c == 0xe0 && u[i + 1] < 0xa0) && !(c == 0xed && u[i + 1] >= 0xa0);
            // After f0 a second byte below 90 would be overlong; after f4 one from 90 upwards
            // would pass U+10FFFF, the last code point.
            if (ok && len == 4)
                ok = !(c == 0xf0 && u[i + 1] < 0x90) && !(c == 0xf4 && u[i + 1] >= 0x90);
            if (ok) {
                out.append(text, i, len);
                // One less than the sequence's length, because the loop adds the last step itself.
                i += len - 1;
                continue;
            }
        } else if (len == 1 && c >= 0x20 && c != 0x7f) {
            out.push_back(static_cast<char>(c));
            continue;
        }
        static const char* hex = "0123456789abcdef";
        out += "\\x";
        out.push_back(hex[c >> 4]);
        out.push_back(hex[c & 15]);
    }
    if (i < n) out += "... (" + std::to_string(n) + " bytes)";
    return out;
}

std::string quoteUri(const std::string& text) {
    return "'" + printable(text, 120) + "'";
}

bool isExternalUri(const std::string& uri) {
    // The prefix is compared with case: DATA: counts as external and is then refused by checkUri
    // for its colon. An empty uri counts as external too and is refused there as empty.
    return uri.compare(0, 5, "data:") != 0;
}

// Decodes in a single pass, so %252e gives %2e and not a dot. An incomplete or malformed escape
// such as %g1 is kept as it stands. The result is the key into FileData::resources, so loading and
// saving must both use this function.
std::string decodeUri(const std::string& uri) {
    std::string out;
    for (std::size_t i = 0; i < uri.size(); ++i) {
        const auto hex = [](char c) -> int {
            if (c >= '0' && c <= '9') return c - '0';
            if (c >= 'a' && c <= 'f') return c - 'a' + 10;
            if (c >= 'A' && c <= 'F') return c - 'A' + 10;
            return -1;
        };
        if (uri[i] == '%' && i + 2 < uri.size() && hex(uri[i + 1]) >= 0 && hex(uri[i + 2]) >= 0) {
            out.push_back(static_cast<char>(hex(uri[i + 1]) * 16 + hex(uri[i + 2])));
            i += 2;
        } else {
            out.push_back(uri[i]);
        }
    }
    return out;
}

// Expects a decoded uri and judges the text alone, without touching the disk; links are the
// business of resolvesInside when loading and of folderOf when saving.
void checkUri(const std::string& uri, const std::string& what) {
    const auto refuse = [&](const std::string& why) {
        throw LoadError(what + " " + quoteUri(uri) + " is refused: " + why);
    };
    if (uri.empty()) refuse("it is empty");
    if (uri[0] == '/' || uri[0] == '\\') refuse("it is an absolute path");
    if (uri.find('\\') != std::string::npos) refuse("it holds a backslash");
    if (uri.find('\0') != std::string::npos) refuse("it holds a NUL character");
    const std::size_t colon = uri.find(':');
    if (colon != std::string::npos) refuse("it has a scheme other than data:");
    // Counts how far below the folder the path stands. For a/../../b.bin it goes 1, 0, -1 and is
    // refused, although the end would be at 0 again; a/../b.bin goes 1, 0, 1 and passes.
    int depth = 0;
    std::size_t start = 0;
    // Runs up to and including the end of the text, so the last component is handled like the
    // others; start then passes the size and ends the loop.
    while (start <= uri.size()) {
        std::size_t slash = uri.find('/', start);
        if (slash == std::string::npos) slash = uri.size();
        const std::string part = uri.substr(start, slash - start);
        if (part == "..") {
            if (--depth < 0) refuse("it resolves outside the document's folder");
        } else if (!part.empty() && part != ".") {
            ++depth;
        }
        start = slash + 1;
    }
    if (depth == 0) refuse("it names the document's folder, not a file");
}

FileData loadBytes(const std::string& bytes, const std::string& folder, const std::string& label) {
    // Bytes handed over from memory have not been through readCapped, so the cap is tested here
    // too. It also keeps the later casts of the size to unsigned exact.
    if (bytes.size() > Limits::kMaxFileBytes)
        fail(label, "the file is larger than the cap of " + std::to_string(Limits::kMaxFileBytes) +
                        " bytes");
    FileData data;
    data.file = label;
    data.folder = folder;
    const auto* u = reinterpret_cast<const unsigned char*>(bytes.data());
    // The content decides the format, not the file's extension; whatever lacks the four magic
    // bytes is parsed as JSON text.
    data.binary = bytes.size() >= 4 && std::memcmp(bytes.data(), "glTF", 4) == 0;
    if (data.binary) {
        // Every length is checked against the bytes in hand before anything is read.
        if (bytes.size() < 20) fail(label, "the GLB file is shorter than its header");
        if (readU32(u + 4) != 2) fail(label, "the GLB container is not version 2");
        const std::size_t total = readU32(u + 8);
        if (total > bytes.size())
            fail(label, "the GLB header states a length of " + std::to_string(total) +
                            " bytes, beyond the file's " + std::to_string(bytes.size()));
        if (total < bytes.size())
            fail(label, "the GLB header states a length of " + std::to_string(total) +
                            " bytes, but the file has " + std::to_string(bytes.size()) +
                            " (saving would lose the rest)");
        std::vector<std::pair<std::uint32_t, std::size_t>> chunks; // type, offset of the data
        // Each chunk is an 8-byte header, length then type, followed by its data. The first one
        // starts after the 12-byte file header.
        for (std::size_t at = 12; at < total;) {
            if (total - at < 8)
                fail(label,
                     "the GLB file ends inside a chunk header at byte " + std::to_string(at));
            const std::size_t length = readU32(u + at);
            // Written as a subtraction that cannot wrap, since at least 8 bytes remain at this
            // point. With total 100, at 60 and a length of 40, only 32 bytes are left and the
            // chunk is refused.
            if (length > total - at - 8)
                fail(label, "GLB chunk " + std::to_string(chunks.size()) + " (at byte " +
                                std::to_string(at) + ") states " + std::to_string(length) +
                                " bytes, which run past the end of the file");
            chunks.emplace_back(readU32(u + at + 4), at + 8);
            at += 8 + length;
        }
        const auto chunkBytes = [&](std::size_t c) {
            // The stored offset points at the data, so the chunk's length field lies 8 bytes
            // before it.
            const std::size_t at = chunks[c].second;
            return std::vector<unsigned char>(u + at, u + at + readU32(u + at - 8));
        };
        if (chunks.empty() || chunks[0].first != kChunkJson)
            fail(label, "the first GLB chunk is not JSON");
        for (std::size_t c = 1; c < chunks.size(); ++c) {
            if (chunks[c].first == kChunkJson) fail(label, "the GLB file has a second JSON chunk");
            if (chunks[c].first == kChunkBin) {
                // Demanding index 1 also rules out a second BIN chunk.
                if (c != 1) fail(label, "the GLB BIN chunk is not the second chunk");
                data.glbBin = chunkBytes(c); // as read, padding and all
                data.hasGlbBin = true;
            } else {
                // Chunks of extensions this runtime does not know: kept byte for byte.
                data.glbChunks.emplace_back(chunks[c].first, chunkBytes(c));
            }
        }
        const char* json0 = bytes.data() + chunks[0].second;
        data.j = parseJson(json0, json0 + readU32(u + chunks[0].second - 8), label);
    } else {
        data.j = parseJson(bytes.data(), bytes.data() + bytes.size(), label);
    }
    // Must run before the code below, which reads uris as strings and lists as arrays without
    // testing them again.
    Checker{data.j, label}.run();

    // Every external file must be there (saving would lose it), and is
    // checked before the glTF library reads anything.
    for (const char* key : {"buffers", "images"}) {
        if (!data.j.contains(key)) continue;
        const json& list = data.j[key];
        for (std::size_t i = 0; i < list.size(); ++i) {
            if (!list[i].contains("uri") || !isExternalUri(list[i]["uri"].get<std::string>()))
                continue;
            const std::string uri = list[i]["uri"].get<std::string>();
            const std::string what =
                std::string(key) + "[" + std::to_string(i) + "] (" + quoteUri(uri) + ")";
            if (folder.empty())
                fail(label, what + " is an external file, which a document read from memory may "
                                   "not refer to");
            // Checker has judged the uri's text; this follows symbolic links on the disk, which
            // text cannot show.
            if (!resolvesInside(folder, decodeUri(uri)))
                fail(label, what + " is refused: it resolves outside the document's folder");
            struct stat st {};
            const std::string path = folder + "/" + decodeUri(uri);
            if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
                fail(label, what + " cannot be read: there is no such file");
        }
    }

    // The loader keeps pointers to ctx and, through it, to data.resources, so both must live until
    // the load call has returned.
    FsContext ctx;
    ctx.folder = folder;
    ctx.resources = &data.resources;
    tinygltf::TinyGLTF loader;
    loader.SetFsCallbacks(
        {&fsFileExists, &fsExpandFilePath, &fsReadWholeFile, &fsWriteWholeFile, &ctx});
    loader.SetImageLoader(&keepImageBytes, &ctx);
    // The parsed model is dropped at the end of the function. The library serves as a validity
    // check and to drive the file callbacks, while the runtime keeps working on data.j.
    tinygltf::Model model;
    std::string err, warn;
    // From memory there is no folder; the callbacks refuse every file anyway.
    const std::string base = folder.empty() ? std::string("/nonexistent-vesk-folder") : folder;
    bool ok = false;
    if (data.binary)
        ok = loader.LoadBinaryFromMemory(&model, &err, &warn, u,
                                         static_cast<unsigned>(bytes.size()), base);
    else
        ok = loader.LoadASCIIFromString(&model, &err, &warn, bytes.data(),
                                        static_cast<unsigned>(bytes.size()), base);
    // Tested before ok, so a refused file fails the load even when the library carries on without
    // it, and the message gives the callback's reason.
    if (!ctx.refusal.empty()) fail(label, ctx.refusal);
    if (!ok) {
        while (!err.empty() && (err.back() == '\n' || err.back() == ' '))
            err.pop_back();
        // printable would turn line breaks into \x0a; semicolons keep a message of several lines
        // readable on one.
        for (char& c : err)
            if (c == '\n') c = ';';
        fail(label, "the glTF library refused the file: " +
                        (err.empty() ? std::string("no reason given") : err));
    }
    // Every buffer and image must be in hand, or saving would lose it.
    const json* buffers = data.j.contains("buffers") ? &data.j["buffers"] : nullptr;
    for (std::size_t b = 0; buffers && b < buffers->size(); ++b) {
        const json& buf = (*buffers)[b];
        if (!buf.contains("uri")) {
            // Only the first buffer may go without a uri, and only when a BIN chunk supplies its
            // bytes.
            if (b != 0 || !data.hasGlbBin)
                fail(label, "buffers[" + std::to_string(b) + "] has no uri and no GLB chunk");
        } else if (isExternalUri(buf["uri"].get<std::string>()) &&
                   !data.resources.count(decodeUri(buf["uri"].get<std::string>()))) {
            fail(label, "buffers[" + std::to_string(b) + "] (" +
                            quoteUri(buf["uri"].get<std::string>()) + ") cannot be read");
        }
    }
    if (data.j.contains("images"))
        for (std::size_t i = 0; i < data.j["images"].size(); ++i) {
            const json& img = data.j["images"][i];
            // An image without a uri is not looked for here, as it names no file of its own.
            if (img.contains("uri") && isExternalUri(img["uri"].get<std::string>()) &&
                !data.resources.count(decodeUri(img["uri"].get<std::string>())))
                fail(label, "images[" + std::to_string(i) + "] (" +
                                quoteUri(img["uri"].get<std::string>()) + ") cannot be read");
        }
    return data;
}

FileData loadFile(const std::string& file) {
    std::string why;
    const std::vector<unsigned char> bytes = readCapped(file, why);
    if (!why.empty()) fail(file, why);
    std::error_code ec;
    fs::path abs = fs::absolute(fs::path(file), ec);
    if (ec) fail(file, "cannot resolve the file's folder");
    // The folder is made absolute and free of links because relativeInside compares it as text
    // with the paths the library builds from it.
    const fs::path folder = fs::weakly_canonical(abs.parent_path(), ec);
    if (ec) fail(file, "cannot resolve the file's folder");
    // The path as the caller gave it serves as the label, so messages show the name the user
    // knows.
    return loadBytes(std::string(bytes.begin(), bytes.end()), folder.string(), file);
}

// --- Saving ---------------------------------------------------------------------------------

namespace {

// A folder held open, so that the files below it are made and renamed
// relative to it (openat/renameat): no path is looked up twice.
struct Folder {
    int fd = -1;
    // Takes ownership of the descriptor and closes it in the destructor. Copying is disabled
    // because two owners would close the same descriptor twice.
    explicit Folder(int f) : fd(f) {}
    ~Folder() {
        if (fd >= 0) ::close(fd);
    }
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
};

struct PendingFile {
    // Sharing the folder keeps its descriptor open until the rename or the clean-up, both of which
    // work relative to it.
    std::shared_ptr<Folder> folder;
    std::string name, temp; // names in the folder
    std::string shown;      // for messages
};

// The components of a checked uri with "." and ".." resolved on the text
// (checkUri made sure it never climbs above the folder).
std::vector<std::string> uriComponents(const std::string& uri) {
    // For a/./b/../c.bin the result is a and c.bin. The final element is the file's name, the ones
    // before it are folders.
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start <= uri.size()) {
        std::size_t slash = uri.find('/', start);
        if (slash == std::string::npos) slash = uri.size();
        const std::string part = uri.substr(start, slash - start);
        if (part == "..") {
            if (!out.empty()) out.pop_back();
        } else if (!part.empty() && part != ".") {
            out.push_back(part);
        }
        start = slash + 1;
    }
    return out;
}

// The folder that holds uri's file, reached from `root` one component at a
// time without following symbolic links: a link planted in the target's
// folder cannot send a write elsewhere.
std::shared_ptr<Folder> folderOf(const std::shared_ptr<Folder>& root,
                                 const std::vector<std::string>& parts, const std::string& file,
                                 const std::string& uri) {
    std::shared_ptr<Folder> at = root;
    // Stops before the last component, which is the file itself. A uri without folders therefore
    // returns root.
    for (std::size_t k = 0; k + 1 < parts.size(); ++k) {
        const int fd =
            ::openat(at->fd, parts[k].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
            // Copied at once, because building the message may change errno.
            const int e = errno;
            throw LoadError(file + ": cannot write " + quoteUri(uri) + ": its folder " +
                            quoteUri(parts[k]) +
                            (e == ENOENT ? std::string(" does not exist")
                                         : std::string(" is a symbolic link or not a folder")));
        }
        // Replacing the pointer closes the folder before it, unless someone else still holds it,
        // as saveFile holds root.
        at = std::make_shared<Folder>(fd);
    }
    return at;
}

// Writes the bytes to a new file of a fresh name in `folder`, made
// exclusively (nothing planted there is followed or reused).
void writeTemp(std::vector<PendingFile>& pending, const std::shared_ptr<Folder>& folder,
               const std::string& name, const std::string& shown, const char* data,
               std::size_t size) {
    static std::mt19937_64 random{std::random_device{}()};
    std::string temp;
    int fd = -1;
    // Tries another name only when the chosen one exists; any other error would come back each
    // time, so it ends the loop.
    for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
        char buf[40];
        std::snprintf(buf, sizeof buf, ".vesk-save-%016llx.tmp",
                      static_cast<unsigned long long>(random()));
        temp = buf;
        fd = ::openat(folder->fd, temp.c_str(),
                      O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) throw LoadError(shown + ": cannot create a temporary file beside it");
    bool ok = true;
    // write may take only part of the data, so the loop goes on from where it stopped. An
    // interrupted call is repeated, and a result of 0 counts as failure so that the loop cannot
    // spin.
    for (std::size_t done = 0; ok && done < size;) {
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        ok = n > 0;
        if (ok) done += static_cast<std::size_t>(n);
    }
    // Some file systems report a failed write only on close, so its result counts as well.
    if (::close(fd) != 0) ok = false;
    if (!ok) {
        ::unlinkat(folder->fd, temp.c_str(), 0);
        throw LoadError(shown + ": cannot write the file");
    }
    // Entered only once completely written; a failed file has been removed just above, so the
    // caller's clean-up need not know of it.
    pending.push_back({folder, name, temp, shown});
}

} // namespace

// The JSON comes from document, while data supplies the bytes of buffers, images and extra chunks.
// The work goes in three steps: settle which files are needed, write them all to temporary names,
// then rename.
void saveFile(const FileData& data, const json& document, const std::string& file) {
    const fs::path target = fs::absolute(fs::path(file));
    const std::string ext = target.extension().string();
    const bool binary = ext == ".glb" || ext == ".GLB";
    if (!binary && ext != ".gltf" && ext != ".GLTF")
        throw LoadError(file + ": the file name must end in .gltf or .glb");
    // The folder is the host's choice and is opened as named; below it
    // nothing is followed.
    const fs::path folder = target.parent_path();
    const int rootFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (rootFd < 0) throw LoadError(file + ": the folder does not exist");
    const auto root = std::make_shared<Folder>(rootFd);
    const std::string targetName = target.filename().string();

    // A copy, because changing the format rewrites the first buffer's uri, and that must not show
    // in the open document.
    json j = document;
    std::vector<std::pair<std::string, const std::vector<unsigned char>*>> resources;
    const std::vector<unsigned char>* bin = nullptr;
    // Declared out here because resources keeps a pointer to it until the files are written.
    std::vector<unsigned char> binHead;
    // A set, so a file shared by several buffers or images is written once.
    std::set<std::string> uris;
    const auto collect = [&](const char* key) {
        if (!j.contains(key)) return;
        for (auto& o : j[key])
            if (o.contains("uri") && isExternalUri(o["uri"].get<std::string>()))
                uris.insert(decodeUri(o["uri"].get<std::string>()));
    };
    collect("buffers");
    collect("images");
    if (data.hasGlbBin && !binary) {
        // A .glb's chunk becomes a file beside the .gltf, under a name no uri uses.
        std::string name = target.stem().string() + ".bin";
        // For truck.gltf the name is truck.bin, or truck1.bin, truck2.bin and so on while a uri of
        // the document already uses it.
        for (int k = 1; uris.count(name); ++k)
            name = target.stem().string() + std::to_string(k) + ".bin";
        j["buffers"][0]["uri"] = name;
        // The glTF library wants an external buffer's file to be exactly
        // byteLength bytes: the chunk's padding (and anything past the
        // buffer) stays in .glb saves only.
        const std::size_t length = j["buffers"][0].value("byteLength", std::size_t(0));
        if (length < data.glbBin.size()) {
            // Keeps just the buffer's own bytes: a chunk of 104 bytes for a byteLength of 102
            // gives a file of 102.
            binHead.assign(data.glbBin.begin(),
                           data.glbBin.begin() + static_cast<std::ptrdiff_t>(length));
            resources.emplace_back(name, &binHead);
        } else {
            resources.emplace_back(name, &data.glbBin);
        }
    } else if (data.hasGlbBin) {
        bin = &data.glbBin;
    }
    if (binary && !data.hasGlbBin && j.contains("buffers") && !j["buffers"].empty()) {
        // A .gltf saved as .glb carries its first buffer in the BIN chunk.
        json& b0 = j["buffers"][0];
        const std::string uri = b0.value("uri", "");
        // A first buffer embedded as a data: uri stays in the JSON, and the .glb then gets no BIN
        // chunk from here.
        if (!uri.empty() && isExternalUri(uri)) {
            const std::string decoded = decodeUri(uri);
            bin = &data.resources.at(decoded);
            b0.erase("uri");
            // The file's bytes now travel in the chunk, so it is dropped from the list. The two
            // calls below put it back if another entry still names it.
            uris.erase(decoded);
            // Another buffer or image may share the file.
            collect("buffers");
            collect("images");
        }
    }
    for (const auto& uri : uris) {
        try {
            // Checked again, since the uris come from the document passed in and now decide where
            // files are written.
            checkUri(uri, "uri");
        } catch (const LoadError& e) {
            throw LoadError(file + ": " + e.what());
        }
        const auto it = data.resources.find(uri);
        if (it == data.resources.end()) throw LoadError(file + ": no bytes for '" + uri + "'");
        // Points into data.resources, which is const here, so the pointer holds through the whole
        // save.
        resources.emplace_back(uri, &it->second);
    }

    std::vector<PendingFile> pending;
    const auto discard = [&pending]() {
        for (const auto& p : pending)
            ::unlinkat(p.folder->fd, p.temp.c_str(), 0);
    };
    try {
        for (const auto& [uri, bytes] : resources) {
            const std::vector<std::string> parts = uriComponents(uri);
            // Otherwise two pending files would carry the same target name, and the document would
            // replace the resource. A single component is enough to compare, because the document
            // lies directly in the root folder.
            if (parts.size() == 1 && parts[0] == targetName)
                throw LoadError(file + ": the uri " + quoteUri(uri) + " names the document itself");
            const auto dir = folderOf(root, parts, file, uri);
            writeTemp(pending, dir, parts.back(), (folder / fs::path(uri)).string(),
                      reinterpret_cast<const char*>(bytes->data()), bytes->size());
        }
        std::string out;
        if (binary) {
            std::string text = j.dump();
            // GLB chunks must have a length divisible by 4. Spaces are harmless after the JSON
            // text, whereas zero bytes would not parse.
            while (text.size() % 4)
                text.push_back(' ');
            // Rounds up to a multiple of 4: 10 bytes become 12, and 12 stay 12.
            std::size_t binSize = bin ? (bin->size() + 3) / 4 * 4 : 0;
            // 12 bytes of file header, 8 for the JSON chunk's header, and 8 more for the BIN
            // chunk's header when there is one.
            std::size_t total = 12 + 8 + text.size() + (bin ? 8 + binSize : 0);
            for (const auto& chunk : data.glbChunks)
                total += 8 + chunk.second.size();
            // The format stores the total in 32 bits, so a larger sum would be cut off by the cast
            // below.
            if (total > 0xffffffffu) throw LoadError(file + ": too large for a GLB file");
            out.append("glTF");
            putU32(out, 2);
            putU32(out, static_cast<std::uint32_t>(total));
            putU32(out, static_cast<std::uint32_t>(text.size()));
            putU32(out, kChunkJson);
            out += text;
            // The BIN chunk has to follow the JSON directly; loadBytes refuses it in any other
            // place.
            if (bin) {
                putU32(out, static_cast<std::uint32_t>(binSize));
                putU32(out, kChunkBin);
                out.append(reinterpret_cast<const char*>(bin->data()), bin->size());
                out.append(binSize - bin->size(), '\0');
            }
            // Chunks of unknown type go last, with the length and bytes they were read with, so
            // they get no padding here.
            for (const auto& [type, chunk] : data.glbChunks) {
                putU32(out, static_cast<std::uint32_t>(chunk.size()));
                putU32(out, type);
                out.append(reinterpret_cast<const char*>(chunk.data()), chunk.size());
            }
        } else {
            out = j.dump(2) + "\n";
        }
        writeTemp(pending, root, targetName, target.string(), out.data(), out.size());
    } catch (...) {
        // Also reached by exceptions of the JSON library or of memory allocation. No rename has
        // happened yet, so removing the temporary files undoes the work so far.
        discard();
        throw;
    }
    // The document goes last, so that it never names a file not yet in place.
    // A link at a target's name is replaced, never written through.
    for (const auto& p : pending)
        if (::renameat(p.folder->fd, p.temp.c_str(), p.folder->fd, p.name.c_str()) != 0) {
            discard();
            throw LoadError(p.shown + ": cannot replace the file");
        }
}

} // namespace VeskGltf
