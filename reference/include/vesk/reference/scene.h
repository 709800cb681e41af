// SPDX-License-Identifier: Apache-2.0
/// @file vesk/reference/scene.h
/// The in-memory scene of the reference runtime: nodes with a name, a node
/// type, ordered children, a transform, visibility, typed attributes with
/// metadata, camera data and an optional gateway link to another runtime's
/// scene. This layer knows nothing of the Vesk library; the runtime classes
/// (vesk/reference/runtime.h) put the library's interfaces on top of it.
///
/// Storage and costs. Nodes live in one vector indexed by NodeId and are never
/// freed while the scene lives: a deleted subtree is only detached from its
/// parent, so undo re-attaches the very same nodes and every NodeId held by a
/// command stays valid until the scene is replaced as a whole (generation()).
/// Children are a vector in order; a child is found by name through a
/// per-node hash map (made once a node has more than a few children, a linear
/// scan below that). So adding a child at the end, finding a child by name
/// and detaching the first or the last child cost O(1) (ChildList);
/// inserting or removing one child costs O(its distance to the nearer end of
/// its siblings), and moving a whole run of children
/// (detachChildren, attachChildren) costs O(siblings + run) however long the
/// run. Paths are walked up parent links (O(depth)); the scene never recurses,
/// so million-node scenes and million-deep chains build, dump and destruct
/// without deep stacks.
///
/// What the model holds, the text form can write: every edit below refuses
/// (std::invalid_argument, scene unchanged) what load() could not read back
/// as the same scene: invalid or clashing node names, attribute values that do
/// not fit their kind, non-finite transforms, inconsistent cameras, metadata
/// keys that are empty or hold '='. So load(dump()) gives the same scene for
/// every scene these edits can make.
///
/// Text form (load() reads it, dump() writes it in canonical form):
///
///     # comment
///     world Xform
///       cam Camera t=0,2,10 focalLength=50
///       box Mesh t=1,0,0 r=0,45,0 hidden @color:ColorFloat3=1,0,0
///
/// One node per line: two spaces of indentation per level, the name, the node
/// type, then fields in any order: t, r, s, rp, rpt, sp, spt, sh (three
/// numbers x,y,z: translation, rotation in degrees, scale, rotate pivot and
/// its translation, scale pivot and its translation, shear xy,xz,yz);
/// `hidden`; `gateway=<runtime>` (another scene hangs below this node); the
/// camera fields horizontalAperture, verticalAperture,
/// horizontalApertureOffset, verticalApertureOffset, fStop, focalLength,
/// focusDistance, nearClipPlane, farClipPlane (numbers) and
/// projection=perspective|orthographic; attributes
/// `@<name>:<Kind>=<value>` with Kind one of Bool, Int, Float, Double, String,
/// ColorFloat3, `EnumString(<v1>|<v2>|...)` (plain EnumString: no list, any
/// value), Int3, Float3, Double3, `Generic(<nativeType>)`; attribute
/// documentation `@<name>?=<text>`; and metadata
/// `@<name>#<key>:<bool|int|float|double|string|none>=<text>`. A field that
/// holds blanks, quotes, backslashes or line breaks is written in double
/// quotes, with `\"` `\\` `\n` `\r` `\t` escapes inside; a top-level node named
/// `scene` is written quoted, so that no file section line can take its place.
/// A file of several scenes (Runtime::load, Runtime::dump) adds section lines
/// and a closing `end` line.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

