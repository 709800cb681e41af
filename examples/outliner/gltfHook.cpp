#include "gltfHook.h"

#if VESK_OUTLINER_HAVE_GLTF
// The glTF runtime is built in this tree (target vesk_gltf). Connect it here:
// register its runtime, load `file` into it and hang it where the outliner
// shows it (the window's roots list the reference runtime "ref"; a glTF
// scene can be shown by giving SceneModel its root items instead).
bool outlinerHasGltf() {
    return true;
}
bool outlinerOpenGltf(const QString& file, QString& error) {
    error = "the glTF runtime is built but not yet connected to vesk-outliner: " + file;
    return false;
}
#else
bool outlinerHasGltf() {
    return false;
}
bool outlinerOpenGltf(const QString& file, QString& error) {
    error = "this vesk-outliner was built without the glTF runtime: " + file;
    return false;
}
#endif
