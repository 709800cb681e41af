// SPDX-License-Identifier: Apache-2.0
// A stub runtime for the transform and camera tests: items for every path,
// Transform3d and Camera interfaces for the paths a test configures, and
// commands that record what they were asked to do.
#pragma once

#include <vesk/camera.h>
#include <vesk/cameraHandler.h>
#include <vesk/cameraNotification.h>
#include <vesk/hierarchy.h>
#include <vesk/hierarchyHandler.h>
#include <vesk/notification.h>
#include <vesk/observer.h>
#include <vesk/path.h>
#include <vesk/pathSegment.h>
#include <vesk/runTimeMgr.h>
#include <vesk/sceneItem.h>
#include <vesk/transform3d.h>
#include <vesk/transform3dHandler.h>
#include <vesk/transform3dNotification.h>
#include <vesk/types.h>
#include <vesk/undoableCommand.h>

#include <initializer_list>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace XformTest {

using namespace Vesk_v3;

using CallLog = std::vector<std::string>;

// Turns each command made through a stub runtime into text in a log that a test can compare.
// StubRuntime registers three handlers and keeps them reachable, so a test changes their fields to
// decide what later requests get. The handlers build a new item, transform or camera per request;
// a transform shares the TransformState of its path, and both interfaces share their handler's
// log. A command form only builds its text with describe() and wraps it in a LoggingCommand, which
// writes nothing until it is executed, undone or redone. The transform and camera handlers start
// with separate logs, so order between the two kinds shows only if a test gives both the same log.
class StubItem : public SceneItem {
public:
    using SceneItem::SceneItem;
    std::string nodeType() const override { return "stub"; }
};

inline std::shared_ptr<SceneItem> makeItem(const Path& path) {
    return std::make_shared<StubItem>(path);
}

// Records "execute" and then, through the base's execute(), "<text>" when
// run, so that a caller that skips execute() for redo() shows.
class LoggingCommand : public UndoableCommand {
public:
    // The log must not be null: the command methods dereference it unchecked. Sharing ownership
    // lets a command outlive the interface that made it.
    LoggingCommand(std::shared_ptr<CallLog> log, std::string text)
        : fLog(std::move(log)), fText(std::move(text)) {}
    // Executing a "translate 1 2 3" command logs "execute" and then "translate 1 2 3", while a
    // direct redo() logs the second entry alone. The base call must stay, since it is what reaches
    // redo().
    void execute() override {
        fLog->push_back("execute");
        UndoableCommand::execute();
    }
    void redo() override { fLog->push_back(fText); }
    void undo() override { fLog->push_back("undo " + fText); }

private:
    std::shared_ptr<CallLog> fLog;
    std::string fText;
};

// The fold puts one space before each value: describe("translate", 1.0, 2.5, 3.0) gives "translate
// 1 2.5 3". Numbers use the stream's default six significant digits, so values that differ only
// beyond those give equal texts. The stream takes the global C++ locale at construction, so a test
// that changes that locale can change the texts too.
template <typename... Values> std::string describe(const std::string& name, Values... values) {
    std::ostringstream text;
    text << name;
    ((text << ' ' << values), ...);
    return text.str();
}

// Counts up row by row from the given value, so all sixteen elements differ and a transposed or
// shifted matrix shows. With first = 1, row 0 is 1 2 3 4, element [1][0] is 1 + 4 * 1 + 0 = 5, and
// [3][3] is 16.
inline Matrix4d filledMatrix(double first) {
    Matrix4d m{};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            m.matrix[i][j] = first + 4 * i + j;
    return m;
}

// What a configured path's Transform3d answers.
struct TransformState {
    // Holds 1 to 16, while the exclusive matrix holds -8 to 7. Elements at the same position
    // differ by 9, so mixing up the two matrices cannot pass a comparison.
    Matrix4d inclusive = filledMatrix(1);
    Matrix4d exclusive = filledMatrix(-8);
    // When not empty, both segment matrices throw std::runtime_error with it.
    std::string segmentError;
};

// Overrides every command form, the optional ones too, with a LoggingCommand.
class StubTransform3d : public Transform3d {
public:
    using Transform3d::rotateAxis;
    using Transform3d::rotatePivot;
    using Transform3d::scale;
    using Transform3d::scalePivot;
    using Transform3d::shear;

    // The item, state and log must all be non-null, as the methods use them without a check. State
    // and log are shared with the creator, so changing the state's matrices or error also affects
    // interfaces already handed out.
    StubTransform3d(std::shared_ptr<SceneItem> item, std::shared_ptr<TransformState> state,
                    std::shared_ptr<CallLog> log)
        : fItem(std::move(item)), fState(std::move(state)), fLog(std::move(log)) {}

