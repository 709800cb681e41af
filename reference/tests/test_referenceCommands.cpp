// SPDX-License-Identifier: Apache-2.0
// Every command kind of the reference runtime, made and run through the
// library: do, undo and redo restore the scene exactly and notify exactly
// what the edit is; and a few hundred random edits undo to the initial scene
// and redo to the final one.
#include "referenceFixture.h"

#include <vesk/attribute.h>
#include <vesk/baseUndoableCommands.h>
#include <vesk/contextOps.h>
#include <vesk/mount.h>
#include <vesk/sceneItemOps.h>
#include <vesk/undoableCommand.h>
#include <vesk/value.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <random>

using namespace RefTest;
using VeskRef::ParseError;
using VeskRef::Runtime;
using VeskRef::SceneModel;

namespace {

Transform3d::Ptr xf(const SceneItem::Ptr& i) {
    return Transform3d::transform3d(i);
}

// Gives null when the attribute is of another kind than A. With A = Attribute any kind passes,
// which the metadata cases use.
template <typename A> std::shared_ptr<A> attr(const SceneItem::Ptr& i, const std::string& name) {
    return std::dynamic_pointer_cast<A>(Attributes::attributes(i)->attribute(name));
}

// Identity but for the fourth row, which holds the translation. The tests read world positions
// from the same place, matrix[3][0] to matrix[3][2].
Matrix4d translation(double x, double y, double z) {
    Matrix4d m{};
    for (int i = 0; i < 4; ++i)
        m.matrix[i][i] = 1;
    m.matrix[3][0] = x;
    m.matrix[3][1] = y;
    m.matrix[3][2] = z;
    return m;
}

} // namespace

