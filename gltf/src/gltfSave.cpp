// SPDX-License-Identifier: Apache-2.0
// Saving: every file of a save is written to a fresh temporary file beside
// its target and renamed over it once all are written, the document last.
#include "gltfFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>
#include <set>

namespace fs = std::filesystem;

namespace VeskGltf {

namespace {

// A folder held open, so that the files below it are made and renamed
// relative to it (openat/renameat): no path is looked up twice.
struct Folder {
    int fd = -1;
    explicit Folder(int f) : fd(f) {}
    ~Folder() {
        if (fd >= 0) ::close(fd);
    }
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
};

struct PendingFile {
    std::shared_ptr<Folder> folder;
    std::string name, temp; // names in the folder
    std::string shown;      // for messages
};

// The components of a checked uri with "." and ".." resolved on the text
// (checkUri made sure it never climbs above the folder).
std::vector<std::string> uriComponents(const std::string& uri) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start <= uri.size()) {
        std::size_t slash = uri.find('/', start);
        if (slash == std::string::npos) slash = uri.size();
        const std::string part = uri.substr(start, slash - start);
        if (part == "..") {
            if (!out.empty()) out.pop_back();
        } else if (!part.empty() && part != ".") {
            out.push_back(part);
        }
        start = slash + 1;
    }
    return out;
}

// The folder that holds uri's file, reached from `root` one component at a
// time without following symbolic links: a link planted in the target's
// folder cannot send a write elsewhere.
std::shared_ptr<Folder> folderOf(const std::shared_ptr<Folder>& root,
                                 const std::vector<std::string>& parts, const std::string& file,
                                 const std::string& uri) {
    std::shared_ptr<Folder> at = root;
    for (std::size_t k = 0; k + 1 < parts.size(); ++k) {
        const int fd =
            ::openat(at->fd, parts[k].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
            const int e = errno;
            throw LoadError(file + ": cannot write " + quoteUri(uri) + ": its folder " +
                            quoteUri(parts[k]) +
                            (e == ENOENT ? std::string(" does not exist")
                                         : std::string(" is a symbolic link or not a folder")));
        }
        at = std::make_shared<Folder>(fd);
    }
    return at;
}

// Writes the bytes to a new file of a fresh name in `folder`, made
// exclusively (nothing planted there is followed or reused).
void writeTemp(std::vector<PendingFile>& pending, const std::shared_ptr<Folder>& folder,
               const std::string& name, const std::string& shown, const char* data,
               std::size_t size) {
    static std::mt19937_64 random{std::random_device{}()};
    std::string temp;
    int fd = -1;
    for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
        char buf[40];
        std::snprintf(buf, sizeof buf, ".vesk-save-%016llx.tmp",
                      static_cast<unsigned long long>(random()));
        temp = buf;
        fd = ::openat(folder->fd, temp.c_str(),
                      O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) throw LoadError(shown + ": cannot create a temporary file beside it");
    bool ok = true;
    for (std::size_t done = 0; ok && done < size;) {
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        ok = n > 0;
        if (ok) done += static_cast<std::size_t>(n);
    }
    if (::close(fd) != 0) ok = false;
    if (!ok) {
        ::unlinkat(folder->fd, temp.c_str(), 0);
        throw LoadError(shown + ": cannot write the file");
    }
    pending.push_back({folder, name, temp, shown});
}

} // namespace

