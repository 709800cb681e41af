// SPDX-License-Identifier: Apache-2.0
#include <vesk/contextOps.h>
#include <vesk/contextOpsHandler.h>
#include <vesk/sceneItemOps.h>
#include <vesk/sceneItemOpsHandler.h>

#include "attrStubs.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

using namespace Vesk_v3;
using namespace AttrTest;

namespace {

// Does no work: it answers with null, false or an empty record, because the factory test needs
// just an object whose identity it can check.
class StubSceneItemOps : public SceneItemOps {
public:
    std::shared_ptr<SceneItem> sceneItem() const override { return nullptr; }
    std::shared_ptr<UndoableCommand> deleteItemCmd() override { return nullptr; }
    bool deleteItem() override { return false; }
    Duplicate duplicateItemCmd() override { return Duplicate(); }
    std::shared_ptr<SceneItem> duplicateItem() override { return nullptr; }
    Rename renameItemCmd(const PathComponent&) override { return Rename(); }
    std::shared_ptr<SceneItem> renameItem(const PathComponent&) override { return nullptr; }
};

class ScriptedSceneItemOpsHandler : public SceneItemOpsHandler {
public:
    explicit ScriptedSceneItemOpsHandler(std::shared_ptr<HandlerScript> script)
        : fScript(std::move(script)) {}
    // Ignores the item and leaves the outcome to the script, so the test decides per call what the
    // handler does.
    std::shared_ptr<SceneItemOps> sceneItemOps(const std::shared_ptr<SceneItem>&) const override {
        return fScript->run<SceneItemOps>();
    }

private:
    // Shared with the caller that registers the handler, so both sides work on one script object.
    // The const sceneItemOps can still run it, because constness covers the pointer and not the
    // script.
    std::shared_ptr<HandlerScript> fScript;
};

// doOpCmd hands out a preset command (or none) and records what it was asked.
class StubContextOps : public ContextOps {
public:
    std::shared_ptr<SceneItem> sceneItem() const override { return nullptr; }
    Items getItems(const ItemPath&) const override { return {}; }
    // Records the path before anything else, so a call that ends in an exception is counted too. A
    // set failure wins over a set command.
    std::shared_ptr<UndoableCommand> doOpCmd(const ItemPath& itemPath) override {
        asked.push_back(itemPath);
        if (failure) throw std::runtime_error(failure);
        return command;
    }

    // Stays null unless a test sets it, and a null command is what doOp has to tolerate.
    std::shared_ptr<UndoableCommand> command;
    // When not null, doOpCmd throws a std::runtime_error with this text.
    const char* failure = nullptr;
    // Holds one entry per doOpCmd call, in call order, so its size shows how often doOp asked for
    // a command.
    std::vector<ItemPath> asked;
};

class ScriptedContextOpsHandler : public ContextOpsHandler {
public:
    explicit ScriptedContextOpsHandler(std::shared_ptr<HandlerScript> script)
        : fScript(std::move(script)) {}
    // Works like the scripted handler for scene item operations: the item plays no part and the
    // script supplies the result.
    std::shared_ptr<ContextOps> contextOps(const std::shared_ptr<SceneItem>&) const override {
        return fScript->run<ContextOps>();
    }

private:
    std::shared_ptr<HandlerScript> fScript;
};

} // namespace

TEST(SceneItemOps, FactoryFollowsTheInterfaceFactoryPattern) {
    expectFactoryPattern<SceneItemOps>(
        "sceneItemOps",
        [](Rtid id, const std::shared_ptr<HandlerScript>& script) {
            // A null script registers a null handler for the id. The shared helper uses this one
            // callback both to install a scripted handler and to set none.
            RunTimeMgr::instance().setSceneItemOpsHandler(
                id, script ? std::make_shared<ScriptedSceneItemOpsHandler>(script) : nullptr);
        },
        &SceneItemOps::sceneItemOps, std::make_shared<StubSceneItemOps>());
}

TEST(SceneItemOps, DuplicateAndRenameAreEmptyByDefaultAndShareWhatTheyAreGiven) {
    EXPECT_EQ(Duplicate().item, nullptr);
    EXPECT_EQ(Duplicate().undoableCommand, nullptr);
    EXPECT_EQ(Rename().item, nullptr);
    EXPECT_EQ(Rename().undoableCommand, nullptr);

    const auto item = makeItem(makePath(1, {"a"}));
    const auto cmd = std::make_shared<CountingCommand>();
    const Duplicate duplicate(item, cmd);
    const Rename rename(item, cmd);
    EXPECT_EQ(duplicate.item, item);
    EXPECT_EQ(duplicate.undoableCommand, cmd);
    EXPECT_EQ(rename.item, item);
    EXPECT_EQ(rename.undoableCommand, cmd);
    // Shared, not copied: the two records and the locals own the same objects.
    EXPECT_EQ(item.use_count(), 3);
    EXPECT_EQ(cmd.use_count(), 3);
}

