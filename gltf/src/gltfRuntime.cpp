// SPDX-License-Identifier: Apache-2.0
// VeskGltf::Runtime: opening a document (load, register, mount), saving it,
// and what the class tells about it.
#include "gltfGeometry.h"
#include "gltfInternal.h"

#include <vesk/geometry/geometry.h>

#include <vesk/hierarchy.h>
#include <vesk/pathString.h>
#include <vesk/runTimeMgr.h>

#include <filesystem>
#include <stdexcept>

using namespace Vesk_v3;

namespace VeskGltf {

// Only stores the shared data: open() has done the registering by the time it constructs a
// Runtime, and the destructor undoes it.
Runtime::Runtime(std::shared_ptr<DocumentData> data) : fData(std::move(data)) {}

Runtime::Ptr Runtime::open(const std::string& file, const std::string& name, char separator,
                           const Path& gateway) {
    // A separator that may appear in a path name, or the segment separator,
    // would make paths that do not read back as the same path.
    const auto sep = static_cast<unsigned char>(separator);
    // The cast matters where char is signed: the byte 0xE9 would be negative there, but as 233 it
    // is caught by the 0x80 test. A character that sanitize returns unchanged could stand in a
    // name, so only one it alters gets through.
    if (sep <= 0x20 || sep == 0x7f || sep >= 0x80 ||
        sanitize(std::string(1, separator)) == std::string(1, separator) ||
        PathString::pathSegmentSeparator().find(separator) != std::string::npos)
        throw std::invalid_argument(
            "The separator " + printable(std::string(1, separator), 8) +
            " is refused: it may appear in a path name, or it is blank or the segment separator.");
    if (name.find('\0') != std::string::npos)
        throw InvalidRunTimeName("the runtime name '" + printable(name, 120) +
                                 "' holds a NUL character");
    // Loading and the gateway test come before any registration, so a failure in either has
    // nothing to roll back.
    FileData fileData = loadFile(file);
    Hierarchy::Ptr gatewayHierarchy;
    if (!gateway.empty()) {
        const auto item = Hierarchy::createItem(gateway);
        if (!item) throw LoadError(file + ": no gateway item at " + PathString::string(gateway));
    }
    auto d = std::make_shared<DocumentData>();
    d->name = name;
    d->separator = separator;
    d->gateway = gateway;
    d->file = std::move(fileData);
    // Moves a top-level array out of the JSON and erases its key, so structure holds the only copy
    // and document keeps the rest. An absent key gives a null value. Saving therefore has to go
    // through documentJson(), not file.document.
    const auto take = [&d](const char* key) {
        json out;
        if (d->file.document.contains(key)) {
            out = std::move(d->file.document[key]);
            d->file.document.erase(key);
        }
        return out;
    };
    d->structure.nodes = take("nodes");
    d->structure.scenes = take("scenes");
    d->structure.skins = take("skins");
    d->structure.animations = take("animations");
    // One key per node, in index order: with nextKey at 5 and three nodes, nodes 0, 1 and 2 get 5,
    // 6 and 7.
    for (int i = 0; i < d->nodeCount(); ++i)
        d->structure.keys.push_back(d->structure.nextKey++);
    d->rebuild();

    const RunTimeMgr::Handlers h = makeHandlers(d);
    try {
        // The separator and the geometry handler are registered under this id, so it has to be
        // obtained first.
        d->id = RunTimeMgr::instance().register_(name, h);
    } catch (const InvalidRunTimeName&) {
        throw InvalidRunTimeName("the runtime name '" + name + "' is already in use");
    }
    // Tells the rollback whether the separator was registered, so that it is not unregistered when
    // its own registration was what failed.
    bool separatorRegistered = false;
    try {
        PathString::registerPathComponentSeparator(d->id, separator);
        separatorRegistered = true;
        // Mounted last: views told of the mount read the document whole.
        registerGeometry(d);
        if (!gateway.empty()) mountAtGateway(d);
    } catch (...) {
        // No Runtime exists yet, so its destructor cannot clean up. The id goes last because the
        // other two calls use it, and an exception from the separator call is swallowed so that
        // the original one is rethrown.
        VeskGeometry::GeometryHandler::unregisterHandler(d->id);
        if (separatorRegistered) {
            try {
                PathString::unregisterPathComponentSeparator(d->id, separator);
            } catch (...) {
            }
        }
        RunTimeMgr::instance().unregister(d->id);
        throw;
    }
    return Ptr(new Runtime(d));
}

void Runtime::check(const std::string& bytes, const std::string& label) {
    // With an empty folder, a document that refers to an external file is refused. Nothing is
    // registered, and a failure shows only as an exception.
    FileData data = loadBytes(bytes, std::string(), label);
    (void)data;
}

Runtime::~Runtime() {
    // Unmounted first: the gateway lists exactly what its owner lists again,
    // whatever undo commands still hold the document. Closed after, so that
    // the mount can still tell what the gateway listed.
    fData->mount.reset();
    // Commands are created with fData and can outlive this object, so the flag lives in the shared
    // data.
    fData->closed = true;
    // An exception leaving a destructor would end the program, and would skip the two calls below.
    try {
        PathString::unregisterPathComponentSeparator(fData->id, fData->separator);
    } catch (...) {
    }
    VeskGeometry::GeometryHandler::unregisterHandler(fData->id);
    RunTimeMgr::instance().unregister(fData->id);
}

void Runtime::save(const std::string& file) const {
    saveFile(fData->file, fData->documentJson(), file);
    // Saved in place: that is the file as the document knows it now.
    std::error_code ec;
    // Compares the files themselves, not the spelling of their paths; an error counts as a
    // different file. Without the new stamp, fileChangedOnDisk() would report our own save.
    if (std::filesystem::equivalent(file, fData->file.file, ec))
        fData->file.stamp = stampOf(fData->file.file);
}

std::shared_ptr<UndoableCommand> Runtime::moveCmd(const SceneItem::Ptr& child,
                                                  const SceneItem::Ptr& parent,
                                                  const SceneItem::Ptr& pos, Keep keep) const {
    // Node indices mean something only within this document, so an item of another runtime is
    // refused before its index is looked up.
    const auto nodeOf = [this](const SceneItem::Ptr& item) {
        if (!item || item->runTimeId() != fData->id)
            throw std::invalid_argument(describe(item) + " is not a node of " + fData->name + ".");
        return fData->nodeOf(item);
    };
    // A null parent means the top level, and a null pos is passed on as -1.
    return makeInsertChildCmd(fData, nodeOf(child), parent ? nodeOf(parent) : kTop,
                              pos ? nodeOf(pos) : -1, keep);
}

std::shared_ptr<UndoableCommand> Runtime::ungroupCmd(const SceneItem::Ptr& group, Keep keep) const {
    if (!group || group->runTimeId() != fData->id)
        throw std::invalid_argument(describe(group) + " is not a node of " + fData->name + ".");
    return makeUngroupCmd(fData, fData->nodeOf(group), keep);
}

bool Runtime::fileChangedOnDisk() const {
    // Without a folder there is no file on disk to compare with.
    if (fData->file.folder.empty()) return false;
    return !(stampOf(fData->file.file) == fData->file.stamp);
}

std::string Runtime::jsonText() const {
    // Uris appear as the document holds them; saveFile may rewrite some in its own copy.
    return fData->documentJson().dump(2);
}

std::shared_ptr<UndoableCommand> Runtime::deleteItemsCmd(const SceneItemList& items) const {
    std::vector<NodeKey> keys;
    for (const auto& item : items) {
        if (!item || item->runTimeId() != fData->id)
            throw std::invalid_argument("Cannot delete " + describe(item) +
                                        ": it is not a node of " + fData->name + ".");
        // Passes keys, where moveCmd and ungroupCmd pass indices. One foreign item refuses the
        // whole list, since the command is made only after the loop.
        keys.push_back(fData->keyOf(fData->nodeOf(item)));
    }
    if (keys.empty()) throw std::invalid_argument("Nothing to delete.");
    return makeDeleteCmd(fData, std::move(keys));
}

Rtid Runtime::id() const {
    return fData->id;
}
const std::string& Runtime::name() const {
    return fData->name;
}
char Runtime::separator() const {
    return fData->separator;
}
const std::string& Runtime::file() const {
    // The path as it was given to open(), not made absolute.
    return fData->file.file;
}

SceneItemList Runtime::rootItems() const {
    SceneItemList items;
    for (int r : fData->roots)
        items.push_back(fData->itemOf(r));
    return items;
}

} // namespace VeskGltf
