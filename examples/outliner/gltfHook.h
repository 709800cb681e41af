// Where vesk-outliner opens glTF files. Built with the glTF runtime (CMake
// target vesk_gltf present: VESK_OUTLINER_HAVE_GLTF is 1), gltfHook.cpp
// loads the file through it; without it, glTF files are refused with a
// sentence saying so.
#pragma once

#include <QString>

bool outlinerHasGltf();
// Loads a .gltf or .glb file and shows it; false with `error` set on failure.
bool outlinerOpenGltf(const QString& file, QString& error);
