// SPDX-License-Identifier: Apache-2.0
// Uses the installed glTF runtime component the way an outside host would.
#include <vesk/gltf/runtime.h>
#include <vesk/runTimeMgr.h>

#include <iostream>

int main() {
    try {
        VeskGltf::Runtime::check("{\"asset\":{\"version\":\"2.0\"},\"nodes\":[{\"children\":[0]}]}",
                                 "memory");
        std::cout << "gltf accepted a cycle\n";
        return 1;
    } catch (const VeskGltf::LoadError& e) {
        std::cout << "gltf refused: " << e.what() << '\n';
    }
    return 0;
}
