// SPDX-License-Identifier: Apache-2.0
// Edits of a small document through the library: naming, every structure
// command with undo that restores the file exactly, index renumbering,
// refusals, transforms without drift, visibility, attributes and cameras.
#include "gltfTestSupport.h"

#include <vesk/attribute.h>
#include <vesk/attributes.h>
#include <vesk/baseUndoableCommands.h>
#include <vesk/camera.h>
#include <vesk/contextOps.h>
#include <vesk/object3d.h>
#include <vesk/observer.h>
#include <vesk/pathMappingHandler.h>
#include <vesk/sceneItemOps.h>
#include <vesk/sceneNotification.h>
#include <vesk/uiInfoHandler.h>

#include <limits>

using namespace GltfTest;

namespace {

// nodes: 0 root "body" (children 1 2 3 6), 1 unnamed (matrix), 2 "wheel",
// 3 "wheel", 4 "joint" (child of 6), 5 "skinned" (child of 6, skin 0),
// 6 "rig" (children 4 5), 7 "cam" (camera, second scene's root). Valid as
// the Khronos validator sees it, with the buffer kBuffer.
const char* const kDocument = R"({
  "asset": {"version": "2.0", "generator": "a test"},
  "extensionsUsed": ["KHR_node_visibility"],
  "scene": 0,
  "scenes": [{"nodes": [0]}, {"name": "other", "nodes": [7, 0]}],
  "nodes": [
    {"name": "body", "children": [1, 2, 3, 6], "translation": [1, 0.1, 0],
     "extensions": {"KHR_node_visibility": {"visible": true}}},
    {"matrix": [2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0.30000000000000004, 0, 0, 1], "mesh": 0},
    {"name": "wheel", "rotation": [0, 0.7071067811865476, 0, 0.7071067811865476], "mesh": 0,
     "extras": {"speed": 2.5, "count": 3, "label": "left", "on": true, "offset": [1, 2, 3],
                "deep": {"a": 1}}},
    {"name": "wheel", "scale": [1, 2, 1]},
    {"name": "joint"},
    {"name": "skinned", "skin": 0, "mesh": 1},
    {"name": "rig", "children": [4, 5]},
    {"name": "cam", "camera": 0, "translation": [0, 0, 10]}
  ],
  "skins": [{"joints": [4], "skeleton": 6}],
  "animations": [{"channels": [{"sampler": 0, "target": {"node": 6, "path": "translation"}}],
                  "samplers": [{"input": 1, "output": 2}]}],
  "cameras": [{"type": "perspective", "perspective": {"yfov": 0.6, "znear": 0.1, "aspectRatio": 1.5}}],
  "materials": [{"pbrMetallicRoughness": {"baseColorFactor": [0.8, 0.1, 0.1, 0.5], "metallicFactor": 0.7}}],
  "meshes": [{"primitives": [{"attributes": {"POSITION": 0}, "material": 0}]},
             {"primitives": [{"attributes": {"POSITION": 0, "JOINTS_0": 3, "WEIGHTS_0": 4}}]}],
  "accessors": [{"bufferView": 0, "componentType": 5126, "count": 2, "type": "VEC3",
                 "min": [-1, -2, -3], "max": [1, 2, 3]},
                {"bufferView": 1, "componentType": 5126, "count": 1, "type": "SCALAR",
                 "min": [0], "max": [0]},
                {"bufferView": 2, "componentType": 5126, "count": 1, "type": "VEC3"},
                {"bufferView": 3, "componentType": 5121, "count": 2, "type": "VEC4"},
                {"bufferView": 4, "componentType": 5126, "count": 2, "type": "VEC4"}],
  "bufferViews": [{"buffer": 0, "byteLength": 24, "target": 34962},
                  {"buffer": 0, "byteOffset": 24, "byteLength": 4},
                  {"buffer": 0, "byteOffset": 28, "byteLength": 12},
                  {"buffer": 0, "byteOffset": 40, "byteLength": 8, "target": 34962},
                  {"buffer": 0, "byteOffset": 48, "byteLength": 32, "target": 34962}],
  "buffers": [{"byteLength": 80, "uri": "data.bin"}]
})";

// Two positions (-1,-2,-3) and (1,2,3), an animation's time and value, and
// the skinned mesh's joints and weights.
std::string kBuffer() {
    // 160 hex digits make the 80 bytes that kDocument declares for buffer 0. Its buffer views cut
    // them at offsets 0, 24, 28, 40 and 48, so inserting or removing digits shifts the later
    // views.
    const char* hex = "000080bf000000c0000040c00000803f0000004000004040000000000000000000000000"
                      "0000000000000000000000000000803f0000000000000000000000000000803f00000000"
                      "0000000000000000";
    std::string out;
    // Takes two digits per byte. Testing p[1] as well as p[0] keeps the step of 2 from jumping
    // over the terminator.
    for (const char* p = hex; p[0] && p[1]; p += 2)
        out.push_back(static_cast<char>(std::stoi(std::string(p, 2), nullptr, 16)));
    return out;
}

// Gives tests a plain starting matrix in which they change one entry, as the shear check does.
Matrix4d identityLike() {
    Matrix4d m{};
    for (int i = 0; i < 4; ++i)
        m.matrix[i][i] = 1;
    return m;
}

// Writes each notification it knows as one line of text, in order of arrival, so that tests
// compare both content and order. Other kinds leave no line. Lines pile up until a test clears
// them, which it does just before the step it wants to hear.
class Recorder : public Observer {
public:
    std::vector<std::string> lines;
    void operator()(const Notification& n) override {
        const auto p = [](const Path& path) { return PathString::string(path); };
        // The first matching type wins. Renames and reparents log the previous path beside the
        // item's present one, so a notification sent before the item had its new path would show
        // up as a wrong line.
        if (const auto* a = dynamic_cast<const ObjectAdd*>(&n))
            lines.push_back("add " + p(a->item()->path()));
        else if (const auto* d = dynamic_cast<const ObjectPostDelete*>(&n))
            lines.push_back("delete " + p(d->item()->path()));
        else if (const auto* r = dynamic_cast<const ObjectRename*>(&n))
            lines.push_back("rename " + p(r->previousPath()) + " -> " + p(r->item()->path()));
        else if (const auto* m = dynamic_cast<const ObjectReparent*>(&n))
            lines.push_back("reparent " + p(m->previousPath()) + " -> " + p(m->item()->path()));
        else if (const auto* s = dynamic_cast<const SubtreeInvalidate*>(&n))
            lines.push_back("subtree " + p(s->root()->path()));
    }
};

// Opens a fresh copy of kDocument for each test. Paths use '/', which is why tests that open a
// second document beside this one give it the separator '|'.
class GltfEdits : public ::testing::Test {
protected:
    // The buffer file is written before the open because the document refers to it by a relative
    // uri. The observer is added after the open, so loading leaves no lines in the recorder.
    void SetUp() override {
        file = dir.path + "/doc.gltf";
        writeBytes(file, kDocument);
        writeBytes(dir.path + "/data.bin", kBuffer());
        doc = VeskGltf::Runtime::open(file, "doc");
        recorder = std::make_shared<Recorder>();
        Scene::instance().addObserver(recorder);
    }
    Hierarchy::Ptr h(const std::string& path) { return Hierarchy::hierarchy(item(path)); }
    // A path that does not resolve fails the test, but the null item is still returned and reaches
    // the caller.
    SceneItem::Ptr item(const std::string& path) {
        auto i = Hierarchy::createItem(PathString::path(path));
        EXPECT_TRUE(i) << path;
        return i;
    }
    // Goes through a real file instead of the runtime's memory, so comparisons cover what a user
    // would find on disk. The same file is overwritten each time, and the returned JSON is
    // independent of it.
    json saved() {
        const std::string out = dir.path + "/saved.gltf";
        saveValid(*doc, out);
        return readDocumentJson(out);
    }

    // Members are destroyed in reverse order: the document closes while its directory and the
    // scene fixture still exist. Keep doc after them.
    SceneFixture scene;
    TempDir dir;
    std::string file;
    VeskGltf::Runtime::Ptr doc;
    std::shared_ptr<Recorder> recorder;
};

} // namespace

TEST_F(GltfEdits, UnnamedAndRepeatedNodesGetStablePathNamesThatSavingDoesNotWrite) {
    // The unnamed node 1 is named after its index, and the second "wheel" becomes wheel1. Scene 0
    // comes first, so body precedes cam, and body shows once although scene "other" lists it too.
    EXPECT_EQ(dumpTree(doc->rootItems()), "/body Xform\n"
                                          "/body/node1 Mesh\n"
                                          "/body/wheel Mesh\n"
                                          "/body/wheel1 Xform\n"
                                          "/body/rig Xform\n"
                                          "/body/rig/joint Joint\n"
                                          "/body/rig/skinned Mesh\n"
                                          "/cam Camera\n");
    // Equal to the source text as JSON, so neither node1 nor wheel1 has reached a name in the
    // file.
    EXPECT_EQ(saved(), json::parse(kDocument));
}

