// SPDX-License-Identifier: Apache-2.0
// The 3D viewport over the reference and glTF runtimes, drawn by Mesa under
// Xvfb: images of known scenes against expected ones, picking, the
// translate manipulator, and notifications handled without a rebuild.
// Expected images live in data/; VESK_UPDATE_EXPECTED_IMAGES=1 rewrites them.
#include <vesk/reference/runtime.h>

#include <vesk/qt/sceneModel.h>
#include <vesk/qt/selectionBridge.h>
#include <vesk/qt/transformPanel.h>
#include <vesk/qt/undoBridge.h>
#include <vesk/qt/viewport.h>

#include <vesk/camera.h>
#include <vesk/geometry/geometry.h>
#include <vesk/globalSelection.h>
#include <vesk/hierarchy.h>
#include <vesk/object3d.h>
#include <vesk/observableSelection.h>
#include <vesk/pathString.h>
#include <vesk/scene.h>
#include <vesk/sceneItemOps.h>
#include <vesk/transform3d.h>

#if VESK_TEST_HAVE_GLTF
#include <vesk/gltf/runtime.h>
#endif

#include <QDoubleSpinBox>
#include <QFile>
#include <QImage>
#include <QItemSelectionModel>
#include <QTemporaryDir>
#include <QTreeView>
#include <QUndoStack>
#include <QtTest/QtTest>

#include <cmath>
#include <functional>
#include <memory>
#include <string>

using namespace Vesk_v3;
using VeskQt::Viewport;

namespace {

// Seen from the test camera (on +z, looking down -z): front hides back,
// ghost is hidden, cube hangs below a rotated and scaled gateway.
constexpr const char* kScene = R"(scene ref
world Xform
  cam Camera t=0,1,12
  left Mesh t=-3,0,0
  right Mesh t=3,0,0
  front Mesh t=0,0,2 s=1.5,1.5,0.2
  back Mesh t=0,0,-2
  ghost Mesh t=0,3,0 hidden
  lamp Light t=0,-3,0
  set Xform t=6,0,0 r=0,90,0 s=2,2,2 gateway=nested
scene nested
stage Xform t=0,1,0
  cube Mesh
end
)";

// One test's world: the process-wide Scene and selection, and two reference runtimes loaded from
// one text. The singletons are installed before the runtimes are created and outlive them: the
// destructor drops the runtimes first, then sets both instances back to null.
struct Env {
    explicit Env(const char* text = kScene) {
        Scene::initializeInstance(std::make_shared<Scene>());
        GlobalSelection::initializeInstance(std::make_shared<ObservableSelection>());
        ref = VeskRef::Runtime::create("ref", '|');
        nested = VeskRef::Runtime::create("nested", '/');
        // The same text goes to both runtimes; its "scene ref" and "scene nested" blocks carry the
        // names the runtimes were created with. A text may leave one of them out, as the two-mesh
        // scene further down does.
        VeskRef::Runtime::load(text, {ref, nested});
    }
    ~Env() {
#if VESK_TEST_HAVE_GLTF
        // Empties the inner pointer, not the shared holder, so a root function still held by a
        // view finds no document instead of an old one.
        gltf->reset();
#endif
        ref.reset();
        nested.reset();
        GlobalSelection::initializeInstance(nullptr);
        Scene::initializeInstance(nullptr);
    }
    Env(const Env&) = delete;
    Env& operator=(const Env&) = delete;

    // Builds the function through which a view or model asks for its top items. It captures shared
    // pointers and not this, so it stays callable after the Env is gone, though a copy also keeps
    // the ref runtime alive that long.
    Viewport::RootsFn roots() const {
        auto r = ref;
#if VESK_TEST_HAVE_GLTF
        auto g = gltf;
        return [r, g] {
            SceneItemList items = r->rootItems();
            // Null means no document is open at the moment of the call; the test is made on each
            // call, not when the function is built.
            if (*g)
                for (auto& i : (*g)->rootItems())
                    items.push_back(i);
            return items;
        };
#else
        return [r] { return r->rootItems(); };
#endif
    }
    VeskRef::Runtime::Ptr ref, nested;
#if VESK_TEST_HAVE_GLTF
    // A pointer to a pointer: tests assign *env->gltf to open or close a document, and functions
    // already handed out by roots() see the change because they share the holder.
    std::shared_ptr<VeskGltf::Runtime::Ptr> gltf = std::make_shared<VeskGltf::Runtime::Ptr>();
#endif
};

// Separators follow the runtime: '|' for ref, '/' for nested and glTF items, and a comma where a
// path crosses the gateway, as in "|world|set,/stage/cube".
SceneItem::Ptr at(const char* text) {
    return Hierarchy::createItem(PathString::path(text));
}

