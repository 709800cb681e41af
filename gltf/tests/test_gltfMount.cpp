// SPDX-License-Identifier: Apache-2.0
// Documents mounted below another document's item: what the gateway lists
// across opens and closes, and what is left once either side closes.
#include "gltfTestSupport.h"

#include <vesk/baseUndoableCommands.h>
#include <vesk/hierarchy.h>
#include <vesk/hierarchyHandler.h>
#include <vesk/runTimeMgr.h>
#include <vesk/transform3d.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

using namespace GltfTest;

namespace {

// Both a and b are scene roots, and c sits under a. Only a is translated, by x = 1, so that offset
// shows whether its matrix reached a mounted item.
const char* const kOwner = R"({"asset":{"version":"2.0"},"scene":0,"scenes":[{"nodes":[0,1]}],
"nodes":[{"name":"a","translation":[1,0,0],"children":[2]},{"name":"b"},{"name":"c"}]})";
// The single root moves along y only, so its own translation cannot be confused with the x offset
// of a.
const char* const kMounted = R"({"asset":{"version":"2.0"},"scene":0,"scenes":[{"nodes":[0]}],
"nodes":[{"name":"m","translation":[0,2,0]}]})";

// Comparing paths as strings, in list order, makes a missing, extra or reordered item show up in
// the failure message.
std::vector<std::string> texts(const SceneItemList& items) {
    std::vector<std::string> out;
    for (const auto& i : items)
        out.push_back(PathString::string(i->path()));
    return out;
}

class GltfMount : public ::testing::Test {
protected:
    // The first root of the owner is a, so a becomes the gateway and its listing starts as just
    // /a/c.
    void SetUp() override {
        writeBytes(dir.path + "/owner.gltf", kOwner);
        writeBytes(dir.path + "/mounted.gltf", kMounted);
        owner = VeskGltf::Runtime::open(dir.path + "/owner.gltf", "owner", '/');
        gateway = owner->rootItems().front();
    }
    // Each call opens the same file, and only the name differs. The mounted root therefore has the
    // path "/a,|m" whatever name is passed. The caller's pointer decides how long the document
    // stays open.
    VeskGltf::Runtime::Ptr openBelow(const std::string& name) {
        return VeskGltf::Runtime::open(dir.path + "/mounted.gltf", name, '|', gateway->path());
    }
    // The hierarchy is fetched anew on each call, so the result reflects mounts opened or closed
    // since the last one.
    std::vector<std::string> listed() const {
        return texts(Hierarchy::hierarchy(gateway)->children());
    }

    // Members are destroyed in reverse order: the gateway item and the owner are released before
    // the directory and the scene.
    SceneFixture scene;
    TempDir dir;
    VeskGltf::Runtime::Ptr owner;
    SceneItem::Ptr gateway;
};

} // namespace

TEST_F(GltfMount, ClosingRestoresTheOwnersListingAndItsHandlerWhateverWasOpenedBefore) {
    // Taken before anything is mounted, as the reference that every later close is compared with.
    const auto ownHandler = RunTimeMgr::instance().hierarchyHandler(owner->id());
    const std::vector<std::string> before = listed();
    ASSERT_EQ(before, std::vector<std::string>{"/a/c"});
    // Repeating the cycle under a new name each time would expose a leftover entry or handler from
    // an earlier round.
    for (int i = 0; i < 20; ++i) {
        {
            const auto doc = openBelow("doc" + std::to_string(i));
            const std::string root = "/a,|m";
            EXPECT_EQ(listed(), (std::vector<std::string>{"/a/c", root}));
            EXPECT_EQ(Hierarchy::hierarchy(doc->rootItems().front())->parent()->path(),
                      gateway->path());
        }
        EXPECT_EQ(listed(), before);
        EXPECT_EQ(RunTimeMgr::instance().hierarchyHandler(owner->id()), ownHandler);
    }
}

TEST_F(GltfMount, ADroppedRuntimeIsNoLongerListedWhileAnUndoCommandLives) {
    // Declared outside the inner block so that it outlives doc, the test's only direct handle on
    // the runtime.
    std::shared_ptr<UndoableCommand> cmd;
    {
        const auto doc = openBelow("kept");
        cmd = Transform3d::transform3d(doc->rootItems().front())->translateCmd(1, 1, 1);
        cmd->execute();
    }
    EXPECT_EQ(listed(), std::vector<std::string>{"/a/c"});
    // A stale child would still be listed but have no usable hierarchy, so each listed child is
    // resolved too.
    for (const auto& child : Hierarchy::hierarchy(gateway)->children())
        EXPECT_NO_THROW(Hierarchy::hierarchy(child));
    // The new document takes the same path, "/a,|m", as the dropped one while the old command is
    // still held. It must appear once, with the gateway as its parent.
    const auto next = openBelow("next");
    EXPECT_EQ(listed(), (std::vector<std::string>{"/a/c", "/a,|m"}));
    EXPECT_EQ(Hierarchy::hierarchy(next->rootItems().front())->parent()->path(), gateway->path());
}

