// SPDX-License-Identifier: Apache-2.0
// A minimal runtime for the selection tests: items are plain SceneItems, and
// the hierarchy handler makes an item for every path it has been told exists
// (and an empty pointer for any other), counting its calls.
#pragma once

#include <vesk/hierarchy.h>
#include <vesk/hierarchyHandler.h>
#include <vesk/path.h>
#include <vesk/pathSegment.h>
#include <vesk/runTimeMgr.h>
#include <vesk/sceneItem.h>

#include <cstddef>
#include <memory>
#include <sstream>
#include <string>
#include <unordered_set>
#include <vector>

namespace VeskTest {

// The path with the components of `text` split at '/' ("" is the empty path),
// one segment of runtime `rtid` with separator '|'.
inline Vesk_v3::Path selPath(const std::string& text, Vesk_v3::Rtid rtid = 1) {
    if (text.empty()) return Vesk_v3::Path();
    std::vector<std::string> names;
    std::stringstream in(text);
    for (std::string name; std::getline(in, name, '/');)
        names.push_back(name);
    return Vesk_v3::Path(
        Vesk_v3::PathSegment(Vesk_v3::PathComponent::toComponents(names), rtid, '|'));
}

class StubItem : public Vesk_v3::SceneItem {
public:
    using Ptr = std::shared_ptr<StubItem>;
    explicit StubItem(const Vesk_v3::Path& path) : SceneItem(path) {}
    std::string nodeType() const override { return "stub"; }
};

class StubHierarchyHandler : public Vesk_v3::HierarchyHandler {
public:
    using Ptr = std::shared_ptr<StubHierarchyHandler>;

    std::shared_ptr<Vesk_v3::Hierarchy> hierarchy(const Vesk_v3::SceneItem::Ptr&) const override {
        return nullptr;
    }
    Vesk_v3::SceneItem::Ptr createItem(const Vesk_v3::Path& path) const override {
        ++createCalls;
        if (existing.count(path) == 0) return nullptr;
        return std::make_shared<StubItem>(path);
    }
    Vesk_v3::Hierarchy::ChildFilter childFilter() const override { return {}; }

    std::unordered_set<Vesk_v3::Path> existing;
    mutable std::size_t createCalls = 0;
};

// Registers a stub runtime for the lifetime of the object.
class StubRuntime {
public:
    explicit StubRuntime(const std::string& name = "selectionStub")
        : handler(std::make_shared<StubHierarchyHandler>()) {
        Vesk_v3::RunTimeMgr::Handlers handlers;
        handlers.hierarchyHandler = handler;
        rtid = Vesk_v3::RunTimeMgr::instance().register_(name, handlers);
    }
    ~StubRuntime() { Vesk_v3::RunTimeMgr::instance().unregister(rtid); }
    StubRuntime(const StubRuntime&) = delete;
    StubRuntime& operator=(const StubRuntime&) = delete;

    Vesk_v3::Path path(const std::string& text) const { return selPath(text, rtid); }
    // Declares the path as existing and returns a new item for it.
    Vesk_v3::SceneItem::Ptr item(const std::string& text) {
        const Vesk_v3::Path p = path(text);
        handler->existing.insert(p);
        return std::make_shared<StubItem>(p);
    }
    void forget(const std::string& text) { handler->existing.erase(path(text)); }

    StubHierarchyHandler::Ptr handler;
    Vesk_v3::Rtid rtid = 0;
};

// The paths of a selection's items, as "a/b" texts, in order.
template <typename Items> std::vector<std::string> pathTexts(const Items& items) {
    std::vector<std::string> texts;
    for (const auto& item : items) {
        std::string text;
        for (const auto& c : item->path())
            text += (text.empty() ? "" : "/") + c.string();
        texts.push_back(text);
    }
    return texts;
}

} // namespace VeskTest