// The cases share one document. Each ends with its edit undone, so the next starts from the same
// tree, but what a prepare step did stays.
TEST_F(GltfEdits, EveryStructureEditUndoesToTheSameFileAndRedoesToTheSameEdit) {
    struct Case {
        const char* what;
        std::function<void()> prepare; // run first, not undone
        std::function<UndoableCommand::Ptr()> make;
        std::vector<std::string> heard;
    };
    // These take C strings and hide the fixture's h within this test.
    const auto ops = [&](const char* path) { return SceneItemOps::sceneItemOps(item(path)); };
    const auto h = [&](const char* path) { return Hierarchy::hierarchy(item(path)); };
    // The table stores functions, not commands: paths are resolved when a case runs. An ungroup
    // command built here would look for a group that its prepare step has not made yet.
    const std::vector<Case> cases = {
        {"delete",
         nullptr,
         [&] { return ops("/body/wheel1")->deleteItemCmd(); },
         {"delete /body/wheel1"}},
        {"rename",
         nullptr,
         [&] { return ops("/body/wheel1")->renameItemCmd(PathComponent("tyre")).undoableCommand; },
         {"rename /body/wheel1 -> /body/tyre"}},
        {"duplicate",
         nullptr,
         [&] { return ops("/body/rig")->duplicateItemCmd().undoableCommand; },
         {"add /body/rig1"}},
        {"group",
         nullptr,
         [&] { return h("/body")->createGroupCmd(PathComponent("wheel")); },
         {"add /body/wheel2"}},
        {"move",
         nullptr,
         [&] { return h("/body/rig")->insertChildCmd(item("/body/wheel"), nullptr); },
         {"reparent /body/wheel -> /body/rig/wheel"}},
        {"reorder",
         nullptr,
         [&] {
             // Takes the complete child list in the new order. No path changes, so what is heard
             // is one notice for the parent's subtree.
             return h("/body/rig")
                 ->reorderCmd({item("/body/rig/skinned"), item("/body/rig/joint")});
         },
         {"subtree /body/rig"}},
        {"ungroup",
         [&] { h("/body/wheel1")->createGroup(PathComponent("g")); },
         [&] { return h("/body/wheel1")->ungroupCmd(); },
         {"reparent /body/wheel1/g -> /body/g", "delete /body/wheel1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A nullptr entry becomes an empty std::function, which tests false.
        if (c.prepare) c.prepare();
        // Taken after prepare, so undo is measured against the prepared document and not against
        // kDocument.
        const json before = saved();
        // Drops what prepare caused, and what the undo of the previous case did.
        recorder->lines.clear();
        const auto cmd = c.make();
        ASSERT_TRUE(cmd);
        cmd->execute();
        // Compared right after execute, before undo and redo add lines of their own.
        EXPECT_EQ(recorder->lines, c.heard);
        const json after = saved();
        const std::string tree = dumpTree(doc->rootItems());
        // The second round undoes what a redo did, not what execute did, which catches a command
        // that records its undo state the first time but not on redo.
        for (int round = 0; round < 2; ++round) {
            cmd->undo();
            EXPECT_EQ(saved(), before);
            cmd->redo();
            EXPECT_EQ(saved(), after);
            EXPECT_EQ(dumpTree(doc->rootItems()), tree);
        }
        // The saved edit (here as .glb) reloads as the same document. Path
        // names that told repeated names apart may differ after a reload.
        cmd->redo();
        saveValid(*doc, dir.path + "/edited.glb");
        auto again = VeskGltf::Runtime::open(dir.path + "/edited.glb", "again");
        // The document's own text is compared, not the tree, because path suffixes such as the 1
        // in wheel1 are worked out anew on load.
        json reloaded = json::parse(again->jsonText()), expected = after;
        // A .glb carries buffer 0 in its binary chunk, without the uri that the .gltf needs.
        // Everything else has to match.
        reloaded["buffers"][0].erase("uri");
        expected["buffers"][0].erase("uri");
        EXPECT_EQ(reloaded, expected);
        cmd->undo();
    }
}

TEST_F(GltfEdits, DeletingRenumbersEveryNodeIndexAndRefusesWhatASkinOrAnAnimationUses) {
    // These two are made while wheel1 is node 3 and cam is node 7. The delete of node 1 moves them
    // to 2 and 6, so an interface that had remembered a bare index would edit the wrong node.
    const auto heldOps = SceneItemOps::sceneItemOps(item("/body/wheel1"));
    const auto heldTransform = Transform3d::transform3d(item("/cam"));
    SceneItemOps::sceneItemOps(item("/body/node1"))->deleteItem();
    // Interfaces made before the delete still act on their own nodes.
    heldOps->renameItem(PathComponent("spare"));
    heldTransform->translate(0, 0, 11);
    json j = saved();
    // The rename landed on the former node 3, now 2; the move below landed on the former node 7,
    // now 6.
    EXPECT_EQ(j["nodes"][2]["name"], "spare");
    EXPECT_EQ(j["nodes"][6]["translation"], json::array({0, 0, 11}));
    // This writes wheel1 as a real name, where the file first had a second "wheel". The following
    // assignments change the local JSON and not the document.
    SceneItemOps::sceneItemOps(item("/body/spare"))->renameItem(PathComponent("wheel1"));
    j = saved();
    j["nodes"][2]["name"] = "wheel";
    j["nodes"][6]["translation"] = json::array({0, 0, 10});
    // Node 1 gone: 4 -> 3, 6 -> 5, 7 -> 6.
    EXPECT_EQ(j["skins"][0]["joints"], json::array({3}));
    EXPECT_EQ(j["skins"][0]["skeleton"], 5);
    // An animation target is an index too: the rig was 6 and is now 5.
    EXPECT_EQ(j["animations"][0]["channels"][0]["target"]["node"], 5);
    EXPECT_EQ(j["scenes"][1]["nodes"], json::array({6, 0}));
    // Children 1, 2, 3, 6 lose the 1, and the rest shift down by one to 1, 2, 5.
    EXPECT_EQ(j["nodes"][0]["children"], json::array({1, 2, 5}));
    EXPECT_EQ(j["nodes"][0]["extensions"], json::parse(kDocument)["nodes"][0]["extensions"]);

    // The rig is not a joint itself, but deleting it would take the joint below it, so the check
    // has to cover the whole subtree.
    const struct {
        const char* path;
        const char* reason;
    } refused[] = {{"/body/rig/joint", "is a joint of skin 0"},
                   {"/body/rig", "is a joint of skin 0"}};
    for (const auto& r : refused) {
        SCOPED_TRACE(r.path);
        const json before = saved();
        try {
            SceneItemOps::sceneItemOps(item(r.path))->deleteItem();
            ADD_FAILURE() << "deleted";
        } catch (const std::invalid_argument& e) {
            EXPECT_NE(std::string(e.what()).find(r.reason), std::string::npos) << e.what();
        }
        // A refusal has to come before the first change; a delete that stopped halfway would show
        // here.
        EXPECT_EQ(saved(), before);
    }
}

TEST_F(GltfEdits, TransformEditsKeepTheFormAndUndoRestoresTheFilesNumbers) {
    const json original = json::parse(kDocument);
    const auto matrixNode = Transform3d::transform3d(item("/body/node1"));
    // A translation fits into a matrix, so the node keeps that form and elements 12 to 14 change.
    // Writing a translation beside the matrix would be invalid glTF.
    auto cmd = matrixNode->translateCmd(5, 6, 7);
    cmd->execute();
    json j = saved();
    EXPECT_FALSE(j["nodes"][1].contains("translation"));
    EXPECT_EQ(j["nodes"][1]["matrix"][12], 5);
    EXPECT_EQ(matrixNode->translation(), Vector3d(5, 6, 7));
    cmd->undo();
    // Exact comparison: the file's 0.30000000000000004 has to come back digit for digit, which a
    // value recomputed from other numbers might not give.
    EXPECT_EQ(saved(), original);

    // A rotation turns this node into translation, rotation and scale. The scale of 2 comes from
    // decomposing the old matrix, and undo has to bring back the matrix, not an equal set of TRS
    // values.
    auto rotate = matrixNode->rotateCmd(0, 90, 0);
    rotate->execute();
    j = saved();
    EXPECT_FALSE(j["nodes"][1].contains("matrix")) << "a rotation needs TRS";
    EXPECT_NEAR(matrixNode->rotation().y(), 90, 1e-9);
    EXPECT_NEAR(matrixNode->scale().x(), 2, 1e-12);
    rotate->undo();
    EXPECT_EQ(saved(), original);

    const auto wheel = Transform3d::transform3d(item("/body/wheel"));
    EXPECT_NEAR(wheel->rotation().y(), 90, 1e-9);
    // Each round edits and undoes the same node with x at 0, 10 and 20 degrees. An undo that left
    // rounding errors behind would fail the exact comparison after the loop.
    for (int k = 0; k < 3; ++k) {
        auto t = wheel->rotateCmd(10 * k, 20, 30);
        t->execute();
        EXPECT_NEAR(wheel->rotation().x(), 10 * k, 1e-9);
        EXPECT_NEAR(wheel->rotation().z(), 30, 1e-9);
        t->undo();
    }
    EXPECT_EQ(saved(), original);

    // The library's own composition of the edited values gives the local matrix.
    auto s = wheel->scaleCmd(1, 2, 3);
    // The file holds a quarter turn about y. Matrix rows are the images of the axes, so the
    // expected entries lie off the diagonal in rows 0 and 2.
    s->execute();
    const Matrix4d m = wheel->matrix();
    EXPECT_NEAR(m.matrix[0][2], -1, 1e-12); // x axis onto -z, scaled by 1
    EXPECT_NEAR(m.matrix[2][0], 3, 1e-12);  // z axis onto +x, scaled by 3
    s->undo();

    // Entry [1][0] leans the y axis towards x. The axes are then no longer perpendicular, which no
    // translation, rotation and scale can express.
    Matrix4d shear = identityLike();
    shear.matrix[1][0] = 0.5;
    EXPECT_THROW(wheel->setMatrixCmd(shear), std::invalid_argument);
    // A glTF node has no field for a pivot or a shear. Setting them is refused when the command is
    // made, while reading the pivot gives zero.
    EXPECT_THROW(wheel->rotatePivotCmd(1, 0, 0), std::invalid_argument);
    EXPECT_THROW(wheel->shearCmd(1, 0, 0), std::invalid_argument);
    EXPECT_EQ(wheel->rotatePivot(), Vector3d());
    EXPECT_EQ(saved(), original);
}

TEST_F(GltfEdits, HidingWritesTheVisibilityExtensionAndUndoRemovesIt) {
    // wheel1 is node 3, which has no extensions object in the file, so hiding has to create it.
    const auto o = Object3d::object3d(item("/body/wheel1"));
    EXPECT_TRUE(o->visibility());
    auto cmd = o->visibleCmd(false);
    cmd->execute();
    const json j = saved();
    EXPECT_EQ(j["nodes"][3]["extensions"]["KHR_node_visibility"]["visible"], false);
    // The document already declares the extension, and hiding must not list it twice.
    EXPECT_EQ(j["extensionsUsed"], json::array({"KHR_node_visibility"}));
    EXPECT_FALSE(o->visibility());
    // The flag with value false leaves hidden children out: of body's four, wheel1 drops away and
    // 3 remain.
    EXPECT_EQ(Hierarchy::hierarchy(item("/body"))
                  ->filteredChildren({Hierarchy::ChildFilterFlag("hidden", "", false)})
                  .size(),
              3u);
    cmd->undo();
    // Undo has to remove the extensions object that hiding created, not leave it empty or set
    // visible to true.
    EXPECT_EQ(saved(), json::parse(kDocument));
}

TEST_F(GltfEdits, BoundingBoxesComeFromThePositionAccessorsThroughTheChildren) {
    // Exactly the min and max of the POSITION accessor, before the node's own matrix: that one
    // scales by 2 and would give -2 to 2 on x plus the offset.
    const BBox3d own = Object3d::object3d(item("/body/node1"))->boundingBox();
    EXPECT_EQ(own, BBox3d(Vector3d(-1, -2, -3), Vector3d(1, 2, 3)));
    // body: node1 scaled by 2 and moved 0.3 on x; wheel turned 90 degrees about y.
    const BBox3d body = Object3d::object3d(item("/body"))->boundingBox();
    // The wheel's quarter turn lays its z range of -3 to 3 along x, which is wider than node1's
    // -1.7 to 2.3. The scaled node1 sets y at -4 and z at 6. Body's own translation of 1 is not
    // part of its box, or the x minimum would be -2.
    EXPECT_NEAR(body.min.x(), -3, 1e-12);
    EXPECT_NEAR(body.max.x(), 3, 1e-12);
    EXPECT_NEAR(body.min.y(), -4, 1e-12);
    EXPECT_NEAR(body.max.z(), 6, 1e-12);
    // A node without a mesh below it gives the default-constructed box.
    EXPECT_EQ(Object3d::object3d(item("/cam"))->boundingBox(), BBox3d());
}

TEST_F(GltfEdits, AttributesShowReferencesExtrasAndMaterialFactorsAndUndoExactly) {
    // Extras get their type from the JSON value: 2.5 is a double, 3 an int, three numbers a
    // Double3, and an object stays generic and reads as its JSON text. The file has no roughness
    // factor, so 1.0 is the glTF default.
    const auto attrs = Attributes::attributes(item("/body/wheel"));
    const struct {
        const char* name;
        const char* type;
        const char* text;
    } expected[] = {{"name", Attribute::kString, "wheel"},
                    {"mesh", Attribute::kInt, "0"},
                    {"extras.speed", Attribute::kDouble, "2.5"},
                    {"extras.count", Attribute::kInt, "3"},
                    {"extras.label", Attribute::kString, "left"},
                    {"extras.on", Attribute::kBool, "true"},
                    {"extras.offset", Attribute::kDouble3, "[1,2,3]"},
                    {"extras.deep", Attribute::kGeneric, "{\"a\":1}"},
                    {"material.metallic", Attribute::kFloat, "0.7"},
                    {"material.roughness", Attribute::kFloat, "1.0"}};
    for (const auto& e : expected) {
        SCOPED_TRACE(e.name);
        ASSERT_TRUE(attrs->hasAttribute(e.name));
        EXPECT_EQ(attrs->attributeType(e.name), e.type);
        EXPECT_EQ(attrs->attribute(e.name)->string(), e.text);
    }
    // The typed interface is needed to set a value. Attribute itself is used above for type and
    // text.
    const auto metallic =
        std::dynamic_pointer_cast<AttributeFloat>(attrs->attribute("material.metallic"));
    auto cmd = metallic->setCmd(0.25f);
    cmd->execute();
    // 0.25 is exact in binary, so the float and the JSON double compare equal.
    EXPECT_EQ(saved()["materials"][0]["pbrMetallicRoughness"]["metallicFactor"], 0.25);
    cmd->undo();
    const auto color =
        std::dynamic_pointer_cast<AttributeColorFloat3>(attrs->attribute("material.baseColor"));
    EXPECT_EQ(color->get(), Color3f(0.8f, 0.1f, 0.1f));
    auto c = color->setCmd(Color3f(0, 1, 0));
    c->execute();
    // The attribute covers three components while glTF stores four. The alpha of 0.5 must survive
    // a change of colour.
    EXPECT_EQ(saved()["materials"][0]["pbrMetallicRoughness"]["baseColorFactor"][3], 0.5);
    c->undo();
    auto speed = std::dynamic_pointer_cast<AttributeDouble>(attrs->attribute("extras.speed"));
    auto sc = speed->setCmd(9);
    sc->execute();
    EXPECT_EQ(saved()["nodes"][2]["extras"]["speed"], 9);
    sc->undo();
    EXPECT_EQ(saved(), json::parse(kDocument));
    // The name is readable as an attribute but refuses to be set here; renaming goes through
    // SceneItemOps, which also tells observers about the new path.
    EXPECT_THROW(std::dynamic_pointer_cast<AttributeString>(attrs->attribute("name"))->setCmd("x"),
                 std::invalid_argument);
}

TEST_F(GltfEdits, CamerasMapTheFieldOfViewOntoA24MillimetreFilmBackAndUndoExactly) {
    const auto cam = Camera::camera(item("/cam"));
    ASSERT_TRUE(cam);
    // Half of the 24 mm aperture over the tangent of half the angle: 12 / tan(0.3) is about 38.79.
    // The horizontal aperture is 24 times the aspect ratio 1.5, so 36.
    EXPECT_FLOAT_EQ(cam->focalLength(), static_cast<float>(12 / std::tan(0.3)));
    EXPECT_FLOAT_EQ(cam->verticalAperture(), 24);
    EXPECT_FLOAT_EQ(cam->horizontalAperture(), 36);
    EXPECT_FLOAT_EQ(cam->nearClipPlane(), 0.1f);
    // The file gives no zfar, which in glTF means a perspective projection without a far limit.
    EXPECT_TRUE(std::isinf(cam->farClipPlane()));
    EXPECT_EQ(cam->projection(), Camera::Perspective);
    // Writing back what was read changes nothing.
    cam->focalLength(cam->focalLength());
    EXPECT_EQ(saved(), json::parse(kDocument));
    auto cmd = cam->focalLengthCmd(50);
    cmd->execute();
    // The inverse of the reading formula: 50 mm gives 2 atan(0.24), about 0.471 radians.
    EXPECT_NEAR(saved()["cameras"][0]["perspective"]["yfov"].get<double>(),
                2 * std::atan(12.0 / 50), 1e-12);
    EXPECT_FLOAT_EQ(cam->focalLength(), 50);
    cmd->undo();
    // zfar is absent from the file, so undo has to remove the key again and not write some large
    // number.
    auto far = cam->farClipPlaneCmd(100);
    far->execute();
    EXPECT_EQ(saved()["cameras"][0]["perspective"]["zfar"], 100);
    far->undo();
    EXPECT_EQ(saved(), json::parse(kDocument));
    // glTF cameras have no aperture stop to store the value in, and a node without a camera yields
    // no Camera interface at all.
    EXPECT_THROW(cam->fStopCmd(2.8f), std::invalid_argument);
    EXPECT_FALSE(Camera::camera(item("/body")));
}

TEST_F(GltfEdits, UserInterfaceInformationAndPathMappingFollowTheNodeKinds) {
    const auto ui = UIInfoHandler::uiInfoHandler(doc->id());
    ASSERT_TRUE(ui);
    const struct {
        const char* path;
        const char* icon;
    } icons[] = {{"/body", "empty"},
                 {"/body/node1", "mesh"},
                 {"/body/rig/joint", "joint"},
                 {"/cam", "camera"}};
    for (const auto& i : icons) {
        SCOPED_TRACE(i.path);
        EXPECT_EQ(ui->treeViewIcon(item(i.path)).text1, i.icon);
    }
    EXPECT_EQ(ui->treeViewTooltip(item("/cam")), "Camera /cam");
    EXPECT_EQ(ui->getLongRunTimeLabel(), "Vesk glTF runtime \"doc\" (" + file + ")");
    // The return value tells whether the handler changed the cell: false for a visible node, true
    // once the camera is hidden, with flag1 set.
    CellInfo info("", 0, false, false, false, Color3f(), Color3f());
    EXPECT_FALSE(ui->treeViewCellInfo(item("/cam"), info));
    Object3d::object3d(item("/cam"))->setVisibility(false);
    EXPECT_TRUE(ui->treeViewCellInfo(item("/cam"), info));
    EXPECT_TRUE(info.flag1);

    const auto mapping = PathMappingHandler::pathMappingHandler(doc->id());
    const Path p = item("/body/rig/joint")->path();
    // Mapping there and back has to give the same path, whatever form the host path takes.
    EXPECT_EQ(mapping->fromHost(mapping->toHost(p)), p);
    // Right runtime and separator but no such node: the answer is an empty path instead of an
    // exception.
    const Path elsewhere(PathSegment("/nothing/here", doc->id(), '/'));
    EXPECT_TRUE(mapping->fromHost(elsewhere).empty());
}

TEST_F(GltfEdits, NonFiniteValuesAndOverflowingResultsAreRefusedAndChangeNothing) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // One node stored as separate values and one stored as a matrix, because edits of the two
    // forms produce different results and both have to refuse.
    const auto t = Transform3d::transform3d(item("/body/wheel"));
    const auto m = Transform3d::transform3d(item("/body/node1")); // stored as a matrix
    Matrix4d bad{};
    for (int k = 0; k < 4; ++k)
        bad.matrix[k][k] = 1;
    bad.matrix[1][1] = nan;
    const auto cam = Camera::camera(item("/cam"));
    const auto speed = std::dynamic_pointer_cast<AttributeDouble>(
        Attributes::attributes(item("/body/wheel"))->attribute("extras.speed"));
    const auto metallic = std::dynamic_pointer_cast<AttributeFloat>(
        Attributes::attributes(item("/body/wheel"))->attribute("material.metallic"));
    const json before = saved();
    // None of these calls execute: the refusal comes when the command is made, so a bad value
    // cannot wait in an undo stack.
    const std::function<void()> edits[] = {
        [&] { t->translateCmd(nan, 0, 0); },
        [&] { t->rotateCmd(0, inf, 0); },
        [&] { t->scaleCmd(1, 1, -inf); },
        [&] { t->setMatrixCmd(bad); },
        [&] { m->translateCmd(0, nan, 0); },
        [&] { m->rotateCmd(inf, 0, 0); },
        [&] { cam->focalLengthCmd(std::numeric_limits<float>::quiet_NaN()); },
        [&] { speed->setCmd(inf); },
        [&] { metallic->setCmd(std::numeric_limits<float>::infinity()); },
    };
    for (std::size_t k = 0; k < std::size(edits); ++k) {
        // The number in a failure message is the zero-based position in the list above: 7 is the
        // speed attribute.
        SCOPED_TRACE(k);
        EXPECT_THROW(edits[k](), std::invalid_argument);
    }
    EXPECT_EQ(saved(), before);

    // A matrix whose scale overflows when decomposed is no glTF matrix (it
    // must decompose into translation, rotation and scale): refused.
    Matrix4d huge{};
    // Each entry is finite, but the length of a row needs 1e308 squared, which is far above the
    // largest double of about 1.8e308 and becomes infinity.
    for (int k = 0; k < 3; ++k)
        huge.matrix[k][k] = 1e308;
    huge.matrix[3][3] = 1;
    try {
        m->setMatrixCmd(huge);
        ADD_FAILURE() << "accepted";
    } catch (const std::invalid_argument& e) {
        EXPECT_NE(std::string(e.what()).find("overflows"), std::string::npos) << e.what();
    }
    EXPECT_EQ(saved(), before);

    // Such a matrix read from a file: a rotation that decomposes and
    // recomposes it is refused, and a manipulator's set returns false.
    writeBytes(dir.path + "/huge.gltf",
               R"({"asset":{"version":"2.0"},"scenes":[{"nodes":[0]}],
                   "nodes":[{"name":"h","matrix":[1e308,0,0,0,0,1e308,0,0,0,0,1e308,0,0,0,0,1]}]})");
    // Loading takes the matrix as it stands, since its entries are finite numbers. The trouble
    // starts when an edit has to decompose it.
    auto hugeDoc = VeskGltf::Runtime::open(dir.path + "/huge.gltf", "huge");
    const auto hm = Transform3d::transform3d(hugeDoc->rootItems().front());
    const std::string hugeText = hugeDoc->jsonText();
    try {
        hm->rotateCmd(10, 0, 0);
        ADD_FAILURE() << "accepted";
    } catch (const std::invalid_argument& e) {
        EXPECT_NE(std::string(e.what()).find("not be finite"), std::string::npos) << e.what();
    }
    // Making a translate command on a matrix node works, as it need not decompose the matrix. The
    // typed cast gives the set call used during a drag, which answers a bad value with false
    // instead of throwing.
    auto manip = hm->translateCmd(1, 1, 1);
    EXPECT_FALSE(
        std::dynamic_pointer_cast<SetValue3UndoableCommand<double>>(manip)->set(nan, 1, 1));
    // The translate command was never executed and the refused set wrote nothing, so the text is
    // still the loaded one.
    EXPECT_EQ(hugeDoc->jsonText(), hugeText);
}

