// SPDX-License-Identifier: Apache-2.0
// Camera over glTF cameras. Film back: a vertical aperture of 24 mm, so
// focalLength = 12 / tan(yfov / 2) mm and horizontalAperture = 24 x
// aspectRatio mm (36 mm when the file gives no aspect ratio). Orthographic
// cameras report their extent in scene units: horizontalAperture = 2 xmag,
// verticalAperture = 2 ymag. znear and zfar are the clip planes; a
// perspective camera without zfar has an infinite far plane (read as
// infinity; setting infinity erases zfar). What glTF has not (f-stop, focus
// distance, aperture offsets, a type change) reads as zero or as it is and
// is refused on edit. A camera may be shared by several nodes: editing it
// through one edits all.
//
// Setting a value equal to the one read writes nothing, so reading then
// writing back never perturbs the file's numbers; undo restores them exactly.
#include "gltfInternal.h"

#include <vesk/camera.h>
#include <vesk/pathString.h>

#include <cmath>
#include <limits>
#include <stdexcept>

using namespace Vesk_v3;

namespace VeskGltf {

namespace {

constexpr double kFilmHeight = 24.0; // mm

class GltfCamera : public Camera {
public:
    GltfCamera(std::shared_ptr<DocumentData> d, SceneItem::Ptr item, int index)
        : fD(std::move(d)), fItem(std::move(item)), fKey(fD->keyOf(index)),
          fCamera(fD->nodeJson(index)["camera"].get<std::size_t>()) {}

    const Path& path() const override { return fItem->path(); }
    SceneItem::Ptr sceneItem() const override { return fItem; }