namespace VeskRef {

/// Index of a node in its scene's node vector; never reused while the scene lives.
using NodeId = std::uint32_t;
/// No node.
constexpr NodeId kNoNode = 0xffffffffu;
/// The unnamed node above the top-level nodes of every scene.
constexpr NodeId kPseudoRoot = 0;

/// Three doubles: x, y, z.
using Vec3 = std::array<double, 3>;
/// A 4x4 matrix of doubles.
using Mat4 = std::array<std::array<double, 4>, 4>; // row-major, row vectors: p' = p x M

/// The identity matrix.
Mat4 identity();
/// a x b.
Mat4 multiply(const Mat4& a, const Mat4& b);

/// The eleven attribute kinds; kindName() gives the library's type names.
enum class AttrKind {
    Bool,
    Int,
    Float,
    Double,
    String,
    ColorFloat3,
    EnumString,
    Int3,
    Float3,
    Double3,
    Generic
};
/// The library's type name of kind (Attribute::kBool's text for Bool, ...).
const char* kindName(AttrKind kind);
/// False for an unknown name.
bool kindFromName(const std::string& name, AttrKind& kind);

/// One metadata entry: the value's type ("bool", "int", "float", "double",
/// "string", or empty for a value without a type) and its text, kept as the
/// runtime stores it (a set followed by an undo gives back this very text).
struct Meta {
    /// The value's type name, or empty.
    std::string type;
    /// The value as text.
    std::string text;
    /// Same type and text.
    bool operator==(const Meta& o) const { return type == o.type && text == o.text; }
};

/// One attribute of a node, with the value its kind uses.
struct Attr {
    /// The attribute's name.
    std::string name;
    /// The attribute's kind.
    AttrKind kind = AttrKind::Int;
    /// The attribute's documentation text.
    std::string doc;
    /// Numbers of every numeric kind (exact for bool, int and float too); a
    /// scalar uses num[0].
    Vec3 num{0, 0, 0};
    /// String, EnumString and Generic values.
    std::string text;
    /// The allowed values of an EnumString; empty: any value.
    std::vector<std::string> enumValues;
    /// The runtime's type name of a Generic attribute.
    std::string nativeType;
    /// The metadata entries by key.
    std::map<std::string, Meta> metadata;
};

/// Transform components, composed as
/// M = [-sp] S Sh [sp] [spt] [-rp] R [rp] [rpt] T (row vectors), with
/// R = Rx Ry Rz from XYZ Euler angles in degrees.
struct Xform {
    ///@{
    /// Translation, rotation (degrees), scale, rotate pivot and its translation,
    /// scale pivot and its translation, and shear (xy, xz, yz).
    Vec3 t{0, 0, 0}, r{0, 0, 0}, s{1, 1, 1}, rp{0, 0, 0}, rpt{0, 0, 0}, sp{0, 0, 0}, spt{0, 0, 0},
        sh{0, 0, 0};
    ///@}
    ///@{
    /// Exact comparison of every component.
    bool operator==(const Xform& o) const {
        return t == o.t && r == o.r && s == o.s && rp == o.rp && rpt == o.rpt && sp == o.sp &&
               spt == o.spt && sh == o.sh;
    }
    bool operator!=(const Xform& o) const { return !(*this == o); }
    ///@}
    /// The composed matrix, as above.
    Mat4 matrix() const;
    /// Components whose matrix() reproduces `m` (pivots zero), up to rounding;
    /// a matrix with a zero-length axis keeps scale 0 on that axis.
    static Xform fromMatrix(const Mat4& m);
};

/// A camera node's data, with the runtime's defaults.
struct CameraData {
    ///@{
    /// The camera parameters, as the text form's camera fields name them.
    float horizontalAperture = 36.f, verticalAperture = 24.f;
    float horizontalApertureOffset = 0.f, verticalApertureOffset = 0.f;
    float fStop = 5.6f, focalLength = 35.f, focusDistance = 5.f;
    float nearClipPlane = 0.1f, farClipPlane = 10000.f;
    bool orthographic = false;
    ///@}
    /// Exact comparison of every field.
    bool operator==(const CameraData& o) const;
};

/// Thrown by load() with the line number and the reason.
class ParseError : public std::runtime_error {
public:
    /// what() gives the line and the reason.
    ParseError(int line, const std::string& reason);
};

/// The children of a node, in order. Read it as a vector (begin, end, size,
/// [], front, back, or a copy as a std::vector); the model alone changes it.
/// A child is removed or inserted at the cost of moving the children between
/// it and the nearer end, so runs of one-by-one removals from the front cost
/// O(1) each, as from the back.
class ChildList {
public:
    ///@{
    /// Vector-like reading.
    using value_type = NodeId;
    using const_iterator = const NodeId*;
    using iterator = const NodeId*;
    using size_type = std::size_t;
    const NodeId* begin() const noexcept { return fStore.data() + fFirst; }
    const NodeId* end() const noexcept { return fStore.data() + fStore.size(); }
    std::size_t size() const noexcept { return fStore.size() - fFirst; }
    bool empty() const noexcept { return fStore.size() == fFirst; }
    NodeId operator[](std::size_t i) const { return fStore[fFirst + i]; }
    NodeId at(std::size_t i) const {
        if (i >= size()) throw std::out_of_range("ChildList::at: no child " + std::to_string(i));
        return fStore[fFirst + i];
    }
    NodeId front() const { return fStore[fFirst]; }
    NodeId back() const { return fStore.back(); }
    operator std::vector<NodeId>() const { return std::vector<NodeId>(begin(), end()); }
    bool operator==(const std::vector<NodeId>& other) const {
        return size() == other.size() && std::equal(begin(), end(), other.begin());
    }
    bool operator!=(const std::vector<NodeId>& other) const { return !(*this == other); }
    ///@}