TEST_F(GltfMount, ADocumentBelowAClosedOwnerIsTopLevelAndKeepsItsOwnMatrix) {
    const auto doc = openBelow("orphan");
    const auto root = doc->rootItems().front();
    // Row 3 of the matrix holds the translation: x = 1 comes from a and y = 2 from m itself.
    const Matrix4d world = Transform3d::transform3d(root)->inclusiveMatrix();
    EXPECT_EQ(world.matrix[3][0], 1.0); // the owner's node a moves it by x = 1
    EXPECT_EQ(world.matrix[3][1], 2.0);
    // The fixture holds both the runtime and one of its items, so both references are dropped to
    // close the owner.
    gateway.reset();
    owner.reset();
    const auto h = Hierarchy::hierarchy(root);
    ASSERT_TRUE(h);
    EXPECT_EQ(h->parent(), nullptr);
    Matrix4d own;
    // With the gateway gone, x falls from 1 to 0 while m keeps its own y = 2.
    ASSERT_NO_THROW(own = Transform3d::transform3d(root)->inclusiveMatrix());
    EXPECT_EQ(own.matrix[3][0], 0.0);
    EXPECT_EQ(own.matrix[3][1], 2.0);
}

// A gateway far out (scale 1e200) multiplies into the mounted document's
// world matrices: an edit whose local values are finite but whose world
// matrix across the gateway would overflow is refused, changing nothing.
TEST_F(GltfMount, EditsThatOverflowTheWorldMatrixAcrossTheGatewayAreRefused) {
    const char* const big = R"({"asset":{"version":"2.0"},"scene":0,"scenes":[{"nodes":[0]}],
"nodes":[{"name":"g","scale":[1e200,1,1]}]})";
    const char* const below = R"({"asset":{"version":"2.0"},"scene":0,"scenes":[{"nodes":[0,1]}],
"nodes":[{"name":"p","scale":[1e100,1,1]},{"name":"q","scale":[1e100,1,1]}]})";
    writeBytes(dir.path + "/big.gltf", big);
    writeBytes(dir.path + "/below.gltf", below);
    const auto top = VeskGltf::Runtime::open(dir.path + "/big.gltf", "big", '/');
    const auto doc = VeskGltf::Runtime::open(dir.path + "/below.gltf", "below", '|',
                                             top->rootItems().front()->path());
    const auto roots = doc->rootItems();
    ASSERT_EQ(roots.size(), 2u);
    const auto& p = roots.front();
    const auto& q = roots.back();
    const auto t = Transform3d::transform3d(q);
    const Matrix4d before = t->inclusiveMatrix();
    // Rereads the matrix and compares all 16 elements exactly, so even a partly applied edit is
    // noticed.
    const auto unchanged = [&] {
        const Matrix4d now = t->inclusiveMatrix();
        return std::equal(&now.matrix[0][0], &now.matrix[0][0] + 16, &before.matrix[0][0]);
    };

    // 1e300 fits in a double, but multiplied by the gateway's 1e200 it gives 1e500, beyond the
    // limit of about 1.8e308.
    const auto scale = t->scaleCmd(1e300, 1, 1);
    ASSERT_TRUE(scale);
    EXPECT_THROW(scale->execute(), std::invalid_argument);
    EXPECT_TRUE(unchanged());
    // A manipulator's command, done, then set to the overflowing value.
    const auto drag =
        std::dynamic_pointer_cast<SetValue3UndoableCommand<double>>(t->scaleCmd(1e100, 1, 1));
    ASSERT_TRUE(drag);
    // This sets the scale q already has, and 1e100 x 1e200 = 1e300 is still finite. It succeeds
    // without altering the matrix, so the earlier snapshot stays valid.
    drag->execute();
    // Here the refusal is reported by a false return, whereas execute throws.
    EXPECT_FALSE(drag->set(1e300, 1, 1));
    EXPECT_TRUE(unchanged());

    // q under p keeping its local values: 1e100 x 1e100 x 1e200.
    const auto move = doc->moveCmd(q, p, nullptr, VeskGltf::Keep::Local);
    EXPECT_THROW(move->execute(), std::invalid_argument);
    // The list fetched before the move serves as the expected value: q must still be a root, after
    // p.
    EXPECT_EQ(texts(doc->rootItems()), texts(roots));
    EXPECT_TRUE(unchanged());
}
