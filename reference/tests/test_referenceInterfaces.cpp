// SPDX-License-Identifier: Apache-2.0
// The interfaces of the reference runtime as a host meets them through the
// library: paths across runtimes, hierarchy, transforms chained over a
// gateway, attributes of every kind, cameras, 3D objects, menus, user
// interface information, path mapping, and a million-node walk.
#include "referenceFixture.h"

#include <vesk/attribute.h>
#include <vesk/contextOps.h>
#include <vesk/hierarchyHandler.h>
#include <vesk/pathMappingHandler.h>
#include <vesk/runTimeMgr.h>
#include <vesk/sceneItemOps.h>
#include <vesk/uiInfoHandler.h>
#include <vesk/value.h>

#include <cmath>
#include <functional>

using namespace RefTest;

namespace {

// Turns items into path strings in list order, so the comparisons below check the order of
// children as well as which ones are there.
std::vector<std::string> names(const SceneItemList& items) {
    std::vector<std::string> out;
    for (const auto& i : items)
        out.push_back(PathString::string(i->path()));
    return out;
}

// Compares all sixteen elements with a slack of 1e-12, since a product of rotation matrices
// carries rounding. The streamed indices tell which element differs.
void expectNear(const Matrix4d& a, const Matrix4d& b) {
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            EXPECT_NEAR(a.matrix[i][j], b.matrix[i][j], 1e-12) << i << "," << j;
}

} // namespace

TEST_F(ReferenceTest, PathStringsNameItemsAcrossTheGateway) {
    // The number of segments is the number of runtimes the path runs through: a comma starts a new
    // segment, so "|world|set" has one and "|world|set,/stage" has two, even though the second
    // hangs directly below the first.
    struct Case {
        const char* text;
        const char* type;
        std::size_t segments;
    };
    const Case cases[] = {
        {"|world", "Xform", 1},
        {"|world|grp|b", "Mesh", 1},
        {"|world|set", "Xform", 1},
        {"|world|set,/stage", "Xform", 2},
        {"|world|set,/stage/cube", "Mesh", 2},
        {"nested:stage.cube", "Mesh", 2}, // the runtime's own one-segment format
        {"ref:world.grp.a", "Mesh", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto i = item(c.text);
        // The item is dereferenced in the next lines, so a null one must end the test here instead
        // of only recording a failure.
        ASSERT_TRUE(i);
        EXPECT_EQ(i->nodeType(), c.type);
        EXPECT_EQ(i->path().nbSegments(), c.segments);
    }
    // Whatever format a path was parsed from, it is written back in the segmented form, with the
    // gateway's path before the comma.
    EXPECT_EQ(PathString::string(item("nested:stage.cube")->path()), "|world|set,/stage/cube");
    EXPECT_EQ(item("|world|box")->ancestorNodeTypes(),
              (std::vector<std::string>{"Mesh", "Shape", "Xform"}));
    // Each path fails for its own reason: an unknown name in the upper scene, one in the nested
    // scene, a second segment below a node that is no gateway, the nested root looked up in the
    // upper scene, and a nested path without the gateway segment before it.
    for (const char* missing :
         {"|world|nope", "|world|set,/nope", "|world|box,/stage", "|stage", "/stage"}) {
        SCOPED_TRACE(missing);
        EXPECT_FALSE(Hierarchy::createItem(PathString::path(missing)));
    }
}

TEST_F(ReferenceTest, HierarchyWalksChildrenAndParentsAcrossTheGateway) {
    EXPECT_EQ(names(Hierarchy::hierarchy(item("|world|grp"))->children()),
              (std::vector<std::string>{"|world|grp|a", "|world|grp|b", "|world|grp|c"}));
    // The gateway's only child is the root of the nested scene, which belongs to the other
    // runtime. The parent query below must take the same step back, from the nested root to the
    // gateway and not to null.
    EXPECT_EQ(names(Hierarchy::hierarchy(item("|world|set"))->children()),
              std::vector<std::string>{"|world|set,/stage"});
    EXPECT_EQ(PathString::string(Hierarchy::hierarchy(item("|world|set,/stage"))->parent()->path()),
              "|world|set");
    // Only the top of the whole hierarchy has no parent, and it reports that with a null item.
    EXPECT_FALSE(Hierarchy::hierarchy(item("|world"))->parent());
    EXPECT_TRUE(Hierarchy::hierarchy(item("|world|set"))->hasChildren());
    EXPECT_FALSE(Hierarchy::hierarchy(item("|world|box"))->hasChildren());
    EXPECT_EQ(names(ref->rootItems()), std::vector<std::string>{"|world"});
    // Root items of the nested runtime carry the full path through the gateway, so they can be
    // used as they are in any lookup by path.
    EXPECT_EQ(names(nested->rootItems()), std::vector<std::string>{"|world|set,/stage"});
}

TEST_F(ReferenceTest, FilteredChildrenLeaveHiddenItemsOutWhenTheFlagIsOff) {
    Object3d::object3d(item("|world|grp|b"))->setVisibility(false);
    const auto h = Hierarchy::hierarchy(item("|world|grp"));
    // The handler supplies the default filter: one flag, "hidden", which is on. With it on, the
    // hidden b is still listed and all three children come back. Only the same flag passed as
    // false drops b.
    const auto filter = RunTimeMgr::instance().hierarchyHandler(ref->id())->childFilter();
    ASSERT_EQ(filter.size(), 1u);
    EXPECT_EQ(filter[0].name, "hidden");
    EXPECT_TRUE(filter[0].value);
    EXPECT_EQ(h->filteredChildren(filter).size(), 3u);
    EXPECT_EQ(names(h->filteredChildren({Hierarchy::ChildFilterFlag("hidden", "", false)})),
              (std::vector<std::string>{"|world|grp|a", "|world|grp|c"}));
    // The plain children query ignores visibility, so code that walks the structure still sees
    // hidden nodes.
    EXPECT_EQ(h->children().size(), 3u);
}

TEST_F(ReferenceTest, RenameRefusesANameUsedByASiblingAndChangesNothing) {
    // The snapshot is taken before any refused call, and compared after all three, so a rename
    // that fails halfway would show up as a difference.
    const std::string before = dump();
    const auto ops = SceneItemOps::sceneItemOps(item("|world|box"));
    // A plain try block is used because the message matters here, and EXPECT_THROW checks only the
    // type. The failure line is reached only if the rename was accepted.
    try {
        ops->renameItem(PathComponent("cam"));
        ADD_FAILURE() << "no exception";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "Cannot rename |world|box to cam: a sibling already has that name.");
    }
    // A name with a space and an empty name are refused with the same exception type as a name
    // already taken.
    EXPECT_THROW(ops->renameItem(PathComponent("a b")), std::invalid_argument);
    EXPECT_THROW(ops->renameItem(PathComponent("")), std::invalid_argument);
    EXPECT_EQ(dump(), before);
    // A refused rename must send no notification either, or observers would react to a change that
    // never took place.
    EXPECT_TRUE(recorder->take().empty());
}

