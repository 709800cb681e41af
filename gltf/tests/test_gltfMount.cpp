// SPDX-License-Identifier: Apache-2.0
// Documents mounted below another document's item: what the gateway lists
// across opens and closes, and what is left once either side closes.
#include "gltfTestSupport.h"

#include <vesk/hierarchy.h>
#include <vesk/hierarchyHandler.h>
#include <vesk/runTimeMgr.h>
#include <vesk/transform3d.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace GltfTest;

namespace {

const char* const kOwner = R"({"asset":{"version":"2.0"},"scene":0,"scenes":[{"nodes":[0,1]}],
"nodes":[{"name":"a","translation":[1,0,0],"children":[2]},{"name":"b"},{"name":"c"}]})";
const char* const kMounted = R"({"asset":{"version":"2.0"},"scene":0,"scenes":[{"nodes":[0]}],
"nodes":[{"name":"m","translation":[0,2,0]}]})";

std::vector<std::string> texts(const SceneItemList& items) {
    std::vector<std::string> out;
    for (const auto& i : items)
        out.push_back(PathString::string(i->path()));
    return out;
}

class GltfMount : public ::testing::Test {
protected:
    void SetUp() override {
        writeBytes(dir.path + "/owner.gltf", kOwner);
        writeBytes(dir.path + "/mounted.gltf", kMounted);
        owner = VeskGltf::Runtime::open(dir.path + "/owner.gltf", "owner", '/');
        gateway = owner->rootItems().front();
    }
    VeskGltf::Runtime::Ptr openBelow(const std::string& name) {
        return VeskGltf::Runtime::open(dir.path + "/mounted.gltf", name, '|', gateway->path());
    }
    std::vector<std::string> listed() const {
        return texts(Hierarchy::hierarchy(gateway)->children());
    }

    SceneFixture scene;
    TempDir dir;
    VeskGltf::Runtime::Ptr owner;
    SceneItem::Ptr gateway;
};

} // namespace

TEST_F(GltfMount, ClosingRestoresTheOwnersListingAndItsHandlerWhateverWasOpenedBefore) {
    const auto ownHandler = RunTimeMgr::instance().hierarchyHandler(owner->id());
    const std::vector<std::string> before = listed();
    ASSERT_EQ(before, std::vector<std::string>{"/a/c"});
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
    std::shared_ptr<UndoableCommand> cmd;
    {
        const auto doc = openBelow("kept");
        cmd = Transform3d::transform3d(doc->rootItems().front())->translateCmd(1, 1, 1);
        cmd->execute();
    }
    EXPECT_EQ(listed(), std::vector<std::string>{"/a/c"});
    for (const auto& child : Hierarchy::hierarchy(gateway)->children())
        EXPECT_NO_THROW(Hierarchy::hierarchy(child));
    const auto next = openBelow("next");
    EXPECT_EQ(listed(), (std::vector<std::string>{"/a/c", "/a,|m"}));
    EXPECT_EQ(Hierarchy::hierarchy(next->rootItems().front())->parent()->path(), gateway->path());
}

TEST_F(GltfMount, ADocumentBelowAClosedOwnerIsTopLevelAndKeepsItsOwnMatrix) {
    const auto doc = openBelow("orphan");
    const auto root = doc->rootItems().front();
    const Matrix4d world = Transform3d::transform3d(root)->inclusiveMatrix();
    EXPECT_EQ(world.matrix[3][0], 1.0); // the owner's node a moves it by x = 1
    EXPECT_EQ(world.matrix[3][1], 2.0);
    gateway.reset();
    owner.reset();
    const auto h = Hierarchy::hierarchy(root);
    ASSERT_TRUE(h);
    EXPECT_EQ(h->parent(), nullptr);
    Matrix4d own;
    ASSERT_NO_THROW(own = Transform3d::transform3d(root)->inclusiveMatrix());
    EXPECT_EQ(own.matrix[3][0], 0.0);
    EXPECT_EQ(own.matrix[3][1], 2.0);
}