    std::shared_ptr<UndoableCommand> horizontalApertureCmd(float v) override {
        if (v == horizontalAperture()) return same();
        if (ortho()) return patch("/orthographic/xmag", floatJson(v / 2), v / 2 > 0);
        return patch("/perspective/aspectRatio", v / kFilmHeight, v > 0);
    }
    float horizontalAperture() const override {
        if (ortho()) return static_cast<float>(2 * num("/orthographic/xmag", 1));
        return static_cast<float>(kFilmHeight * num("/perspective/aspectRatio", 1.5));
    }
    std::shared_ptr<UndoableCommand> verticalApertureCmd(float v) override {
        if (v == verticalAperture()) return same();
        if (ortho()) return patch("/orthographic/ymag", floatJson(v / 2), v / 2 > 0);
        refuse("vertical aperture", "the film back height is fixed at 24 mm; set the focal length");
    }
    float verticalAperture() const override {
        if (ortho()) return static_cast<float>(2 * num("/orthographic/ymag", 1));
        return static_cast<float>(kFilmHeight);
    }
    std::shared_ptr<UndoableCommand> horizontalApertureOffsetCmd(float v) override {
        if (v == 0) return same();
        refuse("horizontal aperture offset", "glTF cameras have none");
    }
    float horizontalApertureOffset() const override { return 0; }
    std::shared_ptr<UndoableCommand> verticalApertureOffsetCmd(float v) override {
        if (v == 0) return same();
        refuse("vertical aperture offset", "glTF cameras have none");
    }
    float verticalApertureOffset() const override { return 0; }
    std::shared_ptr<UndoableCommand> fStopCmd(float) override {
        refuse("f-stop", "glTF cameras have none");
    }
    float fStop() const override { return 0; }
    std::shared_ptr<UndoableCommand> focalLengthCmd(float v) override {
        if (v == focalLength()) return same();
        if (ortho()) refuse("focal length", "the camera is orthographic");
        // A focal length so short that the field of view rounds to a half
        // turn is refused with the others: glTF wants yfov below pi.
        const double yfov = 2 * std::atan(kFilmHeight / 2 / v);
        return patch("/perspective/yfov", yfov, v > 0 && yfov < 4 * std::atan(1.0));
    }
    float focalLength() const override {
        if (ortho()) return 0;
        return static_cast<float>(kFilmHeight / 2 / std::tan(num("/perspective/yfov", 1) / 2));
    }
    std::shared_ptr<UndoableCommand> focusDistanceCmd(float) override {
        refuse("focus distance", "glTF cameras have none");
    }
    float focusDistance() const override { return 0; }
    // glTF wants znear > 0 (perspective) or >= 0 (orthographic), and zfar > znear.
    std::shared_ptr<UndoableCommand> nearClipPlaneCmd(float v) override {
        if (v == nearClipPlane()) return same();
        if (std::isfinite(v) && v >= farClipPlane())
            refuse("near clip plane", ("it must be nearer than the far clip plane (" +
                                       std::to_string(farClipPlane()) + ")")
                                          .c_str());
        return patch(kind() + "/znear", floatJson(v), v > 0 || (ortho() && v >= 0));
    }
    float nearClipPlane() const override { return static_cast<float>(num(kind() + "/znear", 0)); }
    std::shared_ptr<UndoableCommand> farClipPlaneCmd(float v) override {
        if (v == farClipPlane()) return same();
        if (std::isinf(v) && v > 0 && !ortho())
            return makePatchCmd(fD, place(), {{"/perspective/zfar", std::nullopt}}, notifier());
        if (std::isfinite(v) && v <= nearClipPlane())
            refuse("far clip plane", ("it must be farther than the near clip plane (" +
                                      std::to_string(nearClipPlane()) + ")")
                                         .c_str());
        return patch(kind() + "/zfar", floatJson(v), v > 0 && std::isfinite(v));
    }
    float farClipPlane() const override {
        return static_cast<float>(num(kind() + "/zfar", std::numeric_limits<double>::infinity()));
    }
    std::shared_ptr<UndoableCommand> projectionCmd(Projection p) override {
        if (p == projection()) return same();
        refuse("projection", "changing a glTF camera's type is not supported");
    }
    Projection projection() const override { return ortho() ? Orthographic : Perspective; }

private:
    Place place() const { return {0, "cameras", fCamera}; }
    // Through the node, so that a camera of a deleted node or a closed
    // document is refused as any interface of a gone node is.
    const json& cam() const {
        fD->liveIndex(fKey, fItem->path());
        return fD->file.document["cameras"][fCamera];
    }
    bool ortho() const { return cam().value("type", "") == "orthographic"; }
    std::string kind() const { return ortho() ? "/orthographic" : "/perspective"; }
    double num(const std::string& pointer, double fallback) const {
        const json::json_pointer p(pointer);
        return cam().contains(p) && cam().at(p).is_number() ? cam().at(p).get<double>() : fallback;
    }
    std::function<void()> notifier() const {
        auto d = fD;
        const Path path = fItem->path();
        return [d, path]() {
            if (Camera::hasObservers(d->id)) Camera::notify(path);
        };
    }
    std::shared_ptr<UndoableCommand> patch(const std::string& pointer, const json& value, bool ok) {
        if (!ok || !std::isfinite(value.get<double>()))
            throw std::invalid_argument("Cannot set " + pointer.substr(pointer.rfind('/') + 1) +
                                        " of the camera of " + PathString::string(path()) + " to " +
                                        std::to_string(value.get<double>()) + ".");
        return makePatchCmd(fD, place(), {{pointer, value}}, notifier());
    }
    std::shared_ptr<UndoableCommand> same() {
        return makePatchCmd(fD, place(), {}, []() {});
    }
    [[noreturn]] void refuse(const char* what, const char* why) const {
        throw std::invalid_argument("Cannot set the " + std::string(what) + " of " +
                                    PathString::string(path()) + ": " + why + ".");
    }

    std::shared_ptr<DocumentData> fD;
    SceneItem::Ptr fItem;
    NodeKey fKey;
    std::size_t fCamera;
};

} // namespace

std::shared_ptr<Camera> makeCamera(const std::shared_ptr<DocumentData>& d,
                                   const SceneItem::Ptr& item, int index) {
    if (!d->nodeJson(index).contains("camera")) return nullptr;
    return std::make_shared<GltfCamera>(d, item, index);
}

} // namespace VeskGltf
