// SPDX-License-Identifier: Apache-2.0
// Items that the transform and camera observer registries still hold at exit
// are released when the library unloads. Each item's destructor asks
// its registry about its own path (hasObservers, nbObservers, hasObserver,
// removeObserver), as an item that unsubscribes on destruction does: the
// registry must answer from consistent tables, not from one half destroyed.
// Under AddressSanitizer a half-destroyed table shows up as a use after free
// or a double free; the exit status says whether every answer was right.
#include <vesk/camera.h>
#include <vesk/observer.h>
#include <vesk/path.h>
#include <vesk/pathComponent.h>
#include <vesk/pathSegment.h>
#include <vesk/sceneItem.h>
#include <vesk/transform3d.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

using namespace Vesk_v3;

namespace {

class PlainItem : public SceneItem {
public:
    using SceneItem::SceneItem;
    std::string nodeType() const override { return "plain"; }
};

std::shared_ptr<Observer> gObserver = std::make_shared<Observer>();
int gChecked = 0;

void fail(const char* what) {
    std::fprintf(stderr, "registry at exit: %s\n", what);
    std::_Exit(1);
}

// Asks the registry of `Interface` about its own path while it dies.
template <typename Interface> class AskingItem : public SceneItem {
public:
    using SceneItem::SceneItem;
    std::string nodeType() const override { return "asking"; }
    ~AskingItem() override {
        const auto sameName = std::make_shared<PlainItem>(path());
        if (Interface::hasObservers(path())) fail("an entry is still listed while it is released");
        if (Interface::nbObservers(sameName) != 0) fail("observers counted on a released entry");
        if (Interface::hasObserver(sameName, gObserver))
            fail("an observer found on a released entry");
        if (Interface::removeObserver(sameName, gObserver)) fail("an observer removed twice");
        // The library's statics are released after every exit handler of
        // this program could look, so the last item reports success itself.
        if (++gChecked == 4) std::_Exit(0);
    }
};

Path pathOf(const char* name) {
    return Path(PathSegment(PathComponent(name), 1, '|'));
}

} // namespace

int main() {
    for (const char* name : {"a", "b"}) {
        Transform3d::addObserver(std::make_shared<AskingItem<Transform3d>>(pathOf(name)),
                                 gObserver);
        Camera::addObserver(std::make_shared<AskingItem<Camera>>(pathOf(name)), gObserver);
    }
    return 3; // the exit status unless the four items are released at unload
}
