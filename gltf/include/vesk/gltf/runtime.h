// SPDX-License-Identifier: Apache-2.0
/// @file vesk/gltf/runtime.h
/// The glTF runtime: one glTF 2.0 document (.gltf with its .bin and images, or
/// .glb) opened as a Vesk runtime, so that a host reaches its nodes through
/// the library (Hierarchy, Transform3d, SceneItemOps, Object3d, ...), edits
/// them with undoable commands and saves a file other tools open.
///
/// Runtime::open reads and checks the whole file first (the glTF library
/// parses it through this runtime's own file-system callbacks; the node graph
/// is checked to be a forest; every reference the runtime follows is checked
/// for range and type) and registers nothing when anything is wrong: it throws
/// LoadError naming the file and the fault. docs/gltf.md lists the mapping,
/// the naming of unnamed and repeated nodes, the caps and what damage may load.
///
/// Ownership: the Runtime owns the registration and the mount below a gateway:
/// when it goes, the runtime is unregistered and the gateway no longer lists
/// the document. Handlers, interfaces and commands share the document, so a
/// command left on an undo queue keeps its memory alive after the Runtime is
/// gone, but finds its nodes gone.
///
/// Costs: an item from a path is one hash lookup per component. Value edits
/// (transform, visibility) keep the edited JSON values only. A delete keeps
/// what it removed (the nodes and their places in the lists that named them)
/// and takes O(nodes) time to renumber; deleteItemsCmd deletes many items in
/// one such step. The other structure edits (duplicate, group, ungroup, move,
/// reorder, rename) keep a copy of the node-indexed parts of the document
/// (nodes, scenes, skins, animations): O(nodes) each, which buys an undo that
/// restores the file exactly.
///
/// Example:
/// @code
///   auto doc = VeskGltf::Runtime::open("truck.glb", "truck");
///   auto wheel = Vesk_v3::Hierarchy::createItem(Vesk_v3::PathString::path("/Body/Wheel"));
///   Vesk_v3::Transform3d::transform3d(wheel)->translate(0, 1, 0);
///   doc->save("truck-edited.gltf");
/// @endcode
#pragma once

#include <vesk/path.h>
#include <vesk/rtid.h>
#include <vesk/sceneItem.h>
#include <vesk/undoableCommand.h>

#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>

namespace VeskGltf {

/// A refused load or save. what() names the file and the fault.
class LoadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// Caps that bound what a file from a stranger can make the runtime read.
struct Limits {
    /// Largest document, buffer or image file read (bytes).
    static constexpr std::size_t kMaxFileBytes = std::size_t(1) << 30;
    /// Deepest JSON nesting accepted (objects and arrays).
    static constexpr std::size_t kMaxJsonDepth = 256;
};

class DocumentData;

/// What a hierarchy edit (move, ungroup) keeps of the nodes it moves: where
/// they are in the world (the default: the new local transform is the old
/// world matrix times the inverse of the new parent's, stored as the node's
/// form can hold it exactly, else the edit is refused with the reason), or
/// their local transform values.
enum class Keep { World, Local };

/// One open glTF document registered as a runtime; see the file comment.
class Runtime {
public:
    /// Runtimes are held by shared pointer.
    using Ptr = std::shared_ptr<Runtime>;

    /// Loads `file` and registers it as runtime `name` with component
    /// separator `separator`. With a non-empty `gateway` (the path of an item
    /// of another runtime), the document's top-level nodes hang below that
    /// item: their paths are the gateway's plus one segment of this runtime,
    /// the gateway's Hierarchy lists them as children and world matrices
    /// chain across it (a mount, vesk/mount.h, until the Runtime goes). Once
    /// the gateway's runtime is unregistered, the top-level nodes have no
    /// parent and their world matrices are their own. Throws LoadError (bad
    /// file) or InvalidRunTimeName (name taken); then nothing is registered.
    static Ptr open(const std::string& file, const std::string& name, char separator = '/',
                    const Vesk_v3::Path& gateway = Vesk_v3::Path());
    /// Checks `bytes` (a .gltf text or .glb bytes) as open() does, without
    /// registering anything. External files are refused (there is no folder).
    /// Throws LoadError. The fuzzer's entry point.
    static void check(const std::string& bytes, const std::string& label);

    ~Runtime();
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    /// Writes the document to `file`: .gltf (JSON, its buffers and images
    /// beside it under their uris) or .glb (one binary file; buffers and
    /// images that have uris stay beside it), chosen by the extension. Each
    /// file is written to a temporary file beside its target and renamed, so
    /// a failed save leaves every target as it was. Throws LoadError.
    void save(const std::string& file) const;

    /// One undoable command that deletes every item of `items` (nodes of this
    /// document; an item below another listed one goes with it) in a single
    /// renumbering: O(nodes + removed) time, undo record O(removed nodes),
    /// where deleting them one by one costs O(nodes) time each. Refused as a
    /// whole (std::invalid_argument, nothing changed) when any item is not a
    /// node of this document, or a skin or an animation uses a removed node.
    /// Example:
    /// @code
    ///   const auto& sel = *Vesk_v3::GlobalSelection::get();
    ///   auto cmd = doc->deleteItemsCmd(Vesk_v3::SceneItemList(sel.begin(), sel.end()));
    ///   cmd->execute(); // ... cmd->undo();
    /// @endcode
    std::shared_ptr<Vesk_v3::UndoableCommand>
    deleteItemsCmd(const Vesk_v3::SceneItemList& items) const;

    /// A command that moves node `child` under node `parent` (null: the top
    /// level, the default scene) before `pos` (null: last), keeping what
    /// `keep` says. Hierarchy::insertChildCmd is this with Keep::World.
    /// Throws std::invalid_argument when an item is not a node of this
    /// document; the command throws, changing nothing, when the move cannot
    /// be made.
    std::shared_ptr<Vesk_v3::UndoableCommand> moveCmd(const Vesk_v3::SceneItem::Ptr& child,
                                                      const Vesk_v3::SceneItem::Ptr& parent,
                                                      const Vesk_v3::SceneItem::Ptr& pos = nullptr,
                                                      Keep keep = Keep::World) const;
    /// A command that removes node `group` and puts its children in its
    /// place, keeping what `keep` says (Hierarchy::ungroupCmd: Keep::World).
    std::shared_ptr<Vesk_v3::UndoableCommand> ungroupCmd(const Vesk_v3::SceneItem::Ptr& group,
                                                         Keep keep = Keep::World) const;

    /// The runtime id RunTimeMgr gave the document.
    Vesk_v3::Rtid id() const;
    /// The name it registered under.
    const std::string& name() const;
    /// Its component separator.
    char separator() const;
    /// The file the document was read from.
    const std::string& file() const;
    /// Whether file() changed on disk since it was read, or since the last
    /// save() to it: its size or modification time differ, or it is gone.
    /// A host asks the user before a save in place overwrites such a change.
    bool fileChangedOnDisk() const;
    /// The items of the top-level nodes (the roots of every scene, once each).
    Vesk_v3::SceneItemList rootItems() const;
    /// The document as JSON text, as save() would write it for a .gltf.
    std::string jsonText() const;

private:
    explicit Runtime(std::shared_ptr<DocumentData> data);
    std::shared_ptr<DocumentData> fData;
};

} // namespace VeskGltf