// A view of a fixed size, shown, with the test camera.
struct View {
    View(Viewport::RootsFn roots, VeskQt::UndoBridge* undo = nullptr, QSize size = QSize(480, 360))
        : view(std::move(roots), undo) {
        // With the grid on, its lines could cross pixels that the tests expect to hold the plain
        // background.
        view.setGridVisible(false);
        view.resize(size);
        view.show();
        view.setView(0, 0, 0, 0, 0, 20);
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        // Paints once before the test body runs, so the first build of the scene is already
        // counted when a test takes its starting statistics.
        view.grabFramebuffer();
    }
    Viewport view;
};

// Rounds a projected world point to a whole widget pixel. The result is used both as a mouse
// position and as an index into a grabbed image, two things that agree at a device pixel ratio of
// 1.
QPoint centreOf(const Viewport& v, double x, double y, double z) {
    return v.project(x, y, z).toPoint();
}

void click(Viewport& v, QPoint p, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QTest::mouseClick(&v, Qt::LeftButton, mods, p);
}

// Keeps the order of the selection, which the Shift and Ctrl checks compare as well as the
// contents.
QStringList selectedPaths() {
    QStringList out;
    for (const auto& i : *GlobalSelection::get())
        out << QString::fromStdString(PathString::string(i->path()));
    return out;
}

// Compares channel by channel, limit included, and ignores alpha. With the default of 40, a red of
// 81 still counts as near a red of 41, and 82 does not.
bool near(const QColor& a, const QColor& b, int tolerance = 40) {
    return std::abs(a.red() - b.red()) <= tolerance &&
           std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

// The colour empty parts of the view are checked against; it has to follow the viewport's own
// clear colour, or the checks for empty places fail.
const QColor kBackground(41, 43, 48);

// Pixels whose channels differ by more than a rounding step.
int differingPixels(const QImage& a, const QImage& b) {
    // Images of different sizes count as wholly different, which exceeds every limit used here and
    // also keeps the loop from reading outside b.
    if (a.size() != b.size()) return a.width() * a.height();
    int n = 0;
    // The limit is 24 per channel: a difference of 24 passes and 25 counts the pixel once, however
    // many channels are off.
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (!near(a.pixelColor(x, y), b.pixelColor(x, y), 24)) ++n;
    return n;
}

// Gives every item one shared triangle; while it reads `trigger`'s meshes the
// first time, it changes the scene as a runtime computing its meshes might.
struct ReentrantGeometry : VeskGeometry::GeometryHandler {
    // Holds its handler by raw pointer, so the handler must outlive its items. The test keeps a
    // shared pointer of its own, which matters in the case that unregisters the handler in the
    // middle of a read.
    struct Item : VeskGeometry::Geometry {
        Item(const ReentrantGeometry* h, SceneItem::Ptr i) : handler(h), item(std::move(i)) {}
        SceneItem::Ptr sceneItem() const override { return item; }
        std::vector<VeskGeometry::MeshPtr> meshes() const override {
            if (!handler->done && PathString::string(item->path()) == "|world|b") {
                // Set before the callback runs: if the change makes the view read this item's
                // meshes again from inside during(), the second read returns the triangle and does
                // not recurse.
                handler->done = true;
                handler->during();
            }
            // Each item returns the same mesh pointer, so the triangle count of the view equals
            // its count of items with geometry.
            return {handler->triangle};
        }
        const ReentrantGeometry* handler;
        SceneItem::Ptr item;
    };
    // Makes a new Item on each request. The done flag therefore lives on the handler; kept in the
    // Item, it would start afresh and the change could run again.
    VeskGeometry::Geometry::Ptr geometry(const SceneItem::Ptr& item) const override {
        return std::make_shared<Item>(this, item);
    }
    // Must be set before a view reads the meshes, since calling an empty std::function throws.
    std::function<void()> during;
    // Mutable because meshes() is const and reaches the handler through a const pointer.
    mutable bool done = false;
    VeskGeometry::MeshPtr triangle = [] {
        auto m = std::make_shared<VeskGeometry::Mesh>();
        m->positions = {0, 0, 0, 1, 0, 0, 0, 1, 0};
        m->indices = {0, 1, 2};
        return m;
    }();
};
} // namespace

