// SPDX-License-Identifier: Apache-2.0
/// @file vesk/reference/runtime.h
/// The reference runtime: an in-memory scene (vesk/reference/scene.h) that implements
/// every handler and interface of the Vesk library, as a runtime plug-in of a
/// host would. It is the worked example of docs/writing-a-runtime.md and the
/// runtime behind the vesk-shell host and the end-to-end tests.
///
/// A host makes one Runtime per scene with Runtime::create, which registers
/// the runtime with RunTimeMgr under its name, registers its component
/// separator and its single-segment path parser with PathString, and
/// unregisters all of that again when the last owner lets go. Everything else
/// the host does goes through the library: Hierarchy::createItem, the
/// interface factories, commands and notifications. The few calls below are
/// what no library interface can do: fill, save and clear scenes, link
/// gateways, name the top-level items from which a host starts walking,
/// create a node of a given type, and delete many items as one edit.
///
/// Nesting: a node may be a gateway under which another Runtime's scene hangs
/// (field `gateway=<runtime>` of the text form). The nested runtime's items then
/// have paths of two or more segments, for example |world|set,/stage/cube,
/// and their world matrices chain across the gateway.
///
/// A Scene must be installed (Scene::initializeInstance) before any edit: every
/// edit, done, undone or redone, notifies it.
///
/// Costs: making an item from a path is one hash lookup per component; an
/// interface for an item the runtime made (children(), createItem) finds its
/// node in O(1) while no scene structure changed since, else by that lookup;
/// the interfaces resolve their node once, when they are made; commands keep
/// node ids, so they stay valid across renames, moves, deletes and their
/// undos. Hierarchy::children() costs O(children) and builds each child's
/// path from the parent's. Every command checks its nodes again when it runs,
/// and again when it is undone, and refuses (std::invalid_argument, nothing
/// changed) a node deleted since or an undo the scene no longer allows (a
/// name taken meanwhile, a parent gone). Interfaces and commands kept across
/// a replacement of their scene (load, clear, SceneModel::clear, load or
/// generate) refuse every use with the error of a deleted node: the node ids
/// they hold name other nodes, or none, in the new scene.
#pragma once

#include <vesk/reference/scene.h>

#include <vesk/path.h>
#include <vesk/rtid.h>
#include <vesk/sceneItem.h>
#include <vesk/undoableCommand.h>

#include <memory>
#include <string>
#include <vector>

/// The reference runtime: an in-memory scene behind every Vesk handler and interface.
namespace VeskRef {

class RuntimeData;

/// One registered reference runtime and its scene; unregisters when the last owner lets go.
class Runtime {
public:
    /// Hosts own runtimes by shared pointer.
    using Ptr = std::shared_ptr<Runtime>;

    /// Registers a runtime called `name` whose path segments use `separator`.
    /// Throws InvalidRunTimeName if the name is taken.
    static Ptr create(const std::string& name, char separator);
    ~Runtime();
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    /// The runtime id RunTimeMgr gave it.
    Vesk_v3::Rtid id() const;
    /// The name it registered under.
    const std::string& name() const;
    /// Its component separator.
    char separator() const;

    ///@{
    /// The runtime's own scene. Editing it directly bypasses commands and
    /// notifications; hosts fill it (load, generate) and then use the library.
    SceneModel& scene();
    const SceneModel& scene() const;
    ///@}

    /// The four list operations below throw std::invalid_argument for a null
    /// runtime in `runtimes`, before changing anything.
    /// Loads a scene file into `runtimes`: lines "scene <runtime name>" start
    /// the scene of that runtime (the lines before the first such line go to
    /// the first runtime), and the line "end" closes the file (only blank
    /// lines may follow); then gateways are linked. A file without its "end"
    /// line is refused as truncated. All or nothing: on a ParseError or a bad
    /// gateway no scene changes. Scenes of runtimes the file does not mention
    /// are cleared, so "end\n" alone is the empty file. A first line
    /// "# vesk scene format N" (a comment to older readers) names the
    /// format: a file without it is format 1, a format above 2 is refused as
    /// newer than this version reads (docs/scene-format.md).
    static void load(const std::string& text, const std::vector<Ptr>& runtimes);
    /// The scenes of `runtimes` in the form load() reads: the version line
    /// "# vesk scene format 2", one "scene" section each, then "end".
    /// load(dump(r), r) gives the same scenes.
    static std::string dump(const std::vector<Ptr>& runtimes);
    /// Empties the scenes of `runtimes` and drops their gateway links (a
    /// host's "new"), freeing their nodes. All or nothing: on std::bad_alloc
    /// no scene changes. Edits made on them before no longer apply: a host
    /// clears its undo queue too.
    static void clear(const std::vector<Ptr>& runtimes);
    /// Makes the gateway links of the runtimes' scenes: each `gateway=<name>`
    /// node gets the scene of the runtime of that name hung below it. Throws
    /// std::invalid_argument (and links nothing) for an unknown runtime, a
    /// runtime hung twice or a cycle.
    static void link(const std::vector<Ptr>& runtimes);