// Each case starts from a fresh kScene, makes its command, checks that making alone changed and
// notified nothing, runs it, and then goes back and forth. The state is compared as the text of
// dump(), the notifications as exact, ordered lists.
TEST_F(ReferenceTest, EveryCommandKindRestoresTheSceneAndNotifiesOnDoUndoAndRedo) {
    using Lines = std::vector<std::string>;
    struct Case {
        const char* name;
        std::function<UndoableCommand::Ptr()> make;
        Lines onDo, onUndo;
        bool performedByMake = false; // the record forms of SceneItemOps
    };
    const Lines boxT{"transform |world|box"};
    // Looks the box up anew for each case, because the loop reloads the scene before it calls
    // make. Without the watch() no transform line would be heard.
    const auto box = [this] {
        auto i = item("|world|box");
        watch(i);
        return i;
    };
    // The first list is expected on execute and redo, the second on undo. Order matters: ungroup
    // moves a, b and c out before grp is deleted, and its undo adds grp before the children return
    // to it. The undo of insertChild alone has a transform line, because |world|box is watched and
    // |world|grp|box is not.
    const Case cases[] = {
        {"translate", [&] { return xf(box())->translateCmd(4, 5, 6); }, boxT, boxT},
        {"rotate", [&] { return xf(box())->rotateCmd(10, 20, 30); }, boxT, boxT},
        {"scale", [&] { return xf(box())->scaleCmd(1, 2, 3); }, boxT, boxT},
        {"rotatePivot", [&] { return xf(box())->rotatePivotCmd(1, 0, 0); }, boxT, boxT},
        {"scalePivot", [&] { return xf(box())->scalePivotCmd(0, 1, 0); }, boxT, boxT},
        {"translateRotatePivot", [&] { return xf(box())->translateRotatePivotCmd(0, 0, 1); }, boxT,
         boxT},
        {"translateScalePivot", [&] { return xf(box())->translateScalePivotCmd(1, 1, 0); }, boxT,
         boxT},
        {"shear", [&] { return xf(box())->shearCmd(0.5, 0.25, 0); }, boxT, boxT},
        {"setMatrix", [&] { return xf(box())->setMatrixCmd(translation(7, 8, 9)); }, boxT, boxT},
        {"visibility",
         [&] { return Object3d::object3d(box())->visibleCmd(false); },
         {"visibility |world|box"},
         {"visibility |world|box"}},
        {"Bool",
         [&] { return attr<AttributeBool>(box(), "b")->setCmd(false); },
         {"attribute |world|box b"},
         {"attribute |world|box b"}},
        {"Int",
         [&] { return attr<AttributeInt>(box(), "i")->setCmd(-4); },
         {"attribute |world|box i"},
         {"attribute |world|box i"}},
        {"Float",
         [&] { return attr<AttributeFloat>(box(), "f")->setCmd(0.1f); },
         {"attribute |world|box f"},
         {"attribute |world|box f"}},
        {"Double",
         [&] { return attr<AttributeDouble>(box(), "d")->setCmd(0.1); },
         {"attribute |world|box d"},
         {"attribute |world|box d"}},
        {"String",
         [&] { return attr<AttributeString>(box(), "s")->setCmd("two words"); },
         {"attribute |world|box s"},
         {"attribute |world|box s"}},
        {"ColorFloat3",
         [&] { return attr<AttributeColorFloat3>(box(), "c")->setCmd(Color3f(0.1f, 0.2f, 0.3f)); },
         {"attribute |world|box c"},
         {"attribute |world|box c"}},
        {"EnumString",
         [&] { return attr<AttributeEnumString>(box(), "e")->setCmd("c"); },
         {"attribute |world|box e"},
         {"attribute |world|box e"}},
        {"Int3",
         [&] { return attr<AttributeInt3>(box(), "i3")->setCmd(Vector3i(-1, 0, 9)); },
         {"attribute |world|box i3"},
         {"attribute |world|box i3"}},
        {"Float3",
         [&] { return attr<AttributeFloat3>(box(), "f3")->setCmd(Vector3f(0.7f, 0, 1)); },
         {"attribute |world|box f3"},
         {"attribute |world|box f3"}},
        {"Double3",
         [&] { return attr<AttributeDouble3>(box(), "d3")->setCmd(Vector3d(1e-9, 2, 3)); },
         {"attribute |world|box d3"},
         {"attribute |world|box d3"}},
        {"new metadata",
         [&] { return attr<Attribute>(box(), "d")->setMetadataCmd("k", Value(1.5)); },
         {"attribute |world|box d"},
         {"attribute |world|box d"}},
        {"changed metadata",
         [&] { return attr<Attribute>(box(), "i")->setMetadataCmd("unit", Value("mm")); },
         {"attribute |world|box i"},
         {"attribute |world|box i"}},
        {"camera",
         [&] {
             // Camera changes are reported per watched item, so the camera is watched before its
             // command is made.
             auto c = item("|world|cam");
             watch(c);
             return Camera::camera(c)->focalLengthCmd(85);
         },
         {"camera |world|cam"},
         {"camera |world|cam"}},
        {"projection",
         [&] {
             auto c = item("|world|cam");
             watch(c);
             return Camera::camera(c)->projectionCmd(Camera::Orthographic);
         },
         {"camera |world|cam"},
         {"camera |world|cam"}},
        {"rename",
         [&] {
             // renameItemCmd renames at once and returns the item together with a command that
             // counts as done. The trailing true keeps the loop from expecting an unchanged scene
             // here.
             return SceneItemOps::sceneItemOps(box())
                 ->renameItemCmd(PathComponent("crate"))
                 .undoableCommand;
         },
         {"ObjectRename |world|box -> |world|crate"},
         {"ObjectRename |world|crate -> |world|box"},
         true},
        {"duplicate",
         [&] {
             // The copy takes the numbered name grp1. One ObjectAdd for its root stands for the
             // whole copied subtree of four nodes.
             return SceneItemOps::sceneItemOps(item("|world|grp"))
                 ->duplicateItemCmd()
                 .undoableCommand;
         },
         {"ObjectAdd |world|grp1"},
         {"ObjectPostDelete |world|grp1"},
         true},
        {"delete",
         [&] { return SceneItemOps::sceneItemOps(item("|world|grp"))->deleteItemCmd(); },
         {"ObjectPostDelete |world|grp"},
         {"ObjectAdd |world|grp"}},
        {"insertChild",
         [&] { return Hierarchy::hierarchy(item("|world|grp"))->insertChildCmd(box(), nullptr); },
         {"ObjectReparent |world|box -> |world|grp|box"},
         {"ObjectReparent |world|grp|box -> |world|box", "transform |world|box"}},
        {"insertChild before a sibling",
         [&] {
             // Old and new path are the same, since the parent stays. Only the order changes, from
             // a, b, c to c, a, b, and that shows in dump().
             return Hierarchy::hierarchy(item("|world|grp"))
                 ->insertChildCmd(item("|world|grp|c"), item("|world|grp|a"));
         },
         {"ObjectReparent |world|grp|c -> |world|grp|c"},
         {"ObjectReparent |world|grp|c -> |world|grp|c"}},
        {"insertChild across runtimes",
         [&] {
             // cube is a node of nested and grp one of ref, so make throws and the loop leaves
             // through its catch. The two empty lists are not read.
             return Hierarchy::hierarchy(item("|world|grp"))
                 ->insertChildCmd(item("|world|set,/stage/cube"), nullptr);
         },
         {},
         {}},
        {"createGroup",
         [&] {
             // grp already has a child a, so the group is named a1. A taken name is no error here,
             // unlike for createNodeCmd.
             return Hierarchy::hierarchy(item("|world|grp"))->createGroupCmd(PathComponent("a"));
         },
         {"ObjectAdd |world|grp|a1"},
         {"ObjectPostDelete |world|grp|a1"}},
        {"reorder",
         [&] {
             // The list names each child of grp in the new order. No path changes, so observers
             // hear a single SubtreeInvalidate for the parent instead of one line per child.
             return Hierarchy::hierarchy(item("|world|grp"))
                 ->reorderCmd({item("|world|grp|c"), item("|world|grp|a"), item("|world|grp|b")});
         },
         {"SubtreeInvalidate |world|grp"},
         {"SubtreeInvalidate |world|grp"}},
        {"ungroup",
         [&] { return Hierarchy::hierarchy(item("|world|grp"))->ungroupCmd(); },
         {"ObjectReparent |world|grp|a -> |world|a", "ObjectReparent |world|grp|b -> |world|b",
          "ObjectReparent |world|grp|c -> |world|c", "ObjectPostDelete |world|grp"},
         {"ObjectAdd |world|grp", "ObjectReparent |world|a -> |world|grp|a",
          "ObjectReparent |world|b -> |world|grp|b", "ObjectReparent |world|c -> |world|grp|c"}},
        {"menu Group",
         [&] { return ContextOps::contextOps(box())->doOpCmd({"Group"}); },
         {"ObjectAdd |world|group", "ObjectReparent |world|box -> |world|group|box"},
         {"ObjectReparent |world|group|box -> |world|box", "ObjectPostDelete |world|group"}},
        {"menu Visibility/Hide",
         [&] {
             // Works without watch(): the recorder is registered for the visibility of any item.
             return ContextOps::contextOps(item("|world|cam"))->doOpCmd({"Visibility", "Hide"});
         },
         {"visibility |world|cam"},
         {"visibility |world|cam"}},
        {"nested insertChild",
         [&] {
             // set is the gateway, so a child put directly under it becomes a top-level node of
             // nested, |world|set,/cube. The move is allowed because cube stays within its own
             // runtime.
             return Hierarchy::hierarchy(item("|world|set"))
                 ->insertChildCmd(item("|world|set,/stage/cube"), nullptr);
         },
         {"ObjectReparent |world|set,/stage/cube -> |world|set,/cube"},
         {"ObjectReparent |world|set,/cube -> |world|set,/stage/cube"}},
        {"nested translate",
         [&] {
             auto c = item("|world|set,/stage/cube");
             watch(c);
             return xf(c)->translateCmd(0, 0, 0);
         },
         {"transform |world|set,/stage/cube"},
         {"transform |world|set,/stage/cube"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The recorder is not emptied after this, so the checks for no lines further down also
        // hold load() to notifying nothing the recorder hears.
        load(kScene);
        const std::string before = dump();
        UndoableCommand::Ptr cmd;
        try {
            cmd = c.make();
        } catch (const std::invalid_argument&) {
            // Only the cross-runtime move is refused, before anything changed.
            EXPECT_STREQ(c.name, "insertChild across runtimes");
            EXPECT_EQ(dump(), before);
            EXPECT_TRUE(recorder->take().empty());
            continue;
        }
        ASSERT_TRUE(cmd);
        // A record form has already changed the scene and left its lines in the recorder, so for
        // it the comparison with onDo below takes what make itself caused.
        if (!c.performedByMake) {
            EXPECT_TRUE(recorder->lines.empty()) << "made, not yet run";
            EXPECT_EQ(dump(), before);
            cmd->execute();
        }
        EXPECT_EQ(recorder->take(), c.onDo);
        const std::string after = dump();
        // Without this a command that did nothing would pass the undo and redo checks below.
        EXPECT_NE(after, before);
        // The second round shows that undo and redo leave the command able to go on: a redo that
        // lost the state undo needs would fail here, not in the first round.
        for (int round = 0; round < 2; ++round) {
            cmd->undo();
            EXPECT_EQ(dump(), before);
            EXPECT_EQ(recorder->take(), c.onUndo);
            cmd->redo();
            EXPECT_EQ(dump(), after);
            EXPECT_EQ(recorder->take(), c.onDo);
        }
    }
}

// A host may run execute() on the command of a record form, whose edit is already done.
// Duplicating box gives box1; a second run would show up as a further copy in the dump.
TEST_F(ReferenceTest, RecordFormsPerformTheEditOnceEvenWhenTheirCommandIsExecutedAgain) {
    const auto ops = SceneItemOps::sceneItemOps(item("|world|box"));
    const Duplicate d = ops->duplicateItemCmd();
    EXPECT_EQ(PathString::string(d.item->path()), "|world|box1");
    const std::string once = dump();
    d.undoableCommand->execute();
    EXPECT_EQ(dump(), once);
    const Rename r = SceneItemOps::sceneItemOps(d.item)->renameItemCmd(PathComponent("copy"));
    r.undoableCommand->execute();
    EXPECT_EQ(PathString::string(r.item->path()), "|world|copy");
    // Items keep the path they were made with: d.item still says |world|box1, where nothing is
    // left after the rename, while r.item says |world|copy.
    EXPECT_TRUE(Hierarchy::createItem(r.item->path()));
    EXPECT_FALSE(Hierarchy::createItem(d.item->path()));
}

// The command is made for |world|box and runs when that path no longer exists. It has to find its
// node by identity, not by path, and report the change under the name the node has by then.
TEST_F(ReferenceTest, CommandsKeepTheirNodeAcrossRenamesOfTheItem) {
    const auto box = item("|world|box");
    const auto move = xf(box)->translateCmd(9, 9, 9);
    SceneItemOps::sceneItemOps(box)->renameItem(PathComponent("crate"));
    const auto crate = item("|world|crate");
    // Transform observers go by path, so the new name needs its own watch.
    watch(crate);
    // Drops the line of the rename, which would otherwise stand before the transform line checked
    // below.
    recorder->take();
    move->execute();
    EXPECT_EQ(xf(crate)->translation(), Vector3d(9, 9, 9));
    EXPECT_EQ(recorder->take(), std::vector<std::string>{"transform |world|crate"});
    move->undo();
    EXPECT_EQ(xf(crate)->translation(), Vector3d(1, 0, 0));
}

// Follows one value through the states of a command. Before execute() a set() only stores the
// value; afterwards it also writes it to the node. Undo goes back to the value found by execute(),
// here (1,0,0), and not to the (2,2,2) in between.
TEST_F(ReferenceTest, SetUpdatesTheValueAnExecutedCommandApplies) {
    const auto t = xf(item("|world|box"));
    // translateCmd returns a base type; the cast reaches the three-number set(). The ASSERT below
    // it is needed because the pointer is dereferenced right after.
    const auto cmd =
        std::dynamic_pointer_cast<SetValue3UndoableCommand<double>>(t->translateCmd(1, 1, 1));
    ASSERT_TRUE(cmd);
    EXPECT_TRUE(cmd->set(2, 2, 2));
    EXPECT_EQ(t->translation(), Vector3d(1, 0, 0)) << "not applied before execution";
    cmd->execute();
    EXPECT_EQ(t->translation(), Vector3d(2, 2, 2));
    cmd->set(3, 3, 3);
    EXPECT_EQ(t->translation(), Vector3d(3, 3, 3)) << "applied at once once executed";
    cmd->undo();
    EXPECT_EQ(t->translation(), Vector3d(1, 0, 0));
}

namespace {

// Every item of both runtimes, walked through Hierarchy from the top.
SceneItemList allItems(const VeskRef::Runtime& top) {
    // Breadth first: items leave at the front and their children join at the back.
    // Hierarchy::children() of a gateway leads into the runtime linked there, which is how a walk
    // from ref also reaches stage and cube. The order is fixed by the scene, so an index drawn
    // from a seeded generator picks the same item again.
    SceneItemList out, stack = top.rootItems();
    while (!stack.empty()) {
        auto i = stack.front();
        stack.pop_front();
        out.push_back(i);
        for (const auto& c : Hierarchy::hierarchy(i)->children())
            stack.push_back(c);
    }
    return out;
}

// Cuts each line at its first space, so "ObjectRename |a -> |b" becomes "ObjectRename". A line
// without a space stays whole, because find() then returns npos. Sorting makes the comparison
// independent of the order of notification, so the caller must sort its expected list too.
std::vector<std::string> kinds(const std::vector<std::string>& lines) {
    std::vector<std::string> out;
    out.reserve(lines.size());
    for (const auto& l : lines)
        out.push_back(l.substr(0, l.find(' ')));
    std::sort(out.begin(), out.end());
    return out;
}

// The lines but those of transform changes: moves and ungroups that keep
// items where they are change their transforms too, heard only where the
// item's path (before or after) is watched.
std::vector<std::string> structural(const std::vector<std::string>& lines) {
    std::vector<std::string> out;
    // rfind with position 0 can match only at the start of the line, so it is a prefix test. The
    // space in the pattern belongs to the format the recorder writes.
    for (const auto& l : lines)
        if (l.rfind("transform ", 0) != 0) out.push_back(l);
    return out;
}

// Picks the setter by the attribute's type string and draws a new value for it. A kind without a
// branch, such as the Generic g of the box, falls through to a metadata edit, so a command comes
// back for it as well.
UndoableCommand::Ptr randomAttributeCmd(const Attribute::Ptr& a, std::mt19937& rng) {
    std::uniform_int_distribution<int> n(-50, 50);
    // Quarters between -12.5 and 12.5, which a float holds exactly.
    const auto f = [&] { return static_cast<float>(n(rng)) / 4; };
    const std::string type = a->type();
    if (type == Attribute::kBool)
        return std::dynamic_pointer_cast<AttributeBool>(a)->setCmd(n(rng) > 0);
    if (type == Attribute::kInt) return std::dynamic_pointer_cast<AttributeInt>(a)->setCmd(n(rng));
    if (type == Attribute::kFloat) return std::dynamic_pointer_cast<AttributeFloat>(a)->setCmd(f());
    // A third has no finite binary or decimal form, so a dump that matches after undo and redo
    // needs the stored value back bit for bit, not a rounded print of it.
    if (type == Attribute::kDouble)
        return std::dynamic_pointer_cast<AttributeDouble>(a)->setCmd(n(rng) / 3.0);
    if (type == Attribute::kString)
        return std::dynamic_pointer_cast<AttributeString>(a)->setCmd("s" + std::to_string(n(rng)));
    // Both choices are in the list a|b|c that the scene gives the attribute; the value it starts
    // with is a.
    if (type == Attribute::kEnumString)
        return std::dynamic_pointer_cast<AttributeEnumString>(a)->setCmd(n(rng) > 0 ? "b" : "c");
    if (type == Attribute::kColorFloat3)
        return std::dynamic_pointer_cast<AttributeColorFloat3>(a)->setCmd(Color3f(f(), f(), f()));
    if (type == Attribute::kInt3)
        return std::dynamic_pointer_cast<AttributeInt3>(a)->setCmd(
            Vector3i(n(rng), n(rng), n(rng)));
    if (type == Attribute::kFloat3)
        return std::dynamic_pointer_cast<AttributeFloat3>(a)->setCmd(Vector3f(f(), f(), f()));
    if (type == Attribute::kDouble3)
        return std::dynamic_pointer_cast<AttributeDouble3>(a)->setCmd(Vector3d(n(rng) / 3.0, 1, 2));
    return a->setMetadataCmd("note", Value(n(rng)));
}

} // namespace

// For each seed 300 edits are made on random items, undone in reverse and redone in order. Each
// edit is also checked on its own: the kinds of notification it causes must be those listed for
// its operation, and a refused edit must leave no trace.
TEST_F(ReferenceTest, RandomEditsUndoToTheInitialSceneAndRedoToTheFinalOne) {
    for (unsigned seed : {1u, 2u, 3u, 4u}) {
        SCOPED_TRACE(seed);
        load(kScene);
        recorder->take();
        std::mt19937 rng(seed);
        const std::string initial = dump();
        // heard keeps what the edit notified when it first ran, for the comparison on undo and
        // redo.
        struct Done {
            UndoableCommand::Ptr cmd;
            std::vector<std::string> heard;
        };
        std::vector<Done> done;
        int refused = 0;
        // Counts finished edits only. Refused edits and those skipped with continue do not add to
        // done, so the body runs more than 300 times.
        while (done.size() < 300) {
            // Collected again for each edit, since the one before may have added, moved or deleted
            // items.
            const SceneItemList items = allItems(*ref);
            // from must not be empty: with size() 0 the upper bound size() - 1 would wrap around
            // to a huge index.
            auto pick = [&](const SceneItemList& from) {
                auto it = from.begin();
                std::advance(it,
                             std::uniform_int_distribution<std::size_t>(0, from.size() - 1)(rng));
                return *it;
            };
            const auto target = pick(items);
            // The operations 0 to 4 expect a transform line, which is heard only for a watched
            // path. The watches pile up over the loop, which is why later comparisons filter
            // transform lines out.
            watch(target);
            const int op = std::uniform_int_distribution<int>(0, 13)(rng);
            // Steps of one half from -4 to 4. 0 is among them, so case 2 can also ask for a scale
            // of 0.
            const double v = std::uniform_int_distribution<int>(-8, 8)(rng) / 2.0;
            std::vector<std::string> expected;
            const std::string before = dump();
            UndoableCommand::Ptr cmd;
            bool performed = false;
            try {
                switch (op) {
                case 0:
                    cmd = xf(target)->translateCmd(v, 1, 2);
                    expected = {"transform"};
                    break;
                case 1:
                    cmd = xf(target)->rotateCmd(v * 10, 0, 5);
                    expected = {"transform"};
                    break;
                case 2:
                    cmd = xf(target)->scaleCmd(v, 1, 1);
                    expected = {"transform"};
                    break;
                case 3:
                    cmd = xf(target)->shearCmd(0, v, 0);
                    expected = {"transform"};
                    break;
                case 4:
                    cmd = xf(target)->setMatrixCmd(translation(v, v, 0));
                    expected = {"transform"};
                    break;
                case 5:
                    cmd = Object3d::object3d(target)->visibleCmd(v > 0);
                    expected = {"visibility"};
                    break;
                case 6: {
                    const auto names = Attributes::attributes(target)->attributeNames();
                    // continue leaves the switch and goes on with the next turn of the while loop:
                    // nothing was made, so there is nothing to record.
                    if (names.empty()) continue;
                    const auto& name =
                        names[std::uniform_int_distribution<std::size_t>(0, names.size() - 1)(rng)];
                    cmd = randomAttributeCmd(Attributes::attributes(target)->attribute(name), rng);
                    expected = {"attribute"};
                    break;
                }
                case 7: {
                    // v > 2 holds for 2.5, 3, 3.5 and 4, that is 4 of the 17 values. Those renames
                    // ask for "a", which is refused where a sibling has it; the others use the
                    // number of edits done so far.
                    const std::string name = v > 2 ? "a" : "r" + std::to_string(done.size());
                    cmd = SceneItemOps::sceneItemOps(target)
                              ->renameItemCmd(PathComponent(name))
                              .undoableCommand;
                    // The rename has run by now, but target still carries its old path, so
                    // nodeName() below gives the name from before the edit.
                    performed = true;
                    // Renaming to the name it has changes nothing.
                    if (target->nodeName() != name) expected = {"ObjectRename"};
                    break;
                }
                case 8:
                    if (items.size() > 150) continue; // duplicates of big subtrees grow fast
                    cmd = SceneItemOps::sceneItemOps(target)->duplicateItemCmd().undoableCommand;
                    // Set for the forms that run when made, so that the common code after the
                    // switch does not execute them once more.
                    performed = true;
                    expected = {"ObjectAdd"};
                    break;
                case 9:
                    // Keep the top-level nodes, so that there is always something to edit.
                    if (items.size() < 6 || !Hierarchy::hierarchy(target)->parent()) continue;
                    cmd = SceneItemOps::sceneItemOps(target)->deleteItemCmd();
                    expected = {"ObjectPostDelete"};
                    break;
                case 10:
                    // The new parent is any item, so it may be target itself, one of its
                    // descendants or a node of the other runtime. Making the command then throws
                    // and the edit counts as refused.
                    cmd = Hierarchy::hierarchy(pick(items))->insertChildCmd(target, nullptr);
                    expected = {"ObjectReparent"};
                    break;
                case 11:
                    cmd = Hierarchy::hierarchy(target)->createGroupCmd(PathComponent("g"));
                    expected = {"ObjectAdd"};
                    break;
                case 12: {
                    SceneItemList children = Hierarchy::hierarchy(target)->children();
                    // With fewer than two children there is no order to change.
                    if (children.size() < 2) continue;
                    std::vector<SceneItem::Ptr> v2(children.begin(), children.end());
                    // std::shuffle needs random access, which the list lacks, hence the copy into
                    // a vector and back.
                    std::shuffle(v2.begin(), v2.end(), rng);
                    cmd = Hierarchy::hierarchy(target)->reorderCmd(
                        SceneItemList(v2.begin(), v2.end()));
                    expected = {"SubtreeInvalidate"};
                    break;
                }
                case 13: {
                    // Counted before the edit, because afterwards the group is gone. One
                    // ObjectReparent is expected per child and one ObjectPostDelete for the group;
                    // an item without children is simply deleted.
                    const auto n = Hierarchy::hierarchy(target)->children().size();
                    cmd = Hierarchy::hierarchy(target)->ungroupCmd();
                    expected.assign(n, "ObjectReparent");
                    expected.emplace_back("ObjectPostDelete");
                    break;
                }
                }
            } catch (const std::invalid_argument&) {
                // Refused edits (a taken name, a move into a descendant or
                // another runtime) change nothing and notify nothing.
                ++refused;
                EXPECT_EQ(dump(), before);
                EXPECT_TRUE(recorder->take().empty());
                continue;
            }
            ASSERT_TRUE(cmd) << "op " << op;
            // Stands outside the try block: nothing has changed since the command was made, so a
            // refusal has to come from making it. A throw here fails the test.
            if (!performed) cmd->execute();
            const auto heard = recorder->take();
            // kinds() returns its list sorted, so this one must be sorted as well. For an ungroup
            // that puts "ObjectPostDelete" before "ObjectReparent", the reverse of the order in
            // which they are heard.
            std::sort(expected.begin(), expected.end());
            // A reorder may send more than one SubtreeInvalidate, and any number above zero
            // passes. When nothing was heard, expected keeps its one entry and the comparison
            // fails.
            if (op == 12 && !heard.empty()) expected.assign(heard.size(), "SubtreeInvalidate");
            EXPECT_EQ(kinds(op == 10 || op == 13 ? structural(heard) : heard), expected)
                << "op " << op;
            done.push_back({cmd, heard});
        }
        // Makes sure that the random choices reached the refusal path at all with this seed.
        EXPECT_GT(refused, 0);
        const std::string final = dump();
        // Undone from the last edit to the first, so each command finds the scene just as it left
        // it.
        for (auto it = done.rbegin(); it != done.rend(); ++it) {
            it->cmd->undo();
            // Only the number of lines is compared: an undo sends the opposite kinds, for example
            // ObjectPostDelete for an ObjectAdd, but as many of them.
            EXPECT_EQ(structural(recorder->take()).size(), structural(it->heard).size());
        }
        EXPECT_EQ(dump(), initial);
        for (const auto& d : done) {
            d.cmd->redo();
            // A redo repeats the edit itself, so here the lines must match word for word.
            // Transform lines are left out because more paths are watched now than when the edit
            // first ran.
            EXPECT_EQ(structural(recorder->take()), structural(d.heard));
        }
        EXPECT_EQ(dump(), final);
    }
}

// Each command is valid when made; then meanwhile changes the scene so that it no longer is. The
// conditions checked by make therefore have to be checked again by execute(), before the first
// change, or the dump would show half an edit.
TEST_F(ReferenceTest, CommandsKeptWhileTheSceneChangedRefuseToRunAndChangeNothing) {
    // These helpers look the item up when called, so make and meanwhile each work on the scene as
    // it is at that moment.
    const auto ops = [this](const char* path) { return SceneItemOps::sceneItemOps(item(path)); };
    const auto hier = [this](const char* path) { return Hierarchy::hierarchy(item(path)); };
    const auto menu = [this](const char* path) { return ContextOps::contextOps(item(path)); };
    struct Case {
        const char* name;
        std::function<UndoableCommand::Ptr()> make;
        std::function<void()> meanwhile;
    };
    // Two cases go beyond a missing node. Moving grp below box while box has gone below grp|a
    // would make grp its own ancestor. The reorder lists three children although grp has four by
    // then. Duplicate goes through the menu because duplicateItemCmd runs when made and leaves no
    // time for a change in between.
    const Case cases[] = {
        {"delete an item deleted meanwhile", [&] { return ops("|world|box")->deleteItemCmd(); },
         [&] { ops("|world|box")->deleteItem(); }},
        {"move before a position deleted meanwhile",
         [&] {
             return hier("|world|grp")->insertChildCmd(item("|world|box"), item("|world|grp|a"));
         },
         [&] { ops("|world|grp|a")->deleteItem(); }},
        {"move a child deleted meanwhile",
         [&] { return hier("|world|grp")->insertChildCmd(item("|world|box"), nullptr); },
         [&] { ops("|world|box")->deleteItem(); }},
        {"move under an item that became a descendant",
         [&] { return hier("|world|box")->insertChildCmd(item("|world|grp"), nullptr); },
         [&] { hier("|world|grp|a")->insertChild(item("|world|box"), nullptr); }},
        {"reorder children after one was added",
         [&] {
             return hier("|world|grp")
                 ->reorderCmd({item("|world|grp|c"), item("|world|grp|b"), item("|world|grp|a")});
         },
         [&] { hier("|world|grp")->createGroup(PathComponent("g")); }},
        {"ungroup a group deleted meanwhile", [&] { return hier("|world|grp")->ungroupCmd(); },
         [&] { ops("|world|grp")->deleteItem(); }},
        {"create a group under an item deleted meanwhile",
         [&] { return hier("|world|grp")->createGroupCmd(PathComponent("g")); },
         [&] { ops("|world|grp")->deleteItem(); }},
        {"group an item deleted meanwhile", [&] { return menu("|world|box")->doOpCmd({"Group"}); },
         [&] { ops("|world|box")->deleteItem(); }},
        {"duplicate an item deleted meanwhile",
         [&] { return menu("|world|box")->doOpCmd({"Duplicate"}); },
         [&] { ops("|world|box")->deleteItem(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        load(kScene);
        const auto cmd = c.make();
        ASSERT_TRUE(cmd);
        c.meanwhile();
        const std::string before = dump();
        // Drops the lines caused by make and meanwhile, so that whatever is found below comes from
        // the refused command.
        recorder->take();
        EXPECT_THROW(cmd->execute(), std::invalid_argument);
        EXPECT_EQ(dump(), before);
        EXPECT_EQ(recorder->take(), std::vector<std::string>{});
        cmd->undo(); // never done: nothing to undo
        EXPECT_EQ(dump(), before);
    }
}

// Covers a command kept from a scene that has been replaced as a whole. It is tried in both
// states, made but not run (execute must refuse) and already done (undo must refuse), and the
// refusal has to read like the one for a deleted node.
TEST_F(ReferenceTest, CommandsKeptAcrossASceneReplacementRefuseAsForADeletedNode) {
    // Node ids of the scene before name other nodes, or none, in the scene
    // after: no command may edit it, or read past its nodes.
    const auto xfm = [this](const char* path) { return xf(item(path)); };
    const auto ops = [this](const char* path) { return SceneItemOps::sceneItemOps(item(path)); };
    const auto hier = [this](const char* path) { return Hierarchy::hierarchy(item(path)); };
    const auto menu = [this](const char* path) { return ContextOps::contextOps(item(path)); };
    struct Case {
        const char* name;
        std::function<UndoableCommand::Ptr()> make;
        // Set for rename and duplicate, which run when made and so exist only in the done state.
        bool performedByMake = false;
    };
    const Case cases[] = {
        {"translate", [&] { return xfm("|world|grp|c")->translateCmd(4, 5, 6); }},
        {"setMatrix", [&] { return xfm("|world|grp|c")->setMatrixCmd(translation(1, 2, 3)); }},
        {"nested translate", [&] { return xfm("|world|set,/stage/cube")->translateCmd(4, 5, 6); }},
        {"camera", [&] { return Camera::camera(item("|world|cam"))->focalLengthCmd(85); }},
        {"projection",
         [&] { return Camera::camera(item("|world|cam"))->projectionCmd(Camera::Orthographic); }},
        {"visibility", [&] { return Object3d::object3d(item("|world|box"))->visibleCmd(false); }},
        {"attribute value",
         [&] { return attr<AttributeBool>(item("|world|box"), "b")->setCmd(false); }},
        {"attribute metadata",
         [&] { return attr<Attribute>(item("|world|box"), "d")->setMetadataCmd("k", Value(2)); }},
        {"delete", [&] { return ops("|world|grp|c")->deleteItemCmd(); }},
        {"delete many",
         [&] {
             return ref->deleteItemsCmd({item("|world|grp|b"), item("|world|grp|c")});
         }},
        {"rename",
         [&] { return ops("|world|grp|c")->renameItemCmd(PathComponent("z")).undoableCommand; },
         true},
        {"duplicate", [&] { return ops("|world|grp|c")->duplicateItemCmd().undoableCommand; },
         true},
        {"insertChild",
         [&] { return hier("|world|grp")->insertChildCmd(item("|world|box"), nullptr); }},
        {"createGroup", [&] { return hier("|world|grp")->createGroupCmd(PathComponent("g")); }},
        {"create node", [&] { return ref->createNodeCmd("Mesh", "m", item("|world|grp")); }},
        {"create under the gateway",
         [&] { return ref->createNodeCmd("Mesh", "m", item("|world|set")); }},
        {"reorder",
         [&] {
             return hier("|world|grp")
                 ->reorderCmd({item("|world|grp|c"), item("|world|grp|b"), item("|world|grp|a")});
         }},
        {"ungroup", [&] { return hier("|world|grp")->ungroupCmd(); }},
        {"menu Group", [&] { return menu("|world|grp|c")->doOpCmd({"Group"}); }},
        {"menu Delete", [&] { return menu("|world|grp|c")->doOpCmd({"Delete"}); }},
    };
    // 6 replacements times 20 commands times 2 states make 240 combinations. The line below skips
    // rename and duplicate in the state "made before", 2 times 6, which leaves 228 that run.
    for (const auto& replacement : replacements())
        for (const auto& c : cases)
            for (const bool done : {false, true}) {
                if (c.performedByMake && !done) continue;
                SCOPED_TRACE(std::string(replacement.name) + ": " + c.name +
                             (done ? ", done before" : ", made before"));
                load(kScene);
                const auto cmd = c.make();
                ASSERT_TRUE(cmd);
                // A record form is already done; the others are run here, while their scene still
                // exists.
                if (done && !c.performedByMake) cmd->execute();
                replacement.replace();
                // Taken after the replacement: what must stay untouched is the new scene, since
                // the old one is gone.
                const std::string before = dump();
                recorder->take();
                try {
                    done ? cmd->undo() : cmd->execute();
                    ADD_FAILURE() << "no error";
                } catch (const std::invalid_argument& e) {
                    // Also required after the same file was loaded again. There a node with the
                    // same name and values stands at the same path, yet it is not the node the
                    // command was made for, so the command must not touch it.
                    EXPECT_NE(std::string(e.what()).find("was deleted"), std::string::npos)
                        << e.what();
                }
                EXPECT_EQ(dump(), before);
                EXPECT_EQ(recorder->take(), std::vector<std::string>{});
            }
}

TEST_F(ReferenceTest, UndoRefusesWhatTheSceneNoLongerAllowsAndChangesNothing) {
    // A host's queue undone out of order, or an edit made in between: each
    // undo checks what putting things back needs, as a do checks its edit.
    const auto ops = [this](const char* path) { return SceneItemOps::sceneItemOps(item(path)); };
    const auto hier = [this](const char* path) { return Hierarchy::hierarchy(item(path)); };
    // Creates a node and drops the command, so it acts like an edit from elsewhere. A null parent
    // means the top of ref.
    const auto make = [this](const char* type, const char* name, const char* parent) {
        ref->createNodeCmd(type, name, parent ? item(parent) : nullptr)->execute();
    };
    struct Case {
        const char* name;
        // Rename and duplicate are returned as they are, since they ran when made; the other cases
        // go through done() below.
        std::function<UndoableCommand::Ptr()> doIt; // returns the done command
        std::function<void()> meanwhile;
    };
    // Runs the command and passes it on, so that a case can do both in one expression.
    const auto done = [](UndoableCommand::Ptr cmd) {
        cmd->execute();
        return cmd;
    };
    // Each entry breaks something the undo needs: the node to take away, the parent or the name to
    // return to, an acyclic hierarchy, or a group holding just what the command put there. "group,
    // then the group given another child" is of the last sort: undoing the group would have to
    // delete it with cam inside.
    const Case cases[] = {
        {"create, then the node deleted",
         [&] { return done(ref->createNodeCmd("Mesh", "x", item("|world"))); },
         [&] { ops("|world|x")->deleteItem(); }},
        {"create a group, then the group deleted",
         [&] { return done(hier("|world")->createGroupCmd(PathComponent("g"))); },
         [&] { ops("|world|g")->deleteItem(); }},
        {"duplicate, then the copy deleted",
         [&] { return ops("|world|grp")->duplicateItemCmd().undoableCommand; },
         [&] { ops("|world|grp1")->deleteItem(); }},
        {"move, then the old parent deleted",
         [&] { return done(hier("|world|box")->insertChildCmd(item("|world|grp|a"), nullptr)); },
         [&] { ops("|world|grp")->deleteItem(); }},
        {"move, then the old name taken",
         [&] { return done(hier("|world|grp")->insertChildCmd(item("|world|box"), nullptr)); },
         [&] { make("Mesh", "box", "|world"); }},
        {"move, then the old parent moved below the item",
         [&] { return done(hier("|world|box")->insertChildCmd(item("|world|grp|a"), nullptr)); },
         [&] { hier("|world|box|a")->insertChild(item("|world|grp"), nullptr); }},
        {"rename, then the old name taken",
         [&] { return ops("|world|box")->renameItemCmd(PathComponent("crate")).undoableCommand; },
         [&] { make("Mesh", "box", "|world"); }},
        {"rename, then the item deleted",
         [&] { return ops("|world|box")->renameItemCmd(PathComponent("crate")).undoableCommand; },
         [&] { ops("|world|crate")->deleteItem(); }},
        {"delete, then the name taken", [&] { return done(ops("|world|box")->deleteItemCmd()); },
         [&] { make("Mesh", "box", "|world"); }},
        {"delete, then the parent deleted",
         [&] { return done(ops("|world|grp|a")->deleteItemCmd()); },
         [&] { ops("|world|grp")->deleteItem(); }},
        {"delete, then the parent moved far away",
         [&] {
             // grp|b is moved to x = 1e308 and deleted, after which grp may go to 1.7e308, as none
             // of its remaining children overflows. Bringing b back would put it at 2.7e308,
             // beyond the largest double of about 1.8e308, so the undo has to refuse.
             xf(item("|world|grp|b"))->translate(1e308, 0, 0);
             return done(ops("|world|grp|b")->deleteItemCmd());
         },
         [&] { xf(item("|world|grp"))->translate(1.7e308, 0, 0); }},
        {"delete many, then one name taken",
         [&] {
             // Only c finds its name taken; box could return. The dump must still be unchanged, so
             // the undo has to check each item before it restores the first.
             return done(ref->deleteItemsCmd({item("|world|box"), item("|world|grp|c")}));
         },
         [&] { make("Mesh", "c", "|world|grp"); }},
        {"ungroup, then a child moved", [&] { return done(hier("|world|grp")->ungroupCmd()); },
         [&] { hier("|world|box")->insertChild(item("|world|b"), nullptr); }},
        {"ungroup, then the group's name taken",
         [&] { return done(hier("|world|grp")->ungroupCmd()); },
         [&] { make("Xform", "grp", "|world"); }},
        {"group, then the group given another child",
         [&] { return done(ContextOps::contextOps(item("|world|box"))->doOpCmd({"Group"})); },
         [&] { hier("|world|group")->insertChild(item("|world|cam"), nullptr); }},
        {"group, then the item moved out",
         [&] { return done(ContextOps::contextOps(item("|world|box"))->doOpCmd({"Group"})); },
         [&] { hier("|world|grp")->insertChild(item("|world|group|box"), nullptr); }},
        {"reorder, then a child added",
         [&] {
             // The old order names three children while grp has four by then, so it no longer
             // describes the whole list.
             return done(hier("|world|grp")
                             ->reorderCmd({item("|world|grp|c"), item("|world|grp|b"),
                                           item("|world|grp|a")}));
         },
         [&] { make("Mesh", "d", "|world|grp"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        load(kScene);
        const auto cmd = c.doIt();
        ASSERT_TRUE(cmd);
        c.meanwhile();
        const std::string before = dump();
        recorder->take();
        // A failed undo leaves the command in its done state, which the redo below relies on.
        EXPECT_THROW(cmd->undo(), std::invalid_argument);
        EXPECT_EQ(dump(), before);
        EXPECT_EQ(recorder->take(), std::vector<std::string>{});
        // Still done: a redo does nothing.
        cmd->redo();
        EXPECT_EQ(dump(), before);
    }
}

// Two commands overlap here: the deletion starts and ends inside the execute() of the create. The
// order in which they finish is therefore not the order in which a host would have to undo them.
TEST_F(ReferenceTest, UndoInAnyOrderOfEditsMadeWhileACommandNotifiesNeverBreaksTheScene) {
    // An observer deletes the group a create makes while the create notifies.
    struct Deleter : Observer {
        // Also serves as the mark that the observer has acted: once set, later ObjectAdd
        // notifications are ignored, and it is set before the deletion runs.
        UndoableCommand::Ptr deletion;
        void operator()(const Notification& n) override {
            const auto* add = dynamic_cast<const ObjectAdd*>(&n);
            if (!add || deletion) return;
            deletion = SceneItemOps::sceneItemOps(add->item())->deleteItemCmd();
            deletion->execute();
        }
    };
    const std::string initial = dump();
    const auto deleter = std::make_shared<Deleter>();
    Scene::instance().addObserver(deleter);
    const auto create = Hierarchy::hierarchy(item("|world"))->createGroupCmd(PathComponent("g"));
    create->execute();
    // Taken out before the undo and redo steps, which are to be driven by hand.
    Scene::instance().removeObserver(deleter);
    ASSERT_TRUE(deleter->deletion);
    const std::string afterBoth = dump();
    EXPECT_EQ(afterBoth, initial);
    // The create completed last: undone first, it finds its group gone.
    EXPECT_THROW(create->undo(), std::invalid_argument);
    EXPECT_EQ(dump(), afterBoth);
    // Brings the group back, which is what the create needs for its own undo. The refused attempt
    // above left the create done, so it can be undone now.
    deleter->deletion->undo();
    EXPECT_NE(dump(), initial);
    create->undo();
    EXPECT_EQ(dump(), initial);
    // Redone in the order that matches the edits, the group first and then its deletion, which
    // ends at the initial scene once more.
    create->redo();
    deleter->deletion->redo();
    EXPECT_EQ(dump(), initial);
}

TEST_F(ReferenceTest, ReorderUndoesToTheOrderItFoundWhenItRan) {
    const auto grp = Hierarchy::hierarchy(item("|world|grp"));
    const auto a = item("|world|grp|a"), b = item("|world|grp|b"), c = item("|world|grp|c");
    // Made while the order is a, b, c, but run when it is b, a, c. An undo that used the order
    // from the time of making would give a, b, c; the test demands b, a, c, the order found by
    // execute().
    const auto reverse = grp->reorderCmd({c, b, a});
    grp->reorder({b, a, c});
    const std::string found = dump();
    reverse->execute();
    reverse->undo();
    EXPECT_EQ(dump(), found);
}

TEST_F(ReferenceTest, UngroupNeverGivesAChildThePathOfTheDeletedGroup) {
    // The group g has a child that is also called g. The group is deleted last, so its name is
    // still in use while the child moves up, and the child becomes g1. Otherwise |world|g would
    // name the child and then be reported as deleted.
    load("scene ref\nworld Xform\n  g Xform t=1,0,0\n    g Mesh\n    x Mesh\n  y Mesh\nend\n");
    const std::string before = dump();
    recorder->take();
    const auto cmd = Hierarchy::hierarchy(item("|world|g"))->ungroupCmd();
    cmd->execute();
    EXPECT_EQ(recorder->take(), (std::vector<std::string>{"ObjectReparent |world|g|g -> |world|g1",
                                                          "ObjectReparent |world|g|x -> |world|x",
                                                          "ObjectPostDelete |world|g"}));
    const auto children = Hierarchy::hierarchy(item("|world"))->children();
    EXPECT_EQ(children.size(), 3u);
    // The children take the place of the group in the order of its parent, so g1 comes first and
    // stays ahead of y.
    EXPECT_EQ(PathString::string(children.front()->path()), "|world|g1");
    cmd->undo();
    EXPECT_EQ(dump(), before);
    EXPECT_EQ(recorder->take(), (std::vector<std::string>{
                                    "ObjectAdd |world|g", "ObjectReparent |world|g1 -> |world|g|g",
                                    "ObjectReparent |world|x -> |world|g|x"}));
}

TEST_F(ReferenceTest, ValueCommandsOfADeletedItemRefuseToRunAndNotifyNothing) {
    // A deleted subtree keeps its nodes; notifying under its detached names
    // would reach observers of the live top-level |grp made here.
    const auto top = ref->createNodeCmd("Xform", "grp");
    // Created without a parent, so it becomes the top-level node |grp. createdItem() gives its
    // item only once the command has run, hence the order of these two commands.
    top->execute();
    ref->createNodeCmd("Mesh", "a", Runtime::createdItem(*top))->execute();
    const auto live = item("|grp|a");
    // Watched so that a notification sent under the name |grp|a for the deleted |world|grp|a would
    // be recorded and fail the test.
    watch(live);
    const auto a = [this] {
        auto i = item("|world|grp|a");
        watch(i);
        return i;
    };
    const auto cube = [this] {
        auto i = item("|world|set,/stage/cube");
        watch(i);
        return i;
    };
    struct Case {
        const char* name;
        std::function<UndoableCommand::Ptr()> make;
        const char* deleted; // deleted after the command was done
        const char* error;
    };
    // The deleted path may be the item itself, a parent, or the gateway above it. In the last case
    // cube still exists in the scene nested, but nothing leads to it any more, and the message
    // calls it deleted all the same.
    const Case cases[] = {
        {"translate", [&] { return xf(a())->translateCmd(1, 2, 3); }, "|world|grp",
         "Cannot transform a: it was deleted."},
        {"setMatrix", [&] { return xf(a())->setMatrixCmd(translation(1, 2, 3)); }, "|world|grp",
         "Cannot transform a: it was deleted."},
        {"visibility", [&] { return Object3d::object3d(a())->visibleCmd(false); }, "|world|grp",
         "Cannot change the visibility of a: it was deleted."},
        {"attribute", [&] { return attr<AttributeInt>(item("|world|box"), "i")->setCmd(9); },
         "|world|box", "Cannot set the attribute i of box: it was deleted."},
        {"enumeration",
         [&] { return attr<AttributeEnumString>(item("|world|box"), "e")->setCmd("b"); },
         "|world|box", "Cannot set the attribute e of box: it was deleted."},
        {"metadata",
         [&] {
             return attr<Attribute>(item("|world|box"), "i")->setMetadataCmd("unit", Value("m"));
         },
         "|world|box", "Cannot set the attribute i of box: it was deleted."},
        {"camera",
         [&] {
             auto c = item("|world|cam");
             watch(c);
             return Camera::camera(c)->focalLengthCmd(50);
         },
         "|world|cam", "Cannot set the camera cam: it was deleted."},
        {"projection",
         [&] {
             auto c = item("|world|cam");
             watch(c);
             return Camera::camera(c)->projectionCmd(Camera::Orthographic);
         },
         "|world|cam", "Cannot set the camera cam: it was deleted."},
        {"below a deleted gateway", [&] { return xf(cube())->translateCmd(1, 2, 3); }, "|world|set",
         "Cannot transform cube: it was deleted."},
    };
    // The scene is not reloaded between cases. Each one puts it back itself with del->undo() and,
    // in the first half, cmd->undo(), so a case that stops half way would disturb those after it.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Kept on the undo queue: done, then its item deleted.
        auto cmd = c.make();
        cmd->execute();
        const auto del = SceneItemOps::sceneItemOps(item(c.deleted))->deleteItemCmd();
        del->execute();
        const std::string before = dump();
        recorder->take();
        try {
            cmd->undo();
            ADD_FAILURE() << "undo ran";
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), c.error);
        }
        // Value commands look for their node on redo as well, even though the failed undo left
        // them done. The hierarchy commands of the test above take the same call as nothing to do.
        EXPECT_THROW(cmd->redo(), std::invalid_argument);
        EXPECT_EQ(dump(), before);
        EXPECT_EQ(recorder->take(), std::vector<std::string>{});
        // The item has to be back before the command on it can be undone, hence this order.
        del->undo();
        cmd->undo();
        recorder->take();
        // Made, not run, and its item deleted before it runs.
        cmd = c.make();
        // Deletes the item again with the same command. Its undo at the end brings the item back
        // for the next case.
        del->redo();
        recorder->take();
        const std::string deleted = dump();
        EXPECT_THROW(cmd->execute(), std::invalid_argument);
        EXPECT_EQ(dump(), deleted);
        EXPECT_EQ(recorder->take(), std::vector<std::string>{});
        del->undo();
        recorder->take();
    }
}

// The refusal comes when the command is made, so no command with such a number reaches the undo
// queue. Besides NaN and infinity it covers camera planes that contradict each other, and finite
// parts whose matrix is not finite.
TEST_F(ReferenceTest, NonFiniteAndInconsistentNumbersAreRefusedWithAClearError) {
    const auto box = item("|world|box");
    const auto cam = Camera::camera(item("|world|cam"));
    const double nan = std::nan(""), inf = HUGE_VAL;
    Matrix4d nanMatrix = translation(0, 0, 0);
    nanMatrix.matrix[1][1] = nan;
    struct Case {
        const char* name;
        std::function<UndoableCommand::Ptr()> make;
        // Null where only the type of the exception is checked, not its text.
        const char* error;
    };
    // The camera in kScene sets no clipping planes, so the messages show the values it has without
    // them, 0.1 and 10000. A near plane of 20000 lies beyond that far plane, and a far plane of
    // 0.01 in front of that near plane.
    const Case cases[] = {
        {"nan translation", [&] { return xf(box)->translateCmd(nan, 0, 0); },
         "Cannot transform |world|box: translation nan,0,0 is not finite."},
        {"infinite translation", [&] { return xf(box)->translateCmd(0, inf, 0); },
         "Cannot transform |world|box: translation 0,inf,0 is not finite."},
        {"infinite rotation", [&] { return xf(box)->rotateCmd(0, 0, -inf); },
         "Cannot transform |world|box: rotation 0,0,-inf is not finite."},
        {"nan scale", [&] { return xf(box)->scaleCmd(1, nan, 1); },
         "Cannot transform |world|box: scale 1,nan,1 is not finite."},
        {"nan pivot", [&] { return xf(box)->rotatePivotCmd(nan, nan, nan); },
         "Cannot transform |world|box: rotate pivot nan,nan,nan is not finite."},
        {"an infinite matrix of finite parts",
         [&] { return xf(box)->scaleCmd(1e300, 1e300, 1e300); }, nullptr},
        {"nan matrix", [&] { return xf(box)->setMatrixCmd(nanMatrix); }, nullptr},
        {"negative near clipping plane", [&] { return cam->nearClipPlaneCmd(-1); },
         "Cannot set the camera |world|cam: nearClipPlane -1 is negative."},
        {"near beyond far", [&] { return cam->nearClipPlaneCmd(20000); },
         "Cannot set the camera |world|cam: farClipPlane 10000 is not beyond nearClipPlane 20000."},
        {"far in front of near", [&] { return cam->farClipPlaneCmd(0.01f); },
         "Cannot set the camera |world|cam: farClipPlane 0.01 is not beyond nearClipPlane 0.1."},
        {"infinite far clipping plane", [&] { return cam->farClipPlaneCmd(HUGE_VALF); },
         "Cannot set the camera |world|cam: farClipPlane inf is not finite."},
        {"zero focal length", [&] { return cam->focalLengthCmd(0); },
         "Cannot set the camera |world|cam: focalLength 0 is not positive."},
        {"nan aperture", [&] { return cam->horizontalApertureCmd(std::nanf("")); },
         "Cannot set the camera |world|cam: horizontalAperture nan is not finite."},
    };
    xf(box)->scaleCmd(1, 1, 1)->execute(); // (a scale pivot makes 1e300 overflow)
    // A scale about a pivot puts pivot times scale into the matrix. With the case of scale 1e300
    // that is 1e300 * 1e300 = 1e600, far beyond a double, although both parts are finite. At scale
    // 1 the matrix is still finite, so this step itself is accepted.
    xf(box)->scalePivotCmd(1e300, 0, 0)->execute();
    const std::string before = dump();
    recorder->take();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            c.make();
            ADD_FAILURE() << "accepted";
        } catch (const std::invalid_argument& e) {
            if (c.error) {
                EXPECT_STREQ(e.what(), c.error);
            }
        }
        EXPECT_EQ(dump(), before);
    }
    EXPECT_EQ(recorder->take(), std::vector<std::string>{});
    // set() on a command refuses the same, keeping its value.
    const auto move =
        std::dynamic_pointer_cast<SetValue3UndoableCommand<double>>(xf(box)->translateCmd(4, 5, 6));
    move->execute();
    // set() reports the refusal by returning false instead of throwing, and the (4,5,6) already
    // applied stays on the node.
    EXPECT_FALSE(move->set(inf, 0, 0));
    EXPECT_EQ(xf(box)->translation(), Vector3d(4, 5, 6));
    // The parent's box and world matrix stay finite.
    const auto bbox = Object3d::object3d(item("|world"))->boundingBox();
    EXPECT_TRUE(std::isfinite(bbox.max.x()) && std::isfinite(bbox.min.y()));
    // A file with such numbers is refused too.
    EXPECT_THROW(load("scene ref\nworld Xform t=nan,0,0\nend\n"), ParseError);
    EXPECT_THROW(load("scene ref\nc Camera nearClipPlane=5 farClipPlane=1\nend\n"), ParseError);
}

// Finite values a node holds can still compose to an infinite world matrix
// with its parent's (1e308 on a parent and its child), and a Float written
// as 1e39 in a file loaded as infinity though `set` refuses it.
TEST_F(ReferenceTest, WorldMatricesStayFiniteAndFileNumbersStayInTheirKindsRange) {
    // c lies at 1e308 + 1e300 in the world, still below the largest double of about 1.8e308, so
    // the scene loads.
    load("scene ref\nw Xform t=1e308,0,0\n  c Mesh t=1e300,0,0\n    g Mesh\nend\n");
    const std::string before = dump();
    const auto c = item("|w|c"), w = item("|w");
    struct Case {
        const char* name;
        std::function<UndoableCommand::Ptr()> make;
        const char* error;
    };
    // In the first case c would lie at 1e308 + 1e308 = 2e308. In the second the scale of w
    // multiplies the offset of c, 1e300 * 1e10 = 1e310, while the matrix of w itself stays finite;
    // so the check must look below the edited node, and the message names c.
    const Case cases[] = {
        {"child beyond its parent", [&] { return xf(c)->translateCmd(1e308, 0, 0); },
         "Cannot transform |w|c: its world matrix would not be finite."},
        {"parent scaled beyond a child", [&] { return xf(w)->scaleCmd(1e10, 1, 1); },
         "Cannot transform |w: the world matrix of c would not be finite."},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        // The inner catch compares the text and throws again, so that EXPECT_THROW still sees the
        // exception.
        EXPECT_THROW(
            try { k.make(); } catch (const std::invalid_argument& e) {
                EXPECT_STREQ(e.what(), k.error);
                throw;
            },
            std::invalid_argument);
        EXPECT_EQ(dump(), before);
    }
    // A grandchild far out under a parent moved to where the sum overflows.
    EXPECT_THROW(xf(item("|w|c|g"))->translateCmd(1e308, 0, 0), std::invalid_argument);
    EXPECT_EQ(dump(), before);
    // With w at -1e308 the grandchild can go to 1e308, as the two nearly cancel out. Moving w back
    // to 1e308 would then put g at about 2e308, two levels below the edited node.
    xf(w)->translateCmd(-1e308, 0, 0)->execute();
    xf(item("|w|c|g"))->translateCmd(1e308, 0, 0)->execute();
    EXPECT_THROW(xf(w)->translateCmd(1e308, 0, 0), std::invalid_argument);
    const Matrix4d m = xf(item("|w|c|g"))->inclusiveMatrix();
    EXPECT_TRUE(std::isfinite(m.matrix[3][0]));
    // Moved below a far-off parent keeping its local values, a node far off
    // too would overflow; kept where it is, it does not.
    load("scene ref\na Xform t=1e308,0,0\nb Xform t=1e308,0,0\nend\n");
    const std::string two = dump();
    try {
        // Keeping the local values, b would lie at 1e308 + 1e308. The insertChild further down
        // keeps the world position instead, which makes the local translation of b 1e308 - 1e308 =
        // 0.
        ref->insertChildCmd(item("|b"), item("|a"), nullptr, Runtime::Keep::Local);
        ADD_FAILURE() << "accepted";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "Cannot move |b under a: its world matrix would not be finite.");
    }
    EXPECT_EQ(dump(), two);
    Hierarchy::hierarchy(item("|a"))->insertChild(item("|b"), nullptr);
    EXPECT_EQ(xf(item("|a|b"))->translation(), Vector3d(0, 0, 0));

    struct FileCase {
        const char* text;
        const char* error;
    };
    const FileCase files[] = {
        {"scene ref\nw Xform t=1e308,0,0\n  c Mesh t=1e308,0,0\nend\n",
         "line 3: its world matrix would not be finite"},
        {"scene ref\nw Xform @a:Float=1e39\nend\n", "line 2: '1e39' is not a Float value"},
        {"scene ref\nw Xform @a:Float3=0,-1e39,0\nend\n",
         "line 2: '0,-1e39,0' is not a Float3 value"},
        {"scene ref\nw Xform @a:Double=1e400\nend\n", "line 2: '1e400' is not a Double value"},
        {"scene ref\nw Xform t=1e400,0,0\nend\n", "line 2: '1e400,0,0' is not three numbers x,y,z"},
        {"scene ref\nc Camera focalLength=1e39\nend\n", nullptr},
    };
    for (const auto& f : files) {
        SCOPED_TRACE(f.text);
        // A refused file must leave the scene loaded before it in place, so the text is compared
        // with the state just before each attempt.
        const std::string loaded = dump();
        try {
            load(f.text);
            ADD_FAILURE() << "accepted";
        } catch (const ParseError& e) {
            if (f.error) {
                EXPECT_STREQ(e.what(), f.error);
            }
        }
        EXPECT_EQ(dump(), loaded);
    }
    // Infinity written out as such stays readable: the values may hold it.
    EXPECT_NO_THROW(load("scene ref\nw Xform @a:Double=inf @b:Float=-inf\nend\n"));
}

TEST_F(ReferenceTest, UndoGivesBackTheStoredFormNotASixDigitValue) {
    // These values have more digits than a print with six keeps: 0.123456789012345 would come back
    // as 0.123457. They sit on a transform, a camera, attributes and metadata, so each kind of
    // stored value has to survive its undo.
    load("scene ref\nw Xform t=0.123456789012345,0,0\n  c Camera focalLength=35.123455\n"
         "  m Mesh @d:Double=0.123456789012345 @f:Float=0.1234567 @d3:Double3=1e-300,2,3 "
         "@d#k:double=0.123456789 @d#t:string=\"exact text 1.000000001\" @d#n:none=x\nend\n");
    const std::string before = dump();
    const auto m = item("|w|m");
    const auto d = attr<Attribute>(m, "d");
    // All are made on the same scene and each is undone before the next one runs. The metadata
    // cases change the kind as well, such as a string replaced by a number, so undo has to give
    // back kind and value. For "new" it has to remove the key again.
    const UndoableCommand::Ptr cmds[] = {
        d->setMetadataCmd("k", Value(1.5)),
        d->setMetadataCmd("t", Value(2)),
        d->setMetadataCmd("n", Value(true)),
        d->setMetadataCmd("new", Value(0.25)),
        attr<AttributeDouble>(m, "d")->setCmd(2),
        attr<AttributeFloat>(m, "f")->setCmd(2),
        attr<AttributeDouble3>(m, "d3")->setCmd(Vector3d(0, 0, 0)),
        xf(item("|w"))->translateCmd(1, 1, 1),
        xf(item("|w"))->setMatrixCmd(translation(1, 1, 1)),
        Camera::camera(item("|w|c"))->focalLengthCmd(50),
    };
    for (const auto& cmd : cmds) {
        cmd->execute();
        EXPECT_NE(dump(), before);
        cmd->undo();
        EXPECT_EQ(dump(), before);
    }
}

// Follows createdItem() along the way: null before the command runs, the new item while it is
// done, and null again after undo.
TEST_F(ReferenceTest, CreateMakesANodeOfEveryKnownTypeAndUndoesIt) {
    const auto& types = SceneModel::knownNodeTypes();
    EXPECT_EQ(types, (std::vector<std::string>{"Xform", "Mesh", "Camera", "Light"}));
    struct Case {
        const char* parent; // null: the top of ref
        const char* type;
        const char* path;
        const char* nested; // the runtime that holds the node
    };
    // The parent decides where the node goes. Below the gateway set it becomes a top-level node of
    // nested, although set itself belongs to ref.
    const Case cases[] = {
        {"|world|grp", "Mesh", "|world|grp|m", "ref"},
        {nullptr, "Xform", "|m", "ref"},
        {"|world", "Camera", "|world|m", "ref"},
        {"|world|set", "Light", "|world|set,/m", "nested"},
        {"|world|set,/stage", "Xform", "|world|set,/stage/m", "nested"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        load(kScene);
        const std::string before = dump();
        const auto parent = c.parent ? item(c.parent) : nullptr;
        // A runtime creates nodes under its own items, so the one owning the parent is used. For
        // |world|set that is ref, even though the node then lands in nested.
        const auto& rt = parent && parent->runTimeId() == nested->id() ? nested : ref;
        const auto cmd = rt->createNodeCmd(c.type, "m", parent);
        EXPECT_EQ(dump(), before);
        EXPECT_EQ(Runtime::createdItem(*cmd), nullptr);
        cmd->execute();
        const auto made = Runtime::createdItem(*cmd);
        ASSERT_TRUE(made);
        EXPECT_EQ(PathString::string(made->path()), c.path);
        EXPECT_EQ(made->nodeType(), c.type);
        // The camera interface exists for nodes of type Camera and for no other type listed here.
        EXPECT_EQ(Camera::camera(made) != nullptr, std::string(c.type) == "Camera");
        const std::string after = dump();
        EXPECT_EQ(recorder->take(), std::vector<std::string>{std::string("ObjectAdd ") + c.path});
        for (int round = 0; round < 2; ++round) {
            cmd->undo();
            EXPECT_EQ(dump(), before);
            EXPECT_EQ(Runtime::createdItem(*cmd), nullptr);
            EXPECT_EQ(recorder->take(),
                      std::vector<std::string>{std::string("ObjectPostDelete ") + c.path});
            cmd->redo();
            EXPECT_EQ(dump(), after);
            EXPECT_EQ(recorder->take(),
                      std::vector<std::string>{std::string("ObjectAdd ") + c.path});
        }
    }
}

// The first part covers what is refused while the command is made, the second what only becomes
// impossible between making and running it.
TEST_F(ReferenceTest, CreateRefusesWhatItCannotMakeAndChecksAgainWhenItRuns) {
    struct Case {
        const char* name;
        std::function<UndoableCommand::Ptr()> make;
        const char* error;
    };
    const Case cases[] = {
        {"unknown type", [&] { return ref->createNodeCmd("Sphere", "s", item("|world")); },
         "Unknown node type 'Sphere': the types are Xform, Mesh, Camera, Light."},
        {"invalid name", [&] { return ref->createNodeCmd("Mesh", "a b", item("|world")); },
         "Invalid node name 'a b': use letters, digits, '_' and '-'."},
        {"taken name", [&] { return ref->createNodeCmd("Mesh", "box", item("|world")); },
         "Cannot create box under |world: a child already has that name."},
        {"taken at the top", [&] { return ref->createNodeCmd("Mesh", "world"); },
         "Cannot create world under the top of runtime ref: a child already has that name."},
        {"parent of another runtime",
         [&] { return nested->createNodeCmd("Mesh", "s", item("|world")); },
         "Cannot create s under |world: it belongs to another runtime."},
    };
    const std::string before = dump();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            c.make();
            ADD_FAILURE() << "accepted";
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), c.error);
        }
        EXPECT_EQ(dump(), before);
    }
    // Kept while the scene changed: the parent deleted, or the name taken.
    const auto underGrp = ref->createNodeCmd("Mesh", "s", item("|world|grp"));
    SceneItemOps::sceneItemOps(item("|world|grp"))->deleteItem();
    // The name s is still free when this is made. The next command takes it, and the check has to
    // find that when this one runs.
    const auto taken = ref->createNodeCmd("Mesh", "s", item("|world"));
    ref->createNodeCmd("Xform", "s", item("|world"))->execute();
    const std::string now = dump();
    recorder->take();
    EXPECT_THROW(underGrp->execute(), std::invalid_argument);
    EXPECT_THROW(taken->execute(), std::invalid_argument);
    EXPECT_EQ(dump(), now);
    EXPECT_EQ(recorder->take(), std::vector<std::string>{});
}

