// SPDX-License-Identifier: Apache-2.0
// The example host's glTF commands (gltfCommands.h).
#include "gltfCommands.h"

#include "shell.h"
#include <vesk/reference/runtime.h>

#include <vesk/gltf/runtime.h>

#include <vesk/pathString.h>
#include <vesk/runTimeMgr.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace VeskShell {
namespace {

struct Doc {
    VeskGltf::Runtime::Ptr runtime;
    VeskRef::NodeId gateway = VeskRef::kNoNode;
    Vesk_v3::Path gatewayPath; // where the document was mounted
};

// The documents of one Shell. The shell holds the state through a root
// source (which lists nothing: the documents' nodes are reached through their
// gateways), so the documents close with the shell, before its runtimes.
struct Docs {
    std::weak_ptr<VeskRef::Runtime> reference;
    std::vector<Doc> docs;

    // Closes the documents whose gateway node is no longer where they were
    // mounted (deleted, moved, or the scene replaced).
    void prune() {
        const auto ref = reference.lock();
        const auto gone = [&](const Doc& d) {
            return !ref || d.gateway >= ref->scene().nodeCount() ||
                   !ref->scene().attached(d.gateway) || ref->pathOf(d.gateway) != d.gatewayPath;
        };
        docs.erase(std::remove_if(docs.begin(), docs.end(), gone), docs.end());
    }
};

std::weak_ptr<Docs>& current() {
    static std::weak_ptr<Docs> docs;
    return docs;
}

// The documents of the shell behind `c`, made on first use.
Docs& docsOf(CommandContext& c) {
    const auto& ref = c.runtimes().front();
    auto docs = current().lock();
    if (!docs || docs->reference.lock() != ref) {
        docs = std::make_shared<Docs>();
        docs->reference = ref;
        c.setRootSource("gltf", [docs]() { return Vesk_v3::SceneItemList(); });
        // Weak: the root source owns the documents, and the shell drops both.
        c.setMountSource([weak = std::weak_ptr<Docs>(docs)]() {
            std::vector<CommandContext::Mount> out;
            const auto d = weak.lock();
            if (!d) return out;
            d->prune();
            for (const auto& doc : d->docs) {
                const VeskGltf::Runtime::Ptr rt = doc.runtime;
                out.push_back({rt->name(), rt->id(), doc.gatewayPath,
                               [rt](const Vesk_v3::SceneItemList& items) {
                                   return rt->deleteItemsCmd(items);
                               }});
            }
            return out;
        });
        // load, new and generate close every document: a replaced scene may
        // hold a node of the gateway's name at its path, which is not it.
        c.setReplaceHook([weak = std::weak_ptr<Docs>(docs)]() {
            if (const auto d = weak.lock()) d->docs.clear();
        });
        current() = docs;
    }
    docs->prune();
    return *docs;
}

std::string stemName(const std::string& file) {
    std::string name = std::filesystem::path(file).stem().string();
    for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch)) && ch != '_' && ch != '-') ch = '_';
    return name.empty() ? std::string("gltf") : name;
}

void runOpen(CommandContext& c, const std::vector<std::string>& a) {
    Docs& docs = docsOf(c);
    const std::string name = a.size() == 3 ? a[2] : stemName(a[1]);
    if (!VeskRef::SceneModel::validName(name))
        throw CommandError{a[0], name, "not a valid node name"};
    const auto& ref = c.runtimes().front();
    VeskRef::SceneModel& scene = ref->scene();
    const auto& top = scene.node(VeskRef::kPseudoRoot).children;
    const VeskRef::NodeId parent = top.empty() ? VeskRef::kPseudoRoot : top.front();
    if (scene.child(parent, name) != VeskRef::kNoNode)
        throw CommandError{a[0], name, "a node of that name already exists there"};
    // The document needs its gateway item to mount below; a refused file
    // takes the node away again before anyone else sees it.
    const VeskRef::NodeId gateway = scene.addNode(parent, name, "Xform");
    Doc doc;
    doc.gateway = gateway;
    doc.gatewayPath = ref->pathOf(gateway);
    try {
        doc.runtime = VeskGltf::Runtime::open(c.fileName(a[1]), name, '/', doc.gatewayPath);
    } catch (const Vesk_v3::InvalidRunTimeName&) {
        scene.detach(gateway);
        throw CommandError{a[0], name, "a runtime of that name is already registered"};
    } catch (const std::exception& e) {
        scene.detach(gateway);
        throw CommandError{a[0], "", e.what()};
    } catch (...) {
        scene.detach(gateway);
        throw;
    }
    const std::size_t roots = doc.runtime->rootItems().size();
    docs.docs.push_back(std::move(doc));
    c.note() << "opened " << a[1] << " as " << name << " below "
             << Vesk_v3::PathString::string(ref->pathOf(gateway)) << ": " << roots
             << " top-level node(s)\n";
}

void runWrite(CommandContext& c, const std::vector<std::string>& a) {
    Docs& docs = docsOf(c);
    for (const auto& d : docs.docs)
        if (d.runtime->name() == a[1]) {
            const std::string file = a.size() == 3 ? c.fileName(a[2]) : d.runtime->file();
            try {
                d.runtime->save(file);
            } catch (const std::exception& e) {
                throw CommandError{a[0], "", e.what()};
            }
            c.note() << "wrote " << a[1] << " to " << (a.size() == 3 ? a[2] : file) << "\n";
            return;
        }
    throw CommandError{a[0], a[1], "no open document has that name (docs lists them)"};
}

void runDocs(CommandContext& c, const std::vector<std::string>&) {
    Docs& docs = docsOf(c);
    const auto ref = docs.reference.lock();
    for (const auto& d : docs.docs)
        c.out() << d.runtime->name() << " " << d.runtime->file() << " below "
                << Vesk_v3::PathString::string(ref->pathOf(d.gateway)) << "\n";
}

} // namespace

void registerGltfCommands() {
    using Complete = CommandEntry::Complete;
    registerCommand({"open", "open <file.gltf|file.glb> [<name>]",
                     "mount a glTF document below a new node <name> (default: the file's stem)",
                     "open /usr/share/assimp/models/glTF2/cameras/Cameras.gltf cams", 1, 2,
                     Complete::Files, runOpen});
    registerCommand({"write", "write <name> [<file.gltf|file.glb>]",
                     "save a mounted glTF document to its own file or another",
                     "write cams /tmp/cams.glb", 1, 2, Complete::Files, runWrite});
    registerCommand({"docs", "docs", "list the mounted glTF documents", "docs", 0, 0,
                     Complete::Nothing, runDocs});
}

} // namespace VeskShell