    // The reference comes from the item, which this object keeps alive; a caller must not hold it
    // longer than the item lives.
    const Path& path() const override { return fItem->path(); }
    std::shared_ptr<SceneItem> sceneItem() const override { return fItem; }

    std::shared_ptr<UndoableCommand> translateCmd(double x, double y, double z) override {
        return make(describe("translate", x, y, z));
    }
    // The component getters return constants: running a command only writes to the log, so no
    // translation, rotation, scale or pivot ever changes here.
    Vector3d translation() const override { return Vector3d(); }
    std::shared_ptr<UndoableCommand> rotateCmd(double x, double y, double z) override {
        return make(describe("rotate", x, y, z));
    }
    Vector3d rotation() const override { return Vector3d(); }
    std::shared_ptr<UndoableCommand> scaleCmd(double x, double y, double z) override {
        return make(describe("scale", x, y, z));
    }
    Vector3d scale() const override { return Vector3d(1, 1, 1); }
    std::shared_ptr<UndoableCommand> rotatePivotCmd(double x, double y, double z) override {
        return make(describe("rotatePivot", x, y, z));
    }
    Vector3d rotatePivot() const override { return Vector3d(); }
    std::shared_ptr<UndoableCommand> scalePivotCmd(double x, double y, double z) override {
        return make(describe("scalePivot", x, y, z));
    }
    Vector3d scalePivot() const override { return Vector3d(); }
    std::shared_ptr<UndoableCommand> translateRotatePivotCmd(double x, double y,
                                                             double z) override {
        return make(describe("translateRotatePivot", x, y, z));
    }
    std::shared_ptr<UndoableCommand> translateScalePivotCmd(double x, double y, double z) override {
        return make(describe("translateScalePivot", x, y, z));
    }
    std::shared_ptr<UndoableCommand> rotateAxisCmd(double x, double y, double z) override {
        return make(describe("rotateAxis", x, y, z));
    }
    std::shared_ptr<UndoableCommand> shearCmd(double x, double y, double z) override {
        return make(describe("shear", x, y, z));
    }
    // Only the first and last diagonal elements are logged. filledMatrix(1) gives "setMatrix 1
    // 16", and a matrix that differs only elsewhere gives the same text.
    std::shared_ptr<UndoableCommand> setMatrixCmd(const Matrix4d& m) override {
        return make(describe("setMatrix", m.matrix[0][0], m.matrix[3][3]));
    }
    // Does not consult segmentError, so a test can make the segment matrices throw while this one
    // still answers.
    Matrix4d matrix() const override { return fState->inclusive; }

    Matrix4d segmentInclusiveMatrix() const override {
        failIfAsked();
        return fState->inclusive;
    }
    Matrix4d segmentExclusiveMatrix() const override {
        failIfAsked();
        return fState->exclusive;
    }

    // The last command handed out, to check that nobody kept it.
    std::weak_ptr<UndoableCommand> lastCommand;

private:
    std::shared_ptr<UndoableCommand> make(const std::string& text) {
        auto command = std::make_shared<LoggingCommand>(fLog, text);
        // Stored weakly, so it expires once the last outside owner lets go of the command. Each
        // new command replaces the previous one, whichever form made it.
        lastCommand = command;
        return command;
    }
    // Tested at every call and not at construction, so setting or clearing the error takes effect
    // on existing interfaces.
    void failIfAsked() const {
        if (!fState->segmentError.empty()) throw std::runtime_error(fState->segmentError);
    }

    std::shared_ptr<SceneItem> fItem;
    std::shared_ptr<TransformState> fState;
    std::shared_ptr<CallLog> fLog;
};

// Overrides only what a runtime must supply; every command form is empty.
class MinimalTransform3d : public Transform3d {
public:
    using Transform3d::rotatePivot;
    using Transform3d::scale;
    using Transform3d::scalePivot;

    // The item must be non-null, because path() dereferences it.
    explicit MinimalTransform3d(std::shared_ptr<SceneItem> item) : fItem(std::move(item)) {}

    const Path& path() const override { return fItem->path(); }
    std::shared_ptr<SceneItem> sceneItem() const override { return fItem; }
    std::shared_ptr<UndoableCommand> translateCmd(double, double, double) override { return {}; }
    Vector3d translation() const override { return Vector3d(); }
    std::shared_ptr<UndoableCommand> rotateCmd(double, double, double) override { return {}; }
    Vector3d rotation() const override { return Vector3d(); }
    std::shared_ptr<UndoableCommand> scaleCmd(double, double, double) override { return {}; }
    Vector3d scale() const override { return Vector3d(1, 1, 1); }
    std::shared_ptr<UndoableCommand> rotatePivotCmd(double, double, double) override { return {}; }
    Vector3d rotatePivot() const override { return Vector3d(); }
    std::shared_ptr<UndoableCommand> scalePivotCmd(double, double, double) override { return {}; }
    Vector3d scalePivot() const override { return Vector3d(); }
    // The empty pointer means no command is offered; a caller has to test for it before executing.
    std::shared_ptr<UndoableCommand> setMatrixCmd(const Matrix4d&) override { return {}; }
    // All three matrix getters give the same values, 0 to 15, so this stub cannot tell which of
    // them was called; StubTransform3d can tell the two segment matrices apart.
    Matrix4d matrix() const override { return filledMatrix(0); }
    Matrix4d segmentInclusiveMatrix() const override { return filledMatrix(0); }
    Matrix4d segmentExclusiveMatrix() const override { return filledMatrix(0); }

private:
    std::shared_ptr<SceneItem> fItem;
};