TEST_F(GltfEdits, UngroupIsRefusedForANodeThatCarriesMoreThanItsChildren) {
    // Gives each of these nodes a child, so that the refusal is about what the node carries and
    // not about having nothing to ungroup. Body already has children.
    h("/body/node1")->createGroup(PathComponent("g"));
    h("/cam")->createGroup(PathComponent("g"));
    h("/body/wheel")->createGroup(PathComponent("g"));
    const json before = saved();
    const struct {
        const char* path;
        const char* reason;
    } cases[] = {{"/body/node1", "holds a mesh"},
                 {"/cam", "holds a camera"},
                 {"/body/wheel", "holds a mesh"},
                 {"/body", "holds extensions"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        try {
            // Making and executing stand together because either step may be the one that refuses.
            h(c.path)->ungroupCmd()->execute();
            ADD_FAILURE() << "ungrouped";
        } catch (const std::invalid_argument& e) {
            EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
        }
        // Compared with the state after the groups were added, which stays the same for all four
        // cases.
        EXPECT_EQ(saved(), before);
    }
}

TEST_F(GltfEdits, ManyItemsDeleteInOneCommandThatUndoesToTheSameFile) {
    const json original = saved();
    // A node listed with its parent goes with the parent, once.
    auto cmd = doc->deleteItemsCmd(
        {item("/body/node1"), item("/cam"), item("/body/wheel1"), item("/body/node1")});
    recorder->lines.clear();
    cmd->execute();
    // Each removed subtree is heard of once.
    EXPECT_EQ(recorder->lines, (std::vector<std::string>{"delete /body/node1", "delete /cam",
                                                         "delete /body/wheel1"}));
    json j = saved();
    // Eight nodes less three. The repeated node1 does not count twice.
    ASSERT_EQ(j["nodes"].size(), 5u);
    // Nodes 1, 3 and 7 gone: 2 -> 1, 4 -> 2, 5 -> 3, 6 -> 4.
    EXPECT_EQ(j["nodes"][0]["children"], json::array({1, 4}));
    EXPECT_EQ(j["nodes"][4]["children"], json::array({2, 3}));
    // The second scene listed 7 and 0. The entry for the deleted camera goes, while body keeps
    // index 0.
    EXPECT_EQ(j["scenes"][1]["nodes"], json::array({0}));
    EXPECT_EQ(j["skins"][0]["joints"], json::array({2}));
    EXPECT_EQ(j["skins"][0]["skeleton"], 4);
    EXPECT_EQ(j["animations"][0]["channels"][0]["target"]["node"], 4);
    EXPECT_FALSE(Hierarchy::createItem(PathString::path("/cam")));
    cmd->undo();
    EXPECT_EQ(saved(), original);
    cmd->redo();
    EXPECT_EQ(saved(), j);
    // Back to the full document before the next part, which needs wheel1 again.
    cmd->undo();

    // A node listed below another listed one is heard of with it, from the
    // top: a mirror never hears of a child after its parent went, or of a
    // child coming back before its parent.
    const auto group = ContextOps::contextOps(item("/body/wheel1"))->doOpCmd({"Group"});
    // Puts wheel1 into a new node /body/group, so that there is a parent and a child to delete
    // together.
    group->execute();
    const json grouped = saved();
    // The child is listed before its parent, so a command that simply followed the list would
    // announce the child separately.
    auto nested = doc->deleteItemsCmd({item("/body/group/wheel1"), item("/body/group")});
    recorder->lines.clear();
    nested->execute();
    EXPECT_EQ(recorder->lines, std::vector<std::string>{"delete /body/group"});
    recorder->lines.clear();
    nested->undo();
    EXPECT_EQ(recorder->lines, std::vector<std::string>{"add /body/group"});
    // Compared with the grouped state, because the grouping command is still in force here.
    EXPECT_EQ(saved(), grouped);
    group->undo();

    // Single deletes keep only what they removed and undo in stack order.
    auto a = SceneItemOps::sceneItemOps(item("/body/rig/skinned"))->deleteItemCmd();
    auto b = SceneItemOps::sceneItemOps(item("/cam"))->deleteItemCmd();
    a->execute();
    b->execute();
    // Refused while b's delete stands, because a's record fits the document as a left it. The
    // refused call must do no harm: after b->undo() the same command undoes normally.
    EXPECT_THROW(a->undo(), std::invalid_argument);
    b->undo();
    a->undo();
    EXPECT_EQ(saved(), original);

    // One refused item refuses the whole command.
    try {
        // The wheel alone could be deleted. The joint cannot, and the wheel has to stay with it,
        // so all items are checked before the first one goes.
        doc->deleteItemsCmd({item("/body/wheel"), item("/body/rig/joint")})->execute();
        ADD_FAILURE() << "deleted";
    } catch (const std::invalid_argument& e) {
        EXPECT_NE(std::string(e.what()).find("is a joint of skin 0"), std::string::npos);
    }
    EXPECT_EQ(saved(), original);
    // An empty list is an error when the command is made, not a command that does nothing.
    EXPECT_THROW(doc->deleteItemsCmd({}), std::invalid_argument);
}

TEST(GltfNames, RealNamesWinOverGeneratedOnes) {
    SceneFixture scene;
    TempDir dir;
    const std::string file = dir.path + "/names.gltf";
    // The second "A" would become A1, but a later node really has that name, so it gets A2. The
    // unnamed node 4 would be node4, which is also taken, and becomes node41. Real names therefore
    // have to be collected before the first one is generated.
    writeBytes(file, R"({"asset":{"version":"2.0"},"scenes":[{"nodes":[0,1,2,3,4]}],
        "nodes":[{"name":"A"},{"name":"A"},{"name":"A1"},{"name":"node4"},{}]})");
    auto doc = VeskGltf::Runtime::open(file, "doc");
    EXPECT_EQ(dumpTree(doc->rootItems()), "/A Xform\n"
                                          "/A2 Xform\n"
                                          "/A1 Xform\n"
                                          "/node4 Xform\n"
                                          "/node41 Xform\n");
    saveValid(*doc, dir.path + "/out.gltf");
    // The made-up A2 and node41 exist in paths alone and do not reach the saved file.
    EXPECT_EQ(readDocumentJson(dir.path + "/out.gltf"), readDocumentJson(file));
}