TEST_F(ReferenceTest, DuplicatesGetUniqueSiblingNamesRightAfterTheOriginal) {
    // Both copies are made from a, and each is placed directly behind it. The first gives a, a1,
    // b, c; the second goes between a and a1, giving a, a2, a1, b, c. The later copy therefore
    // comes first, although its number is higher.
    const auto ops = SceneItemOps::sceneItemOps(item("|world|grp|a"));
    EXPECT_EQ(PathString::string(ops->duplicateItem()->path()), "|world|grp|a1");
    EXPECT_EQ(PathString::string(ops->duplicateItem()->path()), "|world|grp|a2");
    EXPECT_EQ(names(Hierarchy::hierarchy(item("|world|grp"))->children()),
              (std::vector<std::string>{"|world|grp|a", "|world|grp|a2", "|world|grp|a1",
                                        "|world|grp|b", "|world|grp|c"}));
}

TEST_F(ReferenceTest, WorldMatricesChainAcrossTheGateway) {
    const auto cube = Transform3d::transform3d(item("|world|set,/stage/cube"));
    const auto set = Transform3d::transform3d(item("|world|set"));
    // Vectors are rows here, so the inner matrix stands on the left: the part within the nested
    // scene is applied first, then the gateway's world matrix. Swapping the factors would give
    // another result, because the gateway both rotates and moves.
    expectNear(cube->inclusiveMatrix(), cube->segmentInclusiveMatrix() * set->inclusiveMatrix());
    expectNear(cube->exclusiveMatrix(), cube->segmentExclusiveMatrix() * set->inclusiveMatrix());
    // cube at (1,0,0) in a stage scaled by 2, hung below set: rotated 90 about y, moved to x=10.
    const Matrix4d m = cube->inclusiveMatrix();
    // Traced through the chain: the cube's (1,0,0) becomes (2,0,0) under the stage's scale, the
    // turn about y takes it to (0,0,-2), and the gateway's translation gives (10,0,-2). Row 0 is
    // the cube's x axis, which ends up with length 2 along -z.
    EXPECT_NEAR(m.matrix[3][0], 10, 1e-12);
    EXPECT_NEAR(m.matrix[3][1], 0, 1e-12);
    EXPECT_NEAR(m.matrix[3][2], -2, 1e-12);
    EXPECT_NEAR(m.matrix[0][2], -2, 1e-12);
    // One segment: no multiplication at all.
    const auto b = Transform3d::transform3d(item("|world|grp|b"));
    const Matrix4d inc = b->inclusiveMatrix(), seg = b->segmentInclusiveMatrix();
    // The comparison is exact on purpose: a path of one segment has nothing above it to chain
    // with, so both calls must give the same numbers.
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            EXPECT_EQ(inc.matrix[i][j], seg.matrix[i][j]);
    // A tolerance of 0 demands the exact value. The y of 5 comes from above b, so the segment
    // matrix covers all ancestors in the same scene, not just the node's own transform.
    EXPECT_NEAR(seg.matrix[3][0], 1, 0);
    EXPECT_NEAR(seg.matrix[3][1], 5, 0);
}