void saveFile(const FileData& data, const json& document, const std::string& file) {
    // A NUL would cut the name the system sees (and the .bin names made from it).
    if (file.find('\0') != std::string::npos)
        throw LoadError(printable(file, 120) + ": the file name holds a NUL character");
    const fs::path target = fs::absolute(fs::path(file));
    const std::string ext = target.extension().string();
    const bool binary = ext == ".glb" || ext == ".GLB";
    if (!binary && ext != ".gltf" && ext != ".GLTF")
        throw LoadError(file + ": the file name must end in .gltf or .glb");
    // The folder is the host's choice and is opened as named; below it
    // nothing is followed.
    const fs::path folder = target.parent_path();
    const int rootFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (rootFd < 0) throw LoadError(file + ": the folder does not exist");
    const auto root = std::make_shared<Folder>(rootFd);
    const std::string targetName = target.filename().string();

    json j = document;
    std::vector<std::pair<std::string, const std::vector<unsigned char>*>> resources;
    const std::vector<unsigned char>* bin = nullptr;
    std::vector<unsigned char> binHead;
    std::set<std::string> uris;
    const auto collect = [&](const char* key) {
        if (!j.contains(key)) return;
        for (auto& o : j[key])
            if (o.contains("uri") && isExternalUri(o["uri"].get<std::string>()))
                uris.insert(decodeUri(o["uri"].get<std::string>()));
    };
    collect("buffers");
    collect("images");
    // The BIN chunk is buffer 0's only when buffer 0 has no uri; otherwise
    // no buffer uses it, and a .gltf has no place for it.
    const bool binIsBuffer0 = j.contains("buffers") && j["buffers"].is_array() &&
                              !j["buffers"].empty() && !j["buffers"][0].contains("uri");
    if (data.hasGlbBin && !binary && binIsBuffer0) {
        // A .glb's chunk becomes a file beside the .gltf, under a name no uri uses.
        std::string name = target.stem().string() + ".bin";
        for (int k = 1; uris.count(name); ++k)
            name = target.stem().string() + std::to_string(k) + ".bin";
        j["buffers"][0]["uri"] = name;
        // The glTF library wants an external buffer's file to be exactly
        // byteLength bytes: the chunk's padding (and anything past the
        // buffer) stays in .glb saves only.
        const std::size_t length = j["buffers"][0].value("byteLength", std::size_t(0));
        if (length < data.glbBin.size()) {
            binHead.assign(data.glbBin.begin(),
                           data.glbBin.begin() + static_cast<std::ptrdiff_t>(length));
            resources.emplace_back(name, &binHead);
        } else {
            resources.emplace_back(name, &data.glbBin);
        }
    } else if (data.hasGlbBin) {
        bin = &data.glbBin;
    }
    if (binary && !data.hasGlbBin && j.contains("buffers") && !j["buffers"].empty()) {
        // A .gltf saved as .glb carries its first buffer in the BIN chunk.
        json& b0 = j["buffers"][0];
        const std::string uri = b0.value("uri", "");
        if (!uri.empty() && isExternalUri(uri)) {
            const std::string decoded = decodeUri(uri);
            bin = &data.resources.at(decoded);
            b0.erase("uri");
            uris.erase(decoded);
            // Another buffer or image may share the file.
            collect("buffers");
            collect("images");
        }
    }
    for (const auto& uri : uris) {
        try {
            checkUri(uri, "uri");
        } catch (const LoadError& e) {
            throw LoadError(file + ": " + e.what());
        }
        const auto it = data.resources.find(uri);
        if (it == data.resources.end()) throw LoadError(file + ": no bytes for '" + uri + "'");
        resources.emplace_back(uri, &it->second);
    }

    std::vector<PendingFile> pending;
    const auto discard = [&pending]() {
        for (const auto& p : pending)
            ::unlinkat(p.folder->fd, p.temp.c_str(), 0);
    };
    try {
        for (const auto& [uri, bytes] : resources) {
            const std::vector<std::string> parts = uriComponents(uri);
            if (parts.size() == 1 && parts[0] == targetName)
                throw LoadError(file + ": the uri " + quoteUri(uri) + " names the document itself");
            const auto dir = folderOf(root, parts, file, uri);
            writeTemp(pending, dir, parts.back(), (folder / fs::path(uri)).string(),
                      reinterpret_cast<const char*>(bytes->data()), bytes->size());
        }
        std::string out;
        if (binary) {
            std::string text = j.dump();
            while (text.size() % 4)
                text.push_back(' ');
            std::size_t binSize = bin ? (bin->size() + 3) / 4 * 4 : 0;
            std::size_t total = 12 + 8 + text.size() + (bin ? 8 + binSize : 0);
            for (const auto& chunk : data.glbChunks)
                total += 8 + chunk.second.size();
            if (total > 0xffffffffu) throw LoadError(file + ": too large for a GLB file");
            out.append("glTF");
            putU32(out, 2);
            putU32(out, static_cast<std::uint32_t>(total));
            putU32(out, static_cast<std::uint32_t>(text.size()));
            putU32(out, kChunkJson);
            out += text;
            if (bin) {
                putU32(out, static_cast<std::uint32_t>(binSize));
                putU32(out, kChunkBin);
                out.append(reinterpret_cast<const char*>(bin->data()), bin->size());
                out.append(binSize - bin->size(), '\0');
            }
            for (const auto& [type, chunk] : data.glbChunks) {
                putU32(out, static_cast<std::uint32_t>(chunk.size()));
                putU32(out, type);
                out.append(reinterpret_cast<const char*>(chunk.data()), chunk.size());
            }
        } else {
            out = j.dump(2) + "\n";
        }
        writeTemp(pending, root, targetName, target.string(), out.data(), out.size());
    } catch (...) {
        discard();
        throw;
    }
    // The document goes last, so that it never names a file not yet in place.
    // A link at a target's name is replaced, never written through.
    for (const auto& p : pending)
        if (::renameat(p.folder->fd, p.temp.c_str(), p.folder->fd, p.name.c_str()) != 0) {
            discard();
            throw LoadError(p.shown + ": cannot replace the file");
        }
}
} // namespace VeskGltf
