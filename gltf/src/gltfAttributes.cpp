// SPDX-License-Identifier: Apache-2.0
// Attributes of glTF nodes: the node's own references (read-only), its
// extras (each JSON value as the matching kind), and for a node with a mesh
// the material factors people edit most, from the material of its first
// primitive that has one. Value edits are patches of the JSON that restore
// exactly what they replaced; metadata lives in memory only.
#include "gltfInternal.h"

#include <cmath>

#include <vesk/attribute.h>
#include <vesk/attributes.h>
#include <vesk/attributesNotification.h>
#include <vesk/pathString.h>
#include <vesk/value.h>

#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <sstream>
#include <stdexcept>

using namespace Vesk_v3;

namespace VeskGltf {

// Serves the attributes of one glTF node straight from the document's JSON. attrInfosOf lists what
// the node offers, each entry with a Place and a JSON pointer; GltfAttributes looks a name up
// there and wraps the entry in an attribute object. Reads go through placeJson and Conv. Writes
// become a PatchCmd, which notes the old JSON when built and, when run, applies the new one, moves
// the document's revision and then notifies. Nodes are held by key, not by index, so placeJson
// resolves them anew and throws once the document is closed or the key is gone.
json& placeJson(DocumentData& d, const Place& place) {
    if (d.closed) throw std::invalid_argument("The node is no longer in the document.");
    if (place.node) {
        const int i = d.indexOfKey(place.node);
        if (i < 0) throw std::invalid_argument("The node is no longer in the document.");
        return d.nodeJson(i);
    }
    // A Place with node 0 addresses an entry of a top-level array instead, such as materials[2];
    // that index is used as it stands.
    return d.file.document[place.array][place.index];
}

namespace {

// An integer of the file that an Int holds as it is (an unsigned one past
// the int64 range must not wrap into it).
bool fitsInt(const json& v) {
    // The unsigned case comes first because a get as int64 could turn a huge value negative.
    // 3000000000 is above 2147483647 and is refused here. The caller must pass an integer.
    if (v.is_number_unsigned())
        return v.get<std::uint64_t>() <=
               static_cast<std::uint64_t>(std::numeric_limits<int>::max());
    const std::int64_t i = v.get<std::int64_t>();
    return i >= std::numeric_limits<int>::min() && i <= std::numeric_limits<int>::max();
}

// A number a double holds exactly, so that writing it back keeps it.
bool exactAsDouble(const json& v) {
    // Up to 2^53 = 9007199254740992 every integer has its own double; 9007199254740993 would
    // already be rounded, so it does not count as exact.
    constexpr std::uint64_t kExact = std::uint64_t(1) << 53;
    if (v.is_number_float()) return true;
    if (v.is_number_unsigned()) return v.get<std::uint64_t>() <= kExact;
    // Unsigned values also answer true to is_number_integer, so they had to be handled above; what
    // is left here is signed, or no number at all.
    if (!v.is_number_integer()) return false;
    const std::int64_t i = v.get<std::int64_t>();
    return i >= -static_cast<std::int64_t>(kExact) && i <= static_cast<std::int64_t>(kExact);
}

// Copies the value out, so the result outlives later edits. nullopt means the field is absent,
// which is different from a stored null; applyPatch reads it as "erase".
std::optional<json> valueAt(const json& o, const std::string& pointer) {
    const json::json_pointer p(pointer);
    return o.contains(p) ? std::optional<json>(o.at(p)) : std::nullopt;
}

void applyPatch(json& o, const Patch& patch) {
    for (const auto& [pointer, value] : patch) {
        const json::json_pointer p(pointer);
        if (value) {
            // Writing through a pointer creates the parents that are missing, so a factor can be
            // set on a material without a pbrMetallicRoughness object.
            o[p] = *value;
        } else if (o.contains(p)) {
            // The test before this keeps operator[] from creating the parent of a field that is
            // not there. erase takes a member name, so an erased pointer has to end inside an
            // object.
            o[p.parent_pointer()].erase(p.back());
        }
    }
}

// One undoable edit of a single Place. All checks happen in the constructor, so a bad value throws
// before anything is written. The old values are also read there, not in execute, so the command
// should be run before another edit touches the same pointers.
class PatchCmd : public UndoableCommand {
public:
    PatchCmd(std::shared_ptr<DocumentData> d, Place place, Patch after,
             std::function<void()> notify)
        : fD(std::move(d)), fPlace(std::move(place)), fAfter(std::move(after)),
          fNotify(std::move(notify)) {
        // Also makes the constructor throw for a node that is gone, even when the patch is empty.
        const json& o = placeJson(*fD, fPlace);
        for (const auto& [pointer, value] : fAfter)
            if (value && !finiteJson(*value))
                throw std::invalid_argument("Cannot set " + pointer.substr(pointer.rfind('/') + 1) +
                                            ": the value must be a finite number.");
        // Kept in the same order as fAfter, one entry for each pointer, with nullopt where the
        // field was absent.
        for (const auto& [pointer, value] : fAfter)
            fBefore.emplace_back(pointer, valueAt(o, pointer));
    }
    void execute() override { redo(); }
    void redo() override {
        // Runs before the revision is touched: if the node is gone, placeJson throws and the
        // revision stays as it was.
        applyPatch(placeJson(*fD, fPlace), fAfter);
        // 0 means the command has not run yet. The first run draws a new number and a later redo
        // reuses it, so a revision number stands for one state. With revision and counter at 4,
        // the first run gives 5, undo goes back to 4, and a different command then gets 6, not 5.
        if (!fRevisionAfter) {
            fRevisionBefore = fD->revision;
            fRevisionAfter = ++fD->revisionCounter;
        }
        fD->revision = fRevisionAfter;
        // Last, so that observers find both the new JSON and the new revision. The function must
        // not be empty, since it is called without a test.
        fNotify();
    }
    void undo() override {
        // Restored in reverse, so that a pointer below another comes back last-in first-out.
        Patch reversed(fBefore.rbegin(), fBefore.rend());
        applyPatch(placeJson(*fD, fPlace), reversed);
        fD->revision = fRevisionBefore;
        fNotify();
    }

private:
    // Shared ownership: a command waiting in an undo stack keeps the data alive, and placeJson can
    // still tell that the document was closed.
    std::shared_ptr<DocumentData> fD;
    Place fPlace;
    Patch fAfter, fBefore;
    std::function<void()> fNotify;
    std::uint64_t fRevisionBefore = 0, fRevisionAfter = 0;
};

} // namespace

json floatJson(float v) {
    if (!std::isfinite(v)) return static_cast<double>(v);
    char buf[64];
    // Without a format, to_chars writes the shortest text that reads back as the same float, far
    // below 64 characters. It adds no terminator, which strtod needs, hence the zero written at
    // r.ptr.
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    *r.ptr = '\0';
    return std::strtod(buf, nullptr);
}

// Searches arrays and objects to any depth. JSON has no text for infinity or NaN, so PatchCmd
// refuses them before they reach the document. Integers, strings, booleans and null count as
// finite.
bool finiteJson(const json& v) {
    if (v.is_number_float()) return std::isfinite(v.get<double>());
    if (v.is_array() || v.is_object()) {
        for (const auto& e : v)
            if (!finiteJson(e)) return false;
    }
    return true;
}

// Builds the command without running it; the caller executes it. An invalid place or a value that
// is not finite already throws here. GltfCamera makes its edits through this function too.
std::shared_ptr<UndoableCommand> makePatchCmd(const std::shared_ptr<DocumentData>& d,
                                              const Place& place, Patch after,
                                              std::function<void()> notify) {
    return std::make_shared<PatchCmd>(d, place, std::move(after), std::move(notify));
}

namespace {

// One attribute: where its value lives, how it reads and writes as JSON.
struct AttrInfo {
    std::string name;
    const char* kind; // Attribute::k...
    Place place;
    std::string pointer; // below the place
    // Tested in patchCmd, so a read-only attribute refuses when the command is made, not when it
    // is run.
    bool readOnly = false;
    json fallback;      // the value glTF implies when the field is absent
    int components = 0; // for colours stored with an alpha: the array's length
    std::string doc;
};

// Built from the JSON on each call and not cached, so the list follows edits and undo. The order
// is the node's own fields, then extras, then material factors; find returns the first entry with
// a matching name.
std::vector<AttrInfo> attrInfosOf(const DocumentData& d, int index) {
    std::vector<AttrInfo> out;
    const json& node = d.nodeJson(index);
    const NodeKey key = d.keyOf(index);
    const Place here{key, {}, 0};
    if (node.contains("name"))
        out.push_back({"name", Attribute::kString, here, "/name", true, json(), 0,
                       "The node's name in the file (rename the item to change it)."});
    for (const char* ref : {"mesh", "camera", "skin"})
        if (node.contains(ref))
            out.push_back({ref, Attribute::kInt, here, std::string("/") + ref, true, json(), 0,
                           std::string("Index of the node's ") + ref + "."});
    if (node.contains("extras") && node["extras"].is_object())
        for (const auto& [k, v] : node["extras"].items()) {
            // Stays Generic for null, objects, other arrays and integers outside the int range.
            // Such entries are listed as read-only below.
            const char* kind = Attribute::kGeneric;
            if (v.is_boolean())
                kind = Attribute::kBool;
            else if (v.is_number_integer() && fitsInt(v))
                kind = Attribute::kInt;
            else if (v.is_number_float())
                kind = Attribute::kDouble;
            // An integer beyond the int range stays Generic: as a Double it
            // would be rounded (9007199254740993 written back as 9.007199254740992e+15).
            else if (v.is_string())
                kind = Attribute::kString;
            else if (v.is_array() && v.size() == 3 && exactAsDouble(v[0]) && exactAsDouble(v[1]) &&
                     exactAsDouble(v[2]))
                kind = Attribute::kDouble3;
            // The attribute name keeps the raw key; only the pointer is escaped. The key "a/b~c"
            // becomes "a~1b~0c". "~" has to go first, or the "~" of each new "~1" would be escaped
            // again. Stepping by 2 passes over the inserted pair; otherwise the loop would find
            // the same "~" for ever.
            std::string escaped = k;
            // JSON pointer escapes: "~" and "/" inside a key.
            for (std::size_t p = 0; (p = escaped.find('~', p)) != std::string::npos; p += 2)
                escaped.replace(p, 1, "~0");
            for (std::size_t p = 0; (p = escaped.find('/', p)) != std::string::npos; p += 2)
                escaped.replace(p, 1, "~1");
            out.push_back({"extras." + k, kind, here, "/extras/" + escaped,
                           kind == Attribute::kGeneric, json(), 0,
                           "A value of the node's extras."});
        }
    if (node.contains("mesh")) {
        // The mesh and material indices are used without a range check; checkDocument is what
        // refuses a file where they point past their arrays.
        const json& mesh = d.file.document["meshes"][node["mesh"].get<std::size_t>()];
        if (mesh.contains("primitives"))
            for (const auto& prim : mesh["primitives"])
                if (prim.contains("material")) {
                    // Node 0 sends placeJson to the materials array. The material belongs to the
                    // document, not to the node, so an edit shows on every mesh that uses it.
                    const Place mat{0, "materials", prim["material"].get<std::size_t>()};
                    // The fallback has four entries because Conv<Color3f>::put starts from it when
                    // the file has no factor: the result then gets alpha 1.
                    out.push_back({"material.baseColor", Attribute::kColorFloat3, mat,
                                   "/pbrMetallicRoughness/baseColorFactor", false,
                                   json::array({1, 1, 1, 1}), 4,
                                   "Base colour factor (RGB; alpha kept) of the mesh's material."});
                    out.push_back({"material.metallic", Attribute::kFloat, mat,
                                   "/pbrMetallicRoughness/metallicFactor", false, json(1.0), 0,
                                   "Metallic factor of the mesh's material."});
                    out.push_back({"material.roughness", Attribute::kFloat, mat,
                                   "/pbrMetallicRoughness/roughnessFactor", false, json(1.0), 0,
                                   "Roughness factor of the mesh's material."});
                    out.push_back({"material.emissive", Attribute::kColorFloat3, mat,
                                   "/emissiveFactor", false, json::array({0, 0, 0}), 3,
                                   "Emissive factor of the mesh's material."});
                    // Stops at the first primitive with a material; going on would list the same
                    // four names again for another material.
                    break;
                }
    }
    return out;
}

// JSON <-> value type.
template <typename T> struct Conv;
// In each Conv, get reads the JSON and put builds the JSON to store. The second argument of put is
// the value being replaced; only the colour conversion uses it.
template <> struct Conv<bool> {
    static bool get(const json& j) { return j.get<bool>(); }
    static json put(bool v, const json&) { return v; }
};
template <> struct Conv<int> {
    static int get(const json& j) { return j.get<int>(); }
    static json put(int v, const json&) { return v; }
};
template <> struct Conv<float> {
    static float get(const json& j) { return j.get<float>(); }
    // Through floatJson, so that the file gets 0.1 rather than the float's long expansion.
    static json put(float v, const json&) { return floatJson(v); }
};
template <> struct Conv<double> {
    static double get(const json& j) { return j.get<double>(); }
    static json put(double v, const json&) { return v; }
};
template <> struct Conv<std::string> {
    static std::string get(const json& j) { return j.get<std::string>(); }
    static json put(const std::string& v, const json&) { return v; }
};
template <> struct Conv<Color3f> {
    static Color3f get(const json& j) {
        return Color3f(j[0].get<float>(), j[1].get<float>(), j[2].get<float>());
    }
    // Starts from the old array and overwrites three entries, so a fourth survives: red over [0.8,
    // 0.8, 0.8, 0.5] gives [1, 0, 0, 0.5].
    static json put(const Color3f& v, const json& old) {
        json out = old;
        out[0] = floatJson(v.r());
        out[1] = floatJson(v.g());
        out[2] = floatJson(v.b());
        return out;
    }
};
template <> struct Conv<Vector3d> {
    static Vector3d get(const json& j) {
        return Vector3d(j[0].get<double>(), j[1].get<double>(), j[2].get<double>());
    }
    static json put(const Vector3d& v, const json&) { return json::array({v.x(), v.y(), v.z()}); }
};

// The part common to typed and generic attributes; Base is the interface to implement. The
// AttrInfo is copied at creation, so name, kind and pointer are fixed, while the value is read
// from the document on each call. Members of Base need this-> because Base is a template
// parameter.
template <typename Base> class GltfAttr : public Base {
public:
    GltfAttr(std::shared_ptr<DocumentData> d, const SceneItem::Ptr& item, AttrInfo info)
        : Base(item), fD(std::move(d)), fInfo(std::move(info)) {}

    // A field the file leaves out still has a value here, the fallback.
    bool hasValue() const override { return true; }
    std::string name() const override { return fInfo.name; }
    std::string documentation() const override { return fInfo.doc; }
    std::string string() const override {
        const json v = value();
        // Strings come out bare, without JSON quotes; everything else is compact JSON, such as
        // [1,0,0].
        return v.is_string() ? v.get<std::string>() : v.dump();
    }
    Value getMetadata(const std::string& key) const override {
        const auto& m = meta();
        const auto it = m.find(key);
        // An unknown key gives an empty Value; hasMetadata tells this apart from an empty Value
        // that was stored.
        return it == m.end() ? Value() : it->second;
    }
    // Kept as the Value given, so that its type reads back too.
    bool setMetadata(const std::string& key, const Value& value) override {
        // Written directly rather than by a command, so there is no undo and the revision does not
        // move.
        fD->metadata[{fInfo.place.node, fInfo.name}][key] = value;
        changed();
        return true;
    }
    bool clearMetadata(const std::string& key) override {
        // Nothing was removed, so observers are not told.
        if (fD->metadata[{fInfo.place.node, fInfo.name}].erase(key) == 0) return false;
        changed();
        return true;
    }
    bool hasMetadata(const std::string& key) const override { return meta().count(key) != 0; }

protected:
    // Returns a copy, so the caller holds no reference into a document that may change. Throws
    // through placeJson when the node is gone.
    json value() const {
        const json& o = placeJson(*fD, fInfo.place);
        const json::json_pointer p(fInfo.pointer);
        return o.contains(p) ? o.at(p) : fInfo.fallback;
    }
    std::shared_ptr<UndoableCommand> patchCmd(json v) {
        if (fInfo.readOnly)
            throw std::invalid_argument("The attribute " + fInfo.name + " of " +
                                        PathString::string(this->sceneItem()->path()) +
                                        " is read-only.");
        auto d = fD;
        // Path and name are copied into the notifier because the command can outlive this
        // attribute object; capturing this could leave it dangling.
        const Path path = this->sceneItem()->path();
        const std::string name = fInfo.name;
        return makePatchCmd(fD, fInfo.place, {{fInfo.pointer, std::move(v)}}, [d, path, name]() {
            Attributes::notify(AttributeChanged(path, name));
        });
    }
    void changed() { Attributes::notify(AttributeChanged(this->sceneItem()->path(), fInfo.name)); }
    // Material factors are between 0 and 1 in glTF (colour alpha included).
    void checkRange(const json& v) const {
        // Only material places name this array, so extras may hold numbers of any size.
        if (fInfo.place.array != "materials") return;
        const auto out = [](const json& n) {
            // Written as "not inside" rather than "below or above" so that NaN, which fails both
            // comparisons, counts as bad.
            return n.is_number() && !(n.get<double>() >= 0 && n.get<double>() <= 1);
        };
        bool bad = out(v);
        if (v.is_array())
            for (const auto& n : v)
                bad = bad || out(n);
        if (bad)
            throw std::invalid_argument("Cannot set " + fInfo.name + " of " +
                                        PathString::string(this->sceneItem()->path()) + " to " +
                                        v.dump() + ": glTF material factors lie between 0 and 1.");
    }

    std::shared_ptr<DocumentData> fD;
    AttrInfo fInfo;

private:
    // Looks up with find, so reading never adds an entry to the map. The shared empty map gives
    // the reference something to point at when there is no metadata.
    const std::map<std::string, Value>& meta() const {
        static const std::map<std::string, Value> none;
        const auto it = fD->metadata.find({fInfo.place.node, fInfo.name});
        return it == fD->metadata.end() ? none : it->second;
    }
};

template <typename T> class GltfTypedAttr : public GltfAttr<TypedAttribute<T>> {
public:
    using GltfAttr<TypedAttribute<T>>::GltfAttr;
    T get() const override { return Conv<T>::get(this->value()); }
    // The command is run and dropped, so this edit cannot be undone through it; use setCmd to keep
    // it.
    void set(const T& v) override { setCmd(v)->execute(); }
    // The command keeps the JSON it replaces, so undo writes back the file's own numbers.
    std::shared_ptr<UndoableCommand> setCmd(const T& v) override {
        // Passes the present value, or the fallback, so that put can keep a colour's alpha. The
        // range check then sees the whole array to be stored.
        json put = Conv<T>::put(v, this->value());
        this->checkRange(put);
        return this->patchCmd(std::move(put));
    }
};

// Has no typed get or set; the value is read as text through string().
class GltfGenericAttr : public GltfAttr<AttributeGeneric> {
public:
    using GltfAttr::GltfAttr;
    std::string nativeType() const override { return "json"; }
};

class GltfAttributes : public Attributes {
public:
    GltfAttributes(std::shared_ptr<DocumentData> d, SceneItem::Ptr item, int index)
        : fD(std::move(d)), fItem(std::move(item)), fKey(fD->keyOf(index)) {}