// Makes an item for every path except those in `missing`; throws for `failing`.
class StubHierarchyHandler : public HierarchyHandler {
public:
    std::shared_ptr<Hierarchy> hierarchy(const std::shared_ptr<SceneItem>&) const override {
        return {};
    }
    std::shared_ptr<SceneItem> createItem(const Path& path) const override {
        // Tested before `missing`, so a path in both sets throws instead of giving an empty
        // pointer.
        if (failing.count(path)) throw std::runtime_error("no scene at " + path.string());
        if (missing.count(path)) return {};
        return makeItem(path);
    }
    Hierarchy::ChildFilter childFilter() const override { return {}; }

    // Both sets start empty, so by default each path gets an item, including paths no test has
    // mentioned.
    std::unordered_set<Path> missing;
    std::unordered_set<Path> failing;
};

// A StubTransform3d for every configured path, nothing for the others.
class StubTransform3dHandler : public Transform3dHandler {
public:
    std::shared_ptr<Transform3d>
    transform3d(const std::shared_ptr<SceneItem>& item) const override {
        // Comes before the item is touched, so a set error throws for configured and unconfigured
        // paths alike. Without an error the item must be non-null.
        if (!error.empty()) throw std::runtime_error(error);
        // find() leaves the map alone, whereas operator[] would add an entry with a null state for
        // each path asked about. Only the exact path matches; configuring a parent does nothing
        // for its children.
        const auto found = states.find(item->path());
        if (found == states.end()) return {};
        return std::make_shared<StubTransform3d>(item, found->second, log);
    }

    // Creates the state on first use and returns the same one afterwards, so repeated calls keep
    // earlier settings. The result refers to the map's own pointer: changing the state through it
    // reaches existing interfaces, but assigning another pointer affects only those made later.
    std::shared_ptr<TransformState>& configure(const Path& path) {
        auto& state = states[path];
        if (!state) state = std::make_shared<TransformState>();
        return state;
    }

    std::unordered_map<Path, std::shared_ptr<TransformState>> states;
    // Copied as a pointer into each interface. Clearing the vector resets the log for all of them,
    // while replacing the pointer leaves earlier interfaces and their commands writing to the old
    // one.
    std::shared_ptr<CallLog> log = std::make_shared<CallLog>();
    std::string error;
};

// Every command form records "<parameter> <value>"; with `offersNothing`
// every command form is empty.
class StubCamera : public Camera {
public:
    using Camera::farClipPlane;
    using Camera::focalLength;
    using Camera::focusDistance;
    using Camera::fStop;
    using Camera::horizontalAperture;
    using Camera::horizontalApertureOffset;
    using Camera::nearClipPlane;
    using Camera::projection;
    using Camera::verticalAperture;
    using Camera::verticalApertureOffset;

    // The flag is copied, so changing it in the handler affects only cameras made afterwards.
    StubCamera(std::shared_ptr<SceneItem> item, std::shared_ptr<CallLog> log, bool offersNothing)
        : fItem(std::move(item)), fLog(std::move(log)), fOffersNothing(offersNothing) {}

    const Path& path() const override { return fItem->path(); }
    std::shared_ptr<SceneItem> sceneItem() const override { return fItem; }