TEST_F(ReferenceTest, TransformReadersReturnWhatTheCommandsSet) {
    const auto t = Transform3d::transform3d(item("|world|box"));
    t->translate(1, 2, 3);
    t->rotate(10, 20, 30);
    t->scale(2, 3, 4);
    t->rotatePivot(0, 1, 0);
    t->scalePivot(1, 0, 0);
    t->translateRotatePivot(0, 0, 1);
    t->translateScalePivot(1, 1, 1);
    t->shear(0.5, 0, 0);
    // The readers are called only after all eight setters have run, so a setter that disturbed
    // another component, such as a pivot changing the translation, would be caught here.
    EXPECT_EQ(t->translation(), Vector3d(1, 2, 3));
    EXPECT_EQ(t->rotation(), Vector3d(10, 20, 30));
    EXPECT_EQ(t->scale(), Vector3d(2, 3, 4));
    EXPECT_EQ(t->rotatePivot(), Vector3d(0, 1, 0));
    EXPECT_EQ(t->scalePivot(), Vector3d(1, 0, 0));
    EXPECT_EQ(t->rotatePivotTranslation(), Vector3d(0, 0, 1));
    EXPECT_EQ(t->scalePivotTranslation(), Vector3d(1, 1, 1));
    EXPECT_EQ(t->shear(), Vector3d(0.5, 0, 0));
    // setMatrix of the current matrix keeps the matrix.
    const Matrix4d m = t->matrix();
    // At this point the matrix includes rotation, uneven scale, shear and pivots, so storing it
    // back must lose none of them. Only the resulting matrix is compared, with a slack; the single
    // components may be split up differently afterwards.
    t->setMatrix(m);
    expectNear(t->matrix(), m);
}

