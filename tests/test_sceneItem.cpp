// SPDX-License-Identifier: Apache-2.0
// Scene items: a path plus the runtime's own data, compared by path.
#include "pathSupport.h"

#include <vesk/sceneItem.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using Vesk_v3::InvalidOperationOnPath;
using Vesk_v3::Path;
using Vesk_v3::SceneItem;
using VeskTest::segment;

namespace {

// Overrides nothing but the node type, so the tests see the inherited ancestorNodeTypes and
// isProperty through it; Prim overrides all three and serves as the contrast.
class Mesh : public SceneItem {
public:
    using SceneItem::SceneItem;
    std::string nodeType() const override { return "Mesh"; }
};

// A second runtime's item type that overrides the defaults.
class Prim : public SceneItem {
public:
    using SceneItem::SceneItem;
    std::string nodeType() const override { return "Prim"; }
    std::vector<std::string> ancestorNodeTypes() const override { return {"Prim", "Xform"}; }
    bool isProperty() const override { return true; }
};

// Gives "|world|a/b": the first segment belongs to runtime 1, the second to runtime 2. An item on
// this path reports the last segment's runtime, 2, and the last component, "b", as its name.
Path twoRuntimes() {
    return Path({segment({"world", "a"}, 1, '|'), segment({"b"}, 2, '/')});
}

TEST(SceneItem, ReportsItsPathRuntimeAndNodeName) {
    const auto item = std::make_shared<Mesh>(twoRuntimes());
    EXPECT_EQ(item->path(), twoRuntimes());
    EXPECT_EQ(item->runTimeId(), 2u);
    EXPECT_EQ(item->nodeName(), "b");
    EXPECT_EQ(item->nodeType(), "Mesh");
}

TEST(SceneItem, DefaultsAreItsOwnNodeTypeAndNotAProperty) {
    const Mesh mesh(twoRuntimes());
    EXPECT_EQ(mesh.ancestorNodeTypes(), std::vector<std::string>{"Mesh"});
    EXPECT_FALSE(mesh.isProperty());
    const Prim prim(twoRuntimes());
    EXPECT_EQ(prim.ancestorNodeTypes(), (std::vector<std::string>{"Prim", "Xform"}));
    EXPECT_TRUE(prim.isProperty());
}

TEST(SceneItem, ItemsWithEqualPathsAreEqualWhateverTheirType) {
    const Mesh mesh(twoRuntimes());
    struct Case {
        const char* what;
        std::shared_ptr<SceneItem> other;
        bool equal;
    };
    // Item equality includes the runtime id: the third case differs from mesh in nothing but 3
    // against 2 in the last segment and must compare unequal.
    const Case cases[] = {
        {"same type", std::make_shared<Mesh>(twoRuntimes()), true},
        {"other type", std::make_shared<Prim>(twoRuntimes()), true},
        {"other runtime id",
         std::make_shared<Mesh>(Path({segment({"world", "a"}, 1, '|'), segment({"b"}, 3, '/')})),
         false},
        {"parent", std::make_shared<Mesh>(twoRuntimes().pop()), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(mesh == *c.other, c.equal);
        EXPECT_EQ(mesh != *c.other, !c.equal);
    }
}

TEST(SceneItem, ItemOnAnEmptyPathHasNoRuntimeAndNoName) {
    // The braces matter: with parentheses this line would declare a function taking a function,
    // not an item.
    const Mesh item{Path()};
    EXPECT_EQ(item.runTimeId(), 0u);
    try {
        item.nodeName();
        // FAIL records the failure and returns from the test, so a nodeName that gives a value
        // cannot pass unnoticed.
        FAIL() << "a name for an empty path";
    } catch (const InvalidOperationOnPath& e) {
        EXPECT_STREQ(e.what(), "");
    }
}

TEST(SceneItem, KeepsACopyOfThePathItWasGiven) {
    auto p = std::make_unique<Path>(twoRuntimes());
    const Mesh item(*p);
    // The source path is destroyed before the item is read, so an item that held a reference to it
    // would read freed memory.
    p.reset();
    EXPECT_EQ(item.path().string(), "|world|a/b");
    Vesk_v3::SceneItemList list = {std::make_shared<Mesh>(twoRuntimes())};
    // Compares the items themselves; the two are different objects, so comparing pointers would
    // say nothing about their paths.
    EXPECT_EQ(*list.front(), item);
}

} // namespace