    std::shared_ptr<UndoableCommand> horizontalApertureCmd(float v) override {
        return make(describe("horizontalAperture", v));
    }
    // The float getters return 1 to 9, a different constant each, so a caller that reads the wrong
    // parameter gets a recognizably wrong number. Commands do not change them.
    float horizontalAperture() const override { return 1; }
    std::shared_ptr<UndoableCommand> verticalApertureCmd(float v) override {
        return make(describe("verticalAperture", v));
    }
    float verticalAperture() const override { return 2; }
    std::shared_ptr<UndoableCommand> horizontalApertureOffsetCmd(float v) override {
        return make(describe("horizontalApertureOffset", v));
    }
    float horizontalApertureOffset() const override { return 3; }
    std::shared_ptr<UndoableCommand> verticalApertureOffsetCmd(float v) override {
        return make(describe("verticalApertureOffset", v));
    }
    float verticalApertureOffset() const override { return 4; }
    std::shared_ptr<UndoableCommand> fStopCmd(float v) override {
        return make(describe("fStop", v));
    }
    float fStop() const override { return 5; }
    std::shared_ptr<UndoableCommand> focalLengthCmd(float v) override {
        return make(describe("focalLength", v));
    }
    float focalLength() const override { return 6; }
    std::shared_ptr<UndoableCommand> focusDistanceCmd(float v) override {
        return make(describe("focusDistance", v));
    }
    float focusDistance() const override { return 7; }
    std::shared_ptr<UndoableCommand> nearClipPlaneCmd(float v) override {
        return make(describe("nearClipPlane", v));
    }
    float nearClipPlane() const override { return 8; }
    std::shared_ptr<UndoableCommand> farClipPlaneCmd(float v) override {
        return make(describe("farClipPlane", v));
    }
    float farClipPlane() const override { return 9; }
    std::shared_ptr<UndoableCommand> projectionCmd(Projection p) override {
        // The cast logs the enumerator's number rather than its name, so a test has to expect an
        // integer after "projection".
        return make(describe("projection", static_cast<int>(p)));
    }
    Projection projection() const override { return Orthographic; }

    std::weak_ptr<UndoableCommand> lastCommand;

private:
    std::shared_ptr<UndoableCommand> make(const std::string& text) {
        // Returns before lastCommand is assigned, so a camera that offers nothing leaves that
        // pointer empty.
        if (fOffersNothing) return {};
        auto command = std::make_shared<LoggingCommand>(fLog, text);
        lastCommand = command;
        return command;
    }

    std::shared_ptr<SceneItem> fItem;
    std::shared_ptr<CallLog> fLog;
    bool fOffersNothing;
};

// Needs no configuration, unlike the transform handler: any item gets a camera unless `error` is
// set. The item is passed on unchecked, and the camera's path() needs it to be non-null.
class StubCameraHandler : public CameraHandler {
public:
    std::shared_ptr<Camera> camera(const std::shared_ptr<SceneItem>& item) const override {
        if (!error.empty()) throw std::runtime_error(error);
        return std::make_shared<StubCamera>(item, log, offersNothing);
    }

    std::shared_ptr<CallLog> log = std::make_shared<CallLog>();
    bool offersNothing = false;
    std::string error;
};

// One registered runtime with the stub handlers.
struct StubRuntime {
    // The default member initializers have already created the three handlers when this body runs,
    // so the registered pointers are the ones a test later reaches through the fields. The runtime
    // stays registered when this object goes away, because no destructor unregisters it.
    explicit StubRuntime(const std::string& name, char separator = '|') : separator(separator) {
        RunTimeMgr::Handlers handlers;
        handlers.hierarchyHandler = hierarchy;
        handlers.transform3dHandler = transforms;
        handlers.cameraHandler = cameras;
        id = RunTimeMgr::instance().register_(name, handlers);
    }

    // Each name becomes one component as it stands, without being split at the separator: {"a",
    // "b"} gives two components. The names must be non-null, since each is turned into a
    // std::string.
    PathSegment segment(std::initializer_list<const char*> names) const {
        PathSegment::Components components;
        for (const char* name : names)
            components.emplace_back(std::string(name));
        return PathSegment(components, id, separator);
    }
    // Gives a path of exactly one segment; a test that needs several combines the results of
    // segment() itself.
    Path path(std::initializer_list<const char*> names) const { return Path(segment(names)); }

    std::shared_ptr<StubHierarchyHandler> hierarchy = std::make_shared<StubHierarchyHandler>();
    std::shared_ptr<StubTransform3dHandler> transforms = std::make_shared<StubTransform3dHandler>();
    std::shared_ptr<StubCameraHandler> cameras = std::make_shared<StubCameraHandler>();
    char separator;
    Rtid id = 0;
};

// Remembers every notification it receives, by kind.
class RecordingObserver : public Observer {
public:
    // Keeps the notification's item and not the notification, whose address is not stored. Holding
    // the item pointers keeps those items alive as long as the observer. The two kinds go to
    // separate lists, so the order between a transform and a camera notification is not kept.
    void operator()(const Notification& notification) override {
        if (auto t = dynamic_cast<const Transform3dChanged*>(&notification))
            transformItems.push_back(t->item());
        else if (auto c = dynamic_cast<const CameraChanged*>(&notification))
            cameraItems.push_back(c->item());
        else
            ++others;
    }

    std::vector<std::shared_ptr<SceneItem>> transformItems;
    std::vector<std::shared_ptr<SceneItem>> cameraItems;
    // Counts notifications that are neither kind, so a test can check that nothing unexpected
    // arrived.
    int others = 0;
};

} // namespace XformTest