    /// @name The model's edits
    ///@{
    /// Inserts `id` before position `index` (at most size()).
    void insert(std::size_t index, NodeId id);
    /// Inserts the run [first, last) before position `index`.
    void insert(std::size_t index, const NodeId* first, const NodeId* last);
    /// Removes `count` children from position `index` on.
    void erase(std::size_t index, std::size_t count = 1);
    /// Replaces the children.
    void assign(std::vector<NodeId> ids) noexcept {
        fStore = std::move(ids);
        fFirst = 0;
    }
    ///@}

private:
    std::vector<NodeId> fStore; // the children are fStore[fFirst..]
    std::size_t fFirst = 0;
};

/// One runtime's scene: nodes in a vector, edits that refuse what the text form could not write.
class SceneModel {
public:
    /// One node; detached nodes stay in the vector for undo.
    struct Node {
        /// The node's name, unique among its siblings.
        std::string name;
        /// The node type (see knownNodeTypes()).
        std::string type;
        /// The parent node.
        NodeId parent = kNoNode; // kNoNode: detached (deleted) or the pseudo-root
        /// Whether the node is visible.
        bool visible = true;
        /// The children, in order.
        ChildList children;
        /// Index of the children by name, made once a node has more than a few children.
        std::unique_ptr<std::unordered_map<std::string, NodeId>> byName; // for large child lists
        /// The transform, when not the identity.
        std::unique_ptr<Xform> xform; // null: identity
        /// The camera data.
        std::unique_ptr<CameraData> camera; // Camera nodes only
        /// The attributes, in order.
        std::vector<Attr> attrs;
        /// The name of the runtime whose scene hangs below the node.
        std::string gateway; // runtime name of the scene hanging below; empty: none
    };

    SceneModel();
    SceneModel(const SceneModel&) = delete;
    SceneModel& operator=(const SceneModel&) = delete;

    /// Drops every node but the pseudo-root.
    void clear();
    /// Replaces the scene by the text form; on a ParseError the scene is
    /// unchanged. Line numbers in errors start at `firstLine`.
    void load(const std::string& text, int firstLine = 1);
    /// Exchanges the contents; never throws.
    void swap(SceneModel& other) noexcept;
    /// A number that changes whenever the structure of any scene changes
    /// (nodes added, attached, detached or renamed, gateways set, scenes
    /// loaded, cleared or swapped). While it stays the same, every path
    /// names the node it named: what a cache of path -> node may rely on.
    static std::uint64_t structureEpoch() noexcept;
    /// A number, unique in the process, that names the nodes the scene holds:
    /// it changes when the scene is replaced as a whole (clear, load,
    /// generate; swap exchanges it with the contents), never on edits. A
    /// NodeId read under one generation names nothing under another, so
    /// whoever keeps ids across calls keeps the generation with them.
    std::uint64_t generation() const noexcept { return fGeneration; }
    /// The canonical text form of the attached nodes (what load() reads).
    std::string dump() const;
    /// Replaces the scene by `count` Xform/Mesh nodes below a new top-level
    /// node `root`, breadth first with `fanout` children per group; names are
    /// n1, n2, ... Built aside: on std::bad_alloc the scene is unchanged.
    void generate(std::size_t count, const std::string& root = "world", std::size_t fanout = 10);