TEST_F(ReferenceTest, AttributesOfEveryKindReportTheirTypeValueAndMetadata) {
    const auto attrs = Attributes::attributes(item("|world|box"));
    struct Case {
        const char* name;
        const char* type;
        const char* text;
    };
    const Case cases[] = {
        {"b", Attribute::kBool, "true"},         {"i", Attribute::kInt, "3"},
        {"f", Attribute::kFloat, "0.5"},         {"d", Attribute::kDouble, "2.25"},
        {"s", Attribute::kString, "hi"},         {"c", Attribute::kColorFloat3, "1,0,0"},
        {"e", Attribute::kEnumString, "a"},      {"i3", Attribute::kInt3, "1,2,3"},
        {"f3", Attribute::kFloat3, "0.5,1,1.5"}, {"d3", Attribute::kDouble3, "0.1,0.2,0.3"},
        {"g", Attribute::kGeneric, "xyz"},
    };
    // The count closes the table from the other side: an attribute on the node that has no row
    // here fails the test.
    EXPECT_EQ(attrs->attributeNames().size(), std::size(cases));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(attrs->hasAttribute(c.name));
        EXPECT_EQ(attrs->attributeType(c.name), c.type);
        const auto a = attrs->attribute(c.name);
        ASSERT_TRUE(a);
        EXPECT_EQ(a->type(), c.type);
        EXPECT_EQ(a->name(), c.name);
        // Text is written in short form, without trailing zeros or rounding digits: 0.1 reads
        // "0.1", and the float 1 inside f3 reads "1". Vector parts are joined by commas without
        // spaces.
        EXPECT_EQ(a->string(), c.text);
        EXPECT_TRUE(a->hasValue());
    }
    // An unknown name is no error: the type query answers kInvalid and the lookup gives null.
    // Callers have to check for that before they use the attribute.
    EXPECT_EQ(attrs->attributeType("nope"), Attribute::kInvalid);
    EXPECT_FALSE(attrs->attribute("nope"));
    // The lookup returns the base type, so typed values need a cast to the matching class. A wrong
    // class would give a null pointer here.
    EXPECT_EQ(std::dynamic_pointer_cast<AttributeDouble3>(attrs->attribute("d3"))->get(),
              Vector3d(0.1, 0.2, 0.3));
    EXPECT_EQ(std::dynamic_pointer_cast<AttributeColorFloat3>(attrs->attribute("c"))->get(),
              Color3f(1, 0, 0));
    EXPECT_EQ(std::dynamic_pointer_cast<AttributeGeneric>(attrs->attribute("g"))->nativeType(),
              "blob");
    const auto e = std::dynamic_pointer_cast<AttributeEnumString>(attrs->attribute("e"));
    EXPECT_EQ(e->getEnumValues(), (std::vector<std::string>{"a", "b", "c"}));
    // A value outside the list of the enum is refused, and the old value stays in place.
    EXPECT_THROW(e->set("z"), std::invalid_argument);
    EXPECT_EQ(e->get(), "a");
    const auto s = attrs->attribute("s");
    EXPECT_EQ(s->documentation(), "a string");
    const auto i = attrs->attribute("i");
    EXPECT_TRUE(i->hasMetadata("unit"));
    EXPECT_EQ(i->getMetadata("unit"), Value("cm"));
    EXPECT_TRUE(i->getMetadata("unit").isType<std::string>());
    EXPECT_TRUE(i->setMetadata("scale", Value(2.5)));
    // Metadata keeps the type it was set with: 2.5 comes back as a double and not as text.
    EXPECT_TRUE(i->getMetadata("scale").isType<double>());
    EXPECT_EQ(i->getMetadata("scale").get<double>(), 2.5);
    EXPECT_TRUE(i->clearMetadata("scale"));
    // Clearing reports whether there was anything to clear, so the second call gives false.
    // Reading a missing key then gives an empty value and does not throw.
    EXPECT_FALSE(i->clearMetadata("scale"));
    EXPECT_TRUE(i->getMetadata("scale").empty());
    // Two notifications are expected, one for setting "scale" and one for the clear that removed
    // it. The second clear, the refused enum value and the many reads must send none.
    EXPECT_EQ(recorder->take(),
              (std::vector<std::string>{"attribute |world|box i", "attribute |world|box i"}));
}

TEST_F(ReferenceTest, CamerasExistOnlyOnCameraNodesWithTheirParameters) {
    // A node of another type yields a null interface, which is how a caller finds out that an item
    // is no camera.
    EXPECT_FALSE(Camera::camera(item("|world|box")));
    const auto cam = Camera::camera(item("|world|cam"));
    ASSERT_TRUE(cam);
    EXPECT_EQ(PathString::string(cam->path()), "|world|cam");
    EXPECT_EQ(cam->focalLength(), 35.f);
    EXPECT_EQ(cam->horizontalAperture(), 36.f);
    EXPECT_EQ(cam->projection(), Camera::Perspective);
    // Setter and getter share one name and differ only in the argument. The values are compared
    // exactly below, which holds because the same float literals are stored and read back.
    cam->fStop(2.8f);
    cam->nearClipPlane(0.5f);
    cam->projection(Camera::Orthographic);
    EXPECT_EQ(cam->fStop(), 2.8f);
    EXPECT_EQ(cam->nearClipPlane(), 0.5f);
    EXPECT_EQ(cam->projection(), Camera::Orthographic);
}

