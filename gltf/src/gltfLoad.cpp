// SPDX-License-Identifier: Apache-2.0
// Reading a glTF file, in steps: the GLB container (when the file is one),
// the JSON, the checks of what the runtime follows, one pass over the uris of
// buffers and images (each external file checked before anything reads it),
// then the resources: the glTF library parses the file and reads its buffers
// and images through the callbacks below, which refuse any file outside the
// document's folder and any file above the size cap. The JSON is kept as
// read, with the bytes read, so that nothing the runtime does not understand
// is lost on save.
#include "gltfFile.h"

#include <tiny_gltf.h>

#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace VeskGltf {

namespace {

// Bytes: std::vector<unsigned char> (what the glTF library's callbacks take)
// or std::string (what loadBytes takes, so that a document is not copied).
template <typename Bytes = std::vector<unsigned char>>
Bytes readCapped(const std::string& path, std::string& why) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        why = "cannot read the file";
        return {};
    }
    if (static_cast<std::uint64_t>(st.st_size) > Limits::kMaxFileBytes) {
        why = "the file is larger than the cap of " + std::to_string(Limits::kMaxFileBytes) +
              " bytes";
        return {};
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        why = "cannot read the file";
        return {};
    }
    Bytes bytes(static_cast<std::size_t>(st.st_size), 0);
    if (!bytes.empty() &&
        !in.read(reinterpret_cast<char*>(&bytes[0]), static_cast<std::streamsize>(bytes.size()))) {
        why = "cannot read the file";
        return {};
    }
    // A file that grew between stat and read is cut at its stated size; one
    // that shrank fails the read above.
    return bytes;
}

// --- The glTF library's file-system callbacks ------------------------------------------

struct FsContext {
    std::string folder;  // absolute; empty: no file may be read
    std::string refusal; // the first refusal, reported instead of the library's message
    std::map<std::string, std::vector<unsigned char>>* resources = nullptr;
};

// The library joins "<folder>/<decoded uri>" (and tries "./<uri>"): only the
// first form, resolving inside the folder, is accepted.
bool relativeInside(const FsContext& ctx, const std::string& abs, std::string& rel) {
    if (ctx.folder.empty()) return false;
    const std::string prefix = ctx.folder + "/";
    if (abs.compare(0, prefix.size(), prefix) != 0) return false;
    rel = abs.substr(prefix.size());
    return true;
}