TEST_F(ReferenceTest, UngroupNamesTheChildrenAsOneMoveAtATimeWould) {
    // The children move up one by one, each checked against the names in use by then. a4 is free.
    // a finds a, a1 and a2 taken and becomes a3. a1 has to count on past a4 to a5. g becomes g1,
    // because the group holds its name until the end.
    load("scene ref\nw Xform\n  a Mesh\n  a1 Mesh\n  a2 Mesh\n  g Xform\n    a4 Mesh\n    a Mesh\n"
         "    a1 Mesh\n    g Mesh\n    b Mesh\n    a7 Mesh\n  z Mesh\nend\n");
    const std::string before = dump();
    const auto cmd = Hierarchy::hierarchy(item("|w|g"))->ungroupCmd();
    cmd->execute();
    // a4 keeps its name, so a and a1 become a3 and a5.
    EXPECT_EQ(ref->scene().dump(), "w Xform\n  a Mesh\n  a1 Mesh\n  a2 Mesh\n  a4 Mesh\n  a3 Mesh\n"
                                   "  a5 Mesh\n  g1 Mesh\n  b Mesh\n  a7 Mesh\n  z Mesh\n");
    cmd->undo();
    EXPECT_EQ(dump(), before);
    cmd->redo();
    // Undone again after a redo, to show that the renamed children get their old names back the
    // second time as well.
    cmd->undo();
    EXPECT_EQ(dump(), before);
}

