// SPDX-License-Identifier: Apache-2.0
// A host that installs a scene and a global selection, registers a runtime,
// keeps no pointer of its own and returns from main. At unload, a handler's
// destructor and the destructor of an item left in the global selection
// each tell the scene that something was deleted. Each must reach the live
// scene (or get the scene's logic_error), never a destroyed one; under
// AddressSanitizer a destroyed scene shows up as a use after free. The scene
// goes last and reports the outcome from its own destructor.
#include <vesk/globalSelection.h>
#include <vesk/hierarchy.h>
#include <vesk/hierarchyHandler.h>
#include <vesk/observableSelection.h>
#include <vesk/observer.h>
#include <vesk/path.h>
#include <vesk/pathComponent.h>
#include <vesk/runTimeMgr.h>
#include <vesk/scene.h>
#include <vesk/sceneItem.h>
#include <vesk/sceneNotification.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>

using namespace Vesk_v3;

namespace {

// Plain values: they outlive every static of the library.
bool gSceneDestroyed = false;
int gReached = 0;

void fail(const char* what) {
    std::fprintf(stderr, "scene at exit: %s\n", what);
    std::_Exit(1);
}

void tellSceneOfDelete(const char* who) {
    try {
        Scene& scene = Scene::instance();
        if (gSceneDestroyed) fail(who);
        scene.notify(ObjectDelete(Path()));
    } catch (const std::logic_error&) {
        // The documented answer once the scene is gone.
    }
}

class CountingObserver : public Observer {
public:
    void operator()(const Notification&) override { ++gReached; }
};

class ExitScene : public Scene {
public:
    ExitScene() : fObserver(std::make_shared<CountingObserver>()) { addObserver(fObserver); }
    ~ExitScene() override {
        gSceneDestroyed = true;
        if (gReached != 2) fail("a delete notification did not reach the scene");
        std::_Exit(0);
    }

private:
    std::shared_ptr<Observer> fObserver;
};

class DeletingItem : public SceneItem {
public:
    explicit DeletingItem(const Path& path) : SceneItem(path) {}
    ~DeletingItem() override {
        tellSceneOfDelete("an item's destructor reached a destroyed scene");
    }
    std::string nodeType() const override { return "Node"; }
};

class DeletingHandler : public HierarchyHandler {
public:
    ~DeletingHandler() override {
        tellSceneOfDelete("a handler's destructor reached a destroyed scene");
    }
    std::shared_ptr<Hierarchy> hierarchy(const std::shared_ptr<SceneItem>&) const override {
        return nullptr;
    }
    std::shared_ptr<SceneItem> createItem(const Path&) const override { return nullptr; }
    Hierarchy::ChildFilter childFilter() const override { return {}; }
};

} // namespace

int main() {
    Scene::initializeInstance(std::make_shared<ExitScene>());
    GlobalSelection::initializeInstance(std::make_shared<ObservableSelection>());
    RunTimeMgr::Handlers handlers;
    handlers.hierarchyHandler = std::make_shared<DeletingHandler>();
    const Rtid id = RunTimeMgr::instance().register_("exit", handlers);
    GlobalSelection::get()->append(
        std::make_shared<DeletingItem>(Path(PathSegment({PathComponent("a")}, id, '|'))));
    return 3; // the exit status unless the scene is released at unload
}
