// SPDX-License-Identifier: Apache-2.0
// Triangles of glTF meshes for viewers: for a node with a mesh, one Mesh per
// primitive of mode TRIANGLES, TRIANGLE_STRIP or TRIANGLE_FAN (strips and
// fans turned into lists), with POSITION, NORMAL when present (float VEC3),
// the indices (or 0..n-1) and the material's baseColorFactor. Other modes,
// sparse or quantised positions and morph targets are left out. A file comes
// from a stranger: every offset, length, stride and index is checked against
// the bytes there are, and a primitive that fails a check is skipped, never
// read past. Meshes are read once per document and shared by every node
// that uses them; the document's meshes never change while it is open.
#include "gltfGeometry.h"

#include "gltfInternal.h"

#include <vesk/geometry/geometry.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <type_traits>

using namespace Vesk_v3;
using VeskGeometry::Mesh;
using VeskGeometry::MeshPtr;

namespace VeskGltf {
namespace {

// Turns a scene item into triangle meshes on request. registerGeometry() registers a handler under
// the document's runtime id; its geometry() maps the item's path to a node, the node to its mesh
// index, and answers from a cache under that index. On a miss a short-lived MeshReader follows the
// JSON from primitive to accessor to buffer view to buffer and copies the values out. The JSON
// helpers return null for a missing or mistyped link, which ends in a refused accessor. The
// handler holds the document weakly, so being registered does not keep it alive.
constexpr int kFloat = 5126, kUByte = 5121, kUShort = 5123, kUInt = 5125;

// Shifts six bits per character into `acc` and takes a byte out once eight are there: in "TWFu", T
// is 19 and W is 22, so (19 << 6 | 22) >> 4 gives 77, 'M', with four bits left for the next byte.
// Bits left at the end are dropped. `from` must not exceed the text's size, or the reserve below
// wraps.
std::vector<unsigned char> decodeBase64(const std::string& text, std::size_t from) {
    std::vector<unsigned char> out;
    out.reserve((text.size() - from) * 3 / 4);
    std::uint32_t acc = 0;
    int bits = 0;
    for (std::size_t i = from; i < text.size(); ++i) {
        const char c = text[i];
        int v;
        if (c >= 'A' && c <= 'Z')
            v = c - 'A';
        else if (c >= 'a' && c <= 'z')
            v = c - 'a' + 26;
        else if (c >= '0' && c <= '9')
            v = c - '0' + 52;
        else if (c == '+' || c == '-')
            v = 62;
        else if (c == '/' || c == '_')
            v = 63;
        else if (c == '=')
            break;
        else
            continue;
        acc = (acc << 6) | static_cast<std::uint32_t>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<unsigned char>((acc >> bits) & 0xff));
        }
    }
    return out;
}

const json* member(const json& j, const char* key) {
    if (!j.is_object()) return nullptr;
    const auto it = j.find(key);
    return it == j.end() ? nullptr : &*it;
}

const json* element(const json& doc, const char* list, const json* index) {
    // The index comes as JSON, possibly null, so that a member() result can be passed straight in.
    // Negative and fractional numbers are not unsigned and are refused like an index past the end.
    if (!index || !index->is_number_unsigned()) return nullptr;
    const json* l = member(doc, list);
    const auto i = index->get<std::size_t>();
    if (!l || !l->is_array() || i >= l->size()) return nullptr;
    return &(*l)[i];
}

// A value of another type counts as absent: "mode": -1 yields the fallback too.
std::size_t num(const json& j, const char* key, std::size_t fallback = 0) {
    const json* v = member(j, key);
    return v && v->is_number_unsigned() ? v->get<std::size_t>() : fallback;
}

class MeshReader {
public:
    explicit MeshReader(const DocumentData& d) : fD(d), fDoc(d.file.document) {}