TEST_F(ReferenceTest, DeleteItemsDeletesASelectionAsOneEditAndUndoesItInPlace) {
    const std::string before = dump();
    // Out of order, across parents, a duplicate, and a child of a deleted item.
    const auto cmd =
        ref->deleteItemsCmd({item("|world|grp|c"), item("|world|cam"), item("|world|grp|a"),
                             item("|world|cam"), item("|world|set"), item("|world|grp|b")});
    EXPECT_EQ(dump(), before);
    recorder->take();
    // Follows the order of the list given, with the second mention of cam dropped. Undo runs
    // exactly backwards, so each item finds its neighbours as they were when it was taken out and
    // returns to its old place.
    const std::vector<std::string> onDo{
        "ObjectPostDelete |world|grp|c", "ObjectPostDelete |world|cam",
        "ObjectPostDelete |world|grp|a", "ObjectPostDelete |world|set",
        "ObjectPostDelete |world|grp|b"};
    const std::vector<std::string> onUndo{"ObjectAdd |world|grp|b", "ObjectAdd |world|set",
                                          "ObjectAdd |world|grp|a", "ObjectAdd |world|cam",
                                          "ObjectAdd |world|grp|c"};
    cmd->execute();
    EXPECT_EQ(recorder->take(), onDo);
    EXPECT_EQ(ref->scene().find({"world", "cam"}), VeskRef::kNoNode);
    EXPECT_EQ(ref->scene().find({"world", "set"}), VeskRef::kNoNode);
    EXPECT_FALSE(Hierarchy::hierarchy(item("|world|grp"))->hasChildren());
    const std::string after = dump();
    for (int round = 0; round < 2; ++round) {
        cmd->undo();
        EXPECT_EQ(dump(), before);
        EXPECT_EQ(recorder->take(), onUndo);
        cmd->redo();
        EXPECT_EQ(dump(), after);
        EXPECT_EQ(recorder->take(), onDo);
    }
    cmd->undo();
    recorder->take();
    // A parent and its child: the child goes with the parent, unheard.
    const auto nestedToo = ref->deleteItemsCmd({item("|world|grp|a"), item("|world|grp")});
    nestedToo->execute();
    EXPECT_EQ(recorder->take(), std::vector<std::string>{"ObjectPostDelete |world|grp"});
    nestedToo->undo();
    EXPECT_EQ(dump(), before);
    recorder->take();
    // Refused up front, and when an item went meanwhile.
    EXPECT_THROW(ref->deleteItemsCmd({item("|world|set,/stage")}), std::invalid_argument);
    // box is still there and could be deleted, but grp|a is gone. The whole command has to refuse
    // before touching box, or the dump below would differ.
    const auto kept = ref->deleteItemsCmd({item("|world|box"), item("|world|grp|a")});
    SceneItemOps::sceneItemOps(item("|world|grp|a"))->deleteItem();
    const std::string now = dump();
    recorder->take();
    EXPECT_THROW(kept->execute(), std::invalid_argument);
    EXPECT_EQ(dump(), now);
    EXPECT_EQ(recorder->take(), std::vector<std::string>{});
}

