// SPDX-License-Identifier: Apache-2.0
// Uses the installed geometry component the way an outside runtime and viewer would.
#include <vesk/geometry/geometry.h>
#include <vesk/observer.h>

#include <iostream>
#include <memory>

namespace {
struct NoGeometry : VeskGeometry::GeometryHandler {
    VeskGeometry::Geometry::Ptr geometry(const Vesk_v3::SceneItem::Ptr&) const override {
        return nullptr;
    }
};
// Counts withdrawals: the notification's type crosses from the library.
struct Watch : Vesk_v3::Observer {
    void operator()(const Vesk_v3::Notification& n) override {
        if (dynamic_cast<const VeskGeometry::GeometryWithdrawn*>(&n)) ++withdrawn;
    }
    int withdrawn = 0;
};
} // namespace

int main() {
    VeskGeometry::Mesh cube;
    cube.positions = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    cube.indices = {0, 1, 2};
    VeskGeometry::Mesh broken = cube;
    broken.indices = {0, 1, 3};
    auto watch = std::make_shared<Watch>();
    VeskGeometry::Geometry::subject().addObserver(watch);
    VeskGeometry::GeometryHandler::registerHandler(7, std::make_shared<NoGeometry>());
    const bool registered = VeskGeometry::GeometryHandler::handler(7) != nullptr;
    VeskGeometry::GeometryHandler::unregisterHandler(7);
    std::cout << "geometry " << cube.valid() << broken.valid() << ' ' << registered << ' '
              << watch->withdrawn << '\n';
    return 0;
}
