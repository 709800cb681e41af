// SPDX-License-Identifier: Apache-2.0
// Code written against 3.0's include names still builds (each name warns).
#include <refRuntime.h>
#include <refScene.h>
#ifdef WITH_GLTF
#include <gltfRuntime.h>
#endif

#include <iostream>

int main() {
    auto rt = VeskRef::Runtime::create("legacy", '|');
    std::cout << "legacy " << (rt != nullptr) << "\n";
    return 0;
}
