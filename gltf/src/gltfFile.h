// SPDX-License-Identifier: Apache-2.0
// The glTF file as read and written: its JSON and the bytes of its buffers
// and images (gltfLoad.cpp), the checks of what the runtime follows
// (gltfCheck.cpp), saving (gltfSave.cpp) and the uri rules every step
// applies (gltfUri.cpp). Not installed.
#pragma once

#include <vesk/gltf/runtime.h>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace VeskGltf {

using json = nlohmann::json;

// A file's size and modification time, to tell whether it changed.
struct FileStamp {
    bool exists = false;
    std::int64_t size = 0, seconds = 0, nanoseconds = 0;
    bool operator==(const FileStamp& o) const {
        return exists == o.exists && size == o.size && seconds == o.seconds &&
               nanoseconds == o.nanoseconds;
    }
};
FileStamp stampOf(const std::string& file);

// The file as read: its JSON and the bytes saving must write back.
// NOLINTNEXTLINE(bugprone-exception-escape): moves of nlohmann::json cannot throw
struct FileData {
    // The file's JSON. While a runtime runs, the node-indexed parts (nodes,
    // scenes, skins, animations) are moved out into DocumentData::structure.
    json document;
    std::string file;   // as given to open()
    std::string folder; // absolute folder of the file; empty: loaded from memory
    bool binary = false;
    // Bytes of external files by decoded uri (buffers and images).
    std::map<std::string, std::vector<unsigned char>> resources;
    // The GLB BIN chunk's buffer (buffer 0 without a uri), if any.
    std::vector<unsigned char> glbBin; // the whole chunk as read
    bool hasGlbBin = false;
    // GLB chunks after BIN that the runtime does not know (type, bytes), in
    // file order: written back as read into a .glb; a .gltf has no place for them.
    std::vector<std::pair<std::uint32_t, std::vector<unsigned char>>> glbChunks;
    // The file as the document last saw it on disk (read or saved in place).
    FileStamp stamp;
};

// Reads and checks a file (or bytes); throws LoadError.
FileData loadFile(const std::string& file);
FileData loadBytes(const std::string& bytes, const std::string& folder, const std::string& label);
// Writes `document` (the JSON with the edits) and the bytes `data` holds.
void saveFile(const FileData& data, const json& document, const std::string& file);

// Throws LoadError "<label>: <fault>", the fault made printable.
[[noreturn]] void fail(const std::string& label, const std::string& fault);
// Checks the references and types the runtime follows in `document`, except
// the uris of buffers and images (loading checks those with the files).
void checkDocument(const json& document, const std::string& label);

// `text` with control bytes and invalid UTF-8 escaped as \xNN, cut after
// about `cap` bytes (the cut says how long the text was): safe to print.
std::string printable(const std::string& text, std::size_t cap);
// printable(text, 120) in single quotes: how messages quote a uri.
std::string quoteUri(const std::string& text);
// Decodes %XX escapes (as the glTF library does before it opens a uri).
std::string decodeUri(const std::string& uri);
// Whether `uri` names an external file (not a data: uri).
bool isExternalUri(const std::string& uri);
// Throws LoadError unless `uri` is relative, has no scheme and stays inside the folder.
void checkUri(const std::string& uri, const std::string& what);
// Whether folder/rel, with every symbolic link followed, is still inside the folder.
bool resolvesInside(const std::string& folder, const std::string& rel);

// The GLB container.
constexpr std::uint32_t kChunkJson = 0x4E4F534Au, kChunkBin = 0x004E4942u;
inline std::uint32_t readU32(const unsigned char* p) {
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
           (std::uint32_t(p[3]) << 24);
}
inline void putU32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

} // namespace VeskGltf
