// The example host's glTF commands (gltfCommands.h).
#include "gltfCommands.h"

#include <gltfRuntime.h>

#include <vesk/pathString.h>

#include <filesystem>
#include <ostream>
#include <stdexcept>

namespace VeskShell {

struct GltfCommands::Doc {
    VeskGltf::Runtime::Ptr runtime;
    VeskRef::NodeId gateway = VeskRef::kNoNode;
};

GltfCommands::GltfCommands(std::ostream& out, VeskRef::Runtime::Ptr reference,
                           std::function<std::string(const std::string&)> resolve)
    : fOut(out), fReference(std::move(reference)), fResolve(std::move(resolve)) {}

GltfCommands::~GltfCommands() = default;

bool GltfCommands::handles(const std::string& command) const {
    return command == "open" || command == "write" || command == "docs";
}

void GltfCommands::help(std::ostream& out) const {
    const auto line = [&out](std::string usage, const char* text) {
        usage.resize(std::max<std::size_t>(usage.size(), 48), ' ');
        out << "  " << usage << " " << text << "\n";
    };
    line("open <file.gltf|file.glb> [<name>]", "mount a glTF document below a new node <name>");
    line("write <name> [<file.gltf|file.glb>]", "save a mounted glTF document");
    line("docs", "list the mounted glTF documents");
}

namespace {
std::string stemName(const std::string& file) {
    std::string name = std::filesystem::path(file).stem().string();
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-') c = '_';
    return name.empty() ? std::string("gltf") : name;
}
} // namespace

void GltfCommands::run(const std::vector<std::string>& a) {
    const std::string& cmd = a[0];
    if (cmd == "docs") {
        for (const auto& d : fDocs)
            fOut << d->runtime->name() << " " << d->runtime->file() << " below "
                 << Vesk_v3::PathString::string(fReference->pathOf(d->gateway)) << "\n";
        return;
    }
    if (cmd == "open") {
        if (a.size() < 2 || a.size() > 3) throw std::runtime_error("usage: open <file> [<name>]");
        const std::string name = a.size() == 3 ? a[2] : stemName(a[1]);
        if (!VeskRef::SceneModel::validName(name))
            throw std::runtime_error("'" + name + "' is not a valid node name");
        VeskRef::SceneModel& scene = fReference->scene();
        const auto& top = scene.node(VeskRef::kPseudoRoot).children;
        const VeskRef::NodeId parent = top.empty() ? VeskRef::kPseudoRoot : top.front();
        if (scene.child(parent, name) != VeskRef::kNoNode)
            throw std::runtime_error("a node '" + name + "' already exists there");
        // Load first: a refused file must leave the scene as it was.
        const VeskRef::NodeId gateway = scene.addNode(parent, name, "Xform");
        auto doc = std::make_unique<Doc>();
        doc->gateway = gateway;
        try {
            doc->runtime =
                VeskGltf::Runtime::open(fResolve(a[1]), name, '/', fReference->pathOf(gateway));
        } catch (...) {
            scene.detach(gateway);
            throw;
        }
        Vesk_v3::SceneItemList items = doc->runtime->rootItems();
        fOut << "opened " << a[1] << " as " << name << " below "
             << Vesk_v3::PathString::string(fReference->pathOf(gateway)) << ": " << items.size()
             << " top-level node(s)\n";
        fDocs.push_back(std::move(doc));
        return;
    }
    // write
    if (a.size() < 2 || a.size() > 3) throw std::runtime_error("usage: write <name> [<file>]");
    for (const auto& d : fDocs)
        if (d->runtime->name() == a[1]) {
            const std::string file = a.size() == 3 ? fResolve(a[2]) : d->runtime->file();
            d->runtime->save(file);
            fOut << "wrote " << a[1] << " to " << (a.size() == 3 ? a[2] : file) << "\n";
            return;
        }
    throw std::runtime_error("no open document is called '" + a[1] + "'");
}

} // namespace VeskShell