    SceneItem::Ptr sceneItem() const override { return fItem; }
    std::string attributeType(const std::string& name) override {
        const auto info = find(name);
        // An unknown name gives kInvalid here, while attribute() returns null for it.
        return info ? info->kind : Attribute::kInvalid;
    }
    std::shared_ptr<Attribute> attribute(const std::string& name) override {
        auto info = find(name);
        if (!info) return nullptr;
        // kind is a const char*; copying it to a std::string makes the tests below compare text
        // instead of addresses.
        const std::string kind = info->kind;
        if (kind == Attribute::kBool) return make<GltfTypedAttr<bool>>(*info);
        if (kind == Attribute::kInt) return make<GltfTypedAttr<int>>(*info);
        if (kind == Attribute::kFloat) return make<GltfTypedAttr<float>>(*info);
        if (kind == Attribute::kDouble) return make<GltfTypedAttr<double>>(*info);
        if (kind == Attribute::kString) return make<GltfTypedAttr<std::string>>(*info);
        if (kind == Attribute::kColorFloat3) return make<GltfTypedAttr<Color3f>>(*info);
        if (kind == Attribute::kDouble3) return make<GltfTypedAttr<Vector3d>>(*info);
        // A new kind in attrInfosOf needs its own branch above, or it ends up here as a generic
        // attribute.
        return make<GltfGenericAttr>(*info);
    }
    std::vector<std::string> attributeNames() const override {
        std::vector<std::string> names;
        for (const auto& s : attrInfosOf(*fD, index()))
            names.push_back(s.name);
        return names;
    }
    bool hasAttribute(const std::string& name) const override { return find(name).has_value(); }

private:
    // Turns the key into the present index on each call, since a stored index could stop matching
    // the node.
    int index() const { return fD->liveIndex(fKey, fItem->path()); }
    std::optional<AttrInfo> find(const std::string& name) const {
        for (auto& s : attrInfosOf(*fD, index()))
            if (s.name == name) return s;
        return std::nullopt;
    }
    template <typename A> std::shared_ptr<Attribute> make(const AttrInfo& info) {
        // A new object for each request. Two attributes of the same name are separate objects over
        // the same JSON, so each sees the other's edits.
        return std::make_shared<A>(fD, fItem, info);
    }

    // Has to stay declared before fKey: members are initialised in this order, and fKey is
    // computed through fD after the argument has been moved from.
    std::shared_ptr<DocumentData> fD;
    SceneItem::Ptr fItem;
    NodeKey fKey;
};

} // namespace

std::shared_ptr<Attributes> makeAttributes(const std::shared_ptr<DocumentData>& d,
                                           const SceneItem::Ptr& item, int index) {
    return std::make_shared<GltfAttributes>(d, item, index);
}

} // namespace VeskGltf