TEST_F(GltfEdits, MovesWithinAParentAndGroupsAreHeardInAnOrderAMirrorCanFollow) {
    // Factories again, so each command is built after the previous case was undone. The second
    // argument of insertChildCmd is the sibling to insert before; null means the end.
    const struct {
        const char* what;
        std::function<UndoableCommand::Ptr()> make;
        std::vector<std::string> heard;
    } cases[] = {
        // The order changes, no path does: the container is told.
        {"move before a sibling",
         [&] { return h("/body")->insertChildCmd(item("/body/rig"), item("/body/node1")); },
         {"subtree /body"}},
        {"move to the end",
         [&] { return h("/body")->insertChildCmd(item("/body/node1"), nullptr); },
         {"subtree /body"}},
        // The new group exists before the node moves into it.
        {"group",
         [&] { return ContextOps::contextOps(item("/body/wheel1"))->doOpCmd({"Group"}); },
         {"add /body/group", "reparent /body/wheel1 -> /body/group/wheel1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string tree = dumpTree(doc->rootItems());
        recorder->lines.clear();
        const auto cmd = c.make();
        cmd->execute();
        EXPECT_EQ(recorder->lines, c.heard);
        // Guards against a command that announces a change without making it. The dump lists
        // children in order, so a reorder shows as well.
        EXPECT_NE(dumpTree(doc->rootItems()), tree);
        recorder->lines.clear();
        cmd->undo();
        // The exact lines of an undo are checked for the group case below; here it is enough that
        // observers hear something.
        EXPECT_FALSE(recorder->lines.empty());
        EXPECT_EQ(dumpTree(doc->rootItems()), tree);
    }
    // Undoing the group: the node moves out before the group goes.
    const auto group = ContextOps::contextOps(item("/body/wheel1"))->doOpCmd({"Group"});
    // The reverse of the order heard on execute. An observer that dropped the group first would
    // lose the node still inside it.
    group->execute();
    recorder->lines.clear();
    group->undo();
    EXPECT_EQ(recorder->lines,
              (std::vector<std::string>{"reparent /body/group/wheel1 -> /body/wheel1",
                                        "delete /body/group"}));
}

TEST_F(GltfEdits, InterfacesAndCommandsOfAClosedDocumentFindTheirNodesGone) {
    // All interfaces and commands are made while the document is open. They must not keep it
    // alive, or the uses below would succeed.
    const auto t = Transform3d::transform3d(item("/body/wheel"));
    const auto o = Object3d::object3d(item("/body/wheel"));
    const auto a = Attributes::attributes(item("/body/wheel"));
    const auto speed = std::dynamic_pointer_cast<AttributeDouble>(a->attribute("extras.speed"));
    const auto cam = Camera::camera(item("/cam"));
    const auto hier = h("/body");
    const auto ops = SceneItemOps::sceneItemOps(item("/body/wheel1"));
    const auto translate = t->translateCmd(1, 2, 3); // made before, run after the close
    const auto rename = ops->renameItemCmd(PathComponent("tyre")).undoableCommand;
    const auto move = hier->insertChildCmd(item("/cam"), nullptr);
    const auto deleted = SceneItemOps::sceneItemOps(item("/body/node1"))->deleteItemCmd();
    // Executed before the close, so that its undo has a removed node to put back and no document
    // to put it into.
    deleted->execute();
    doc.reset(); // the document closes; the interfaces and commands live on
    // Covers reads, making commands, executing ones made earlier and undoing. Each of them has to
    // look the node up again instead of using something stored.
    const std::function<void()> uses[] = {
        [&] { t->translation(); },
        [&] { t->translateCmd(0, 0, 1); },
        [&] { translate->execute(); },
        [&] { o->visibility(); },
        [&] { a->attribute("extras.speed"); },
        [&] { speed->get(); },
        [&] { speed->setCmd(1); },
        [&] { cam->focalLength(); },
        [&] { cam->nearClipPlaneCmd(1); },
        [&] { hier->children(); },
        [&] { hier->createGroupCmd(PathComponent("g")); },
        [&] { ops->deleteItemCmd(); },
        [&] { rename->undo(); },
        [&] { move->execute(); },
        [&] { deleted->undo(); },
    };
    // The loop demands one exception type and one wording, so callers can treat a closed document
    // like a deleted node.
    for (std::size_t k = 0; k < std::size(uses); ++k) {
        SCOPED_TRACE(k);
        try {
            uses[k]();
            ADD_FAILURE() << "worked on a closed document";
        } catch (const std::invalid_argument& e) {
            EXPECT_NE(std::string(e.what()).find("no longer in the document"), std::string::npos)
                << e.what();
        }
    }
}

TEST_F(GltfEdits, DeletesAndUngroupsAreRefusedWhileAnExtensionMayHoldNodeIndices) {
    // Indices inside an unknown extension cannot be renumbered, so an edit that shifts nodes could
    // make them point elsewhere. Known extensions that refer to nodes are held to the same rule.
    const struct {
        const char* ext;
        const char* where;
    } cases[] = {
        {"VRMC_vrm", "extensionsUsed"},
        {"KHR_physics_rigid_bodies", "extensionsUsed"},
        {"MSFT_lod", "extensionsUsed"},
        {"KHR_animation_pointer", "extensionsUsed"},
        {"EXT_unknown_to_vesk", "extensionsUsed"},
        // Held without being declared (a file the validator faults, which
        // loads): used all the same.
        {"VRMC_vrm", "document"},
        {"EXT_unknown_to_vesk", "scene"},
        {"MSFT_lod", "node"},
    };
    for (const auto& c : cases) {
        const char* ext = c.ext;
        SCOPED_TRACE(std::string(ext) + " in " + c.where);
        TempDir other;
        json j = json::parse(kDocument);
        // Index 3 is wheel1, the very node that the edits below try to delete or ungroup.
        const json holding = {{"node", 3}};
        // One branch applies per case. Indexing a missing key creates it, so the scene and the rig
        // get an extensions object that kDocument does not give them.
        if (std::string(c.where) == "extensionsUsed") j["extensionsUsed"].push_back(ext);
        if (std::string(c.where) == "document") j["extensions"][ext] = holding;
        if (std::string(c.where) == "scene") j["scenes"][0]["extensions"][ext] = holding;
        if (std::string(c.where) == "node") j["nodes"][6]["extensions"][ext] = holding;
        writeBytes(other.path + "/doc.gltf", j.dump());
        writeBytes(other.path + "/data.bin", kBuffer());
        // The fixture's document is still open under '/', so '|' keeps the paths of the two apart.
        auto d = VeskGltf::Runtime::open(other.path + "/doc.gltf", "ext", '|');
        std::string before = d->jsonText();
        // Runs an edit that has to fail, with the extension's name in the message and the text
        // untouched. It holds before by reference, so the later assignment to it counts for the
        // second use.
        const auto refused = [&](const std::function<void()>& edit) {
            try {
                edit();
                ADD_FAILURE() << "done";
            } catch (const std::invalid_argument& e) {
                EXPECT_NE(std::string(e.what()).find(ext), std::string::npos) << e.what();
            }
            EXPECT_TRUE(d->jsonText() == before) << "the document changed";
        };
        refused([] {
            SceneItemOps::sceneItemOps(Hierarchy::createItem(PathString::path("|body|wheel1")))
                ->deleteItem();
        });
        // Adding a group is allowed even with the extension present. It gives wheel1 the child
        // that an ungroup needs.
        Hierarchy::hierarchy(Hierarchy::createItem(PathString::path("|body|wheel1")))
            ->createGroup(PathComponent("g"));
        // The group is a wanted change, so the text to compare with is taken again.
        before = d->jsonText();
        // An ungroup removes a node as well and would shift the indices after it, just like a
        // delete.
        refused([&] {
            Hierarchy::hierarchy(Hierarchy::createItem(PathString::path("|body|wheel1")))
                ->ungroupCmd()
                ->execute();
        });
    }
}

TEST_F(GltfEdits, DeletingEveryNodeLeavesADocumentWithoutNodes) {
    auto cmd = doc->deleteItemsCmd(
        {item("/cam"), item("/body/node1"), item("/body/wheel"), item("/body/wheel1")});
    cmd->execute();
    // The skin and the animation keep rig and its children; without them
    // every node can go.
    json j = json::parse(kDocument);
    // The skin and the animation refer to nodes 4 and 6 and would block the delete.
    j.erase("skins");
    j.erase("animations");
    // Node 5 still names skin 0, which no longer exists after the erase above.
    j["nodes"][5].erase("skin");
    TempDir other;
    writeBytes(other.path + "/doc.gltf", j.dump());
    writeBytes(other.path + "/data.bin", kBuffer());
    auto d = VeskGltf::Runtime::open(other.path + "/doc.gltf", "bare", '|');
    const std::string before = d->jsonText();
    // Passing the roots is enough, since each one takes its subtree with it.
    auto all = d->deleteItemsCmd(d->rootItems());
    all->execute();
    saveValid(*d, other.path + "/empty.gltf");
    const json empty = readDocumentJson(other.path + "/empty.gltf");
    // glTF does not allow empty arrays, so the key itself has to go and not stay as an empty list.
    EXPECT_FALSE(empty.contains("nodes"));
    all->undo();
    // Text and not parsed JSON, so the order of nodes and keys has to come back as well.
    EXPECT_EQ(d->jsonText(), before);
}

TEST_F(GltfEdits, EditsTheValidatorWouldRejectAreRefusedWithTheReason) {
    const auto cam = Camera::camera(item("/cam"));
    const auto attrs = Attributes::attributes(item("/body/wheel"));
    const auto metallic =
        std::dynamic_pointer_cast<AttributeFloat>(attrs->attribute("material.metallic"));
    const auto color =
        std::dynamic_pointer_cast<AttributeColorFloat3>(attrs->attribute("material.baseColor"));
    const auto emissive =
        std::dynamic_pointer_cast<AttributeColorFloat3>(attrs->attribute("material.emissive"));
    // The document has no far plane. Setting one at 50 gives the near plane something to collide
    // with at 60, and before is taken with it in place.
    auto far = cam->farClipPlaneCmd(50);
    far->execute();
    const json before = saved();
    const struct {
        const char* what;
        std::function<void()> edit;
        const char* reason;
    } cases[] = {
        // The skin's skeleton (rig) would no longer be above its joint.
        {"joint out of its skeleton",
         [&] { h("/body/wheel1")->insertChildCmd(item("/body/rig/joint"), nullptr)->execute(); },
         "skeleton"},
        {"far at near", [&] { cam->farClipPlaneCmd(0.1f); }, "near clip plane"},
        {"far before near", [&] { cam->farClipPlaneCmd(0.01f); }, "near clip plane"},
        {"near beyond far", [&] { cam->nearClipPlaneCmd(60); }, "far clip plane"},
        {"metallic 3", [&] { metallic->setCmd(3); }, "between 0 and 1"},
        {"metallic -0.5", [&] { metallic->setCmd(-0.5f); }, "between 0 and 1"},
        {"base colour 2,-1,5", [&] { color->setCmd(Color3f(2, -1, 5)); }, "between 0 and 1"},
        {"emissive 7,7,7", [&] { emissive->setCmd(Color3f(7, 7, 7)); }, "between 0 and 1"},
        // 2 atan(12 / 1e-30) rounds to pi: glTF wants a field of view below it.
        {"focal length of a half-turn view", [&] { cam->focalLengthCmd(1e-30f); }, "yfov"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            // The camera and material cases throw when the command is made. The move is also
            // executed, so its refusal may come at either step.
            c.edit();
            ADD_FAILURE() << "accepted";
        } catch (const std::invalid_argument& e) {
            EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
        }
        EXPECT_EQ(saved(), before);
    }
    // The limits themselves are allowed: 1 for the metallic factor, and 0 and 1 among the emissive
    // components.
    metallic->setCmd(1)->execute();
    emissive->setCmd(Color3f(1, 0.5f, 0))->execute();
    saved(); // valid

    // An orthographic camera: near and far may not meet either.
    TempDir other;
    writeBytes(
        other.path + "/o.gltf",
        R"({"asset":{"version":"2.0"},"scenes":[{"nodes":[0]}],"nodes":[{"name":"c","camera":0}],
                   "cameras":[{"type":"orthographic","orthographic":{"xmag":1,"ymag":1,"znear":0,"zfar":10}}]})");
    auto o = VeskGltf::Runtime::open(other.path + "/o.gltf", "ortho", '|');
    const auto ortho = Camera::camera(Hierarchy::createItem(PathString::path("|c")));
    // The file has znear 0 and zfar 10, so both attempts would make the two planes equal. glTF
    // wants zfar above znear.
    EXPECT_THROW(ortho->nearClipPlaneCmd(10), std::invalid_argument);
    EXPECT_THROW(ortho->farClipPlaneCmd(0), std::invalid_argument);
    // Half the smallest float is zero, a magnification glTF refuses.
    EXPECT_THROW(ortho->horizontalApertureCmd(1e-45f), std::invalid_argument);
    EXPECT_THROW(ortho->verticalApertureCmd(1e-45f), std::invalid_argument);
    // Strictly between 0 and 10, so it goes through, and the result is saved to show that the
    // accepted edit is valid.
    ortho->nearClipPlaneCmd(1)->execute();
    saveValid(*o, other.path + "/saved.gltf");
}

TEST_F(GltfEdits, ACommandMadeBeforeAnotherEditOfTheNodeKeepsOneForm) {
    const auto m = Transform3d::transform3d(item("/body/node1")); // a matrix node
    const auto translate = m->translateCmd(5, 6, 7);              // made while it is a matrix
    // Both commands are made while the node is a matrix, but rotate runs first. translate must
    // therefore look at the node's form when it executes, not when it was made.
    const auto rotate = m->rotateCmd(0, 90, 0);                   // turns it into TRS
    const json original = saved();
    rotate->execute();
    translate->execute();
    json j = saved();
    // A node with both a matrix and a translation would be invalid glTF, which is what a translate
    // that still expected a matrix would write.
    EXPECT_FALSE(j["nodes"][1].contains("matrix")) << j["nodes"][1].dump();
    EXPECT_EQ(j["nodes"][1]["translation"], json::array({5, 6, 7}));
    EXPECT_NEAR(m->rotation().y(), 90, 1e-9);
    translate->undo();
    j = saved();
    EXPECT_FALSE(j["nodes"][1].contains("matrix")) << j["nodes"][1].dump();
    // Undoing the translate gives back the x offset of 0.3 in the new form. The matrix itself
    // returns with the undo of rotate.
    EXPECT_NEAR(m->translation().x(), 0.3, 1e-12);
    rotate->undo();
    // Undone in reverse order, the two commands give the file's own matrix again, number for
    // number.
    EXPECT_EQ(saved(), original);
}

TEST_F(GltfEdits, ValuesReadAndWrittenBackStayTheSame) {
    // Integers beyond the int range are not rounded through a double.
    TempDir other;
    writeBytes(other.path + "/x.gltf",
               R"({"asset":{"version":"2.0"},"scenes":[{"nodes":[0]}],
                   "nodes":[{"name":"n","extras":{"big":9007199254740993,"small":-3,
                     "huge":18446744073709551615,"far":[9007199254740993,0,0]}}]})");
    auto x = VeskGltf::Runtime::open(other.path + "/x.gltf", "extras", '|');
    const auto xa = Attributes::attributes(Hierarchy::createItem(PathString::path("|n")));
    // The value is 2^53 + 1, which a double rounds to 9007199254740992 and an int cannot hold. It
    // stays generic and shows its own digits.
    EXPECT_EQ(xa->attributeType("extras.big"), Attribute::kGeneric);
    EXPECT_EQ(xa->attribute("extras.big")->string(), "9007199254740993");
    EXPECT_EQ(xa->attributeType("extras.small"), Attribute::kInt);
    // An unsigned integer past the int64 range is no Int (it wrapped to -1),
    // and three numbers a Double3 would round stay as they are.
    EXPECT_EQ(xa->attributeType("extras.huge"), Attribute::kGeneric);
    EXPECT_EQ(xa->attribute("extras.huge")->string(), "18446744073709551615");
    // One element that a double would round is enough to keep the whole array from being a
    // Double3.
    EXPECT_EQ(xa->attributeType("extras.far"), Attribute::kGeneric);
    saveValid(*x, other.path + "/saved.gltf");
    // 9.007 would be the start of the number in exponent form, a sign that it had passed through a
    // double.
    EXPECT_EQ(readBytes(other.path + "/saved.gltf").find("9.007"), std::string::npos);
    EXPECT_NE(readBytes(other.path + "/saved.gltf").find("9007199254740993"), std::string::npos);

    // Metadata keeps the Value's type.
    const auto speed = Attributes::attributes(item("/body/wheel"))->attribute("extras.speed");
    speed->setMetadata("steps", Value(3));
    // An int must come back as an int. Going through a general JSON number could turn it into a
    // double, and get<int> would not fit.
    EXPECT_TRUE(speed->getMetadata("steps").isType<int>());
    EXPECT_EQ(speed->getMetadata("steps").get<int>(), 3);

    // A float given through the API is written as the shortest text that
    // reads back as that float.
    const auto cam = Camera::camera(item("/cam"));
    // 0.05f widened to a double is 0.05000000074505806. Written like that it would be valid, but
    // not what the user typed.
    cam->nearClipPlaneCmd(0.05f)->execute();
    cam->farClipPlaneCmd(1000.3f)->execute();
    const auto metallic = std::dynamic_pointer_cast<AttributeFloat>(
        Attributes::attributes(item("/body/wheel"))->attribute("material.metallic"));
    metallic->setCmd(0.3f)->execute();
    const json j = saved();
    // dump() compares the written digits, which an equality test between numbers would not show.
    EXPECT_EQ(j["cameras"][0]["perspective"]["znear"].dump(), "0.05");
    EXPECT_EQ(j["cameras"][0]["perspective"]["zfar"].dump(), "1000.3");
    EXPECT_EQ(j["materials"][0]["pbrMetallicRoughness"]["metallicFactor"].dump(), "0.3");
    // The short text still reads back as exactly the same float.
    EXPECT_EQ(cam->nearClipPlane(), 0.05f);
}