class TestViewport : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test calls init() before and cleanup() after each test function, so scene edits and
    // selections do not carry over from one test to the next.
    void init() { env = std::make_unique<Env>(); }
    void cleanup() { env.reset(); }

    // The cases share one Env and run in order: the first draws the scene init() loaded, and the
    // later ones replace it with their file. Each case makes its View after the scene is in place.
    void knownScenesRenderAsTheirExpectedImages() {
        struct Case {
            const char* name;
            const char* file; // empty: the test scene
        };
        const Case cases[] = {{"test-scene", ""},
                              {"demo", VESK_TEST_DEMO_SCENE}
#if VESK_TEST_HAVE_GLTF
                              ,
                              { "engine",
                                VESK_TEST_ENGINE }
#endif
        };
        for (const auto& c : cases) {
            const QString file = c.file;
            if (file.endsWith(".vsc")) {
                QFile f(file);
                QVERIFY(f.open(QIODevice::ReadOnly));
                VeskRef::Runtime::load(f.readAll().toStdString(), {env->ref, env->nested});
            }
#if VESK_TEST_HAVE_GLTF
            if (file.endsWith(".glb")) {
                // Empties the reference runtimes so that the picture holds the document alone.
                VeskRef::Runtime::clear({env->ref, env->nested});
                *env->gltf = VeskGltf::Runtime::open(file.toStdString(), "engine");
            }
#endif
            View v(env->roots(), nullptr, QSize(160, 120));
            // Scenes from files have sizes of their own and are framed; the built-in scene keeps
            // the fixed test camera.
            if (!file.isEmpty()) v.view.frameAll();
            const QImage image = v.view.grabFramebuffer().convertToFormat(QImage::Format_RGB32);
            const QString expected = QString(VESK_TEST_DATA) + "/viewport-" + c.name + ".png";
            // When rewriting, the image is saved as it is and the checks below are skipped for
            // this case, so look at the new files before keeping them.
            if (qEnvironmentVariableIntValue("VESK_UPDATE_EXPECTED_IMAGES")) {
                QVERIFY(image.save(expected));
                continue;
            }
            const QImage want = QImage(expected).convertToFormat(QImage::Format_RGB32);
            QVERIFY2(!want.isNull(), qPrintable("no expected image " + expected));
            // The limit is one pixel in a hundred: at 160 by 120 that is 19200 / 100 = 192 pixels.
            const int diff = differingPixels(image, want);
            // Mesa's rounding moves edges by a pixel; a wrong scene moves far more.
            QVERIFY2(diff <= image.width() * image.height() / 100,
                     qPrintable(QString("%1: %2 pixels differ").arg(c.name).arg(diff)));
            // And the scene is there at all: not the background only.
            int drawn = 0;
            // More than a fiftieth of the image, 384 of 19200 pixels, must differ from the
            // background by over 6 in some channel. Without this, an empty picture would pass
            // against an equally empty expected one.
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    drawn += near(image.pixelColor(x, y), kBackground, 6) ? 0 : 1;
            QVERIFY2(drawn > image.width() * image.height() / 50, c.name);
#if VESK_TEST_HAVE_GLTF
            *env->gltf = nullptr;
#endif
        }
    }

    void aMovedItemMovesInTheImage() {
        View v(env->roots());
        // Both points are projected before the move; they stay valid after it because the camera
        // does not change.
        const QPoint was = centreOf(v.view, -3, 0, 0), will = centreOf(v.view, -3, 2.5, 0);
        QImage before = v.view.grabFramebuffer();
        QVERIFY(!near(before.pixelColor(was), kBackground));
        QVERIFY(near(before.pixelColor(will), kBackground));
        const auto stats = v.view.statistics();
        // The command takes the new translation, not an offset: the item starts at (-3, 0, 0) and
        // is looked for at (-3, 2.5, 0).
        Transform3d::transform3d(at("|world|left"))->translateCmd(-3, 2.5, 0)->execute();
        QImage after = v.view.grabFramebuffer();
        QVERIFY(near(after.pixelColor(was), kBackground));
        QVERIFY(!near(after.pixelColor(will), kBackground));
        QVERIFY(differingPixels(before, after) > 100);
        const auto now = v.view.statistics();
        // The move has to arrive as a single node update. A full rebuild would give the same
        // picture, so the counters are what tells the two apart.
        QCOMPARE(now.resets, stats.resets);
        QCOMPARE(now.meshUploads, stats.meshUploads);
        QCOMPARE(now.nodesUpdated, stats.nodesUpdated + 1);
    }

    void clickingEachItemsCentreSelectsExactlyIt() {
        View v(env->roots());
        struct Case {
            const char* path;
            double x, y, z;
        };
        // The camera's frustum lies ahead of its eye, the cube 2 above its gateway (scaled 2).
        const Case cases[] = {{"|world|left", -3, 0, 0},  {"|world|right", 3, 0, 0},
                              {"|world|front", 0, 0, 2},  {"|world|lamp", 0, -3, 0},
                              {"|world|cam", 0, 1, 11.5}, {"|world|set,/stage/cube", 6, 2, 0}};
        // The clicks carry no modifier, so each one must replace the selection left by the one
        // before; otherwise two paths would come back.
        for (const auto& c : cases) {
            click(v.view, centreOf(v.view, c.x, c.y, c.z));
            QCOMPARE(selectedPaths(), QStringList{c.path});
        }
        // Empty space clears.
        click(v.view, QPoint(5, 5));
        QVERIFY(GlobalSelection::get()->empty());
        // Shift adds, Ctrl toggles.
        click(v.view, centreOf(v.view, -3, 0, 0));
        click(v.view, centreOf(v.view, 3, 0, 0), Qt::ShiftModifier);
        QCOMPARE(selectedPaths(), (QStringList{"|world|left", "|world|right"}));
        click(v.view, centreOf(v.view, -3, 0, 0), Qt::ControlModifier);
        QCOMPARE(selectedPaths(), QStringList{"|world|right"});
        // Toggling the item back on appends it, so left now comes after right, the reverse of the
        // order before.
        click(v.view, centreOf(v.view, -3, 0, 0), Qt::ControlModifier);
        QCOMPARE(selectedPaths(), (QStringList{"|world|right", "|world|left"}));
    }

    void pickingAndHoverRespectHiddenItemsAndOcclusion() {
        View v(env->roots());
        // ghost is hidden: its place is empty.
        QVERIFY(!v.view.itemAt(centreOf(v.view, 0, 3, 0)));
        // back is behind front.
        QCOMPARE(v.view.itemAt(centreOf(v.view, 0, 0, -2))->path(), at("|world|front")->path());
        // No frame is painted between the command and the pick, so itemAt() itself has to take
        // pending changes into account. The centres of front and back both lie on the view axis
        // and project to the same pixel.
        Object3d::object3d(at("|world|front"))->visibleCmd(false)->execute();
        QCOMPARE(v.view.itemAt(centreOf(v.view, 0, 0, -2))->path(), at("|world|back")->path());
        Object3d::object3d(at("|world|ghost"))->visibleCmd(true)->execute();
        QCOMPARE(v.view.itemAt(centreOf(v.view, 0, 3, 0))->path(), at("|world|ghost")->path());
        // The item under the pointer is marked, and unmarked when it leaves.
        const QPoint right = centreOf(v.view, 3, 0, 0);
        const QColor plain = v.view.grabFramebuffer().pixelColor(right);
        // Sent straight to the widget, so it is handled before sendEvent() returns and does not
        // depend on the real pointer. No button is held, which makes it a hover and not a drag.
        QMouseEvent hover(QEvent::MouseMove, right, v.view.mapToGlobal(right), Qt::NoButton,
                          Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&v.view, &hover);
        const QColor lit = v.view.grabFramebuffer().pixelColor(right);
        QVERIFY(lit.lightness() > plain.lightness() + 15);
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(&v.view, &leave);
        QVERIFY(near(v.view.grabFramebuffer().pixelColor(right), plain, 4));
        // Hiding a parent hides what is below it, across the gateway.
        Object3d::object3d(at("|world|set"))->visibleCmd(false)->execute();
        // Only the group's own flag was changed; the cube, in the other runtime, must vanish from
        // picking and from the picture alike.
        QVERIFY(!v.view.itemAt(centreOf(v.view, 6, 2, 0)));
        QVERIFY(near(v.view.grabFramebuffer().pixelColor(centreOf(v.view, 6, 2, 0)), kBackground));
    }

    // The tree and the view do not know each other. The bridge ties the tree's selection model to
    // the global selection, and the view reads and writes that same selection.
    void theOutlinerAndTheViewShareTheSelection() {
        VeskQt::SceneModel model(env->roots());
        QTreeView tree;
        tree.setModel(&model);
        VeskQt::SelectionBridge bridge(&model, tree.selectionModel());
        View v(env->roots());
        // Beside the centre, where the manipulator's lines do not pass.
        const QPoint right = centreOf(v.view, 3, 0, 0) + QPoint(-6, 6);
        const QColor plain = v.view.grabFramebuffer().pixelColor(right);
        click(v.view, right);
        const QModelIndexList rows = tree.selectionModel()->selectedRows();
        QCOMPARE(rows.size(), 1);
        QCOMPARE(model.item(rows.front())->path(), at("|world|right")->path());
        // The selection is tinted.
        const QColor lit = v.view.grabFramebuffer().pixelColor(right);
        // The tint is recognised by red rising by more than 30 over the unselected colour and
        // standing more than 60 above blue.
        QVERIFY(lit.red() > plain.red() + 30 && lit.red() > lit.blue() + 60);
        // And the other way: a row selected in the tree lights up in the view.
        const QPoint left = centreOf(v.view, -3, 0, 0) + QPoint(-6, 6);
        tree.selectionModel()->select(model.index(at("|world|left")->path(), true),
                                      QItemSelectionModel::ClearAndSelect);
        QCOMPARE(selectedPaths(), QStringList{"|world|left"});
        const QImage now = v.view.grabFramebuffer();
        QVERIFY(now.pixelColor(left).red() > now.pixelColor(left).blue() + 60);
        // ClearAndSelect replaced the selection, so the item clicked earlier must have lost its
        // tint.
        QVERIFY(near(now.pixelColor(right), plain, 8));
    }

    void aSelectionInstalledAfterTheViewIsShown() {
        // A host may make the view before it installs its selection, or
        // replace the selection later: the view tints what the installed one holds.
        GlobalSelection::initializeInstance(nullptr);
        // Made while no selection is installed at all; painting must cope with that, and the
        // untinted colour is taken from this state.
        View v(env->roots());
        const QPoint right = centreOf(v.view, 3, 0, 0) + QPoint(-6, 6);
        const QColor plain = v.view.grabFramebuffer().pixelColor(right);
        // Round 0 installs the first selection the view meets; round 1 replaces it with a new
        // object. A view that kept hold of the first object would fail in round 1.
        for (int round = 0; round < 2; ++round) {
            GlobalSelection::initializeInstance(nullptr);
            GlobalSelection::initializeInstance(std::make_shared<ObservableSelection>());
            GlobalSelection::get()->append(at("|world|right"));
            const QColor lit = v.view.grabFramebuffer().pixelColor(right);
            QVERIFY2(lit.red() > plain.red() + 30 && lit.red() > lit.blue() + 60,
                     qPrintable(QString("round %1").arg(round)));
            GlobalSelection::get()->clear();
            // Clearing must remove the tint too, which shows that changes to the newly installed
            // selection are followed.
            QVERIFY(near(v.view.grabFramebuffer().pixelColor(right), plain, 8));
        }
    }

    void aGeometryHandlerThatChangesTheSceneWhileReadIsFollowed() {
        struct Case {
            const char* name;
            std::function<void(Env&)> during;
            int items; // shown at the end, each with one triangle
        };
        const Case cases[] = {
            {"adds items",
             [](Env& e) {
                 // The 40 new items join world, a and b, which makes 43. The Xform counts as well,
                 // because the handler gives a triangle to whatever item it is asked about.
                 for (int k = 0; k < 40; ++k)
                     e.ref->createNodeCmd("Mesh", "made" + std::to_string(k), at("|world"))
                         ->execute();
             },
             43},
            {"says its meshes changed",
             [](Env&) { VeskGeometry::Geometry::notify(at("|world|b")->path()); }, 3},
            {"withdraws its handler",
             [](Env& e) { VeskGeometry::GeometryHandler::unregisterHandler(e.ref->id()); }, 0},
        };
        for (const auto& c : cases) {
            // The old Env must go first. Assigning over it would build the new one and then
            // destroy the old, whose destructor would set the freshly installed Scene and
            // selection to null.
            env.reset();
            env =
                std::make_unique<Env>("scene ref\nworld Xform\n  a Mesh\n  b Mesh t=2,0,0\nend\n");
            auto handler = std::make_shared<ReentrantGeometry>();
            handler->during = [&c, this] { c.during(*env); };
            // Registered before the View is made, so the view's very first read of b's meshes sets
            // off the change.
            VeskGeometry::GeometryHandler::registerHandler(env->ref->id(), handler);
            View v(env->roots());
            // The change happens during the paint in View's constructor; this further paint gives
            // the view the chance to catch up before the counts are taken.
            v.view.grabFramebuffer();
            const auto s = v.view.statistics();
            // Items and triangles are compared separately, so an item that is known but has lost
            // its mesh is caught too.
            QVERIFY2(s.items == std::size_t(c.items) && s.triangles == std::size_t(c.items),
                     qPrintable(QString("%1: %2 items, %3 triangles")
                                    .arg(c.name)
                                    .arg(s.items)
                                    .arg(s.triangles)));
        }
    }

    // Drives a drag with real mouse events and checks it in four places: the undo stack, the
    // runtime's matrices, the view's own positions and the panel.
    void aManipulatorDragIsOneUndoStepInWorldSpace() {
        QUndoStack stack;
        VeskQt::UndoBridge undo(&stack);
        VeskQt::TransformPanel panel(&undo);
        View v(env->roots(), &undo, QSize(640, 480));
        // Below a gateway turned 90 degrees and scaled 2: a world step along x
        // is a local step of a half along z.
        const auto cube = at("|world|set,/stage/cube");
        panel.setItem(cube);
        GlobalSelection::get()->append(cube);
        double o[3];
        QVERIFY(v.view.worldPosition(cube, o));
        QPointF handle;
        // Axis 0 is x. The handle comes back as a screen point, while the drag is to be measured
        // in world units, hence the search below.
        QVERIFY(v.view.manipulatorHandle(0, handle));
        // The world point under the x handle, then the screen point one unit further.
        double a = 0, bestDist = 1e9;
        // Steps along world x from the item's origin and keeps the offset whose projection falls
        // closest to the handle. Under perspective a unit does not cover a fixed number of pixels,
        // so the distance cannot be scaled from the screen. If the best offset were 1.2, the drag
        // would end over the point at 2.2.
        for (double s = 0; s < 5; s += 0.0005) {
            const QPointF p = v.view.project(o[0] + s, o[1], o[2]);
            const double dist = std::hypot(p.x() - handle.x(), p.y() - handle.y());
            if (dist < bestDist) {
                bestDist = dist;
                a = s;
            }
        }
        const QPoint from = handle.toPoint();
        const QPoint to = v.view.project(o[0] + a + 1, o[1], o[2]).toPoint();
        QTest::mousePress(&v.view, Qt::LeftButton, Qt::NoModifier, from);
        for (int k = 1; k <= 5; ++k) {
            // Five even steps; k = 5 lands exactly on the target, so the release adds no movement
            // of its own.
            const QPoint p = from + (to - from) * k / 5;
            QMouseEvent move(QEvent::MouseMove, p, v.view.mapToGlobal(p), Qt::NoButton,
                             Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(&v.view, &move);
        }
        QTest::mouseRelease(&v.view, Qt::LeftButton, Qt::NoModifier, to);
        // Five moves and a release, yet one entry: the steps in between must not reach the stack
        // separately.
        QCOMPARE(stack.count(), 1);
        const Matrix4d w = Transform3d::transform3d(cube)->inclusiveMatrix();
        // Row 3 of the matrix holds the translation. The tolerance of 0.05 allows for both ends of
        // the drag being rounded to whole pixels; y and z get almost none, since a drag along x
        // must leave them alone.
        QVERIFY2(std::abs(w.matrix[3][0] - (o[0] + 1)) < 0.05,
                 qPrintable(QString::number(w.matrix[3][0])));
        QVERIFY(std::abs(w.matrix[3][1] - o[1]) < 1e-9);
        QVERIFY(std::abs(w.matrix[3][2] - o[2]) < 1e-9);
        const Vector3d t = Transform3d::transform3d(cube)->translation();
        // A world step of 1 divided by the scale of 2 gives 0.5, and the tolerance is halved with
        // it. The absolute value leaves out which way local z points after the turn.
        QVERIFY(std::abs(std::abs(t.z()) - 0.5) < 0.025);
        // The panel shows the value as stored, every digit.
        QCOMPARE(panel.spinBox(VeskQt::TransformPanel::Translate, 2)->value(), t.z());
        double moved[3];
        QVERIFY(v.view.worldPosition(cube, moved));
        // The view's idea of the position must agree with the runtime's once the drag is over.
        QVERIFY(std::abs(moved[0] - w.matrix[3][0]) < 1e-6);
        stack.undo();
        const Matrix4d back = Transform3d::transform3d(cube)->inclusiveMatrix();
        for (int k = 0; k < 3; ++k)
            QVERIFY(std::abs(back.matrix[3][k] - o[k]) < 1e-9);
        // QCOMPARE is relative for doubles, so against 0.0 it accepts nothing but zero: undo must
        // bring back the stored value itself.
        QCOMPARE(panel.spinBox(VeskQt::TransformPanel::Translate, 2)->value(), 0.0);
    }

    void notificationsUpdateOnlyWhatChanged() {
        View v(env->roots());
        v.view.grabFramebuffer();
        // The counters only add up, so the checks below are written as this starting value plus
        // the expected steps.
        const auto start = v.view.statistics();
        const std::size_t items = start.items;
        // Transform: one node read again, one instance range written.
        Transform3d::transform3d(at("|world|right"))->translateCmd(3, 1, 0)->execute();
        v.view.grabFramebuffer();
        auto s = v.view.statistics();
        QCOMPARE(s.nodesUpdated, start.nodesUpdated + 1);
        QCOMPARE(s.instanceUploads, start.instanceUploads + 1);
        // Visibility of a group: its subtree only.
        Object3d::object3d(at("|world|set"))->visibleCmd(false)->execute();
        v.view.grabFramebuffer();
        s = v.view.statistics();
        // One from the transform above, plus three for set, stage and cube.
        QCOMPARE(s.nodesUpdated, start.nodesUpdated + 1 + 3);
        // Rename: the item is found under its new path.
        auto ops = SceneItemOps::sceneItemOps(at("|world|left"));
        // The command is dropped without execute(); the test relies on the rename having taken
        // effect by the time renameItemCmd() returns.
        ops->renameItemCmd(PathComponent("port")).undoableCommand.reset();
        QCOMPARE(PathString::string(v.view.itemAt(centreOf(v.view, -3, 0, 0))->path()),
                 std::string("|world|port"));
        // Delete: gone from the picture and from picking.
        SceneItemOps::sceneItemOps(at("|world|front"))->deleteItemCmd()->execute();
        QCOMPARE(v.view.itemAt(centreOf(v.view, 0, 0, -2))->path(), at("|world|back")->path());
        v.view.grabFramebuffer();
        s = v.view.statistics();
        // Only the deleted item is missing from the count: renaming keeps an item, and the hidden
        // group still counts.
        QCOMPARE(s.items, items - 1);
        QCOMPARE(s.resets, start.resets);
        QCOMPARE(s.meshUploads, start.meshUploads);
        // A camera's lens: its frustum is read again, one new mesh, no walk.
        Camera::camera(at("|world|cam"))->focalLengthCmd(20)->execute();
        v.view.grabFramebuffer();
        // The upload counter rises by one for the new frustum, while resets stay as they were.
        QCOMPARE(v.view.statistics().meshUploads, s.meshUploads + 1);
        QCOMPARE(v.view.statistics().resets, start.resets);
        s = v.view.statistics();
#if VESK_TEST_HAVE_GLTF
        // A glTF document's items come with reset() and go when it closes.
        *env->gltf = VeskGltf::Runtime::open(VESK_TEST_ENGINE, "engine");
        // Opening a document is announced to the view by hand; reset() makes it ask the root
        // function again, which now includes the document's items.
        v.view.reset();
        v.view.grabFramebuffer();
        const auto opened = v.view.statistics();
        QVERIFY(opened.items > items + 10);
        QVERIFY(opened.meshUploads > s.meshUploads);
        *env->gltf = nullptr;
        v.view.grabFramebuffer();
        s = v.view.statistics();
        QCOMPARE(s.items, items - 1);
        // Closing needs no reset() call: the items have to disappear through what the view notices
        // by itself.
        QCOMPARE(s.resets, opened.resets);
        // Their meshes are released with them; the reference ones stay.
        QCOMPARE(s.meshes, start.meshes);
#endif
    }

    void anUndoDuringADragLeavesTheHistoryWhole() {
        // Ctrl+Z while the mouse still holds the manipulator: the step undone
        // stays undone and redoable, and the drag neither moves the item nor
        // adds a step.
        struct Case {
            const char* name;
            const char* earlier; // the item the step before the drag moved
        };
        const Case cases[] = {{"the same item", "|world|right"}, {"another item", "|world|left"}};
        for (const auto& c : cases) {
            QUndoStack stack;
            VeskQt::UndoBridge undo(&stack);
            const auto right = at("|world|right");
            const auto earlier = at(c.earlier);
            const Vector3d before = Transform3d::transform3d(earlier)->translation();
            // Puts one step on the stack before the drag, so there is something for the undo in
            // the middle of it to take back.
            QVERIFY(
                undo.execute(Transform3d::transform3d(earlier)->translateCmd(0, -1, 0), "Move"));
            View v(env->roots(), &undo);
            GlobalSelection::get()->clear();
            GlobalSelection::get()->append(right);
            v.view.grabFramebuffer();
            // Taken after the earlier step. When both are the same item this is the moved
            // position, so it is compared only in the other case.
            const Vector3d start = Transform3d::transform3d(right)->translation();
            QPointF handle;
            QVERIFY(v.view.manipulatorHandle(0, handle));
            const QPoint from = handle.toPoint();
            auto moveTo = [&](QPoint p) {
                QMouseEvent move(QEvent::MouseMove, p, v.view.mapToGlobal(p), Qt::NoButton,
                                 Qt::LeftButton, Qt::NoModifier);
                QCoreApplication::sendEvent(&v.view, &move);
            };
            QTest::mousePress(&v.view, Qt::LeftButton, Qt::NoModifier, from);
            moveTo(from + QPoint(20, 0));
            // The button is still down. The next move would shift the item again if the view
            // carried on with the drag it had begun.
            stack.undo();
            moveTo(from + QPoint(40, 0));
            QTest::mouseRelease(&v.view, Qt::LeftButton, Qt::NoModifier, from + QPoint(40, 0));
            // Both numbers are needed. Pushing a step at index 0 discards the redoable one, so a
            // drag that added its own would still leave a count of 1, but with an index of 1.
            QVERIFY2(stack.count() == 1 && stack.index() == 0, c.name);
            QVERIFY2(Transform3d::transform3d(earlier)->translation() == before, c.name);
            if (earlier->path() != right->path())
                QVERIFY2(Transform3d::transform3d(right)->translation() == start, c.name);
            stack.redo();
            QVERIFY2(Transform3d::transform3d(earlier)->translation().y() == -1, c.name);
            // Leaves the scene as loaded, because the second case runs in the same Env.
            stack.undo();
        }
    }

    void aGltfCameraWithNoFarPlaneShowsTheScene() {
        // glTF's perspective camera without zfar projects to infinity: the
        // view still shows and picks what is in front of it.
#if VESK_TEST_HAVE_GLTF
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString file = dir.filePath("camera.gltf");
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The camera sits at z = 5 and, as glTF cameras do, looks down -z at the triangle in the
        // plane z = 0. The buffer is three positions of three 4-byte floats, 36 bytes.
        f.write(R"({"asset":{"version":"2.0"},"scene":0,"scenes":[{"nodes":[0,1]}],
            "nodes":[{"name":"lens","camera":0,"translation":[0,0,5]},{"name":"sail","mesh":0}],
            "cameras":[{"type":"perspective","perspective":{"yfov":0.8,"znear":0.1}}],
            "meshes":[{"primitives":[{"attributes":{"POSITION":0}}]}],
            "accessors":[{"bufferView":0,"componentType":5126,"count":3,"type":"VEC3",
                          "min":[-1,-1,0],"max":[1,1,0]}],
            "bufferViews":[{"buffer":0,"byteLength":36}],
            "buffers":[{"byteLength":36,"uri":"data:application/octet-stream;base64,AACAvwAAgL8AAAAAAACAPwAAgL8AAAAAAAAAAAAAgD8AAAAA"}]})");
        f.close();
        VeskRef::Runtime::clear({env->ref, env->nested});
        *env->gltf = VeskGltf::Runtime::open(file.toStdString(), "doc");
        View v(env->roots());
        v.view.lookThrough(at("/lens"));
        QVERIFY(v.view.lookingThrough());
        const QPointF centre = v.view.project(0, 0, 0);
        // The origin lies on the camera's axis, so it must land in the middle. Infinite or
        // undefined numbers from the projection would fail these comparisons.
        QVERIFY2(std::abs(centre.x() - v.view.width() / 2.0) < 2 &&
                     std::abs(centre.y() - v.view.height() / 2.0) < 2,
                 qPrintable(QString("%1 %2").arg(centre.x()).arg(centre.y())));
        // Picking goes back from the screen into the scene, so it must cope with the missing far
        // plane as well as drawing does.
        const auto hit = v.view.itemAt(QPointF(v.view.width() / 2.0, v.view.height() / 2.0));
        QVERIFY(hit && hit->path() == at("/sail")->path());
        const QImage image = v.view.grabFramebuffer();
        QVERIFY(!near(image.pixelColor(v.view.width() / 2, v.view.height() / 2), kBackground, 8));
#else
        QTest::qSkip("built without the glTF runtime", __FILE__, __LINE__);
#endif
    }

    void cameraKeysFrameAndLookThroughASceneCamera() {
        View v(env->roots());
        // Frame the selection: the item ends in the middle of the view.
        GlobalSelection::get()->append(at("|world|lamp"));
        QTest::keyClick(&v.view, Qt::Key_F);
        const QPointF c = v.view.project(0, -3, 0);
        // The view is 480 by 360, so its middle is (240, 180).
        QVERIFY(std::abs(c.x() - 240) < 2 && std::abs(c.y() - 180) < 2);
        QTest::keyClick(&v.view, Qt::Key_A);
        // The leftmost mesh and the cube under the gateway stand for the two ends of the scene;
        // framing everything must bring both inside the view.
        for (const auto& p : {QPointF(v.view.project(-3, 0, 0)), QPointF(v.view.project(6, 2, 0))})
            QVERIFY(p.x() > 0 && p.x() < 480 && p.y() > 0 && p.y() < 360);
        // Through the scene camera at (0, 1, 12), looking down -z: the point
        // ahead of it lands in the middle, and its own frustum is not drawn.
        v.view.lookThrough(at("|world|cam"));
        QVERIFY(v.view.lookingThrough());
        const QPointF ahead = v.view.project(0, 1, 0);
        QVERIFY(std::abs(ahead.x() - 240) < 1 && std::abs(ahead.y() - 180) < 1);
        // Taken 30 pixels below the middle because front's centre lies one unit lower than the
        // camera.
        QCOMPARE(v.view.itemAt(QPointF(240, 180 + 30))->path(), at("|world|front")->path());
        QTest::keyClick(&v.view, Qt::Key_Escape);
        QVERIFY(!v.view.lookingThrough());
    }

private:
    std::unique_ptr<Env> env;
};

QTEST_MAIN(TestViewport)
#include "test_viewport.moc"
