// SPDX-License-Identifier: Apache-2.0
/// @file vesk/qt/viewport.h
/// VeskQt::Viewport: a 3D view of every item of every runtime (OpenGL 3.3
/// through QOpenGLWidget). It reaches the scene through the library alone:
/// items through Hierarchy from the roots a host names (as SceneModel does),
/// world matrices through Transform3d::inclusiveMatrix (across gateways),
/// visibility through Object3d, triangles through the geometry interface
/// (vesk/geometry/geometry.h; items of a runtime without it are drawn as
/// their Object3d box), and it follows the library's notifications: a
/// transform, visibility, selection or structure change updates only the
/// items concerned. Each mesh is uploaded once and drawn instanced for all
/// its items.
///
/// A click selects the front-most item in the global selection (Shift adds,
/// Ctrl toggles, empty space clears); a drag on the translate manipulator
/// moves the selection's last item in world space as one undoable command
/// through the UndoBridge. Camera: Alt+left drag (or left drag on empty
/// space) orbits, middle drag pans, right drag and the wheel zoom; arrows
/// orbit, Shift+arrows pan, +/- zoom, F frames the selection, A frames all,
/// Escape leaves a scene camera.
///
/// The drawing is done by an OpenGL child widget, made only where the
/// platform offers OpenGL, so a host on a platform without it (the
/// offscreen one) still runs.
///
/// Example:
/// @code
///   auto* view = new VeskQt::Viewport([rt] { return rt->rootItems(); }, &undoBridge);
///   window.setCentralWidget(view);
///   view->frameAll();
/// @endcode
#pragma once

#include "veskQtApi.h"

#include <vesk/sceneItem.h>

#include <QImage>
#include <QPointF>
#include <QWidget>

#include <cstddef>
#include <functional>
#include <memory>

namespace VeskQt {

class UndoBridge;

/// A 3D view of the scene; see the file comment.
class VESK_QT_API Viewport : public QWidget {
    Q_OBJECT
public:
    /// The top-level items the view walks from (called by reset()).
    using RootsFn = std::function<Vesk_v3::SceneItemList()>;

    /// Walks the scene from `roots` at once. Edits go through `undo` (none:
    /// the manipulator's commands run without an undo step).
    explicit Viewport(RootsFn roots, UndoBridge* undo = nullptr, QWidget* parent = nullptr);
    ~Viewport() override;

    /// Reads the whole scene again (a host that replaced its scene calls it).
    void reset();

    ///@{
    /// The free camera: it looks at `target` from `distance` away, turned
    /// `yawDegrees` about +y and raised `pitchDegrees`; leaves a scene camera.
    void setView(double targetX, double targetY, double targetZ, double yawDegrees,
                 double pitchDegrees, double distance);
    /// Frames the visible items (all, or the selected ones; nothing selected: all).
    void frameAll();
    void frameSelected();
    ///@}
    /// Looks through a scene camera (its Camera parameters and world matrix);
    /// empty (or an item without Camera) returns to the free camera.
    void lookThrough(const Vesk_v3::SceneItem::Ptr& camera);
    /// The scene camera looked through, or empty.
    Vesk_v3::SceneItem::Ptr lookingThrough() const;

    /// The front-most visible item under widget position `pos`, or empty.
    Vesk_v3::SceneItem::Ptr itemAt(const QPointF& pos) const;
    /// Where world point (x, y, z) lands in widget coordinates; (NaN, NaN)
    /// when it is behind the camera.
    QPointF project(double x, double y, double z) const;
    /// The world position of `item`'s origin (its inclusive matrix's
    /// translation), as the view placed it; false when the view has no such item.
    bool worldPosition(const Vesk_v3::SceneItem::Ptr& item, double (&xyz)[3]) const;
    /// Widget positions of the translate manipulator's handles (0, 1, 2: the
    /// x, y, z axes; 3: the xz plane) for the selection shown now; false
    /// when no manipulator is shown.
    bool manipulatorHandle(int handle, QPointF& pos) const;

    /// What the view did so far: for tests and benchmarks.
    struct Statistics {
        std::size_t resets = 0;          ///< full walks of the scene (construction and reset())
        std::size_t meshUploads = 0;     ///< meshes whose vertex and index buffers were written
        std::size_t instanceUploads = 0; ///< writes of a range of instance data
        std::size_t nodesUpdated = 0;    ///< items whose matrix and state were read again
        std::size_t bvhBuilds = 0;       ///< builds of the picking hierarchy
        std::size_t items = 0;           ///< items shown now
        std::size_t meshes = 0;          ///< meshes held now
        std::size_t drawCalls = 0;       ///< draw calls of the last frame
        std::size_t triangles = 0;       ///< triangles submitted in the last frame
    };
    /// What the view holds and drew last: the counts that show an update
    /// touched only what changed.
    Statistics statistics() const;
    /// Shows or hides the ground grid and axes (shown by default).
    void setGridVisible(bool visible);
    /// Whether the view draws: false where the platform gives no OpenGL
    /// context (the offscreen platform, say), where it shows a sentence
    /// instead and everything else still works.
    bool drawing() const;
    /// Draws a frame now and returns it (the widget's picture without OpenGL).
    QImage grabFramebuffer();

protected:
    /// Mouse, wheel and key input: picking, the manipulator and the camera
    /// (see the class comment).
    ///@{
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void leaveEvent(QEvent* e) override;
    ///@}

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace VeskQt
