// SPDX-License-Identifier: Apache-2.0
// Uses the installed reference runtime component the way an outside host would.
#include <vesk/hierarchy.h>
#include <vesk/pathString.h>
#include <vesk/reference/runtime.h>
#include <vesk/scene.h>

#include <iostream>
#include <memory>

// Loads a two-level scene from text, finds the cube by its path string and reaches its siblings
// through the parent's hierarchy.
int main() {
    using namespace Vesk_v3;
    Scene::initializeInstance(std::make_shared<Scene>());
    const VeskRef::Runtime::Ptr runtime = VeskRef::Runtime::create("ref", '|');
    VeskRef::Runtime::load("world Xform\n  cube Mesh t=1,2,3\nend\n", {runtime});
    const SceneItem::Ptr item = Hierarchy::createItem(PathString::path("|world|cube"));
    // pop() drops the last component: |world|cube becomes |world, whose children are then counted.
    const Hierarchy::Ptr parent = Hierarchy::hierarchy(Hierarchy::createItem(item->path().pop()));
    std::cout << "reference " << item->nodeType() << ' ' << parent->children().size() << '\n';
    // Drops the scene while main still runs instead of leaving it to unload.
    Scene::initializeInstance(nullptr);
    return 0;
}
