// SPDX-License-Identifier: Apache-2.0
// Where vesk-outliner opens glTF files. Built with the glTF runtime (CMake
// target vesk_gltf present: VESK_OUTLINER_HAVE_GLTF is 1), gltfHook.cpp
// opens the file as a runtime of its own (named after the file's stem,
// separator '/'), whose top-level nodes the outliner lists after the
// reference runtime's; without it, glTF files are refused with a sentence
// saying so. One glTF document is open at a time.
#pragma once

#include <vesk/sceneItem.h>

#include <QString>

bool outlinerHasGltf();
// Opens a .gltf or .glb file in place of the open glTF document. False with
// `error` set on failure; then the document open before stays open.
bool outlinerOpenGltf(const QString& file, QString& error);
// The open document's top-level nodes (none when no document is open).
Vesk_v3::SceneItemList outlinerGltfRoots();
// Closes the open glTF document (unregisters its runtime).
void outlinerCloseGltf();
// Whether a glTF document is open.
bool outlinerGltfOpen();
// Writes the open document to `file` (.gltf or .glb); false with `error` set
// on failure, every file as it was.
bool outlinerSaveGltf(const QString& file, QString& error);
// Whether `file` is the open document's own file and changed on disk since
// the document read or wrote it (somebody else's edit a save would lose).
bool outlinerGltfChangedOnDisk(const QString& file);