bool fsFileExists(const std::string& abs, void* user) {
    auto& ctx = *static_cast<FsContext*>(user);
    std::string rel;
    if (!relativeInside(ctx, abs, rel)) {
        // The library's second try, "./<uri>" (the working directory), is never allowed.
        if (ctx.refusal.empty() && ctx.folder.empty())
            ctx.refusal = "the document refers to an external file, which a document read from "
                          "memory may not";
        return false;
    }
    try {
        checkUri(rel, "uri");
    } catch (const LoadError& e) {
        if (ctx.refusal.empty()) ctx.refusal = e.what();
        return false;
    }
    if (!resolvesInside(ctx.folder, rel)) {
        if (ctx.refusal.empty())
            ctx.refusal =
                "uri " + quoteUri(rel) + " is refused: it resolves outside the document's folder";
        return false;
    }
    struct stat st {};
    return ::stat(abs.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string fsExpandFilePath(const std::string& path, void*) {
    return path; // no ~ or variable expansion: a uri means what it says
}

bool fsReadWholeFile(std::vector<unsigned char>* out, std::string* err, const std::string& abs,
                     void* user) {
    auto& ctx = *static_cast<FsContext*>(user);
    std::string rel;
    if (!relativeInside(ctx, abs, rel)) return false;
    std::string why;
    *out = readCapped(abs, why);
    if (!why.empty()) {
        if (err) *err = why;
        if (ctx.refusal.empty()) ctx.refusal = quoteUri(rel) + ": " + why;
        return false;
    }
    (*ctx.resources)[rel] = *out;
    return true;
}

bool fsWriteWholeFile(std::string* err, const std::string&, const std::vector<unsigned char>&,
                      void*) {
    if (err) *err = "the glTF runtime writes its files itself";
    return false;
}

// Images are kept as bytes: never decoded, never re-encoded.
bool keepImageBytes(tinygltf::Image*, const int, std::string*, std::string*, int, int,
                    const unsigned char*, int, void*) {
    return true;
}
// Parses JSON text with a nesting cap (deep nesting would make the recursive
// parts of the JSON and glTF libraries overflow the stack). The depth is
// measured on the text first, in one pass that skips strings.
json parseJson(const char* begin, const char* end, const std::string& label) {
    std::size_t depth = 0;
    bool inString = false;
    for (const char* p = begin; p != end; ++p) {
        const char c = *p;
        if (inString) {
            if (c == '\\' && p + 1 != end)
                ++p;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > Limits::kMaxJsonDepth)
                fail(label, "JSON nested deeper than " + std::to_string(Limits::kMaxJsonDepth) +
                                " levels");
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    try {
        return json::parse(begin, end);
    } catch (const json::exception& e) {
        fail(label, std::string("invalid JSON: ") + e.what());
    }
}

// --- The GLB container ----------------------------------------------------------------------

// Reads the chunks into `data` and returns the JSON chunk's text. Every
// length is checked against the bytes in hand before anything is read.
std::pair<const char*, const char*> readGlb(const std::string& bytes, FileData& data,
                                            const std::string& label) {
    const auto* u = reinterpret_cast<const unsigned char*>(bytes.data());
    if (bytes.size() < 20) fail(label, "the GLB file is shorter than its header");
    if (readU32(u + 4) != 2) fail(label, "the GLB container is not version 2");
    const std::size_t total = readU32(u + 8);
    if (total > bytes.size())
        fail(label, "the GLB header states a length of " + std::to_string(total) +
                        " bytes, beyond the file's " + std::to_string(bytes.size()));
    if (total < bytes.size())
        fail(label, "the GLB header states a length of " + std::to_string(total) +
                        " bytes, but the file has " + std::to_string(bytes.size()) +
                        " (saving would lose the rest)");
    std::vector<std::pair<std::uint32_t, std::size_t>> chunks; // type, offset of the data
    for (std::size_t at = 12; at < total;) {
        if (total - at < 8)
            fail(label, "the GLB file ends inside a chunk header at byte " + std::to_string(at));
        const std::size_t length = readU32(u + at);
        if (length > total - at - 8)
            fail(label, "GLB chunk " + std::to_string(chunks.size()) + " (at byte " +
                            std::to_string(at) + ") states " + std::to_string(length) +
                            " bytes, which run past the end of the file");
        chunks.emplace_back(readU32(u + at + 4), at + 8);
        at += 8 + length;
    }
    const auto chunkBytes = [&](std::size_t c) {
        const std::size_t at = chunks[c].second;
        return std::vector<unsigned char>(u + at, u + at + readU32(u + at - 8));
    };
    if (chunks.empty() || chunks[0].first != kChunkJson)
        fail(label, "the first GLB chunk is not JSON");
    for (std::size_t c = 1; c < chunks.size(); ++c) {
        if (chunks[c].first == kChunkJson) fail(label, "the GLB file has a second JSON chunk");
        if (chunks[c].first == kChunkBin) {
            if (c != 1) fail(label, "the GLB BIN chunk is not the second chunk");
            data.glbBin = chunkBytes(c); // as read, padding and all
            data.hasGlbBin = true;
        } else {
            // Chunks of extensions this runtime does not know: kept byte for byte.
            data.glbChunks.emplace_back(chunks[c].first, chunkBytes(c));
        }
    }
    const char* text = bytes.data() + chunks[0].second;
    return {text, text + readU32(u + chunks[0].second - 8)};
}

// --- External files -------------------------------------------------------------------------

// The data: uris the glTF library decodes (any other it takes for a file name).
bool readableDataUri(const std::string& uri) {
    for (const char* type : {"application/octet-stream", "application/gltf-buffer", "image/png",
                             "image/jpeg", "image/bmp", "image/gif", "text/plain"})
        if (uri.rfind(std::string("data:") + type + ";base64,", 0) == 0) return true;
    return false;
}

// A buffer or an image, as the uri pass found it.
struct UriEntry {
    bool buffer = false;
    std::size_t index = 0;
    bool hasUri = false;
    std::string uri; // as written in the file
    bool external = false;
};

// One pass over the uris of buffers and images: each must be a string; an
// external one must follow the uri rules, resolve inside the folder and name
// a regular file there (saving would lose a missing one). Done before the
// glTF library reads anything.
std::vector<UriEntry> checkExternalFiles(const json& document, const std::string& folder,
                                         const std::string& label) {
    std::vector<UriEntry> entries;
    for (const char* key : {"buffers", "images"}) {
        const auto list = document.find(key);
        if (list == document.end()) continue;
        for (std::size_t i = 0; i < list->size(); ++i) {
            UriEntry e;
            e.buffer = key[0] == 'b';
            e.index = i;
            const std::string where = std::string(key) + "[" + std::to_string(i) + "]";
            const auto it = (*list)[i].find("uri");
            if (it != (*list)[i].end()) {
                if (!it->is_string()) fail(label, where + ".uri is not a string");
                e.hasUri = true;
                e.uri = it->get<std::string>();
                e.external = isExternalUri(e.uri);
                if (!e.external && !readableDataUri(e.uri))
                    fail(label, where + ".uri is a data: uri the glTF library cannot read: it "
                                        "reads base64 data of the types application/octet-stream, "
                                        "application/gltf-buffer, image/png, image/jpeg, "
                                        "image/bmp, image/gif and text/plain");
            }
            if (e.external) {
                const std::string decoded = decodeUri(e.uri);
                try {
                    checkUri(decoded, where + ".uri");
                } catch (const LoadError& err) {
                    fail(label, err.what());
                }
                const std::string what = where + " (" + quoteUri(e.uri) + ")";
                if (folder.empty())
                    fail(label, what + " is an external file, which a document read from "
                                       "memory may not refer to");
                if (!resolvesInside(folder, decoded))
                    fail(label, what + " is refused: it resolves outside the document's folder");
                struct stat st {};
                std::string path = folder;
                path += "/";
                path += decoded;
                if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
                    fail(label, what + " cannot be read: there is no such file");
            }
            entries.push_back(std::move(e));
        }
    }
    return entries;
}

// --- Resources ------------------------------------------------------------------------------

// Runs the glTF library over the file: its checks, and the bytes of every
// external buffer and image into data.resources.
void readResources(const std::string& bytes, FileData& data, const std::string& label) {
    const auto* u = reinterpret_cast<const unsigned char*>(bytes.data());
    FsContext ctx;
    ctx.folder = data.folder;
    ctx.resources = &data.resources;
    tinygltf::TinyGLTF loader;
    loader.SetFsCallbacks(
        {&fsFileExists, &fsExpandFilePath, &fsReadWholeFile, &fsWriteWholeFile, &ctx});
    loader.SetImageLoader(&keepImageBytes, &ctx);
    tinygltf::Model model;
    std::string err, warn;
    // From memory there is no folder; the callbacks refuse every file anyway.
    const std::string base =
        data.folder.empty() ? std::string("/nonexistent-vesk-folder") : data.folder;
    bool ok = false;
    if (data.binary)
        ok = loader.LoadBinaryFromMemory(&model, &err, &warn, u,
                                         static_cast<unsigned>(bytes.size()), base);
    else
        ok = loader.LoadASCIIFromString(&model, &err, &warn, bytes.data(),
                                        static_cast<unsigned>(bytes.size()), base);
    if (!ctx.refusal.empty()) fail(label, ctx.refusal);
    if (!ok) {
        while (!err.empty() && (err.back() == '\n' || err.back() == ' '))
            err.pop_back();
        for (char& c : err)
            if (c == '\n') c = ';';
        fail(label, "the glTF library refused the file: " +
                        (err.empty() ? std::string("no reason given") : err));
    }
}

// Every buffer and image must be in hand, or saving would lose it.
void checkResourcesInHand(const std::vector<UriEntry>& entries, const FileData& data,
                          const std::string& label) {
    for (const UriEntry& e : entries) {
        const std::string where =
            std::string(e.buffer ? "buffers[" : "images[") + std::to_string(e.index) + "]";
        if (e.buffer && !e.hasUri) {
            if (e.index != 0 || !data.hasGlbBin)
                fail(label, where + " has no uri and no GLB chunk");
        } else if (e.external && !data.resources.count(decodeUri(e.uri))) {
            fail(label, where + " (" + quoteUri(e.uri) + ") cannot be read");
        }
    }
}

} // namespace

FileData loadBytes(const std::string& bytes, const std::string& folder, const std::string& label) {
    if (bytes.size() > Limits::kMaxFileBytes)
        fail(label, "the file is larger than the cap of " + std::to_string(Limits::kMaxFileBytes) +
                        " bytes");
    FileData data;
    data.file = label;
    data.folder = folder;
    data.binary = bytes.size() >= 4 && std::memcmp(bytes.data(), "glTF", 4) == 0;
    const auto text = data.binary ? readGlb(bytes, data, label)
                                  : std::make_pair(bytes.data(), bytes.data() + bytes.size());
    data.document = parseJson(text.first, text.second, label);
    checkDocument(data.document, label);
    const std::vector<UriEntry> entries = checkExternalFiles(data.document, folder, label);
    readResources(bytes, data, label);
    checkResourcesInHand(entries, data, label);
    return data;
}

FileData loadFile(const std::string& file) {
    // A NUL would cut the name the system sees.
    if (file.find('\0') != std::string::npos) fail(file, "the file name holds a NUL character");
    std::string why;
    // Read as the text loadBytes takes: a copy of a large file costs its
    // size again in time and memory.
    const std::string bytes = readCapped<std::string>(file, why);
    if (!why.empty()) fail(file, why);
    std::error_code ec;
    fs::path abs = fs::absolute(fs::path(file), ec);
    if (ec) fail(file, "cannot resolve the file's folder");
    const fs::path folder = fs::weakly_canonical(abs.parent_path(), ec);
    if (ec) fail(file, "cannot resolve the file's folder");
    const FileStamp stamp = stampOf(file);
    FileData data = loadBytes(bytes, folder.string(), file);
    data.stamp = stamp;
    return data;
}

FileStamp stampOf(const std::string& file) {
    struct stat st {};
    FileStamp s;
    if (::stat(file.c_str(), &st) != 0) return s;
    s.exists = true;
    s.size = static_cast<std::int64_t>(st.st_size);
    s.seconds = static_cast<std::int64_t>(st.st_mtim.tv_sec);
    s.nanoseconds = static_cast<std::int64_t>(st.st_mtim.tv_nsec);
    return s;
}
} // namespace VeskGltf