TEST_F(ReferenceTest, BoundingBoxesCoverTheShapesOfTheSubtree) {
    const auto box = Object3d::object3d(item("|world|box"));
    EXPECT_EQ(box->boundingBox(), BBox3d(Vector3d(-0.5, -0.5, -0.5), Vector3d(0.5, 0.5, 0.5)));
    // grp holds a at 0, b at x=1 and c at 0: the union in grp's own space.
    EXPECT_EQ(Object3d::object3d(item("|world|grp"))->boundingBox(),
              BBox3d(Vector3d(-0.5, -0.5, -0.5), Vector3d(1.5, 0.5, 0.5)));
    // A camera contributes no geometry, so its box equals a default-constructed one.
    EXPECT_EQ(Object3d::object3d(item("|world|cam"))->boundingBox(), BBox3d());
    // A gateway's box is that of the scene below it, in the gateway's space:
    // the cube at x=1 below the stage scaled by 2. The box at the origin was
    // that of an item with no geometry.
    const BBox3d set = Object3d::object3d(item("|world|set"))->boundingBox();
    // The cube spans 0.5 to 1.5 in x and -0.5 to 0.5 in y and z within the stage. The stage's
    // scale of 2 makes that 1 to 3 and -1 to 1; the gateway's own matrix is not applied yet.
    EXPECT_EQ(set, BBox3d(Vector3d(1, -1, -1), Vector3d(3, 1, 1)));
    // And |world| covers it through the gateway's matrix (t=10 r=0,90,0).
    const BBox3d world = Object3d::object3d(item("|world"))->boundingBox();
    const Matrix4d m = Transform3d::transform3d(item("|world|set"))->matrix();
    // The three low bits of the counter pick the maximum or minimum per axis, which visits all
    // eight corners. Corner 5, binary 101, takes the maximum x, the minimum y and the maximum z.
    for (int corner = 0; corner < 8; ++corner) {
        const double p[3] = {(corner & 1) ? set.max.x() : set.min.x(),
                             (corner & 2) ? set.max.y() : set.min.y(),
                             (corner & 4) ? set.max.z() : set.min.z()};
        // Computes coordinate k of the corner as a row vector times the matrix, with row 3 adding
        // the translation.
        const auto at = [&](int k) {
            return p[0] * m.matrix[0][k] + p[1] * m.matrix[1][k] + p[2] * m.matrix[2][k] +
                   m.matrix[3][k];
        };
        // These are inequalities because the box of |world| also covers the other shapes and may
        // be larger. The slack absorbs rounding from the 90 degree rotation, whose cosine is not
        // exactly zero in floating point.
        EXPECT_LE(world.min.x(), at(0) + 1e-12);
        EXPECT_GE(world.max.x(), at(0) - 1e-12);
        EXPECT_LE(world.min.z(), at(2) + 1e-12);
        EXPECT_GE(world.max.z(), at(2) - 1e-12);
    }
    EXPECT_NEAR(world.min.z(), -3, 1e-12); // the set's x of 1 to 3, turned onto -z
    EXPECT_TRUE(box->visibility());
    box->setVisibility(false);
    EXPECT_FALSE(box->visibility());
    // Only the change of visibility is reported; computing boxes and reading the flag send
    // nothing.
    EXPECT_EQ(recorder->take(), std::vector<std::string>{"visibility |world|box"});
}

TEST_F(ReferenceTest, UngroupRefusesALeafAndAGatewayWithTheirReasonAndChangesNothing) {
    const struct {
        const char* path;
        const char* error;
    } cases[] = {
        {"|world|box", "Cannot ungroup |world|box: it has no children."},
        // The gateway's own node has no children: the gateway is the reason.
        {"|world|set",
         "Cannot ungroup the gateway |world|set: the scene of runtime 'nested' hangs below it."},
    };
    const std::string before = dump();
    // Empties the recorder first, so that the check in the loop sees only what the refused calls
    // send.
    recorder->take();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        try {
            // The refusal comes when the command is made, not when it is executed, so a caller
            // never holds a command that cannot run.
            Hierarchy::hierarchy(item(c.path))->ungroupCmd();
            ADD_FAILURE() << "accepted";
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), c.error);
        }
        // The menu route refuses the same operation by returning a null command instead of
        // throwing, so its callers must test the result.
        EXPECT_FALSE(ContextOps::contextOps(item(c.path))->doOpCmd({"Ungroup"}));
        EXPECT_EQ(dump(), before);
        EXPECT_TRUE(recorder->take().empty());
    }
}

