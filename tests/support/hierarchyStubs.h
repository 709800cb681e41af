// SPDX-License-Identifier: Apache-2.0
// Stub runtime pieces for tests of hierarchies, factories and path strings:
// an item, a hierarchy whose command slots hand out what the test gives them,
// and a handler whose answers are std::functions.
#pragma once

#include <vesk/hierarchy.h>
#include <vesk/hierarchyHandler.h>
#include <vesk/path.h>
#include <vesk/runTimeMgr.h>
#include <vesk/sceneItem.h>
#include <vesk/undoableCommand.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace VeskTest {

// Stands in for a runtime whose answers a test can replace while it runs. A handler registered
// through registerRunTime() answers from its std::function fields and falls back to a plain item
// or a StubHierarchy when a field is unset. StubHierarchy is a leaf without a parent, and only its
// reorder and ungroup slots can yield a command. Hooks and records are public fields, so a test
// that keeps the shared pointer can change an answer between calls and read afterwards what was
// asked.
class StubItem : public Vesk_v3::SceneItem {
public:
    using SceneItem::SceneItem;
    std::string nodeType() const override { return "stub"; }
};

inline Vesk_v3::SceneItem::Ptr makeItem(const Vesk_v3::Path& path) {
    return std::make_shared<StubItem>(path);
}

class StubHierarchy : public Vesk_v3::Hierarchy {
public:
    using CmdMaker = std::function<std::shared_ptr<Vesk_v3::UndoableCommand>()>;

    // Without an item, sceneItem() returns an empty pointer.
    explicit StubHierarchy(Vesk_v3::SceneItem::Ptr item = nullptr) : fItem(std::move(item)) {}

    Vesk_v3::SceneItem::Ptr sceneItem() const override { return fItem; }
    bool hasChildren() const override { return false; }
    Vesk_v3::SceneItemList children() const override { return {}; }
    Vesk_v3::SceneItemList filteredChildren(const ChildFilter&) const override { return {}; }
    Vesk_v3::SceneItem::Ptr parent() const override { return nullptr; }
    Vesk_v3::SceneItem::Ptr defaultParent() const override { return nullptr; }
    std::shared_ptr<Vesk_v3::UndoableCommand>
    insertChildCmd(const Vesk_v3::SceneItem::Ptr&, const Vesk_v3::SceneItem::Ptr&) override {
        return nullptr;
    }
    Vesk_v3::SceneItem::Ptr insertChild(const Vesk_v3::SceneItem::Ptr&,
                                        const Vesk_v3::SceneItem::Ptr&) override {
        return nullptr;
    }
    std::shared_ptr<Vesk_v3::UndoableCommand>
    createGroupCmd(const Vesk_v3::PathComponent&) override {
        return nullptr;
    }
    Vesk_v3::SceneItem::Ptr createGroup(const Vesk_v3::PathComponent&) override { return nullptr; }

    std::shared_ptr<Vesk_v3::UndoableCommand>
    reorderCmd(const Vesk_v3::SceneItemList& orderedChildren) override {
        // The order is stored before the maker runs, so the maker can read it, and it is stored
        // even when no command comes back. A second call overwrites the first.
        lastOrder = orderedChildren;
        return makeReorderCmd ? makeReorderCmd() : nullptr;
    }
    std::shared_ptr<Vesk_v3::UndoableCommand> ungroupCmd() override {
        return makeUngroupCmd ? makeUngroupCmd() : nullptr;
    }

    // An unset maker means an empty command. A set one is called anew for each request, so it
    // decides whether callers share a command.
    CmdMaker makeReorderCmd;
    CmdMaker makeUngroupCmd;
    Vesk_v3::SceneItemList lastOrder;

private:
    Vesk_v3::SceneItem::Ptr fItem;
};

// Answers with the given functions; without one, createItem makes a StubItem
// at the path and hierarchy a StubHierarchy on the item. Records the paths
// it was asked about.
class StubHierarchyHandler : public Vesk_v3::HierarchyHandler {
public:
    using ItemMaker = std::function<Vesk_v3::SceneItem::Ptr(const Vesk_v3::Path&)>;
    using HierarchyMaker = std::function<Vesk_v3::Hierarchy::Ptr(const Vesk_v3::SceneItem::Ptr&)>;

    explicit StubHierarchyHandler(ItemMaker onCreateItem = nullptr,
                                  HierarchyMaker onHierarchy = nullptr)
        : onCreateItem(std::move(onCreateItem)), onHierarchy(std::move(onHierarchy)) {}

    Vesk_v3::Hierarchy::Ptr hierarchy(const Vesk_v3::SceneItem::Ptr& item) const override {
        ++hierarchyCalls;
        if (onHierarchy) return onHierarchy(item);
        return std::make_shared<StubHierarchy>(item);
    }
    Vesk_v3::SceneItem::Ptr createItem(const Vesk_v3::Path& path) const override {
        // Recorded before the hook runs, so the path stays in the list even when the hook throws
        // or returns an empty pointer. A path asked for twice appears twice.
        asked.push_back(path);
        if (onCreateItem) return onCreateItem(path);
        return makeItem(path);
    }
    Vesk_v3::Hierarchy::ChildFilter childFilter() const override {
        return {{"hidden", "Show hidden", false}};
    }

    ItemMaker onCreateItem;
    HierarchyMaker onHierarchy;
    // Mutable because the overrides that record into it are const.
    mutable std::vector<Vesk_v3::Path> asked;
    mutable int hierarchyCalls = 0;
};

// Registers a runtime whose only handler is `handler`; returns its id.
inline Vesk_v3::Rtid registerRunTime(const std::string& name,
                                     const std::shared_ptr<Vesk_v3::HierarchyHandler>& handler) {
    // The other handler slots keep their defaults. Nothing here unregisters the runtime, so a
    // caller that wants it gone passes the returned id to RunTimeMgr::unregister().
    Vesk_v3::RunTimeMgr::Handlers handlers;
    handlers.hierarchyHandler = handler;
    return Vesk_v3::RunTimeMgr::instance().register_(name, handlers);
}

} // namespace VeskTest