    // Skipped primitives leave no gap, so a position in the result is not a primitive number: if
    // the second of three is refused, the list holds the first and third.
    std::vector<MeshPtr> read(std::size_t meshIndex) {
        std::vector<MeshPtr> out;
        const json index = meshIndex;
        const json* mesh = element(fDoc, "meshes", &index);
        const json* prims = mesh ? member(*mesh, "primitives") : nullptr;
        if (!prims || !prims->is_array()) return out;
        for (const json& p : *prims) {
            auto m = primitive(p);
            if (m) out.push_back(std::move(m));
        }
        return out;
    }

private:
    // The bytes of buffer `b`, or nullptr.
    const std::vector<unsigned char>* buffer(std::size_t b) {
        // Failures are remembered as well: they leave an empty vector, and fHave tells them from a
        // buffer that is there but has no bytes.
        const auto known = fBuffers.find(b);
        if (known != fBuffers.end())
            return known->second.empty() && !fHave[b] ? nullptr : &known->second;
        const json bi = b;
        const json* buf = element(fDoc, "buffers", &bi);
        std::vector<unsigned char> bytes;
        bool have = false;
        if (buf) {
            const json* uri = member(*buf, "uri");
            if (uri && uri->is_string()) {
                const std::string& u = uri->get_ref<const std::string&>();
                if (u.compare(0, 5, "data:") == 0) {
                    const auto comma = u.find(',');
                    if (comma != std::string::npos &&
                        u.rfind(";base64", comma) != std::string::npos) {
                        bytes = decodeBase64(u, comma + 1);
                        have = true;
                    }
                } else {
                    const auto r = fD.file.resources.find(decodeUri(u));
                    if (r != fD.file.resources.end()) {
                        bytes = r->second;
                        have = true;
                    }
                }
            } else if (b == 0 && fD.file.hasGlbBin) {
                bytes = fD.file.glbBin;
                have = true;
            }
            // The declared length bounds what is read, whatever follows it.
            const std::size_t length = num(*buf, "byteLength", 0);
            // A GLB chunk is padded to a multiple of four, so a 42-byte buffer arrives as 44 bytes
            // and is cut back to 42. Without a byteLength nothing is left.
            if (have && bytes.size() > length) bytes.resize(length);
        }
        fHave[b] = have;
        auto& slot = fBuffers[b] = std::move(bytes);
        return have ? &slot : nullptr;
    }

    // Reads accessor `a` as `comps` values per element into `out` (as
    // float or uint32); false when anything is out of range or unsupported.
    template <class T> bool accessor(const json* a, int comps, bool indices, std::vector<T>& out) {
        // A bad reference arrives here as null from element(). A sparse accessor is refused
        // because the values in its view are only a base for replacements stored elsewhere.
        if (!a || !a->is_object() || member(*a, "sparse")) return false;
        const std::size_t count = num(*a, "count", 0);
        const json* typeJ = member(*a, "type");
        const std::string type = typeJ && typeJ->is_string() ? typeJ->get<std::string>() : "";
        const int ct = static_cast<int>(num(*a, "componentType", 0));
        if ((comps == 3 && type != "VEC3") || (comps == 1 && type != "SCALAR")) return false;
        std::size_t csize;
        if (indices) {
            if (ct == kUByte)
                csize = 1;
            else if (ct == kUShort)
                csize = 2;
            else if (ct == kUInt)
                csize = 4;
            else
                return false;
        } else {
            if (ct != kFloat) return false;
            csize = 4;
        }
        const json* view = element(fDoc, "bufferViews", member(*a, "bufferView"));
        if (!view || count == 0) return false;
        // A missing buffer index must not fall back to 0, which could name a real buffer.
        const auto* bytes = buffer(num(*view, "buffer", std::numeric_limits<std::size_t>::max()));
        if (!bytes) return false;
        const std::size_t elem = csize * static_cast<std::size_t>(comps);
        // An absent or zero stride means packed elements: 12 bytes for a float VEC3.
        const std::size_t stride = num(*view, "byteStride", 0) ? num(*view, "byteStride", 0) : elem;
        const std::size_t viewOff = num(*view, "byteOffset", 0),
                          viewLen = num(*view, "byteLength", 0);
        const std::size_t accOff = num(*a, "byteOffset", 0);
        if (stride < elem || viewOff > bytes->size() || viewLen > bytes->size() - viewOff ||
            accOff > viewLen || count > (std::numeric_limits<std::size_t>::max() - elem) / stride)
            return false;
        if (accOff + (count - 1) * stride + elem > viewLen) return false;
        const unsigned char* base = bytes->data() + viewOff + accOff;
        out.resize(count * static_cast<std::size_t>(comps));
        for (std::size_t i = 0; i < count; ++i)
            for (int c = 0; c < comps; ++c) {
                const unsigned char* p = base + i * stride + static_cast<std::size_t>(c) * csize;
                // T picks the branch but `indices` picked csize, so the two must agree: float with
                // false, uint32 with true. memcpy is used because file offsets need not align the
                // address for T.
                if constexpr (std::is_same_v<T, float>) {
                    float f;
                    std::memcpy(&f, p, 4);
                    // NaN or infinity refuses the accessor after `out` was resized and perhaps
                    // partly filled, so a caller that goes on must clear it.
                    if (!std::isfinite(f)) return false;
                    out[i * static_cast<std::size_t>(comps) + static_cast<std::size_t>(c)] = f;
                } else {
                    std::uint32_t v = 0;
                    if (csize == 1)
                        v = *p;
                    else if (csize == 2) {
                        std::uint16_t s;
                        std::memcpy(&s, p, 2);
                        v = s;
                    } else {
                        std::memcpy(&v, p, 4);
                    }
                    out[i] = v;
                }
            }
        return true;
    }