TEST_F(GltfEdits, ShowingTheLastHiddenNodeDropsTheVisibilityExtension) {
    TempDir other;
    writeBytes(other.path + "/v.gltf", R"({"asset":{"version":"2.0"},"scenes":[{"nodes":[0,1]}],
                   "nodes":[{"name":"a"},{"name":"b"}]})");
    auto v = VeskGltf::Runtime::open(other.path + "/v.gltf", "vis", '|');
    // The file uses no extension at all, so any trace that the edits leave behind shows against
    // this text.
    const std::string original = v->jsonText();
    const auto a = Object3d::object3d(Hierarchy::createItem(PathString::path("|a")));
    const auto b = Object3d::object3d(Hierarchy::createItem(PathString::path("|b")));
    a->setVisibility(false);
    b->setVisibility(false);
    // a is visible again while b is still hidden, so the declaration in extensionsUsed has to stay
    // for b.
    a->setVisibility(true);
    EXPECT_NE(v->jsonText().find("KHR_node_visibility"), std::string::npos) << "b still uses it";
    const auto show = b->visibleCmd(true);
    show->execute();
    // Showing the last hidden node takes away its extension entry and the document's declaration.
    // Comparing parsed JSON leaves key order out of it.
    EXPECT_EQ(json::parse(v->jsonText()), json::parse(original));
    saveValid(*v, other.path + "/saved.gltf");
    // Undo has to restore both parts: the hidden state on b and the declaration in extensionsUsed.
    show->undo();
    EXPECT_FALSE(b->visibility());
    EXPECT_NE(v->jsonText().find("extensionsUsed"), std::string::npos);

    // A show made while another node was still hidden, run after that one
    // was shown: the extension goes all the same.
    a->setVisibility(false);
    const auto late = a->visibleCmd(true);
    // Now a is the last hidden node. Whether the declaration can go must be decided when late
    // executes, since at the time it was made b still needed it.
    b->setVisibility(true);
    late->execute();
    EXPECT_EQ(json::parse(v->jsonText()), json::parse(original));
}

