// SPDX-License-Identifier: Apache-2.0
// Saving: every file of a save is written to a fresh temporary file beside
// its target and renamed over it once all are written, the document last.
#include "gltfFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <map>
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

// A folder a save made, removed again when the save fails.
struct MadeFolder {
    std::shared_ptr<Folder> parent;
    std::string name;
};

// The folder that holds uri's file, reached from `root` one component at a
// time without following symbolic links: a link planted in the target's
// folder cannot send a write elsewhere. Missing folders are made (and
// recorded in `made`), as the uri needs them.
std::shared_ptr<Folder> folderOf(const std::shared_ptr<Folder>& root,
                                 const std::vector<std::string>& parts, const std::string& file,
                                 const std::string& uri, std::vector<MadeFolder>& made) {
    std::shared_ptr<Folder> at = root;
    for (std::size_t k = 0; k + 1 < parts.size(); ++k) {
        const char* name = parts[k].c_str();
        int fd = ::openat(at->fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0 && errno == ENOENT && ::mkdirat(at->fd, name, 0777) == 0) {
            made.push_back({at, parts[k]});
            fd = ::openat(at->fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        }
        if (fd < 0) {
            const int e = errno;
            throw LoadError(
                file + ": cannot write " + quoteUri(uri) + ": its folder " + quoteUri(parts[k]) +
                (e == ENOENT || e == EACCES ? std::string(" cannot be made")
                                            : std::string(" is a symbolic link or not a folder")));
        }
        at = std::make_shared<Folder>(fd);
    }
    return at;
}

// A uri for a relative path: each component percent-escaped but for the
// characters a uri may hold as they are, so that readers decode it back to
// the same name ("box%41.bin" is written "box%2541.bin").
std::string encodeUriPath(const std::vector<std::string>& parts) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (std::size_t k = 0; k < parts.size(); ++k) {
        if (k) out.push_back('/');
        for (const unsigned char c : parts[k]) {
            const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                               (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' ||
                               c == '~';
            if (plain) {
                out.push_back(static_cast<char>(c));
            } else {
                out.push_back('%');
                out.push_back(hex[c >> 4]);
                out.push_back(hex[c & 15]);
            }
        }
    }
    return out;
}

std::string joinPath(const std::vector<std::string>& parts) {
    std::string out;
    for (std::size_t k = 0; k < parts.size(); ++k)
        out += (k ? "/" : "") + parts[k];
    return out;
}

// A fresh name beside the files of a save, for a temporary file or a backup.
std::string freshName(const char* kind) {
    static std::mt19937_64 random{std::random_device{}()};
    char buf[48];
    std::snprintf(buf, sizeof buf, ".vesk-save-%016llx.%s",
                  static_cast<unsigned long long>(random()), kind);
    return buf;
}

// Writes the bytes to a new file of a fresh name in `folder`, made
// exclusively (nothing planted there is followed or reused).
void writeTemp(std::vector<PendingFile>& pending, const std::shared_ptr<Folder>& folder,
               const std::string& name, const std::string& shown, const char* data,
               std::size_t size) {
    std::string temp;
    int fd = -1;
    for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
        temp = freshName("tmp");
        fd = ::openat(folder->fd, temp.c_str(),
                      O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) throw LoadError(shown + ": cannot create a temporary file beside it");
    // The file that replaces a target keeps the target's permissions, so
    // that a save in place never opens a private file to others.
    struct stat st {};
    bool ok = ::fstatat(folder->fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
              !S_ISREG(st.st_mode) || ::fchmod(fd, st.st_mode & 0777) == 0;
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

// Renames every written file over its target, the document last (so that it
// never names a file not yet in place); a link at a target's name is
// replaced, never written through. Each target that existed is kept under a
// backup name until all are in place: when a rename fails, those done are
// put back, and every target is as it was.
void replaceAll(const std::vector<PendingFile>& pending) {
    struct Done {
        const PendingFile* file;
        std::string backup; // empty: there was no file at the target
    };
    std::vector<Done> done;
    const auto rollBack = [&done]() {
        for (auto it = done.rbegin(); it != done.rend(); ++it) {
            const int fd = it->file->folder->fd;
            if (it->backup.empty())
                ::unlinkat(fd, it->file->name.c_str(), 0);
            else
                ::renameat(fd, it->backup.c_str(), fd, it->file->name.c_str());
        }
    };
    for (const auto& p : pending) {
        const int fd = p.folder->fd;
        std::string backup;
        struct stat st {};
        if (::fstatat(fd, p.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
            // A second name for the old file (the target stays in place);
            // where the file system has no hard links, the old file moves.
            bool kept = false;
            for (int attempt = 0; !kept && attempt < 100; ++attempt) {
                backup = freshName("bak");
                kept = ::linkat(fd, p.name.c_str(), fd, backup.c_str(), 0) == 0;
                if (!kept && errno != EEXIST)
                    kept = ::renameat(fd, p.name.c_str(), fd, backup.c_str()) == 0;
                if (!kept && errno != EEXIST) break;
            }
            if (!kept) {
                rollBack();
                throw LoadError(p.shown + ": cannot replace the file");
            }
        }
        if (::renameat(fd, p.temp.c_str(), fd, p.name.c_str()) != 0) {
            if (!backup.empty()) ::renameat(fd, backup.c_str(), fd, p.name.c_str());
            rollBack();
            throw LoadError(p.shown + ": cannot replace the file");
        }
        done.push_back({&p, backup});
    }
    for (const auto& d : done)
        if (!d.backup.empty()) ::unlinkat(d.file->folder->fd, d.backup.c_str(), 0);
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
    // The files to write: normalised relative path -> bytes.
    std::map<std::string, const std::vector<unsigned char>*> files;
    const std::vector<unsigned char>* bin = nullptr;
    std::vector<unsigned char> binHead;
    // The BIN chunk is buffer 0's only when buffer 0 has no uri; otherwise
    // no buffer uses it, and a .gltf has no place for it.
    const bool binIsBuffer0 = j.contains("buffers") && j["buffers"].is_array() &&
                              !j["buffers"].empty() && !j["buffers"][0].contains("uri");
    if (binary && !data.hasGlbBin && j.contains("buffers") && !j["buffers"].empty()) {
        // A .gltf saved as .glb carries its first buffer in the BIN chunk.
        json& b0 = j["buffers"][0];
        const std::string uri = b0.value("uri", "");
        if (!uri.empty() && isExternalUri(uri)) {
            bin = &data.resources.at(decodeUri(uri));
            b0.erase("uri");
        }
    } else if (data.hasGlbBin && binary) {
        bin = &data.glbBin;
    }
    // Every external uri, checked and normalised: one with "." or ".."
    // components is written as the path it names, so that it reads back
    // whatever folders the target has.
    for (const char* key : {"buffers", "images"}) {
        if (!j.contains(key)) continue;
        for (auto& o : j[key]) {
            if (!o.contains("uri") || !isExternalUri(o["uri"].get<std::string>())) continue;
            const std::string decoded = decodeUri(o["uri"].get<std::string>());
            try {
                checkUri(decoded, "uri");
            } catch (const LoadError& e) {
                throw LoadError(file + ": " + e.what());
            }
            const std::vector<std::string> parts = uriComponents(decoded);
            const std::string normal = joinPath(parts);
            if (normal != decoded) o["uri"] = encodeUriPath(parts);
            const auto it = data.resources.find(decoded);
            if (it == data.resources.end())
                throw LoadError(file + ": no bytes for " + quoteUri(decoded));
            files.emplace(normal, &it->second);
        }
    }
    if (data.hasGlbBin && !binary && binIsBuffer0) {
        // A .glb's chunk becomes a file beside the .gltf, under a name no uri
        // uses, escaped as a uri. A backslash or a colon of the stem would
        // make a uri the uri rules refuse on reading: '_' stands for them.
        std::string stem = target.stem().string();
        for (char& c : stem)
            if (c == '\\' || c == ':') c = '_';
        std::string name = stem + ".bin";
        for (int k = 1; files.count(name) || name == targetName; ++k)
            name = stem + std::to_string(k) + ".bin";
        j["buffers"][0]["uri"] = encodeUriPath({name});
        // The glTF library wants an external buffer's file to be exactly
        // byteLength bytes: the chunk's padding (and anything past the
        // buffer) stays in .glb saves only.
        const std::size_t length = j["buffers"][0].value("byteLength", std::size_t(0));
        if (length < data.glbBin.size()) {
            binHead.assign(data.glbBin.begin(),
                           data.glbBin.begin() + static_cast<std::ptrdiff_t>(length));
            files.emplace(name, &binHead);
        } else {
            files.emplace(name, &data.glbBin);
        }
    }

    std::vector<PendingFile> pending;
    std::vector<MadeFolder> made;
    const auto discard = [&pending, &made]() {
        for (const auto& p : pending)
            ::unlinkat(p.folder->fd, p.temp.c_str(), 0);
        for (auto it = made.rbegin(); it != made.rend(); ++it)
            ::unlinkat(it->parent->fd, it->name.c_str(), AT_REMOVEDIR);
    };
    try {
        for (const auto& [uri, bytes] : files) {
            const std::vector<std::string> parts = uriComponents(uri);
            if (parts.size() == 1 && parts[0] == targetName)
                throw LoadError(file + ": the uri " + quoteUri(uri) + " names the document itself");
            const auto dir = folderOf(root, parts, file, uri, made);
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
        // A folder at a target's name cannot be replaced: refused before
        // anything is.
        for (const auto& p : pending) {
            struct stat st {};
            if (::fstatat(p.folder->fd, p.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                S_ISDIR(st.st_mode))
                throw LoadError(p.shown + ": cannot replace the file: it is a folder");
        }
    } catch (...) {
        discard();
        throw;
    }
    try {
        replaceAll(pending);
    } catch (...) {
        discard();
        throw;
    }
}

} // namespace VeskGltf