TEST_F(ReferenceTest, ContextMenusOfferVisibilityAndStructureEntries) {
    const auto ops = ContextOps::contextOps(item("|world|grp"));
    const auto top = ops->getItems({});
    std::vector<std::string> labels;
    for (const auto& e : top)
        labels.push_back(e.separator ? "--" : e.label);
    EXPECT_EQ(labels, (std::vector<std::string>{"Visibility", "--", "Group", "Ungroup", "Duplicate",
                                                "Delete"}));
    EXPECT_TRUE(top[0].flag1) << "a submenu";
    const auto visibility = ops->getItems({"Visibility"});
    ASSERT_EQ(visibility.size(), 2u);
    EXPECT_TRUE(visibility[0].flag3) << "Show is checked while visible";
    // Index 3 is "Ungroup" in the list checked above, where the separator counts as an entry too.
    // The entry stays in the menu of a leaf, but is disabled.
    EXPECT_FALSE(ContextOps::contextOps(item("|world|box"))->getItems({})[3].flag2)
        << "nothing to ungroup";
    EXPECT_FALSE(ContextOps::contextOps(item("|world|box"))->doOpCmd({"Ungroup"}))
        << "a disabled entry runs nothing";
    EXPECT_FALSE(ops->doOpCmd({"Nope"}));
    // An operation is named by its labels from the top menu down, so this one is "Hide" within the
    // "Visibility" submenu.
    ops->doOp({"Visibility", "Hide"});
    EXPECT_FALSE(Object3d::object3d(item("|world|grp"))->visibility());
}

TEST_F(ReferenceTest, UserInterfaceInformationNamesIconsTooltipsAndHiddenCells) {
    const auto ui = UIInfoHandler::uiInfoHandler(ref->id());
    ASSERT_TRUE(ui);
    EXPECT_EQ(ui->getLongRunTimeLabel(), "Vesk reference runtime \"ref\"");
    EXPECT_EQ(ui->treeViewIcon(item("|world|box")).text1, "mesh");
    EXPECT_EQ(ui->treeViewIcon(item("|world|set")).text1, "gateway");
    // For a gateway, the second text of the icon carries the name of the runtime that hangs below
    // it.
    EXPECT_EQ(ui->treeViewIcon(item("|world|set")).text2, "nested");
    EXPECT_EQ(ui->treeViewTooltip(item("|world|cam")), "Camera |world|cam");
    CellInfo cell("", 0, false, false, false, Color3f(), Color3f());
    // The result says whether the cell was changed. A visible item leaves it alone and gives
    // false; once the item is hidden, the call gives true and sets the flag in the caller's cell.
    EXPECT_FALSE(ui->treeViewCellInfo(item("|world|box"), cell));
    Object3d::object3d(item("|world|box"))->setVisibility(false);
    EXPECT_TRUE(ui->treeViewCellInfo(item("|world|box"), cell));
    EXPECT_TRUE(cell.flag1);
}

TEST_F(ReferenceTest, PathMappingFlattensTheGatewayChainIntoTheTopRuntime) {
    const auto cube = item("|world|set,/stage/cube");
    const auto m = PathMappingHandler::pathMappingHandler(cube);
    ASSERT_TRUE(m);
    // Both segments are joined into one, with the upper runtime's separator throughout:
    // "|world|set" and "/stage/cube" become "|world|set|stage|cube". The way back has to find
    // where the gateway ends and split the path there again.
    const Path host = m->toHost(cube->path());
    EXPECT_EQ(PathString::string(host), "|world|set|stage|cube");
    EXPECT_EQ(host.nbSegments(), 1u);
    EXPECT_EQ(m->fromHost(host), cube->path());
    // A host path that leads to no item maps to an empty path, not to an exception.
    EXPECT_EQ(m->fromHost(PathString::path("|world|nope")), Path());
}

TEST_F(ReferenceTest, ItemsOfDeletedNodesGetNoInterfacesButTheirCommandsStillUndo) {
    const auto grp = item("|world|grp");
    const auto a = item("|world|grp|a");
    const auto del = SceneItemOps::sceneItemOps(grp)->deleteItemCmd();
    // Both commands are made while the nodes still exist, since no interface can be had for them
    // after the deletion.
    const auto move = Transform3d::transform3d(a)->translateCmd(3, 3, 3);
    del->execute();
    EXPECT_FALSE(Hierarchy::createItem(a->path()));
    // The item itself is still held, but its node is gone, so the factories answer null for it.
    EXPECT_FALSE(Transform3d::transform3d(a));
    EXPECT_FALSE(Hierarchy::hierarchy(a));
    del->undo();
    // This command was made before the deletion and is executed after the undo, so it must reach
    // the restored node. The result is read through a fresh item to show that the scene itself
    // changed.
    move->execute();
    EXPECT_EQ(Transform3d::transform3d(item("|world|grp|a"))->translation(), Vector3d(3, 3, 3));
}

