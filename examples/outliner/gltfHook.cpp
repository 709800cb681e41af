// SPDX-License-Identifier: Apache-2.0
#include "gltfHook.h"

#if VESK_OUTLINER_HAVE_GLTF
#include <vesk/gltf/runtime.h>

#include <QFileInfo>

#include <cctype>
#include <exception>
#include <string>

namespace {
// Keeps at most one glTF document in a function-local static, and the free functions below open,
// list, save and close it. Opening builds the new runtime completely before it takes the place of
// the old one, so both exist for a moment and need different names. Exceptions from the runtime
// are turned into a false result with a message. Without the glTF runtime, stubs with the same
// signatures refuse to open or save and report that nothing is open.
VeskGltf::Runtime::Ptr& document() {
    static VeskGltf::Runtime::Ptr doc;
    return doc;
}

// The runtime's name: the file's stem made a valid name, and not the name of
// the document still open (the new one registers before the old one goes).
std::string runtimeName(const QString& file) {
    std::string name = QFileInfo(file).completeBaseName().toStdString();
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') c = '_';
    // A leading digit gets a prefix as well: "2chairs" becomes "gltf_2chairs".
    if (name.empty() || std::isdigit(static_cast<unsigned char>(name.front())))
        name = "gltf_" + name;
    // Reopening "chair" gives "chair_2"; opening it once more gives "chair" again, since that name
    // is free by then.
    if (document() && document()->name() == name) name += "_2";
    return name;
}
} // namespace

bool outlinerHasGltf() {
    return true;
}

bool outlinerOpenGltf(const QString& file, QString& error) {
    try {
        // If this throws, the assignment below is not reached and the open document stays.
        auto doc = VeskGltf::Runtime::open(file.toStdString(), runtimeName(file));
        document() = std::move(doc);
        return true;
    } catch (const std::exception& e) {
        error = QString::fromUtf8(e.what());
        return false;
    }
}

Vesk_v3::SceneItemList outlinerGltfRoots() {
    return document() ? document()->rootItems() : Vesk_v3::SceneItemList();
}

void outlinerCloseGltf() {
    document().reset();
}

bool outlinerGltfOpen() {
    return static_cast<bool>(document());
}

bool outlinerSaveGltf(const QString& file, QString& error) {
    if (!document()) {
        error = "no glTF document is open";
        return false;
    }
    try {
        document()->save(file.toStdString());
        return true;
    } catch (const std::exception& e) {
        error = QString::fromUtf8(e.what());
        return false;
    }
}
bool outlinerGltfChangedOnDisk(const QString& file) {
    if (!document()) return false;
    const QFileInfo own(QString::fromStdString(document()->file()));
    // Compared as absolute paths, so a relative and a full spelling of one file match.
    return own.absoluteFilePath() == QFileInfo(file).absoluteFilePath() &&
           document()->fileChangedOnDisk();
}
#else
bool outlinerHasGltf() {
    return false;
}
bool outlinerOpenGltf(const QString& file, QString& error) {
    error = "this vesk-outliner was built without the glTF runtime: " + file;
    return false;
}
Vesk_v3::SceneItemList outlinerGltfRoots() {
    return {};
}
void outlinerCloseGltf() {}
bool outlinerGltfOpen() {
    return false;
}
bool outlinerSaveGltf(const QString& file, QString& error) {
    error = "this vesk-outliner was built without the glTF runtime: " + file;
    return false;
}
bool outlinerGltfChangedOnDisk(const QString&) {
    return false;
}
#endif