namespace {

// The world matrices of every item of the runtimes, by node name (names
// are unique in the scenes below).
std::map<std::string, Matrix4d> worlds(const std::vector<Runtime::Ptr>& runtimes) {
    std::map<std::string, Matrix4d> out;
    for (const auto& rt : runtimes) {
        // The children are spliced to the end of the list, so the walk is breadth first and needs
        // no recursion.
        SceneItemList todo = rt->rootItems();
        while (!todo.empty()) {
            const auto i = todo.front();
            todo.pop_front();
            out[i->nodeName()] = Transform3d::transform3d(i)->inclusiveMatrix();
            const auto h = Hierarchy::hierarchy(i);
            // nodeAt() and node() ask the scene of rt, which knows only its own nodes. The
            // children of a gateway belong to another runtime and are therefore not followed; they
            // are covered only when that runtime is in the list too.
            if (rt->scene().node(rt->nodeAt(i->path())).gateway.empty()) {
                // splice() takes the elements out of a named list, so the children are held in a
                // variable first.
                SceneItemList children = h->children();
                todo.splice(todo.end(), children);
            }
        }
    }
    return out;
}

void expectNearMatrix(const Matrix4d& a, const Matrix4d& b, const std::string& what) {
    // The tolerance grows with the value: 1e-9 for an entry of 0, about 1e-7 for one of 100.
    // Results that pass through an inverse matrix are not exact to the last bit.
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            EXPECT_NEAR(a.matrix[i][j], b.matrix[i][j], 1e-9 * (1 + std::fabs(a.matrix[i][j])))
                << what << " " << i << "," << j;
}

void expectSameWorlds(const std::map<std::string, Matrix4d>& a,
                      const std::map<std::string, Matrix4d>& b) {
    // Goes through a only. An item that exists just in b, such as a group made by the edit, is not
    // compared.
    for (const auto& [name, m] : a) {
        const auto it = b.find(name);
        if (it != b.end()) expectNearMatrix(m, it->second, name); // else a group gone
    }
}

} // namespace

