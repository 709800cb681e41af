// SPDX-License-Identifier: Apache-2.0
#include <vesk/geometry/geometry.h>

#include <vesk/log.h>

#include <algorithm>
#include <exception>
#include <stdexcept>
#include <unordered_map>

namespace VeskGeometry {

namespace {
// One handler per runtime id; read on every factory call.
std::unordered_map<Vesk_v3::Rtid, GeometryHandler::Ptr>& handlers() {
    // A function-local static is built on the first call, so a handler may register while other
    // static objects are still being set up.
    static std::unordered_map<Vesk_v3::Rtid, GeometryHandler::Ptr> sHandlers;
    return sHandlers;
}
} // namespace

Vesk_v3::BBox3d Mesh::bounds() const {
    // Without one whole vertex there is nothing to seed the corners from, and positions[0] to [2]
    // must not be read.
    if (positions.size() < 3) return {};
    float lo[3] = {positions[0], positions[1], positions[2]};
    float hi[3] = {lo[0], lo[1], lo[2]};
    // Vertex 0 is already in lo and hi. The i + 2 test drops a trailing partial vertex: with 7
    // floats, i = 3 is read and i = 6 is not.
    for (std::size_t i = 3; i + 2 < positions.size(); i += 3)
        for (int k = 0; k < 3; ++k) {
            lo[k] = std::min(lo[k], positions[i + k]);
            hi[k] = std::max(hi[k], positions[i + k]);
        }
    return {{lo[0], lo[1], lo[2]}, {hi[0], hi[1], hi[2]}};
}

bool Mesh::valid() const {
    if (positions.size() % 3 != 0 || indices.size() % 3 != 0) return false;
    if (!normals.empty() && normals.size() != positions.size()) return false;
    const std::size_t n = vertexCount();
    // Twelve floats make n = 4, so index 3 passes and 4 fails. An empty index list passes.
    return std::all_of(indices.begin(), indices.end(),
                       [n](std::uint32_t i) { return static_cast<std::size_t>(i) < n; });
}

Geometry::~Geometry() = default;
GeometryHandler::~GeometryHandler() = default;
GeometryChanged::~GeometryChanged() = default;
GeometryWithdrawn::~GeometryWithdrawn() = default;

Geometry::Ptr Geometry::geometry(const Vesk_v3::SceneItem::Ptr& item) {
    if (!item || item->path().empty()) return nullptr;
    try {
        // h shares ownership, so the handler outlives this call even if it is unregistered
        // meanwhile.
        const auto h = GeometryHandler::handler(item->runTimeId());
        return h ? h->geometry(item) : nullptr;
    } catch (const std::exception& e) {
        Vesk_v3::log("geometry", __FILE__, __LINE__,
                     std::string("caught exception ") + e.what() + "\n");
        throw;
    }
}

Vesk_v3::Subject& Geometry::subject() {
    static Vesk_v3::Subject sSubject;
    return sSubject;
}

void Geometry::notify(const Vesk_v3::Path& path) {
    subject().notify(GeometryChanged(path));
}

void GeometryHandler::registerHandler(Vesk_v3::Rtid id, const Ptr& handler) {
    // Checked before the table is touched, so a refused call leaves the earlier handler
    // registered.
    if (id == 0 || !handler)
        throw std::invalid_argument("a geometry handler needs a runtime id and a handler");
    handlers()[id] = handler;
}

void GeometryHandler::unregisterHandler(Vesk_v3::Rtid id) noexcept {
    auto& table = handlers();
    const auto it = table.find(id);
    if (it == table.end()) return;
    // Keep the handler alive until the observers have heard.
    const Ptr keep = std::move(it->second);
    // Erased before the notification, so an observer that asks for the handler again already gets
    // empty.
    table.erase(it);
    try {
        Geometry::subject().notify(GeometryWithdrawn(id));
    } catch (...) {
        // An observer's failure must not stop a runtime from closing.
    }
}

GeometryHandler::Ptr GeometryHandler::handler(Vesk_v3::Rtid id) {
    const auto& table = handlers();
    // find, unlike operator[], adds no empty entry for an unknown id.
    const auto it = table.find(id);
    return it == table.end() ? nullptr : it->second;
}

} // namespace VeskGeometry