TEST_F(ReferenceTest, InterfacesKeptAcrossASceneReplacementRefuseAsForADeletedNode) {
    // Each use of an interface made before the scene was replaced; the
    // node id it holds names another node, or none, in the scene after.
    struct Case {
        const char* name;
        // Two steps are needed so that the interface is created before the scene is replaced and
        // used after. The returned function captures the interface's shared pointer by value,
        // which keeps it alive once the outer function has returned.
        std::function<std::function<void()>()> make; // makes the interface, returns its use
    };
    const Case cases[] = {
        {"translation",
         [&] {
             const auto t = Transform3d::transform3d(item("|world|grp|c"));
             return [t] { t->translation(); };
         }},
        {"inclusiveMatrix",
         [&] {
             const auto t = Transform3d::transform3d(item("|world|grp|c"));
             return [t] { t->inclusiveMatrix(); };
         }},
        {"translateCmd",
         [&] {
             const auto t = Transform3d::transform3d(item("|world|grp|c"));
             return [t] { t->translateCmd(1, 2, 3); };
         }},
        {"nested translation",
         [&] {
             const auto t = Transform3d::transform3d(item("|world|set,/stage/cube"));
             return [t] { t->translation(); };
         }},
        {"attribute get",
         [&] {
             const auto a = std::dynamic_pointer_cast<AttributeDouble>(
                 Attributes::attributes(item("|world|box"))->attribute("d"));
             return [a] { a->get(); };
         }},
        {"attribute metadata",
         [&] {
             const auto a = Attributes::attributes(item("|world|box"))->attribute("i");
             return [a] { a->getMetadata("unit"); };
         }},
        {"attribute names",
         [&] {
             const auto a = Attributes::attributes(item("|world|box"));
             return [a] { a->attributeNames(); };
         }},
        {"focalLength",
         [&] {
             const auto c = Camera::camera(item("|world|cam"));
             return [c] { c->focalLength(); };
         }},
        {"children",
         [&] {
             const auto h = Hierarchy::hierarchy(item("|world|grp"));
             return [h] { h->children(); };
         }},
        {"parent",
         [&] {
             const auto h = Hierarchy::hierarchy(item("|world|grp|c"));
             return [h] { h->parent(); };
         }},
        {"visibility",
         [&] {
             const auto o = Object3d::object3d(item("|world|grp|c"));
             return [o] { o->visibility(); };
         }},
        {"setVisibility",
         [&] {
             const auto o = Object3d::object3d(item("|world|grp|c"));
             return [o] { o->setVisibility(false); };
         }},
        {"boundingBox",
         [&] {
             const auto o = Object3d::object3d(item("|world|grp|c"));
             return [o] { o->boundingBox(); };
         }},
        {"deleteItem",
         [&] {
             const auto ops = SceneItemOps::sceneItemOps(item("|world|grp|c"));
             return [ops] { ops->deleteItem(); };
         }},
        {"menu",
         [&] {
             const auto m = ContextOps::contextOps(item("|world|grp|c"));
             return [m] { m->getItems({}); };
         }},
    };
    for (const auto& replacement : replacements())
        for (const auto& c : cases) {
            // The nested scene's nodes read as those of a deleted subtree do.
            if (replacement.keepsNested && std::string(c.name) == "nested translation") continue;
            SCOPED_TRACE(std::string(replacement.name) + ": " + c.name);
            // Each combination starts from the full scene again, because the previous round has
            // replaced it.
            load(kScene);
            const auto use = c.make();
            replacement.replace();
            // The snapshot and the emptied recorder come after the replacement, so the checks
            // below concern only the use of the stale interface, which must neither alter the new
            // scene nor notify anyone.
            const std::string before = dump();
            recorder->take();
            try {
                use();
                ADD_FAILURE() << "no error";
            } catch (const std::invalid_argument& e) {
                // Only part of the message is compared, as the rest depends on the interface and
                // the node. A stale interface must fail with this error and not read or change
                // whatever node now has its id.
                EXPECT_NE(std::string(e.what()).find("was deleted"), std::string::npos) << e.what();
            }
            EXPECT_EQ(dump(), before);
            EXPECT_EQ(recorder->take(), std::vector<std::string>{});
        }
    // An interface made after the replacement reads the new scene.
    load("scene ref\nworld Xform\n  box Mesh t=7,0,0\nend\n");
    EXPECT_EQ(Transform3d::transform3d(item("|world|box"))->translation(), Vector3d(7, 0, 0));
}