TEST_F(ReferenceTest, HierarchyEditsKeepEveryItemWhereItIsInTheWorld) {
    // The frames are chosen by what makes a move hard: a rotated and evenly scaled group, an item
    // with pivots and an uneven scale, a parent whose rotation and uneven scale leave a shear in
    // the child, and a scaled scene behind a rotated gateway.
    constexpr const char* kFrames = R"(scene ref
w Xform
  grp Xform t=1,0,0 r=0,0,90 s=2,2,2
    kid Mesh t=0,1,0
    piv Mesh t=0,0,3 r=30,0,0 rp=1,2,3 sp=0,1,0 s=1,3,1
  a Xform t=5,0,0
  b Mesh t=0,1,0
  squash Xform r=0,0,45 s=1,4,1
  set Xform t=10,0,0 r=0,90,0 gateway=nested
scene nested
stage Xform s=2,2,2 t=0,1,0
  cube Mesh t=1,0,0 r=10,20,30
end
)";
    const auto hier = [this](const char* path) { return Hierarchy::hierarchy(item(path)); };
    struct Case {
        const char* name;
        std::function<UndoableCommand::Ptr()> make;
    };
    const Case cases[] = {
        {"ungroup a rotated, scaled group", [&] { return hier("|w|grp")->ungroupCmd(); }},
        {"ungroup from the menu",
         [&] { return ContextOps::contextOps(item("|w|grp"))->doOpCmd({"Ungroup"}); }},
        {"parent under a moved item",
         [&] { return hier("|w|a")->insertChildCmd(item("|w|b"), nullptr); }},
        {"parent under a rotated, non-uniformly scaled item (shear)",
         [&] { return hier("|w|squash")->insertChildCmd(item("|w|grp|kid"), nullptr); }},
        {"move an item with pivots",
         [&] { return hier("|w|a")->insertChildCmd(item("|w|grp|piv"), nullptr); }},
        {"move to the top", [&] { return ref->insertChildCmd(item("|w|grp|kid"), nullptr); }},
        {"group", [&] { return ContextOps::contextOps(item("|w|grp|kid"))->doOpCmd({"Group"}); }},
        {"move below a gateway: to the top of the nested runtime",
         [&] { return hier("|w|set")->insertChildCmd(item("|w|set,/stage/cube"), nullptr); }},
        {"ungroup across a gateway", [&] { return hier("|w|set,/stage")->ungroupCmd(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        load(kFrames);
        const std::string before = dump();
        // Matrices are gathered before the command is made and compared by node name, as the paths
        // change with the move.
        const auto worldsBefore = worlds({ref});
        const auto cmd = c.make();
        ASSERT_TRUE(cmd);
        cmd->execute();
        const std::string after = dump();
        EXPECT_NE(after, before);
        expectSameWorlds(worldsBefore, worlds({ref}));
        // Undo gives back the very values, redo the very same result.
        cmd->undo();
        EXPECT_EQ(dump(), before);
        cmd->redo();
        EXPECT_EQ(dump(), after);
    }
    // The values of the two examples: b keeps (0,1,0) below a at (5,0,0);
    // kid stays at (-1,0,0) in the group's rotated, scaled frame.
    load(kFrames);
    // a only translates, so the new local value of b is its world position less that of a: (0,1,0)
    // - (5,0,0) = (-5,1,0).
    hier("|w|a")->insertChild(item("|w|b"), nullptr);
    EXPECT_EQ(xf(item("|w|a|b"))->translation(), Vector3d(-5, 1, 0));
    // The position (0,1,0) of kid is scaled by 2 to (0,2,0), turned by 90 degrees about z to
    // (-2,0,0) and moved by (1,0,0), which gives (-1,0,0).
    const Matrix4d kid = xf(item("|w|grp|kid"))->inclusiveMatrix();
    EXPECT_NEAR(kid.matrix[3][0], -1, 1e-12);
    hier("|w|grp")->ungroup();
    expectNearMatrix(xf(item("|w|kid"))->inclusiveMatrix(), kid, "kid");
}

TEST_F(ReferenceTest, HierarchyEditsKeepLocalValuesWhenAskedAndRefuseWhatNoTransformHolds) {
    // flat has a scale of 0 in y, so its matrix has no inverse and a world position cannot be
    // expressed below it.
    load("scene ref\nw Xform\n  grp Xform t=1,0,0 r=0,0,90 s=2,2,2\n    kid Mesh t=0,1,0\n"
         "  flat Xform s=1,0,1\n  b Mesh t=0,1,0\nend\n");
    const std::string before = dump();
    // Keeping the local values, the items move with their new parents.
    const auto ungroup = ref->ungroupCmd(item("|w|grp"), Runtime::Keep::Local);
    ungroup->execute();
    EXPECT_EQ(xf(item("|w|kid"))->translation(), Vector3d(0, 1, 0));
    expectNearMatrix(xf(item("|w|kid"))->inclusiveMatrix(), translation(0, 1, 0), "kid");
    ungroup->undo();
    EXPECT_EQ(dump(), before);
    // Below a parent with a scale of 0 no local matrix keeps the world.
    try {
        Hierarchy::hierarchy(item("|w|flat"))->insertChildCmd(item("|w|b"), nullptr);
        ADD_FAILURE() << "accepted";
    } catch (const std::invalid_argument& e) {
        EXPECT_NE(std::string(e.what()).find("scale of 0"), std::string::npos) << e.what();
    }
    EXPECT_EQ(dump(), before);
    // Accepted where the move above was refused: with the local values kept no inverse is needed,
    // and b simply takes on the flat frame.
    const auto move =
        ref->insertChildCmd(item("|w|b"), item("|w|flat"), nullptr, Runtime::Keep::Local);
    move->execute();
    EXPECT_EQ(xf(item("|w|flat|b"))->translation(), Vector3d(0, 1, 0));
    move->undo();
    EXPECT_EQ(dump(), before);
    // The runtime's own commands take only its own items.
    load(kScene);
    EXPECT_THROW(ref->insertChildCmd(item("|world|set,/stage/cube"), nullptr),
                 std::invalid_argument);
}

TEST_F(ReferenceTest, WorldMatricesStayFiniteAcrossGateways) {
    // The check stopped at a runtime's top: 1e308 above a gateway and 1e308
    // below it summed to infinity in the host's world matrix.
    load("scene ref\nw Xform\n  gw Xform t=1e308,0,0 gateway=nested\n  far Mesh t=1e308,0,0\n"
         "scene nested\nn Mesh\nend\n");
    const std::string before = dump();
    // n would lie at 1e308 + 1e308, with the first part coming from a gateway in another runtime.
    // So the check has to go up across the gateway to the top of the host scene.
    EXPECT_THROW(xf(item("|w|gw,/n"))->translateCmd(1e308, 0, 0), std::invalid_argument);
    EXPECT_THROW(xf(item("|w|gw,/n"))->setMatrixCmd(translation(1e308, 0, 0)),
                 std::invalid_argument);
    EXPECT_EQ(dump(), before);
    // From above: the gateway moved where the scene below it overflows.
    xf(item("|w|gw"))->translate(0, 0, 0);
    // Allowed now that the gateway is at 0. Moving the gateway back to 1e308 would again sum to
    // 2e308, this time seen from above.
    xf(item("|w|gw,/n"))->translate(1e308, 0, 0);
    const std::string moved = dump();
    EXPECT_THROW(xf(item("|w|gw"))->translateCmd(1e308, 0, 0), std::invalid_argument);
    // Here the gateway is at 0 and its new parent at 1e308, so it is the node n behind it that
    // would overflow. The insertChild below keeps the world position and gives the gateway a local
    // offset of -1e308 instead.
    EXPECT_THROW(ref->insertChildCmd(item("|w|gw"), item("|w|far"), nullptr, Runtime::Keep::Local),
                 std::invalid_argument);
    EXPECT_EQ(dump(), moved);
    // Kept where it is, the gateway may go below the far item.
    Hierarchy::hierarchy(item("|w|far"))->insertChild(item("|w|gw"), nullptr);
    EXPECT_TRUE(std::isfinite(xf(item("|w|far|gw,/n"))->inclusiveMatrix().matrix[3][0]));
}

namespace {

// A document of another runtime, as mounted below a gateway; it lists nothing.
class EmptyDocument : public MountedScene {
public:
    SceneItemList rootItems(const Hierarchy::ChildFilter&) const override { return {}; }
};

} // namespace

// A document of another runtime that lists its top-level items.
class ListedDocument : public MountedScene {
public:
    explicit ListedDocument(SceneItemList roots) : fRoots(std::move(roots)) {}
    // The filter is not applied; the list given to the constructor is returned whole.
    SceneItemList rootItems(const Hierarchy::ChildFilter&) const override { return fRoots; }

private:
    SceneItemList fRoots;
};

// The check followed the reference scenes linked below a node, not the
// documents of other runtimes mounted there: an edit above such a document
// made its world matrices infinite.
TEST_F(ReferenceTest, WorldMatricesStayFiniteInDocumentsOfOtherRuntimesMountedBelow) {
    // The scales multiply down the path: 1e200 on g and 1e100 on q make 1e300, which a double
    // still holds. With 1e250 on g it would be 1e350. With 1e250 on w the product with g alone is
    // already 1e450.
    load("scene ref\nw Xform\n  g Xform s=1e200,1e200,1e200\nend\n");
    const auto doc = VeskRef::Runtime::create("doc", '/');
    VeskRef::Runtime::load("scene doc\nq Xform s=1e100,1,1\n  r Mesh\nend\n", {doc});
    const auto q = Hierarchy::createItem(PathString::path("/q"));
    // Held in a variable because the mount lasts as long as this pointer; dropped at once, the
    // document would not be below g when the edits are tried.
    const auto mount = Mount::mount(PathString::path("|w|g"), doc->id(),
                                    std::make_shared<ListedDocument>(SceneItemList{q}));
    const std::string before = dump();
    EXPECT_THROW(xf(item("|w|g"))->scaleCmd(1e250, 1, 1), std::invalid_argument);
    EXPECT_THROW(xf(item("|w"))->scaleCmd(1e250, 1, 1), std::invalid_argument);
    EXPECT_EQ(dump(), before);
    // What stays finite is still allowed.
    xf(item("|w"))->scaleCmd(2, 1, 1)->execute();
    EXPECT_NE(dump(), before);
}

// Taking away the item a document of another runtime is mounted on (or one
// above it) would leave the open document unreachable: refused with the
// reason, nothing changed, whoever asks (outliner, Python, a script).
TEST_F(ReferenceTest, EditsThatWouldTakeAwayAMountedDocumentsGatewayAreRefused) {
    const auto doc = VeskRef::Runtime::create("doc", '/');
    const auto ops = [this](const char* p) { return SceneItemOps::sceneItemOps(item(p)); };
    struct Case {
        const char* what;
        // Where the document is mounted, which need not be the item edited: in "delete an
        // ancestor" it sits on grp|a while grp is deleted.
        const char* gateway;
        std::function<void()> edit;
    };
    // The edits make and run their command in one go, so it does not matter which of the two steps
    // refuses. No reload is needed between them, as a refused edit leaves the scene as it was.
    const std::vector<Case> refused = {
        {"delete the gateway", "|world|grp",
         [&] { ops("|world|grp")->deleteItemCmd()->execute(); }},
        {"delete an ancestor", "|world|grp|a",
         [&] { ops("|world|grp")->deleteItemCmd()->execute(); }},
        {"delete it among others", "|world|grp",
         [&] {
             ref->deleteItemsCmd({item("|world|box"), item("|world|grp")})->execute();
         }},
        {"ungroup the gateway", "|world|grp",
         [&] { Hierarchy::hierarchy(item("|world|grp"))->ungroupCmd()->execute(); }},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.what);
        const Path gateway = PathString::path(c.gateway);
        // Lives for one turn of the loop, so the document is free again to be mounted at the next
        // case's gateway.
        const Mount::Ptr mount =
            Mount::mount(gateway, doc->id(), std::make_shared<EmptyDocument>());
        const std::string before = dump();
        recorder->take();
        try {
            c.edit();
            ADD_FAILURE() << "not refused";
        } catch (const std::invalid_argument& e) {
            EXPECT_NE(std::string(e.what()).find("'doc' is mounted"), std::string::npos)
                << e.what();
            EXPECT_NE(std::string(e.what()).find("close the document first"), std::string::npos);
        }
        EXPECT_EQ(dump(), before);
        EXPECT_TRUE(recorder->take().empty());
        EXPECT_EQ(Mount::gatewayOf(doc->id()), gateway);
    }

    // Undoing the creation of the group the document was then mounted on.
    const auto group = Hierarchy::hierarchy(item("|world|grp"))->createGroupCmd(PathComponent("g"));
    group->execute();
    {
        // The inner block ends the mount. While it lasts the creation of g cannot be undone;
        // afterwards the same command can.
        const Mount::Ptr mount = Mount::mount(PathString::path("|world|grp|g"), doc->id(),
                                              std::make_shared<EmptyDocument>());
        const std::string before = dump();
        EXPECT_THROW(group->undo(), std::invalid_argument);
        EXPECT_EQ(dump(), before);
    }
    group->undo();

    // What leaves the gateway in place is not refused; neither is deleting
    // the gateway of a linked scene, which comes back with the undo.
    const Mount::Ptr mount =
        Mount::mount(PathString::path("|world|grp"), doc->id(), std::make_shared<EmptyDocument>());
    const auto box = ops("|world|box")->deleteItemCmd();
    box->execute();
    // set links a scene of the reference runtime rather than a mounted document, so its deletion
    // is accepted. The two deletions are undone in reverse order, and the mount on grp is
    // untouched throughout.
    const auto set = ops("|world|set")->deleteItemCmd();
    set->execute();
    set->undo();
    box->undo();
    EXPECT_EQ(Mount::gatewayOf(doc->id()), PathString::path("|world|grp"));
}
