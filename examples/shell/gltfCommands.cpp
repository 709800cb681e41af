// SPDX-License-Identifier: Apache-2.0
// The example host's glTF commands (gltfCommands.h).
#include "gltfCommands.h"

#include "shellState.h"

#include <vesk/gltf/runtime.h>

#include <vesk/mount.h>
#include <vesk/pathString.h>
#include <vesk/runTimeMgr.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace VeskShell {
namespace {

// Where a document hangs is the library's mount record (vesk/mount.h);
// the shell keeps only the gateway's node, to notice it deleted or moved.
struct Doc {
    VeskGltf::Runtime::Ptr runtime;
    VeskRef::NodeId gateway = VeskRef::kNoNode;
    Vesk_v3::Path gatewayPath() const { return Vesk_v3::Mount::gatewayOf(runtime->id()); }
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
                   !ref->scene().attached(d.gateway) || ref->pathOf(d.gateway) != d.gatewayPath();
        };
        docs.erase(std::remove_if(docs.begin(), docs.end(), gone), docs.end());
    }
};

// What save writes for the documents, and load reads back (defined below).
std::vector<std::string> writeRecords(Docs& docs);
std::vector<std::string> readRecords(Docs& docs, const std::vector<std::string>& records);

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
                out.push_back({rt->name(), rt->id(), doc.gatewayPath(),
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
        c.setSceneFileRecords(
            [weak = std::weak_ptr<Docs>(docs)]() {
                const auto d = weak.lock();
                return d ? writeRecords(*d) : std::vector<std::string>();
            },
            [weak = std::weak_ptr<Docs>(docs)](const std::vector<std::string>& records) {
                const auto d = weak.lock();
                return d ? readRecords(*d, records) : std::vector<std::string>();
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

// The absolute form of a file name, for records and messages.
std::string absoluteFile(const std::string& file) {
    std::error_code ec;
    const auto p = std::filesystem::absolute(file, ec);
    return ec ? file : p.lexically_normal().string();
}

// Mounts the glTF file below `gateway` (a node of the reference scene).
// Throws CommandError (command `cmd`) with nothing mounted.
void mount(Docs& docs, VeskRef::Runtime& ref, const std::string& cmd, const std::string& file,
           const std::string& name, VeskRef::NodeId gateway) {
    Doc doc;
    doc.gateway = gateway;
    try {
        doc.runtime = VeskGltf::Runtime::open(file, name, '/', ref.pathOf(gateway));
    } catch (const Vesk_v3::InvalidRunTimeName&) {
        throw CommandError{cmd, name, "a runtime of that name is already registered"};
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& e) {
        throw CommandError{cmd, "", e.what()};
    }
    docs.docs.push_back(std::move(doc));
}

void runOpen(CommandContext& c, const std::vector<std::string>& a) {
    Docs& docs = docsOf(c);
    if (a[1].empty()) throw CommandError{a[0], "", "no file name given"};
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
    try {
        mount(docs, *ref, a[0], c.fileName(a[1]), name, gateway);
    } catch (...) {
        scene.detach(gateway);
        throw;
    }
    const std::size_t roots = docs.docs.back().runtime->rootItems().size();
    c.note() << "opened " << printable(a[1]) << " as " << name << " below "
             << Vesk_v3::PathString::string(ref->pathOf(gateway)) << ": " << roots
             << " top-level node(s)\n";
}

Doc& findDoc(Docs& docs, const std::string& cmd, const std::string& name) {
    for (auto& d : docs.docs)
        if (d.runtime->name() == name) return d;
    throw CommandError{cmd, name, "no open document has that name (docs lists them)"};
}

void runWrite(CommandContext& c, const std::vector<std::string>& a) {
    Docs& docs = docsOf(c);
    const Doc& d = findDoc(docs, a[0], a[1]);
    if (a.size() == 3 && a[2].empty()) throw CommandError{a[0], "", "no file name given"};
    const std::string file = a.size() == 3 ? c.fileName(a[2]) : d.runtime->file();
    // Written in place, the file may hold somebody else's edits made since
    // it was read: asked on a terminal, refused in a script. A file named
    // on the line is written as asked.
    if (a.size() == 2 && d.runtime->fileChangedOnDisk()) {
        const std::string shown = printable(absoluteFile(file));
        if (!c.confirmOverwrite(shown +
                                " changed on disk since it was read. Overwrite it? [y/N] ")) {
            if (c.asks()) return;
            throw CommandError{a[0], a[1],
                               shown +
                                   " changed on disk since it was read; name the file to "
                                   "overwrite it (write " +
                                   a[1] + " FILE)"};
        }
    }
    try {
        d.runtime->save(file);
    } catch (const std::exception& e) {
        throw CommandError{a[0], "", e.what()};
    }
    // Written to its own file, the document has no unsaved edits; a copy
    // elsewhere leaves its own file as it was.
    const bool own = absoluteFile(file) == absoluteFile(d.runtime->file());
    if (own) c.markSaved(d.runtime->id());
    std::error_code ec;
    const auto full = std::filesystem::canonical(file, ec);
    c.note() << "wrote " << a[1] << " to " << printable(ec ? absoluteFile(file) : full.string())
             << (own ? "" : " (a copy: the document's file is unchanged)") << "\n";
}

void runClose(CommandContext& c, const std::vector<std::string>& a) {
    Docs& docs = docsOf(c);
    const Doc& d = findDoc(docs, a[0], a[1]);
    const Vesk_v3::Rtid id = d.runtime->id();
    if (!c.confirmDiscard("close " + a[1], id)) return;
    const std::string gateway = Vesk_v3::PathString::string(d.gatewayPath());
    // The selection may hold its items; they go first.
    c.clearSelectionOf(id);
    docs.docs.erase(std::find_if(docs.docs.begin(), docs.docs.end(),
                                 [&](const Doc& x) { return x.runtime->id() == id; }));
    c.documentClosed(id);
    c.note() << "closed " << a[1] << "; " << gateway << " stays as an empty node\n";
}

// Percent-encoding keeps any file name on one record line.
std::string encodeFile(const std::string& file) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (char ch : file) {
        const auto b = static_cast<unsigned char>(ch);
        if (std::isalnum(b) || std::strchr("/._-~+", ch)) {
            out += ch;
        } else {
            out += '%';
            out += kHex[b >> 4];
            out += kHex[b & 15];
        }
    }
    return out;
}

bool decodeFile(const std::string& text, std::string& file) {
    file.clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            file += text[i];
            continue;
        }
        if (i + 2 >= text.size() || !std::isxdigit(static_cast<unsigned char>(text[i + 1])) ||
            !std::isxdigit(static_cast<unsigned char>(text[i + 2])))
            return false;
        file += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
        i += 2;
    }
    return file.find('\0') == std::string::npos;
}

// "mount <name> <gateway path> <file>": what save writes for each document.
std::vector<std::string> writeRecords(Docs& docs) {
    docs.prune();
    std::vector<std::string> out;
    for (const auto& d : docs.docs)
        out.push_back("mount " + d.runtime->name() + " " +
                      Vesk_v3::PathString::string(d.gatewayPath()) + " " +
                      encodeFile(absoluteFile(d.runtime->file())));
    return out;
}

// Reopens the documents a loaded scene file records; returns what failed.
std::vector<std::string> readRecords(Docs& docs, const std::vector<std::string>& records) {
    std::vector<std::string> failed;
    const auto ref = docs.reference.lock();
    if (!ref) return failed;
    for (const auto& r : records) {
        std::istringstream in(r);
        std::string word, name, gatewayText, fileText, rest, file;
        in >> word >> name >> gatewayText >> fileText;
        if (word != "mount") continue; // another extension's record
        if (fileText.empty() || (in >> rest) || !decodeFile(fileText, file)) {
            failed.push_back("a document record is damaged: " + r);
            continue;
        }
        VeskRef::NodeId gateway = VeskRef::kNoNode;
        try {
            gateway = ref->nodeAt(Vesk_v3::PathString::path(gatewayText));
        } catch (const std::exception&) {
        }
        const std::string notReopened = "document " + name + " not reopened: its node ";
        if (gateway == VeskRef::kNoNode || gateway == VeskRef::kPseudoRoot) {
            failed.push_back(notReopened + gatewayText + " is not in the file");
            continue;
        }
        if (!ref->scene().node(gateway).children.empty()) {
            failed.push_back(notReopened + gatewayText + " has children of its own");
            continue;
        }
        try {
            mount(docs, *ref, "load", file, name, gateway);
        } catch (const CommandError& e) {
            failed.push_back("document " + name + " not reopened: " + e.reason);
        }
    }
    return failed;
}

void runDocs(CommandContext& c, const std::vector<std::string>& a) {
    Docs& docs = docsOf(c);
    const auto ref = docs.reference.lock();
    const bool json = a.size() == 2;
    if (json && a[1] != "--json")
        throw CommandError{a[0], a[1], "unexpected argument; usage: docs [--json]"};
    std::string text = "{\"documents\":[";
    for (std::size_t i = 0; i < docs.docs.size(); ++i) {
        const auto& d = docs.docs[i];
        const bool unsaved = c.modified(d.runtime->id());
        const std::string gateway = Vesk_v3::PathString::string(ref->pathOf(d.gateway));
        if (json) {
            text += std::string(i ? "," : "") + "{\"name\":" + jsonString(d.runtime->name()) +
                    ",\"file\":" + jsonString(d.runtime->file()) +
                    ",\"gateway\":" + jsonString(gateway) +
                    ",\"unsaved\":" + (unsaved ? "true" : "false") + "}";
            continue;
        }
        c.out() << d.runtime->name() << " " << printable(d.runtime->file()) << " below " << gateway
                << (unsaved ? " (unsaved edits)" : "") << "\n";
    }
    if (json)
        c.out() << text << "],\"sceneUnsaved\":" << (c.modified(0) ? "true" : "false") << "}\n";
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
    registerCommand({"docs", "docs [--json]",
                     "list the mounted glTF documents and which have unsaved edits", "docs", 0, 1,
                     Complete::Nothing, runDocs});
    registerCommand({"close", "close <name>",
                     "close one mounted glTF document (asks first on a terminal when it has "
                     "unsaved edits); its node stays",
                     "close cams", 1, 1, Complete::Nothing, runClose});
    // A scene file loaded before any glTF command may name documents.
    registerSetup([](CommandContext& c) { docsOf(c); });
}

} // namespace VeskShell