namespace {

// Allows 1e-9 per entry, because a move that keeps the world matrix computes new local values and
// rounds on the way.
void expectSameMatrix(const Matrix4d& a, const Matrix4d& b) {
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            EXPECT_NEAR(a.matrix[i][j], b.matrix[i][j], 1e-9) << i << "," << j;
}

// Looks the path up on each call, since a move changes the path under which a node is found.
Matrix4d worldOf(const std::string& path) {
    return Transform3d::transform3d(Hierarchy::createItem(PathString::path(path)))
        ->inclusiveMatrix();
}

} // namespace

TEST(GltfHierarchyEdits, MovesAndUngroupsKeepWhereThingsAreUnlessAskedToKeepLocalValues) {
    SceneFixture scene;
    TempDir dir;
    // grp: t=1,0,0, 90 degrees about z, scale 2; kid t=0,1,0 below it; a at
    // t=5,0,0; b at t=0,1,0; m a matrix node; s scaled 1,3,1; r turned 45
    // degrees about z; anim animated.
    writeBytes(dir.path + "/h.gltf",
               R"({"asset":{"version":"2.0"},"scenes":[{"nodes":[0,2,3,4,5,6,8]}],
        "nodes":[
          {"name":"grp","translation":[1,0,0],"rotation":[0,0,0.7071067811865476,0.7071067811865476],
           "scale":[2,2,2],"children":[1]},
          {"name":"kid","translation":[0,1,0]},
          {"name":"a","translation":[5,0,0]},
          {"name":"b","translation":[0,1,0]},
          {"name":"m","matrix":[1,0,0,0,0,1,0,0,0,0,1,0,0,0,3,1]},
          {"name":"s","scale":[1,3,1]},
          {"name":"r","rotation":[0,0,0.3826834323650898,0.9238795325765715]},
          {"name":"anim"},
          {"name":"holder","children":[7]}],
        "animations":[{"channels":[{"sampler":0,"target":{"node":7,"path":"translation"}}],
                       "samplers":[{"input":0,"output":1}]}],
        "accessors":[{"bufferView":0,"componentType":5126,"count":1,"type":"SCALAR","min":[0],"max":[0]},
                     {"bufferView":1,"componentType":5126,"count":1,"type":"VEC3"}],
        "bufferViews":[{"buffer":0,"byteLength":4},{"buffer":0,"byteOffset":4,"byteLength":12}],
        "buffers":[{"byteLength":16,"uri":"data:application/octet-stream;base64,AAAAAAAAAAAAAAAAAAAAAA=="}]})");
    auto doc = VeskGltf::Runtime::open(dir.path + "/h.gltf", "h", '|');
    const auto item = [](const std::string& p) {
        return Hierarchy::createItem(PathString::path(p));
    };

    // parent b under a: b stays at (0,1,0).
    const Matrix4d bWorld = worldOf("|b");
    // The exact text serves as the reference for each undo and refusal below.
    const std::string original = doc->jsonText();
    // To stay at (0, 1, 0) under a, which sits at (5, 0, 0), b needs the new local translation
    // (-5, 1, 0).
    auto move = Hierarchy::hierarchy(item("|a"))->insertChildCmd(item("|b"), nullptr);
    move->execute();
    expectSameMatrix(worldOf("|a|b"), bWorld);
    move->undo();
    EXPECT_EQ(doc->jsonText(), original) << "undo restores the exact values";
    // Redo has to recompute or restore the adjusted local values too, not just the place in the
    // tree.
    move->redo();
    expectSameMatrix(worldOf("|a|b"), bWorld);
    move->undo();

    // The matrix node keeps its form.
    const Matrix4d mWorld = worldOf("|m");
    // grp turns by 90 degrees and scales by 2, so the new local value needs rotation and scale as
    // well as an offset. They have to go into the matrix.
    auto mm = Hierarchy::hierarchy(item("|grp"))->insertChildCmd(item("|m"), nullptr);
    mm->execute();
    expectSameMatrix(worldOf("|grp|m"), mWorld);
    EXPECT_NE(doc->jsonText().find("\"matrix\""), std::string::npos);
    mm->undo();

    // ungroup grp: kid keeps its rotated, scaled frame at (-1,0,0).
    const Matrix4d kidWorld = worldOf("|grp|kid");
    // The kid's (0, 1, 0) becomes (0, 2, 0) by the scale, (-2, 0, 0) by the turn about z and (-1,
    // 0, 0) by grp's translation. Once grp is gone, the kid itself has to hold that result.
    auto ungroup = Hierarchy::hierarchy(item("|grp"))->ungroupCmd();
    ungroup->execute();
    expectSameMatrix(worldOf("|kid"), kidWorld);
    EXPECT_NEAR(kidWorld.matrix[3][0], -1, 1e-12);
    ungroup->undo();
    EXPECT_EQ(doc->jsonText(), original);

    // Asked to keep the local values: the old behaviour.
    auto local = doc->moveCmd(item("|b"), item("|a"), nullptr, VeskGltf::Keep::Local);
    local->execute();
    EXPECT_NEAR(worldOf("|a|b").matrix[3][0], 5, 1e-12);
    local->undo();
    auto localUngroup = doc->ungroupCmd(item("|grp"), VeskGltf::Keep::Local);
    localUngroup->execute();
    // At the top level there is no parent left, so local and world agree, and the kid stands at
    // its own (0, 1, 0).
    expectSameMatrix(Transform3d::transform3d(item("|kid"))->matrix(), worldOf("|kid"));
    EXPECT_NEAR(worldOf("|kid").matrix[3][1], 1, 1e-12);
    localUngroup->undo();
    EXPECT_EQ(doc->jsonText(), original);

    // What a glTF node cannot hold is refused with the reason, nothing moved.
    const struct {
        const char* what;
        std::function<void()> edit;
        const char* reason;
    } refused[] = {
        {"a turned node under a non-uniform scale (shear)",
         [&] { Hierarchy::hierarchy(item("|s"))->insertChildCmd(item("|r"), nullptr)->execute(); },
         "shear"},
        {"an animated node",
         [&] {
             Hierarchy::hierarchy(item("|a"))
                 ->insertChildCmd(item("|holder|anim"), nullptr)
                 ->execute();
         },
         "animation 0"},
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(r.what);
        try {
            r.edit();
            ADD_FAILURE() << "moved";
        } catch (const std::invalid_argument& e) {
            EXPECT_NE(std::string(e.what()).find(r.reason), std::string::npos) << e.what();
            // The message has to name the way out as well as the reason, since both moves are
            // possible with the local values kept.
            EXPECT_NE(std::string(e.what()).find("Keep the local transform"), std::string::npos);
        }
        EXPECT_EQ(doc->jsonText(), original);
    }
    // With Keep::Local both are allowed.
    doc->moveCmd(item("|r"), item("|s"), nullptr, VeskGltf::Keep::Local)->execute();
    // The moved node now appears sheared in the world, but the file is valid because r itself
    // still holds a plain rotation.
    saveValid(*doc, dir.path + "/saved.gltf");
}

