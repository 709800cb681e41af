// SPDX-License-Identifier: Apache-2.0
// The commands that edit the scene, each as one undoable step: create, move,
// rotate, scale, pivot, shear, set, meta, rename, duplicate, delete, group,
// ungroup, parent, reorder, hide, show, camera, menu.
#include "shellState.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <sstream>
#include <stdexcept>

namespace VeskShell {

// Each handler takes the words of one command line, a[0] being the command itself, and turns them
// into undoable commands. Most prepare a command per selected item and pass the list to perform()
// at the end, so a bad item raises CommandError before the scene has changed. Create, duplicate
// and group need the result of one step for the next, so their commands have run by the time they
// reach pushEdit(); duplicate and group undo the finished part themselves on failure. The handlers
// index their words directly, so the word count must already fit the command.
void ShellState::cmdCreate(const Args& a) {
    const std::string &type = a[1], &name = a[2];
    const SceneItem::Ptr parent = a.size() > 3 ? item(a[0], a[3]) : nullptr;
    // The type is checked ahead of the runtime so that the message can list the types that would
    // be accepted.
    if (!VeskRef::SceneModel::knownNodeType(type)) {
        std::string reason = "unknown node type; one of";
        for (const auto& t : VeskRef::SceneModel::knownNodeTypes())
            reason += " " + t;
        throw CommandError{a[0], type, reason};
    }
    // The parent's runtime makes the node; below a gateway it goes into the
    // scene hung there.
    const VeskRef::Runtime::Ptr rt = parent ? runtimeOf(parent) : fRuntimes.front();
    // Without a parent the first runtime is taken, so a null here comes from runtimeOf() for a
    // given parent, and a[3] exists.
    if (!rt) throw CommandError{a[0], a[3], "the item's runtime makes no nodes"};
    UndoableCommand::Ptr cmd;
    // Executing stays inside the try because the name can be refused when the command is made or
    // when it runs; both are reported against the name.
    try {
        cmd = rt->createNodeCmd(type, name, parent);
        cmd->execute();
    } catch (const std::invalid_argument& e) {
        throw CommandError{a[0], name, e.what()};
    }
    // The item exists only once the command has run, so it is fetched after execute(), and the
    // label and the new selection are built from it.
    const SceneItem::Ptr made = VeskRef::Runtime::createdItem(*cmd);
    pushEdit("create " + a[1] + " " + itemText(made), cmd, false);
    note() << "created " << a[1] << " " << itemText(made) << "\n";
    replaceSelection({made});
}

void ShellState::cmdTransform(const Args& a) {
    double v[3];
    // All three numbers are read before the selection is touched; a[1 + k] is the k-th of them, so
    // the error names the one that failed.
    for (int k = 0; k < 3; ++k)
        if (!toDouble(a[1 + k], v[k]))
            throw CommandError{a[0], a[1 + k],
                               "not a finite number; usage: " + findCommand(a[0])->usage};
    std::vector<UndoableCommand::Ptr> cmds;
    const SceneItemList items = selected(a[0]);
    for (const auto& it : items) {
        const auto t = Transform3d::transform3d(it);
        if (!t) throw CommandError{a[0], itemText(it), "the item has no transform"};
        // One handler serves five commands. A command word that is none of the four tested here
        // falls through to shear, so a further transform command needs its own branch.
        if (a[0] == "move")
            cmds.push_back(t->translateCmd(v[0], v[1], v[2]));
        else if (a[0] == "rotate")
            cmds.push_back(t->rotateCmd(v[0], v[1], v[2]));
        else if (a[0] == "scale")
            cmds.push_back(t->scaleCmd(v[0], v[1], v[2]));
        else if (a[0] == "pivot")
            cmds.push_back(t->rotatePivotCmd(v[0], v[1], v[2]));
        else
            cmds.push_back(t->shearCmd(v[0], v[1], v[2]));
    }
    perform(a[0],
            a[0] + " " + std::to_string(items.size()) + " item(s) to " +
                vec(Vector3d(v[0], v[1], v[2])),
            cmds);
}

namespace {

// The set command of an attribute for a value given as text; throws
// CommandError when the text does not fit the attribute's type (numbers
// must be finite and within the type's range).
UndoableCommand::Ptr setCommand(const std::string& cmd, const Attribute::Ptr& attr,
                                const std::string& text) {
    const std::string type = attr->type();
    // A factory rather than a ready error: the branches write "throw bad()" and share one message
    // that carries the text and the expected type.
    const auto bad = [&]() { return CommandError{cmd, text, "not a value of type " + type}; };
    double d[3];
    int i = 0;
    // The type string selects the branch and the cast in it. The result of the cast is used
    // directly, which relies on type() naming the class the attribute really has. Only the four
    // spellings tested here are accepted, in lower case.
    if (type == Attribute::kBool) {
        if (text != "true" && text != "false" && text != "1" && text != "0") throw bad();
        return std::dynamic_pointer_cast<AttributeBool>(attr)->setCmd(text == "true" ||
                                                                      text == "1");
    }
    if (type == Attribute::kInt) {
        if (!toInt(text, i)) throw bad();
        return std::dynamic_pointer_cast<AttributeInt>(attr)->setCmd(i);
    }
    if (type == Attribute::kFloat) {
        // The number is read into a double and checked against float's range there, so the
        // narrowing below cannot overflow.
        if (!toFloat(text, d[0])) throw bad();
        return std::dynamic_pointer_cast<AttributeFloat>(attr)->setCmd(static_cast<float>(d[0]));
    }
    if (type == Attribute::kDouble) {
        if (!toDouble(text, d[0])) throw bad();
        return std::dynamic_pointer_cast<AttributeDouble>(attr)->setCmd(d[0]);
    }
    if (type == Attribute::kString)
        return std::dynamic_pointer_cast<AttributeString>(attr)->setCmd(text);
    if (type == Attribute::kEnumString) {
        const auto e = std::dynamic_pointer_cast<AttributeEnumString>(attr);
        const auto values = e->getEnumValues();
        // An empty list means the attribute names no fixed values, and then any text is accepted.
        if (!values.empty() && std::find(values.begin(), values.end(), text) == values.end())
            throw CommandError{cmd, text, "not one of the values of " + attr->name()};
        return e->setCmd(text);
    }
    if (type == Attribute::kGeneric)
        throw CommandError{cmd, attr->name(), "a Generic attribute has no settable value"};
    // The types left at this point are expected to hold three numbers, so text that is no triple
    // fails here even for a type that no branch knows.
    if (!toTriple(text, d)) throw CommandError{cmd, text, "expected x,y,z for a " + type};
    const auto f = [](double x) { return static_cast<float>(x); };
    const bool isFloat = type == Attribute::kColorFloat3 || type == Attribute::kFloat3;
    // The check must come before the conversion, since converting a double outside float's range
    // is undefined. 1e39, for example, is a fine double but lies above float's maximum of about
    // 3.4e38.
    if (isFloat)
        for (double x : d)
            if (std::fabs(x) > std::numeric_limits<float>::max()) throw bad();
    if (type == Attribute::kColorFloat3)
        return std::dynamic_pointer_cast<AttributeColorFloat3>(attr)->setCmd(
            Color3f(f(d[0]), f(d[1]), f(d[2])));
    if (type == Attribute::kFloat3)
        return std::dynamic_pointer_cast<AttributeFloat3>(attr)->setCmd(
            Vector3f(f(d[0]), f(d[1]), f(d[2])));
    if (type == Attribute::kDouble3)
        return std::dynamic_pointer_cast<AttributeDouble3>(attr)->setCmd(
            Vector3d(d[0], d[1], d[2]));
    if (type == Attribute::kInt3) {
        int n[3];
        // The triple was read as doubles, so each part must be whole and fit an int before the
        // cast: "1,2.0,3" passes, "1,2.5,3" fails, and 2147483647 is the largest part allowed.
        for (int k = 0; k < 3; ++k)
            if (d[k] != std::floor(d[k]) || d[k] > 2147483647.0 || d[k] < -2147483648.0)
                throw bad();
        for (int k = 0; k < 3; ++k)
            n[k] = static_cast<int>(d[k]);
        return std::dynamic_pointer_cast<AttributeInt3>(attr)->setCmd(Vector3i(n[0], n[1], n[2]));
    }
    // Reached only when the value was a proper triple but no branch above knows the type.
    throw CommandError{cmd, attr->name(), "unknown attribute type " + type};
}

} // namespace

void ShellState::cmdSet(const Args& a) {
    std::vector<UndoableCommand::Ptr> cmds;
    const SceneItemList items = selected(a[0]);
    for (const auto& it : items) {
        // An item without an attribute interface and an item that lacks this attribute end in the
        // same error.
        const auto attrs = Attributes::attributes(it);
        const auto attr = attrs ? attrs->attribute(a[1]) : nullptr;
        if (!attr) throw CommandError{a[0], a[1], "no such attribute on " + itemText(it)};
        // The text is converted anew for each item, because attributes of the same name can have
        // different types on different items.
        cmds.push_back(setCommand(a[0], attr, a[2]));
    }
    perform(a[0], "set " + a[1] + " = " + a[2] + " on " + std::to_string(items.size()) + " item(s)",
            cmds);
}

void ShellState::cmdMeta(const Args& a) {
    std::vector<UndoableCommand::Ptr> cmds;
    for (const auto& it : selected(a[0])) {
        const auto attrs = Attributes::attributes(it);
        const auto attr = attrs ? attrs->attribute(a[1]) : nullptr;
        if (!attr) throw CommandError{a[0], a[1], "no such attribute on " + itemText(it)};
        // The metadata value is built from the text as typed. Unlike in cmdSet(), it is not
        // checked against or converted to the attribute's type.
        cmds.push_back(attr->setMetadataCmd(a[2], Value(a[3])));
    }
    perform(a[0], "metadata " + a[1] + "." + a[2] + " = " + a[3], cmds);
}

void ShellState::cmdRename(const Args& a) {
    const SceneItemList items = selected(a[0]);
    // A single new name cannot serve several siblings, so the selection must hold one item.
    if (items.size() != 1) throw CommandError{a[0], a[1], "select exactly one item"};
    keepGateways(a[0], items);
    const auto ops = SceneItemOps::sceneItemOps(items.front());
    if (!ops) throw CommandError{a[0], a[1], "the item cannot be renamed"};
    Rename r;
    try {
        r = ops->renameItemCmd(PathComponent(a[1]));
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& e) {
        throw CommandError{a[0], a[1], e.what()};
    }
    // The label is built from the item as it was selected, the note below from the item that the
    // rename returned.
    pushEdit("rename " + itemText(items.front()) + " to " + a[1], r.undoableCommand, false);
    note() << "renamed to " << itemText(r.item) << "\n";
}

void ShellState::cmdDuplicate(const Args& a) {
    const SceneItemList items = selected(a[0], true);
    auto composite = std::make_shared<CompositeUndoableCommand>();
    SceneItemList copies;
    {
        // The guard lives only for this block, so it is gone before the edit is recorded and the
        // copies are selected. It also covers the undo in the handler, which runs inside the same
        // scope.
        NotificationGuard guard(Scene::instance());
        try {
            for (const auto& it : items) {
                const auto ops = SceneItemOps::sceneItemOps(it);
                if (!ops) throw CommandError{a[0], itemText(it), "the item cannot be duplicated"};
                const Duplicate d = ops->duplicateItemCmd(); // performed already
                // The copy already exists, so its command is appended at once; the composite then
                // holds everything that a failure has to take back.
                composite->append(d.undoableCommand);
                copies.push_back(d.item);
            }
        } catch (...) {
            // If the third item fails, the first two copies are undone here and the error goes on
            // to the caller, leaving no edit recorded.
            composite->undo();
            throw;
        }
    }
    pushEdit("duplicate " + std::to_string(items.size()) + " item(s)", composite, true);
    note() << "duplicated:";
    for (const auto& c : copies)
        note() << " " << itemText(c);
    note() << "\n";
    fEvents.clear(); // the selection is replaced anyway
    replaceSelection(copies);
}

void ShellState::cmdDelete(const Args& a) {
    const SceneItemList items = selected(a[0], true);
    keepGateways(a[0], items);
    // The items of each reference runtime and of each mounted document go
    // in one command: the reference runtime deletes them in one pass over
    // the children of each parent, a glTF document in one renumbering,
    // where a command per item costs O(siblings) or O(nodes) each. Items of
    // other runtimes get a command each.
    using MakeDelete = std::function<UndoableCommand::Ptr(const SceneItemList&)>;
    // One batch of a delete: the runtime whose items it collects, the function that makes one
    // command for all of them, and the place kept for that command.
    struct Group {
        Rtid runtime;
        MakeDelete make;
        SceneItemList items;
        std::size_t slot; // where its command goes in cmds
    };
    std::vector<Group> groups;
    for (const auto& rt : fRuntimes)
        groups.push_back(
            {rt->id(), [rt](const SceneItemList& l) { return rt->deleteItemsCmd(l); }, {}, 0});
    // A mount without a batch delete gets no group, so its items take the path of one command each
    // further down.
    for (const auto& m : mounts())
        if (m.deleteItems) groups.push_back({m.runtime, m.deleteItems, {}, 0});
    std::vector<UndoableCommand::Ptr> cmds;
    for (const auto& it : items) {
        const auto g = std::find_if(groups.begin(), groups.end(),
                                    [&](const Group& x) { return x.runtime == it->runTimeId(); });
        if (g != groups.end()) {
            // The first item of a group reserves a place with an empty pointer, so the group's
            // command keeps that item's position. Selecting r1, x, r2, with r1 and r2 in one group
            // and x in none, gives two places: slot 0 for both r items and slot 1 for x.
            if (g->items.empty()) {
                g->slot = cmds.size();
                cmds.emplace_back();
            }
            g->items.push_back(it);
            continue;
        }
        const auto ops = SceneItemOps::sceneItemOps(it);
        if (!ops) throw CommandError{a[0], itemText(it), "the item cannot be deleted"};
        cmds.push_back(ops->deleteItemCmd());
    }
    // The commands are made only now that every group's list is complete. A group without items
    // must be skipped: its slot is still 0, a place that may belong to another command or not
    // exist at all.
    try {
        for (const auto& g : groups)
            if (!g.items.empty()) cmds[g.slot] = g.make(g.items);
    } catch (const std::invalid_argument& e) {
        throw CommandError{a[0], "", e.what()};
    }
    perform(a[0], "delete " + std::to_string(items.size()) + " item(s)", cmds, items.size() > 1);
}

void ShellState::cmdGroup(const Args& a) {
    const SceneItemList items = selected(a[0], true);
    keepGateways(a[0], items);
    const auto firstHierarchy = Hierarchy::hierarchy(items.front());
    // The parent of the first selected item decides where the group is made; the other items are
    // moved there even when they come from elsewhere.
    const auto parent = firstHierarchy ? firstHierarchy->parent() : nullptr;
    if (!parent) throw CommandError{a[0], a[1], "top-level items have no parent to group under"};
    const auto parentHierarchy = Hierarchy::hierarchy(parent);
    // Checked before anything is made, and needed by the search further down: the new group is
    // found again by its name, so no other child may have it.
    for (const auto& child : parentHierarchy->children())
        if (child->nodeName() == a[1])
            throw CommandError{a[0], a[1], "the name is already used below " + itemText(parent)};
    auto composite = std::make_shared<CompositeUndoableCommand>();
    SceneItem::Ptr group;
    {
        NotificationGuard guard(Scene::instance());
        try {
            const auto create = parentHierarchy->createGroupCmd(PathComponent(a[1]));
            // The group has to exist before items can be put into it, so this command and the
            // moves run here one by one instead of being handed to perform().
            create->execute();
            composite->append(create);
            // The children are read again after the creation, since the command itself is not
            // asked for the item it made.
            for (const auto& child : parentHierarchy->children())
                if (child->nodeName() == a[1]) group = child;
            const auto groupHierarchy = Hierarchy::hierarchy(group);
            for (const auto& it : items) {
                // Each move runs before the next one is made, so every command is prepared against
                // the hierarchy that the earlier moves have left.
                const auto move = groupHierarchy->insertChildCmd(it, nullptr);
                move->execute();
                composite->append(move);
            }
        } catch (const std::bad_alloc&) {
            composite->undo();
            throw;
        } catch (const std::exception& e) {
            // Undoing the composite takes back the moves done so far and the group itself, so a
            // failed group leaves no half-filled one behind.
            composite->undo();
            throw CommandError{a[0], a[1], e.what()};
        }
    }
    pushEdit("group " + std::to_string(items.size()) + " item(s) into " + a[1], composite, true);
    note() << "grouped " << items.size() << " item(s) into " << itemText(group) << "\n";
    // As in cmdDuplicate(), the pending events are dropped because the selection is replaced right
    // after.
    fEvents.clear();
    replaceSelection({group});
}

void ShellState::cmdUngroup(const Args& a) {
    std::vector<UndoableCommand::Ptr> cmds;
    const SceneItemList items = selected(a[0], true);
    keepGateways(a[0], items); // the children of a group move up
    // A refusal at any item leaves the loop before perform() is reached, so a selection is
    // ungrouped as a whole or not at all.
    for (const auto& it : items) {
        const auto h = Hierarchy::hierarchy(it);
        if (!h) throw CommandError{a[0], itemText(it), "the item has no hierarchy"};
        // The runtime refuses leaves and gateways, naming the item.
        try {
            cmds.push_back(h->ungroupCmd());
        } catch (const std::invalid_argument& e) {
            throw CommandError{a[0], "", e.what()};
        }
    }
    perform(a[0], "ungroup " + std::to_string(items.size()) + " item(s)", cmds);
}

void ShellState::cmdParent(const Args& a) {
    // Three words mean the form with an option, "parent -relative P"; with two, the path is a[1].
    const bool relative = a.size() == 3;
    if (relative && a[1] != "-relative") throw CommandError{a[0], a[1], "unknown option"};
    const std::string& path = a[relative ? 2 : 1];
    const auto target = item(a[0], path);
    const auto h = Hierarchy::hierarchy(target);
    // Keeping local values is the reference runtime's own command.
    const auto rt = relative ? runtimeOf(target) : nullptr;
    // A null runtime is an error only with -relative; without it the target's own hierarchy does
    // the insertion and any runtime will do.
    if (relative && !rt)
        throw CommandError{a[0], path, "-relative moves items of the reference runtimes only"};
    std::vector<UndoableCommand::Ptr> cmds;
    const SceneItemList items = selected(a[0], true);
    keepGateways(a[0], items);
    // The two forms differ in what stays fixed. With -relative an item at local x = 2 keeps that 2
    // under the new parent, so moving it from a parent at x = 10 to one at x = 0 shifts it in the
    // world from 12 to 2.
    try {
        for (const auto& it : items)
            cmds.push_back(
                relative ? rt->insertChildCmd(it, target, nullptr, VeskRef::Runtime::Keep::Local)
                         : h->insertChildCmd(it, nullptr));
    } catch (const std::invalid_argument& e) {
        throw CommandError{a[0], path, e.what()};
    }
    perform(a[0], "parent " + std::to_string(items.size()) + " item(s) under " + itemText(target),
            cmds);
}

void ShellState::cmdReorder(const Args& a) {
    const SceneItemList items = selected(a[0]);
    if (items.size() != 1) throw CommandError{a[0], "", "select exactly the parent"};
    const auto h = Hierarchy::hierarchy(items.front());
    const SceneItemList children = h->children();
    SceneItemList order;
    // The words from a[1] on are names of direct children, in the wanted order. Names left out or
    // given twice are not looked at here; the list goes to reorderCmd() as typed.
    for (std::size_t i = 1; i < a.size(); ++i) {
        SceneItem::Ptr found;
        for (const auto& c : children)
            if (c->nodeName() == a[i]) found = c;
        if (!found) throw CommandError{a[0], a[i], "no such child of " + itemText(items.front())};
        order.push_back(found);
    }
    // perform() is inside the try as well, so an order refused while the command runs is reported
    // in the same way as one refused when it is made.
    try {
        perform(a[0], "reorder the children of " + itemText(items.front()), {h->reorderCmd(order)});
    } catch (const std::invalid_argument& e) {
        throw CommandError{a[0], "", e.what()};
    }
}

void ShellState::cmdVisibility(const Args& a) {
    // Serves both hide and show; the command word is the only difference.
    const bool visible = a[0] == "show";
    std::vector<UndoableCommand::Ptr> cmds;
    const SceneItemList items = selected(a[0]);
    for (const auto& it : items) {
        const auto o = Object3d::object3d(it);
        if (!o) throw CommandError{a[0], itemText(it), "the item is no 3D object"};
        cmds.push_back(o->visibleCmd(visible));
    }
    perform(a[0], a[0] + " " + std::to_string(items.size()) + " item(s)", cmds);
}

void ShellState::cmdCamera(const Args& a) {
    const SceneItemList items = selected(a[0]);
    // Pointers to member functions let one table drive both the listing and the setting of a
    // parameter. The name is the word the user types and also the label printed.
    struct Param {
        const char* name;
        float (Camera::*get)() const;
        UndoableCommand::Ptr (Camera::*cmd)(float);
    };
    // Holds the float parameters only. The projection is an enumeration, so it is handled apart in
    // both the listing and the setting.
    static const Param params[] = {
        {"horizontalAperture", &Camera::horizontalAperture, &Camera::horizontalApertureCmd},
        {"verticalAperture", &Camera::verticalAperture, &Camera::verticalApertureCmd},
        {"horizontalApertureOffset", &Camera::horizontalApertureOffset,
         &Camera::horizontalApertureOffsetCmd},
        {"verticalApertureOffset", &Camera::verticalApertureOffset,
         &Camera::verticalApertureOffsetCmd},
        {"fStop", &Camera::fStop, &Camera::fStopCmd},
        {"focalLength", &Camera::focalLength, &Camera::focalLengthCmd},
        {"focusDistance", &Camera::focusDistance, &Camera::focusDistanceCmd},
        {"nearClipPlane", &Camera::nearClipPlane, &Camera::nearClipPlaneCmd},
        {"farClipPlane", &Camera::farClipPlane, &Camera::farClipPlaneCmd},
    };
    // All items are checked before the first line is printed or the first command made, so a
    // selection with one non-camera gives an error and no partial listing.
    std::vector<Camera::Ptr> cameras;
    for (const auto& it : items) {
        auto c = Camera::camera(it);
        if (!c) throw CommandError{a[0], itemText(it), "the item is no camera"};
        cameras.push_back(c);
    }
    if (a.size() == 1) {
        for (const auto& c : cameras) {
            fOut << itemText(c->sceneItem()) << ":";
            for (const auto& p : params)
                fOut << " " << p.name << "=" << num(((*c).*p.get)());
            fOut << " projection="
                 << (c->projection() == Camera::Orthographic ? "orthographic" : "perspective")
                 << "\n";
        }
        return;
    }
    // No words list and two words set; a parameter name without a value is a usage error, not a
    // query.
    if (a.size() != 3) throw CommandError{a[0], "", "usage: " + findCommand(a[0])->usage};
    std::vector<UndoableCommand::Ptr> cmds;
    if (a[1] == "projection") {
        if (a[2] != "perspective" && a[2] != "orthographic")
            throw CommandError{a[0], a[2], "perspective or orthographic"};
        for (const auto& c : cameras)
            cmds.push_back(c->projectionCmd(a[2] == "orthographic" ? Camera::Orthographic
                                                                   : Camera::Perspective));
    } else {
        const Param* param = nullptr;
        for (const auto& p : params)
            if (a[1] == p.name) param = &p;
        if (!param) throw CommandError{a[0], a[1], "unknown camera parameter"};
        double v;
        if (!toFloat(a[2], v))
            throw CommandError{a[0], a[2], "not a finite number within a float's range"};
        const float f = static_cast<float>(v);
        // The limits are each camera's own current planes, so one value can suit one camera and be
        // refused for another. To go from 0.1 and 100 to 200 and 500, the far plane must be set
        // first: a near plane of 200 is refused while the far one is still 100.
        for (const auto& c : cameras) {
            // The planes must stay in order: 0 <= near < far.
            if (a[1] == "nearClipPlane" && (f < 0 || f >= c->farClipPlane()))
                throw CommandError{a[0], a[2],
                                   "the near clipping plane must be >= 0 and in front of the far "
                                   "one (" +
                                       num(c->farClipPlane()) + ") of " + itemText(c->sceneItem())};
            if (a[1] == "farClipPlane" && f <= c->nearClipPlane())
                throw CommandError{a[0], a[2],
                                   "the far clipping plane must lie beyond the near one (" +
                                       num(c->nearClipPlane()) + ") of " +
                                       itemText(c->sceneItem())};
            // param points into the static table and was found before the loop, so it is never
            // null here.
            cmds.push_back(((*c).*param->cmd)(f));
        }
    }
    perform(a[0], "camera " + a[1] + " = " + a[2], cmds);
}

void ShellState::cmdMenu(const Args& a) {
    ContextOps::ItemPath path;
    if (a.size() > 1) {
        // The entry is given as a path: "A/B" becomes the parts A and B. A slash at the end adds
        // no empty part, so "A/" is the same as "A".
        std::istringstream in(a[1]);
        std::string part;
        while (std::getline(in, part, '/'))
            path.push_back(part);
    }
    // The listing is the first item's; an entry runs on every selected item.
    const SceneItemList items = selected(a[0], path.empty() ? false : true);
    const auto ops = ContextOps::contextOps(items.front());
    if (!ops) throw CommandError{a[0], "", "the item has no context menu"};
    // Entries below the path mean that it names a menu level, which is listed. An empty result
    // means the path names an entry to run.
    const ContextOps::Items entries = ops->getItems(path);
    if (!entries.empty()) {
        for (const auto& e : entries) {
            if (e.separator) {
                fOut << "  ----\n";
                continue;
            }
            // flag2 counts the other way round from the two flags beside it: its absence is what
            // gets printed.
            fOut << "  " << printable(e.label) << (e.flag1 ? " >" : "")
                 << (e.flag2 ? "" : " (disabled)") << (e.flag3 ? " (checked)" : "") << "\n";
        }
        return;
    }
    // The entries that move or remove the item (and what is below it).
    if (path.size() == 1 && (path[0] == "Delete" || path[0] == "Group" || path[0] == "Ungroup"))
        keepGateways(a[0], items);
    std::vector<UndoableCommand::Ptr> cmds;
    for (const auto& it : items) {
        const auto itemOps = ContextOps::contextOps(it);
        // Each item is asked for its own command, since an entry offered by the first item may be
        // missing or disabled on another.
        const auto cmd = itemOps ? itemOps->doOpCmd(path) : nullptr;
        if (cmd) {
            cmds.push_back(cmd);
            continue;
        }
        // Why there is nothing to run: the entry is there but disabled, or
        // it is not there at all.
        std::string reason = "no such menu entry (menu lists them)";
        if (itemOps) {
            // Dropping the last part gives the level that should hold the entry: for "A/B" the
            // entries of A are searched for B, by name or by label.
            const ContextOps::ItemPath parent(path.begin(), path.end() - 1);
            for (const auto& e : itemOps->getItems(parent))
                if (!e.separator && (e.name == path.back() || e.label == path.back()))
                    reason = e.flag2 ? "the entry does nothing here" : "the entry is disabled";
        } else {
            reason = "the item has no context menu";
        }
        // The first item without a command stops the whole run, before any of the collected
        // commands is performed. The item is named only when several are selected, as otherwise it
        // is obvious.
        throw CommandError{a[0], a[1], reason + (items.size() > 1 ? " for " + itemText(it) : "")};
    }
    perform(a[0],
            "menu " + a[1] + " on " +
                (items.size() == 1 ? itemText(items.front())
                                   : std::to_string(items.size()) + " item(s)"),
            cmds);
}

} // namespace VeskShell