    // --- Queries ------------------------------------------------------------
    /// The node with that id (attached or not); unchecked.
    const Node& node(NodeId id) const { return fNodes[id]; }
    /// The number of nodes ever made, the pseudo-root included.
    std::size_t nodeCount() const { return fNodes.size(); }
    /// Whether `id` is reachable from the pseudo-root.
    bool attached(NodeId id) const;
    /// The child of parent called name, or kNoNode.
    NodeId child(NodeId parent, const std::string& name) const;
    /// The node's position.
    std::size_t indexOf(NodeId id) const; // index among its parent's children
    /// Names from the top-level node down to `id`.
    std::vector<std::string> namePath(NodeId id) const;
    /// The node at the names below the pseudo-root, or kNoNode.
    NodeId find(const std::vector<std::string>& names) const;
    /// Whether ancestor is id or one of its ancestors.
    bool isAncestorOrSelf(NodeId ancestor, NodeId id) const;
    /// `base` if no child of `parent` has that name, else base with the first
    /// free number appended (trailing digits of base are replaced). Amortized
    /// O(1) lookups over a run of names taken below one parent.
    std::string uniqueChildName(NodeId parent, const std::string& base) const;
    /// The node's transform (the identity when it has none).
    Xform xform(NodeId id) const { return fNodes[id].xform ? *fNodes[id].xform : Xform(); }
    /// The node's own matrix.
    Mat4 localMatrix(NodeId id) const;
    /// Local matrices multiplied up to the top-level node (within this scene).
    Mat4 inclusiveMatrix(NodeId id) const;
    /// As inclusiveMatrix, without the node's own matrix.
    Mat4 exclusiveMatrix(NodeId id) const;
    /// Object-space box of the node's own shape and all its descendants;
    /// false (min and max untouched) when none of them has a shape.
    bool boundingBox(NodeId id, Vec3& min, Vec3& max) const;
    /// Boxes of what hangs below nodes from outside the scene (a gateway's
    /// mounted scene), each in its node's space.
    using OuterBoxes = std::unordered_map<NodeId, std::array<Vec3, 2>>;
    /// As boundingBox(id, min, max), the boxes of `outer` added at their
    /// nodes of the subtree.
    bool boundingBox(NodeId id, Vec3& min, Vec3& max, const OuterBoxes& outer) const;
    ///@{
    /// The attribute called name, or null.
    const Attr* attr(NodeId id, const std::string& name) const;
    Attr* attr(NodeId id, const std::string& name);
    ///@}
    /// Type lineage, most derived first (Mesh: Mesh, Shape, Xform).
    static std::vector<std::string> typeLineage(const std::string& type);
    /// Names are letters, digits, '_' and '-': nothing a path string or the
    /// text form would have to escape.
    static bool validName(const std::string& name);
    /// The node types the runtime knows: Xform, Mesh, Camera, Light (the order
    /// a host lists them in). Other types load and save, but have no meaning.
    static const std::vector<std::string>& knownNodeTypes();
    /// Whether type is one of knownNodeTypes().
    static bool knownNodeType(const std::string& type);

    // --- What an edit may store ---------------------------------------------
    /// @name What an edit may store
    /// Each returns why the value cannot be stored, as a clause such as
    /// "translation nan,0,0 is not finite", or the empty text when it can.
    ///@{
    /// Transforms: every component finite, and so the matrix they compose.
    static std::string xformProblem(const Xform& x);
    /// Giving node `id` the transform `x`: its world matrix and those of
    /// its descendants stay finite. O(depth + subtree size).
    std::string worldProblem(NodeId id, const Xform& x) const;
    /// As worldProblem(id, x), with `id` moved below `parent`.
    std::string worldProblem(NodeId id, const Xform& x, NodeId parent) const;
    /// Cameras: every number finite; apertures, focal length and f-stop
    /// positive; focus distance and near clipping plane not negative; the far
    /// clipping plane beyond the near one.
    static std::string cameraProblem(const CameraData& c);
    /// Attributes: a valid name; numbers that fit the kind (bool 0 or 1, int
    /// whole and in range, float exact as a float; NaN and infinities are data
    /// and allowed); an enumeration value among the values (unless there are
    /// none); enumeration values without '|' or '='; a native type without
    /// '='; valid metadata keys and types.
    static std::string attrProblem(const Attr& a);
    /// Metadata keys: not empty, no '='.
    static std::string metadataKeyProblem(const std::string& key);
    ///@}

