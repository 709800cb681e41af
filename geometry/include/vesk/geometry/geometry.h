// SPDX-License-Identifier: Apache-2.0
/// @file vesk/geometry/geometry.h
/// The geometry interface: what a runtime offers a viewer to draw and pick its
/// items, built as the core's interface families are. A runtime registers one
/// GeometryHandler under its runtime id; a viewer asks the factory
/// Geometry::geometry(item), which finds the handler by the item's runtime id
/// and lets it make the Geometry interface on that item.
///
/// A Geometry hands out triangle meshes in the item's own space (the viewer
/// places them with the item's Transform3d::inclusiveMatrix()). Meshes are
/// immutable and shared: a runtime hands out the same Mesh pointer for every
/// item that shows the same data (each glTF mesh primitive once per
/// document, one unit cube for all reference meshes), so a viewer uploads
/// each one once and draws all its users as instances. A runtime that
/// changes a mesh hands out a new pointer and notifies GeometryChanged.
///
/// This component depends on the core only, so runtimes offer geometry
/// without knowing about Qt or OpenGL.
///
/// Example:
/// @code
///   if (auto g = VeskGeometry::Geometry::geometry(item))
///       for (const auto& mesh : g->meshes())
///           draw(*mesh, Vesk_v3::Transform3d::transform3d(item)->inclusiveMatrix());
/// @endcode
#pragma once

#include <vesk/notification.h>
#include <vesk/path.h>
#include <vesk/rtid.h>
#include <vesk/sceneItem.h>
#include <vesk/subject.h>
#include <vesk/types.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#if defined(VESK_GEOMETRY_BUILDING_LIBRARY)
#define VESK_GEOMETRY_API __attribute__((visibility("default")))
#else
#define VESK_GEOMETRY_API
#endif

/// The geometry interface family.
namespace VeskGeometry {

/// An indexed triangle list in its item's space. Immutable once handed out.
struct VESK_GEOMETRY_API Mesh {
    /// x, y, z per vertex.
    std::vector<float> positions;
    /// x, y, z per vertex, or empty (the viewer then shades by face).
    std::vector<float> normals;
    /// Three vertex indices per triangle, each below positions.size() / 3.
    std::vector<std::uint32_t> indices;
    /// Linear RGBA colour of the whole mesh.
    std::array<float, 4> baseColor{{0.8f, 0.8f, 0.8f, 1.0f}};

    /// positions.size() / 3.
    std::size_t vertexCount() const { return positions.size() / 3; }
    /// indices.size() / 3.
    std::size_t triangleCount() const { return indices.size() / 3; }
    /// The box around the positions (both corners zero when there are none).
    Vesk_v3::BBox3d bounds() const;
    /// Whether the sizes agree and every index names a vertex; a viewer
    /// draws only valid meshes (a runtime's data comes from files).
    bool valid() const;
};

/// Meshes are shared between items and viewers.
using MeshPtr = std::shared_ptr<const Mesh>;

/// The geometry of one scene item, as a runtime implements it.
class VESK_GEOMETRY_API Geometry {
public:
    /// Interface objects are owned by the caller.
    using Ptr = std::shared_ptr<Geometry>;

    /// The interface on `item`: empty for an empty item, an item with an empty
    /// path or a runtime without a geometry handler. A std::exception from
    /// the handler is logged under "geometry" and rethrown.
    static Ptr geometry(const Vesk_v3::SceneItem::Ptr& item);

    virtual ~Geometry();
    /// The item the interface is for.
    virtual Vesk_v3::SceneItem::Ptr sceneItem() const = 0;
    /// The item's own meshes (not its children's), in the item's space;
    /// empty when the item has none.
    virtual std::vector<MeshPtr> meshes() const = 0;

    /// The subject that delivers GeometryChanged and GeometryWithdrawn.
    static Vesk_v3::Subject& subject();
    /// Tells the observers of subject() that the meshes of the item at
    /// `path` changed (runtimes call it).
    static void notify(const Vesk_v3::Path& path);
};

/// Makes Geometry interfaces for the items of one runtime.
class VESK_GEOMETRY_API GeometryHandler {
public:
    /// Handlers are shared between the runtime and the registry.
    using Ptr = std::shared_ptr<GeometryHandler>;
    virtual ~GeometryHandler();
    /// The interface on `item` (an item of this handler's runtime), or empty.
    virtual Geometry::Ptr geometry(const Vesk_v3::SceneItem::Ptr& item) const = 0;

    /// Registers `handler` for runtime `id`, replacing any handler it had.
    /// Throws std::invalid_argument for id 0 or an empty handler.
    static void registerHandler(Vesk_v3::Rtid id, const Ptr& handler);
    /// Drops the handler of `id` (nothing when it has none) and, when it had
    /// one, notifies GeometryWithdrawn: the runtime's items are gone for
    /// viewers (a runtime does this when it closes). Never throws.
    static void unregisterHandler(Vesk_v3::Rtid id) noexcept;
    /// The handler of `id`, or empty.
    static Ptr handler(Vesk_v3::Rtid id);
};

/// The meshes of the item at `path` changed: viewers read them again.
class VESK_GEOMETRY_API GeometryChanged : public Vesk_v3::Notification {
public:
    /// The notification for the item at `path`.
    explicit GeometryChanged(const Vesk_v3::Path& path) : fPath(path) {}
    ~GeometryChanged() override;
    /// The item's path.
    const Vesk_v3::Path& path() const noexcept { return fPath; }

private:
    Vesk_v3::Path fPath;
};

/// A runtime withdrew its geometry handler (it closed): every item whose path
/// has a segment of that runtime is gone.
class VESK_GEOMETRY_API GeometryWithdrawn : public Vesk_v3::Notification {
public:
    /// The notification for the runtime `id`.
    explicit GeometryWithdrawn(Vesk_v3::Rtid id) : fId(id) {}
    ~GeometryWithdrawn() override;
    /// The runtime's id.
    Vesk_v3::Rtid runTimeId() const noexcept { return fId; }

private:
    Vesk_v3::Rtid fId;
};

} // namespace VeskGeometry