TEST(ContextOps, FactoryFollowsTheInterfaceFactoryPattern) {
    expectFactoryPattern<ContextOps>(
        "contextOps",
        [](Rtid id, const std::shared_ptr<HandlerScript>& script) {
            // Same contract as the callback in the scene item test: a null script means that a
            // null handler is set.
            RunTimeMgr::instance().setContextOpsHandler(
                id, script ? std::make_shared<ScriptedContextOpsHandler>(script) : nullptr);
        },
        &ContextOps::contextOps, std::make_shared<StubContextOps>());
}

TEST(ContextOps, ContextItemConstructorsFillEveryField) {
    struct Expected {
        std::string name, label, extra;
        bool flag1, flag2, flag3, flag4, flag5, separator;
    };
    struct Case {
        const char* what;
        ContextItem item;
        Expected expected;
    };
    // The flags alternate in the first row and are inverted in the third, so a constructor that
    // swaps two neighbouring flags fails. With seven arguments extra stays empty. The separator
    // constructor takes a label only, leaves flag1 to flag4 false and sets both flag5 and
    // separator.
    const Case cases[] = {
        {"seven arguments",
         ContextItem("n", "L", true, false, true, false, true),
         {"n", "L", "", true, false, true, false, true, false}},
        {"seven arguments, all flags set",
         ContextItem("n", "L", true, true, true, true, true),
         {"n", "L", "", true, true, true, true, true, false}},
        {"eight arguments",
         ContextItem("n", "L", "x", false, true, false, true, false),
         {"n", "L", "x", false, true, false, true, false, false}},
        {"separator",
         ContextItem(ContextItem::SeparatorTag(), "sep"),
         {"", "sep", "", false, false, false, false, true, true}},
        {"separator without label",
         ContextItem(ContextItem::SeparatorTag{}, ""),
         {"", "", "", false, false, false, false, true, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.item.name, c.expected.name);
        EXPECT_EQ(c.item.label, c.expected.label);
        EXPECT_EQ(c.item.extra, c.expected.extra);
        EXPECT_EQ(c.item.flag1, c.expected.flag1);
        EXPECT_EQ(c.item.flag2, c.expected.flag2);
        EXPECT_EQ(c.item.flag3, c.expected.flag3);
        EXPECT_EQ(c.item.flag4, c.expected.flag4);
        EXPECT_EQ(c.item.flag5, c.expected.flag5);
        EXPECT_EQ(c.item.separator, c.expected.separator);
    }
}

TEST(ContextOps, DoOpExecutesTheCommandOnceAndKeepsNothing) {
    StubContextOps ops;
    auto cmd = std::make_shared<CountingCommand>();
    ops.command = cmd;
    const ContextOps::ItemPath itemPath{"Group", "Create"};

    // doOp gets its command from the overridden doOpCmd and executes it, so this one call covers
    // the path from item path to executed command.
    ops.doOp(itemPath);

    // Executing the command a second time would show here as 2.
    EXPECT_EQ(cmd->executes, 1);
    EXPECT_EQ(cmd->redos, 1);
    EXPECT_EQ(cmd->undos, 0);
    ASSERT_EQ(ops.asked.size(), 1u);
    EXPECT_EQ(ops.asked[0], itemPath);
    ops.command.reset();
    // After the stub lets go, the local must be the last owner; a doOp that kept the command
    // somewhere would leave the count at 2.
    EXPECT_EQ(cmd.use_count(), 1);
}

TEST(ContextOps, DoOpIgnoresAnEmptyCommand) {
    StubContextOps ops;
    // The stub's command is null here, so doOp must test it before executing. The next check shows
    // that it still asked for one.
    EXPECT_NO_THROW(ops.doOp({}));
    EXPECT_EQ(ops.asked.size(), 1u);
}

TEST(ContextOps, DoOpLetsTheRuntimesExceptionsThrough) {
    StubContextOps ops;
    ops.failure = "no such operation";
    try {
        // The exception starts in doOpCmd and must arrive with its type and text unchanged; doOp
        // neither wraps nor swallows it.
        ops.doOp({"x"});
        FAIL() << "doOp swallowed the exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "no such operation");
    }
}