    MeshPtr primitive(const json& p) {
        const std::size_t mode = num(p, "mode", 4);
        if (mode < 4 || mode > 6) return nullptr;
        const json* attrs = member(p, "attributes");
        if (!attrs) return nullptr;
        auto m = std::make_shared<Mesh>();
        if (!accessor(element(fDoc, "accessors", member(*attrs, "POSITION")), 3, false,
                      m->positions))
            return nullptr;
        // Unusable normals cost only the normals, not the primitive. There must be one for each
        // position.
        if (!accessor(element(fDoc, "accessors", member(*attrs, "NORMAL")), 3, false, m->normals) ||
            m->normals.size() != m->positions.size())
            m->normals.clear();
        std::vector<std::uint32_t> idx;
        if (member(p, "indices")) {
            if (!accessor(element(fDoc, "accessors", member(p, "indices")), 1, true, idx))
                return nullptr;
        } else {
            idx.resize(m->vertexCount());
            for (std::size_t i = 0; i < idx.size(); ++i)
                idx[i] = static_cast<std::uint32_t>(i);
        }
        if (mode == 4) {
            // Leftover indices that make no whole triangle are dropped: 8 becomes 8 / 3 * 3 = 6.
            idx.resize(idx.size() / 3 * 3);
            m->indices = std::move(idx);
        } else {
            // Each index from the third on closes one triangle. Indices 0 1 2 3 give (0,1,2),
            // (1,3,2) as a strip and (0,1,2), (0,2,3) as a fan; fewer than three give nothing, and
            // the primitive is dropped below.
            for (std::size_t i = 2; i < idx.size(); ++i) {
                if (mode == 5) {
                    // Strips alternate their winding.
                    const bool odd = (i % 2) != 0;
                    m->indices.insert(m->indices.end(), {idx[i - 2], odd ? idx[i] : idx[i - 1],
                                                         odd ? idx[i - 1] : idx[i]});
                } else {
                    m->indices.insert(m->indices.end(), {idx[0], idx[i - 1], idx[i]});
                }
            }
        }
        // A missing link in this chain leaves the colour Mesh starts with; an entry that is not a
        // number leaves just its own component unchanged.
        if (const json* mat = element(fDoc, "materials", member(p, "material")))
            if (const json* pbr = member(*mat, "pbrMetallicRoughness"))
                if (const json* f = member(*pbr, "baseColorFactor"))
                    if (f->is_array() && f->size() == 4)
                        for (std::size_t k = 0; k < 4; ++k)
                            if ((*f)[k].is_number()) m->baseColor[k] = (*f)[k].get<float>();
        if (!m->valid() || m->indices.empty()) return nullptr;
        return m;
    }

    const DocumentData& fD;
    const json& fDoc;
    // Lives as long as one MeshReader, so the primitives of a mesh share the decoded buffers and
    // the bytes are freed afterwards. A map keeps the addresses buffer() returns valid while
    // others are added.
    std::map<std::size_t, std::vector<unsigned char>> fBuffers;
    std::map<std::size_t, bool> fHave;
};

class GltfGeometryHandler;

class GltfGeometry : public VeskGeometry::Geometry {
public:
    GltfGeometry(SceneItem::Ptr item, std::vector<MeshPtr> meshes)
        : fItem(std::move(item)), fMeshes(std::move(meshes)) {}
    SceneItem::Ptr sceneItem() const override { return fItem; }
    std::vector<MeshPtr> meshes() const override { return fMeshes; }

private:
    SceneItem::Ptr fItem;
    std::vector<MeshPtr> fMeshes;
};

class GltfGeometryHandler : public VeskGeometry::GeometryHandler {
public:
    explicit GltfGeometryHandler(std::weak_ptr<DocumentData> d) : fD(std::move(d)) {}
    // Null means the document is gone or the path names none of its nodes; a node without a mesh
    // gets a Geometry with an empty list instead.
    VeskGeometry::Geometry::Ptr geometry(const SceneItem::Ptr& item) const override {
        const auto d = fD.lock();
        if (!d || !item) return nullptr;
        const int node = d->nodeAt(item->path());
        if (node < 0) return nullptr;
        const json* mesh = member(d->nodeJson(node), "mesh");
        if (!mesh || !mesh->is_number_unsigned())
            return std::make_shared<GltfGeometry>(item, std::vector<MeshPtr>());
        const auto index = mesh->get<std::size_t>();
        auto it = fCache.find(index);
        // Nodes that share a mesh index get the same MeshPtrs. An empty result is cached too and
        // is not read again. Entries are not dropped, so the cache depends on the meshes staying
        // unchanged.
        if (it == fCache.end()) it = fCache.emplace(index, MeshReader(*d).read(index)).first;
        return std::make_shared<GltfGeometry>(item, it->second);
    }

private:
    std::weak_ptr<DocumentData> fD;
    mutable std::map<std::size_t, std::vector<MeshPtr>> fCache;
};

} // namespace

// The document's id must be set before this call, since the handler is registered under it.
void registerGeometry(const std::shared_ptr<DocumentData>& document) {
    VeskGeometry::GeometryHandler::registerHandler(document->id,
                                                   std::make_shared<GltfGeometryHandler>(document));
}

} // namespace VeskGltf
