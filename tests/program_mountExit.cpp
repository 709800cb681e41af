// SPDX-License-Identifier: Apache-2.0
// A mount still made at exit: the mounted runtime's handler owns it and lets
// it go when the runtime tables are released at unload, while the gateway's
// runtime may already have lost its handler. Unmounting then tells the scene
// what it still can and writes no diagnostic; the exit status says so.
#include <vesk/globalSelection.h>
#include <vesk/hierarchy.h>
#include <vesk/hierarchyHandler.h>
#include <vesk/mount.h>
#include <vesk/observableSelection.h>
#include <vesk/path.h>
#include <vesk/pathComponent.h>
#include <vesk/pathSegment.h>
#include <vesk/runTimeMgr.h>
#include <vesk/scene.h>
#include <vesk/sceneItem.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>

using namespace Vesk_v3;

namespace {

// Never destroyed: it is read after every static of the library is released.
std::stringbuf& written() {
    static auto* const buffer = new std::stringbuf;
    return *buffer;
}

class Item : public SceneItem {
public:
    explicit Item(const Path& path) : SceneItem(path) {}
    std::string nodeType() const override { return "Node"; }
};

class RootScene : public MountedScene {
public:
    explicit RootScene(Path root) : fRoot(std::move(root)) {}
    SceneItemList rootItems(const Hierarchy::ChildFilter&) const override {
        return {std::make_shared<Item>(fRoot)};
    }

private:
    Path fRoot;
};

class Handler : public HierarchyHandler {
public:
    ~Handler() override { mount.reset(); }
    std::shared_ptr<Hierarchy> hierarchy(const std::shared_ptr<SceneItem>&) const override {
        return nullptr;
    }
    std::shared_ptr<SceneItem> createItem(const Path& path) const override {
        return std::make_shared<Item>(path);
    }
    Hierarchy::ChildFilter childFilter() const override { return {}; }
    Mount::Ptr mount;
};

class ExitScene : public Scene {
public:
    ~ExitScene() override {
        const std::string text = written().str();
        if (!text.empty()) {
            std::fprintf(stderr, "mount at exit wrote: %s\n", text.c_str());
            std::_Exit(1);
        }
        std::_Exit(0);
    }
};

Rtid registerRunTime(const char* name, const std::shared_ptr<Handler>& handler) {
    RunTimeMgr::Handlers handlers;
    handlers.hierarchyHandler = handler;
    return RunTimeMgr::instance().register_(name, handlers);
}

} // namespace

int main() {
    std::cerr.rdbuf(&written());
    Scene::initializeInstance(std::make_shared<ExitScene>());
    GlobalSelection::initializeInstance(std::make_shared<ObservableSelection>());
    const Rtid owner = registerRunTime("owner", std::make_shared<Handler>());
    const auto docHandler = std::make_shared<Handler>();
    const Rtid doc = registerRunTime("doc", docHandler);
    const Path gateway(PathSegment({PathComponent("g")}, owner, '|'));
    Path::Segments below = gateway.getSegments();
    below.emplace_back(PathComponent("r"), doc, '/');
    docHandler->mount = Mount::mount(gateway, doc, std::make_shared<RootScene>(Path(below)));
    return 3; // the exit status unless the scene is released at unload
}