    // --- Edits (no undo here: the runtime's commands keep what they need) ---
    /// @name Edits
    /// No undo here: the runtime's commands keep what they need. Each throws
    /// std::invalid_argument, changing nothing, for what the model cannot hold
    /// (see the rules above). Arguments may refer into the model itself
    /// (another node's name or type): they are copied before anything moves.
    ///@{
    /// A new node, attached at `index` (npos: at the end) of `parent`. Refuses
    /// an invalid name and a name a child of `parent` already has.
    NodeId addNode(NodeId parent, const std::string& name, const std::string& type,
                   std::size_t index = npos);
    /// Detaches `id` from its parent; returns the index it had.
    std::size_t detach(NodeId id);
    /// Attaches the detached node `id` at `index` (clamped) of `parent`;
    /// refuses a name a child of `parent` already has.
    void attach(NodeId id, NodeId parent, std::size_t index);
    /// Detaches `count` children of `parent` from `first` on, in one pass, and
    /// returns them in order.
    std::vector<NodeId> detachChildren(NodeId parent, std::size_t first, std::size_t count);
    /// Attaches the detached nodes `ids`, in order, at `index` (clamped) of
    /// `parent`, in one pass; refuses names that clash with each other or with
    /// the children of `parent`.
    void attachChildren(NodeId parent, std::size_t index, const std::vector<NodeId>& ids);
    /// Detaches the children `ids` of `parent` (any order) in one pass and
    /// returns the index each had, in the order of `ids`. Refuses, changing
    /// nothing, an id that is not a child of `parent` or is given twice.
    std::vector<std::size_t> detachSome(NodeId parent, const std::vector<NodeId>& ids);
    /// Undoes detachSome: attaches each detached node of `placed` (index,
    /// node), sorted by index, so that it is at that index again, in one pass.
    void attachAt(NodeId parent, const std::vector<std::pair<std::size_t, NodeId>>& placed);
    /// Refuses an invalid name and a name a sibling already has.
    void rename(NodeId id, const std::string& name);
    /// Refuses a transform that xformProblem() or worldProblem() rejects; the
    /// identity is stored as none. O(depth + subtree size).
    void setXform(NodeId id, const Xform& x);
    /// Shows or hides the node.
    void setVisible(NodeId id, bool v) { fNodes[id].visible = v; }
    /// Sets the children's order; `order` must be a permutation of them (unchecked).
    void setChildOrder(NodeId parent, const std::vector<NodeId>& order);
    /// The camera data, made with the defaults if the node has none; refuses a
    /// node that is not a Camera. Writing through it is unchecked: prefer
    /// setCamera.
    CameraData& camera(NodeId id);
    /// Refuses data that cameraProblem() rejects.
    void setCamera(NodeId id, const CameraData& c);
    /// `runtime` is a valid name, or empty for none.
    void setGateway(NodeId id, const std::string& runtime);
    /// Adds the attribute, or replaces the one of the same name. The stored
    /// copy keeps only what its kind uses (other numbers zero, other texts
    /// empty), which is what load() gives back.
    Attr& addAttr(NodeId id, const Attr& a);
    /// Deep copy of the subtree, attached at `index` of `parent` with `name`.
    NodeId copySubtree(NodeId id, NodeId parent, const std::string& name, std::size_t index);
    ///@}

    /// The end position for addNode's index.
    static constexpr std::size_t npos = static_cast<std::size_t>(-1);

private:
    /// Throws std::invalid_argument unless a child `name` may join `parent`.
    void checkNewChild(NodeId parent, const std::string& name) const;
    static void normalize(Attr& a);
    static void touch() noexcept;
    void indexChild(NodeId parent, NodeId child);
    void unindexChild(NodeId parent, NodeId child);
    std::vector<Node> fNodes;
    std::uint64_t fGeneration;
    /// Per parent and stem, a number below which uniqueChildName found every
    /// number taken: names are only added while it stands (a child leaving
    /// or renamed drops its parent's entry), so n duplicates of one item
    /// cost O(n) lookups, not O(n^2).
    mutable std::unordered_map<NodeId, std::unordered_map<std::string, std::size_t>> fNextFree;
};

/// Number formatting shared by dumps and the shell: the shortest text that
/// reads back as the same double (or float).
std::string formatDouble(double v);
/// As formatDouble, for a float.
std::string formatFloat(float v);
/// x,y,z as the text form writes vectors.
std::string formatVec(const Vec3& v);
/// The text of a field as the text form writes it: as is, or in double quotes
/// with escapes when it holds blanks, quotes, backslashes or line breaks (or is
/// empty).
std::string quoteField(const std::string& text);
/// The attribute's value as text (strings unquoted).
std::string formatAttrValue(const Attr& a);
/// Parses `text` as a value of the attribute's kind into `a`; false if it does not fit.
bool parseAttrValue(Attr& a, const std::string& text);
/// Parses x,y,z into v; false, leaving v alone, if text is not three numbers.
bool parseVec(const std::string& text, Vec3& v);

} // namespace VeskRef
