// SPDX-License-Identifier: Apache-2.0
// Runtimes still registered at exit: their handlers are released when the
// runtime manager's tables go at unload. A handler that owns its runtime's
// registration unregisters it from its destructor and asks for handlers; the
// manager must answer from consistent, emptied tables. Under
// AddressSanitizer a table destroyed under the call shows up as a use after
// free; the exit status says whether every answer was right and every
// handler was released.
#include <vesk/hierarchy.h>
#include <vesk/hierarchyHandler.h>
#include <vesk/path.h>
#include <vesk/runTimeMgr.h>
#include <vesk/sceneItem.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

using namespace Vesk_v3;

namespace {

int gReleased = 0;

void fail(const char* what) {
    std::fprintf(stderr, "runtimes at exit: %s\n", what);
    std::_Exit(1);
}

class RegistrationOwningHandler : public HierarchyHandler {
public:
    ~RegistrationOwningHandler() override {
        RunTimeMgr& mgr = RunTimeMgr::instance();
        if (mgr.hierarchyHandler(id)) fail("a released handler is still handed out");
        if (mgr.transform3dHandler(id)) fail("a handler of a released runtime is handed out");
        mgr.unregister(id); // whatever the answer, it must not touch freed tables
        if (mgr.hasId(id)) fail("the runtime stayed registered");
        // The library's statics die after every exit handler of this
        // program could look, so the last release reports success itself.
        if (++gReleased == 3) std::_Exit(0);
    }
    std::shared_ptr<Hierarchy> hierarchy(const std::shared_ptr<SceneItem>&) const override {
        return nullptr;
    }
    std::shared_ptr<SceneItem> createItem(const Path&) const override { return nullptr; }
    Hierarchy::ChildFilter childFilter() const override { return {}; }
    Rtid id = 0;
};

} // namespace

int main() {
    for (const char* name : {"a", "b", "c"}) {
        auto handler = std::make_shared<RegistrationOwningHandler>();
        RunTimeMgr::Handlers handlers;
        handlers.hierarchyHandler = handler;
        handler->id = RunTimeMgr::instance().register_(name, handlers);
    }
    return 3; // the exit status unless the three handlers are released at unload
}