    /// An undoable command that adds a node of `type` (one of
    /// SceneModel::knownNodeTypes(): Xform, Mesh, Camera, Light) named `name`
    /// as the last child of `parent`, or at the top of this runtime when
    /// `parent` is empty; a gateway item of this runtime puts it at the top of
    /// the runtime hung below. Throws std::invalid_argument, making nothing,
    /// for an unknown type, an invalid name, a name a child of the parent
    /// already has, a parent of another runtime or a deleted parent; the
    /// command checks the parent and the name again whenever it runs. Do and
    /// redo notify ObjectAdd, undo ObjectPostDelete, as duplicate and group
    /// do. Costs one hash lookup per component of the parent's path.
    ///
    /// Example:
    /// @code
    /// auto cmd = runtime->createNodeCmd("Mesh", "box", Hierarchy::createItem(world));
    /// cmd->execute();                                  // |world|box exists
    /// SceneItem::Ptr box = VeskRef::Runtime::createdItem(*cmd);
    /// cmd->undo();                                     // and is gone again
    /// @endcode
    std::shared_ptr<Vesk_v3::UndoableCommand>
    createNodeCmd(const std::string& type, const std::string& name,
                  const Vesk_v3::SceneItem::Ptr& parent = nullptr) const;
    /// One undoable command that deletes `items` (items of this runtime; a
    /// gateway item of this runtime stands for itself) as one edit, as a host
    /// deletes a selection: do notifies ObjectPostDelete for each item in
    /// order, undo ObjectAdd for each in reverse order. An item given twice
    /// counts once, and an item below another of the list goes with it, with
    /// no notification of its own. Throws std::invalid_argument, making
    /// nothing, for an item of another runtime or one that names no node; the
    /// command checks again whenever it runs. Costs O(items x depth +
    /// children of their parents), where one delete command per item costs
    /// O(siblings) each, O(n^2) for n siblings.
    std::shared_ptr<Vesk_v3::UndoableCommand>
    deleteItemsCmd(const Vesk_v3::SceneItemList& items) const;
    /// What a move or an ungroup keeps of each item it moves: where the item
    /// is in the world (the default, as Hierarchy's insertChildCmd and
    /// ungroupCmd do), or its local transform values (the item then moves
    /// with its new parent).
    enum class Keep { World, Local };
    /// Hierarchy::insertChildCmd of `parent` (empty: the top of this
    /// runtime; a gateway item: the top of the runtime hung below it), with
    /// what to keep. Keeping the world, the item's new local matrix is its
    /// world matrix times the inverse of the new parent's; its pivots are
    /// kept and scale, shear, rotation and translation take the rest, which
    /// holds every such matrix unless the new parent's has a scale of 0: then
    /// the command refuses, naming the reason. Throws std::invalid_argument,
    /// making nothing, as insertChildCmd does; undo restores the exact values
    /// before.
    std::shared_ptr<Vesk_v3::UndoableCommand>
    insertChildCmd(const Vesk_v3::SceneItem::Ptr& child, const Vesk_v3::SceneItem::Ptr& parent,
                   const Vesk_v3::SceneItem::Ptr& pos = nullptr, Keep keep = Keep::World) const;
    /// Hierarchy::ungroupCmd of `group`, with what to keep: keeping the
    /// world, each child's new local matrix is its own times the group's.
    std::shared_ptr<Vesk_v3::UndoableCommand> ungroupCmd(const Vesk_v3::SceneItem::Ptr& group,
                                                         Keep keep = Keep::World) const;
    /// The item a done create, duplicate or group command of a reference
    /// runtime made, while it is in the scene; empty otherwise.
    static Vesk_v3::SceneItem::Ptr createdItem(const Vesk_v3::UndoableCommand& cmd);

    /// The items of the top-level nodes (for a nested runtime: the nodes
    /// directly below its gateway).
    Vesk_v3::SceneItemList rootItems() const;
    /// The path of a node (kPseudoRoot: of the gateway, or the empty path).
    Vesk_v3::Path pathOf(NodeId node) const;
    /// The node at `path`, or kNoNode.
    NodeId nodeAt(const Vesk_v3::Path& path) const;

private:
    explicit Runtime(std::shared_ptr<RuntimeData> data);
    std::shared_ptr<RuntimeData> fData;
};

} // namespace VeskRef
