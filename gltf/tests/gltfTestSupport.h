// SPDX-License-Identifier: Apache-2.0
// Helpers of the glTF runtime's tests: a scene for the edits, scratch
// folders, and reading a saved file's JSON and bytes independently of the
// runtime (nlohmann::json and the GLB layout, nothing else).
#pragma once

#include <vesk/gltf/runtime.h>

#include <vesk/hierarchy.h>
#include <vesk/pathString.h>
#include <vesk/runTimeMgr.h>
#include <vesk/scene.h>
#include <vesk/transform3d.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace GltfTest {

using namespace Vesk_v3;
using json = nlohmann::json;

struct SceneFixture {
    SceneFixture() { Scene::initializeInstance(std::make_shared<Scene>()); }
    ~SceneFixture() { Scene::initializeInstance(nullptr); }
};

struct TempDir {
    std::string path;
    TempDir() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "vesk-gltf-XXXXXX").string();
        path = mkdtemp(pattern.data());
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

inline std::string readBytes(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void writeBytes(const std::string& file, const std::string& bytes) {
    std::ofstream out(file, std::ios::binary);
    out << bytes;
}

inline std::uint32_t u32(const std::string& b, std::size_t at) {
    return std::uint32_t(static_cast<unsigned char>(b[at])) |
           std::uint32_t(static_cast<unsigned char>(b[at + 1])) << 8 |
           std::uint32_t(static_cast<unsigned char>(b[at + 2])) << 16 |
           std::uint32_t(static_cast<unsigned char>(b[at + 3])) << 24;
}

// The JSON of a .gltf or .glb file, and the GLB BIN chunk if there is one.
inline json readDocumentJson(const std::string& file, std::string* bin = nullptr) {
    const std::string b = readBytes(file);
    if (b.compare(0, 4, "glTF") == 0) {
        const std::uint32_t length = u32(b, 12);
        if (bin && b.size() >= 28 + length) {
            const std::uint32_t binLength = u32(b, 20 + length);
            *bin = b.substr(28 + length, binLength);
        }
        return json::parse(b.substr(20, length));
    }
    return json::parse(b);
}

inline std::string folderOf(const std::string& file) {
    return std::filesystem::path(file).parent_path().string();
}

// The bytes of buffer i: the BIN chunk, the file its uri names, or empty for a data: uri.
inline std::string bufferBytes(const std::string& file, const json& j, const std::string& bin,
                               std::size_t i) {
    const json& buffer = j["buffers"][i];
    const std::size_t length = buffer["byteLength"].get<std::size_t>();
    if (!buffer.contains("uri")) return bin.substr(0, length);
    const std::string uri = buffer["uri"];
    if (uri.rfind("data:", 0) == 0) return {};
    return readBytes(folderOf(file) + "/" + uri).substr(0, length);
}

// `saved` holds the document `original` holds: equal JSON (but for where
// buffer bytes live, which moves between a .glb chunk and a .bin file), and
// byte-identical buffers and images.
inline void expectSameDocument(const std::string& original, const std::string& saved) {
    std::string binA, binB;
    json a = readDocumentJson(original, &binA), b = readDocumentJson(saved, &binB);
    ASSERT_EQ(a.contains("buffers"), b.contains("buffers"));
    if (a.contains("buffers")) {
        ASSERT_EQ(a["buffers"].size(), b["buffers"].size());
        for (std::size_t i = 0; i < a["buffers"].size(); ++i) {
            EXPECT_EQ(bufferBytes(original, a, binA, i), bufferBytes(saved, b, binB, i))
                << "buffer " << i;
            for (json* j : {&a, &b}) {
                json& buf = (*j)["buffers"][i];
                if (!buf.contains("uri") || buf["uri"].get<std::string>().rfind("data:", 0) != 0)
                    buf.erase("uri");
            }
        }
    }
    if (a.contains("images"))
        for (const auto& image : a["images"]) {
            if (image.contains("uri") && image["uri"].get<std::string>().rfind("data:", 0) != 0) {
                EXPECT_EQ(readBytes(folderOf(original) + "/" + image["uri"].get<std::string>()),
                          readBytes(folderOf(saved) + "/" + image["uri"].get<std::string>()));
            }
        }
    EXPECT_EQ(a, b) << "saved JSON differs:\n" << json::diff(a, b).dump(1);
}

// One line per item: the path and the node type, depth first.
inline std::string dumpTree(const SceneItemList& roots) {
    std::string out;
    std::vector<SceneItem::Ptr> stack(roots.rbegin(), roots.rend());
    while (!stack.empty()) {
        const auto item = stack.back();
        stack.pop_back();
        out += PathString::string(item->path()) + " " + item->nodeType() + "\n";
        const auto children = Hierarchy::hierarchy(item)->children();
        stack.insert(stack.end(), children.rbegin(), children.rend());
    }
    return out;
}

} // namespace GltfTest