TEST(GltfHierarchyEdits, AMoveToTheTopOfAMountedDocumentKeepsTheWorldMatrixAcrossTheGateway) {
    SceneFixture scene;
    TempDir dir;
    writeBytes(dir.path + "/owner.gltf", R"({"asset":{"version":"2.0"},"scenes":[{"nodes":[0]}],
        "nodes":[{"name":"g","translation":[1,0,0],"scale":[2,2,2],
                  "rotation":[0,0,0.7071067811865476,0.7071067811865476]}]})");
    writeBytes(dir.path + "/mounted.gltf", R"({"asset":{"version":"2.0"},"scenes":[{"nodes":[0]}],
        "nodes":[{"name":"p","translation":[0,3,0],"scale":[0.5,0.5,0.5],"children":[1]},
                 {"name":"q","translation":[1,0,0]}]})");
    // Two documents with different separators. The second is mounted at the path of the first
    // one's node, so that node's transform applies to everything in it.
    auto owner = VeskGltf::Runtime::open(dir.path + "/owner.gltf", "owner", '/');
    const auto gateway = owner->rootItems().front();
    auto doc = VeskGltf::Runtime::open(dir.path + "/mounted.gltf", "mounted", '|', gateway->path());
    const auto q = Hierarchy::hierarchy(doc->rootItems().front())->children().front();
    // q starts at (1, 0, 0); p takes it to (0.5, 3, 0), and the gateway's scale, turn and offset
    // take that to (-5, 1, 0).
    const Matrix4d world = Transform3d::transform3d(q)->inclusiveMatrix();
    const std::string original = doc->jsonText();
    // The target item belongs to the owner document, but q stays in its own: dropping it on the
    // gateway makes it a root there. Its new local value has to make up for p alone, since the
    // gateway still lies above it.
    auto cmd = Hierarchy::hierarchy(gateway)->insertChildCmd(q, nullptr);
    cmd->execute();
    // Searched by name, so the test does not depend on where among the roots the node lands.
    SceneItem::Ptr top;
    for (const auto& item : doc->rootItems())
        if (item->nodeName() == "q") top = item;
    ASSERT_TRUE(top);
    expectSameMatrix(Transform3d::transform3d(top)->inclusiveMatrix(), world);
    cmd->undo();
    // The text covers p's child list, the scene's roots and q's local values at once.
    EXPECT_EQ(doc->jsonText(), original);
    saveValid(*doc, dir.path + "/saved.gltf");
}