TEST_F(ReferenceTest, DeletingTheGatewayMakesTheNestedSceneUnreachableUntilUndo) {
    const auto del = SceneItemOps::sceneItemOps(item("|world|set"))->deleteItemCmd();
    del->execute();
    EXPECT_FALSE(Hierarchy::createItem(PathString::path("|world|set,/stage")));
    // The nested scene still exists, but without the gateway there is no path to its root, so the
    // runtime reports no root items. Undo alone restores the connection; the runtimes are not
    // linked again here.
    EXPECT_TRUE(nested->rootItems().empty());
    del->undo();
    EXPECT_TRUE(Hierarchy::createItem(PathString::path("|world|set,/stage")));
}

TEST_F(ReferenceTest, AMillionNodeSceneIsWalkedThroughTheLibrary) {
    ref->scene().generate(1000000);
    VeskRef::Runtime::link({ref, nested});
    std::size_t count = 0;
    // The walk keeps its own stack instead of recursing. Items are taken from the back and their
    // children appended there, which makes it depth first, and the splice moves the list nodes
    // without copying a single item.
    SceneItemList stack = ref->rootItems();
    while (!stack.empty()) {
        const auto i = stack.back();
        stack.pop_back();
        ++count;
        const auto h = Hierarchy::hierarchy(i);
        if (!h->hasChildren()) continue;
        SceneItemList children = h->children();
        stack.splice(stack.end(), children);
    }
    // The million generated nodes plus the root |world|, which is counted as well.
    EXPECT_EQ(count, 1000001u);
    EXPECT_TRUE(item("|world|n1|n11|n111|n1111|n11111|n111111"));
}

TEST_F(ReferenceTest, AnItemAlwaysReachesTheNodeItsPathNamesNow) {
    // Items remember their node while nothing moved; after any change of
    // structure they must find the node by their path again.
    const auto renameTo = [this](const char* path, const char* name) {
        SceneItemOps::sceneItemOps(item(path))->renameItem(PathComponent(name));
    };
    struct Case {
        const char* name;
        std::function<void()> change;
        // NaN stands for no node, and has to be tested with isnan because it compares unequal even
        // to itself.
        double x; // translation x of the node |world|box names afterwards; NaN: none
    };
    const Case cases[] = {
        {"nothing", [] {}, 1},
        {"names swapped",
         [&] {
             // The order matters: box must give up its name first, since a rename to a sibling's
             // name is refused. Afterwards |world|box is the former camera, at x 0, and the node
             // the item knew is called tmp.
             renameTo("|world|box", "tmp");
             renameTo("|world|cam", "box");
         },
         0},
        {"deleted", [&] { SceneItemOps::sceneItemOps(item("|world|box"))->deleteItem(); },
         std::nan("")},
        {"scene loaded again", [&] { load(kScene); }, 1},
        {"runtime made again",
         [&] {
             // The old runtime is released before another is created under the same name. The new
             // scene puts its box at x=7, so a value of 1 would mean the old node was read.
             ref.reset();
             ref = VeskRef::Runtime::create("ref", '|');
             ref->scene().load("world Xform\n  box Mesh t=7,0,0\n");
             VeskRef::Runtime::link({ref, nested});
         },
         7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        load(kScene);
        const auto box = item("|world|box");
        // Asking for an interface before the change lets the item remember its node. Without this
        // call the lookup after the change would be the first, and a stale memory could not show.
        ASSERT_TRUE(Transform3d::transform3d(box));
        c.change();
        const auto t = Transform3d::transform3d(box);
        // (A runtime made again may get another id: then the path names nothing.)
        if (std::isnan(c.x) || box->runTimeId() != ref->id()) {
            EXPECT_FALSE(t);
        } else {
            ASSERT_TRUE(t);
            EXPECT_EQ(t->translation().x(), c.x);
        }
    }
}
