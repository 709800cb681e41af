// SPDX-License-Identifier: Apache-2.0
// Uses the installed Qt component the way an outside Qt host would.
#include <vesk/qt/sceneModel.h>
#include <vesk/reference/runtime.h>
#include <vesk/scene.h>

#include <iostream>
#include <memory>

// Loads a small scene from text into a reference runtime and reads it back through a Qt item
// model.
int main() {
    using namespace Vesk_v3;
    Scene::initializeInstance(std::make_shared<Scene>());
    {
        // Declared in an inner block so that model and runtime pointer go before the scene
        // instance is cleared.
        const VeskRef::Runtime::Ptr runtime = VeskRef::Runtime::create("ref", '|');
        VeskRef::Runtime::load("world Xform\n  cube Mesh\n  cam Camera\nend\n", {runtime});
        VeskQt::SceneModel model(runtime->rootItems());
        const QModelIndex world = model.index(0, 0);
        // Qt models may fill lazily, so children are requested before being counted.
        model.fetchMore(world);
        std::cout << "qt " << model.rowCount(world) << ' '
                  << model.index(0, 0, world).data().toString().toStdString() << '\n';
    }
    Scene::initializeInstance(nullptr);
    return 0;
}
