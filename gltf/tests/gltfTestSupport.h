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
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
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

// --- The Khronos glTF validator ----------------------------------------------------------
// scripts/ensure-deps.sh installs it from npm into VESK_GLTF_VALIDATOR_DIR;
// VESK_NODE is empty when CMake found no node.

inline bool validatorAvailable() {
    return std::string(VESK_NODE).size() > 0;
}

inline std::string shellQuoted(const std::string& text) {
    std::string out = "'";
    for (char c : text)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// The validator's errors on `file`, one "CODE POINTER MESSAGE" line each.
// Fails the test when the validator cannot run.
inline std::vector<std::string> validatorErrors(const std::string& file) {
    std::vector<std::string> errors;
    if (!validatorAvailable()) return errors;
    const std::string command = shellQuoted(VESK_NODE) + " " + shellQuoted(VESK_GLTF_VALIDATE_JS) +
                                " " + shellQuoted(VESK_GLTF_VALIDATOR_DIR) + " " +
                                shellQuoted(file) + " 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) {
        ADD_FAILURE() << "cannot run the glTF validator";
        return errors;
    }
    std::string out;
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;)
        out.append(buf, n);
    const int status = ::pclose(pipe);
    if (status != 0) {
        ADD_FAILURE() << "the glTF validator did not run on " << file << " (" << out
                      << "); scripts/ensure-deps.sh installs it into " << VESK_GLTF_VALIDATOR_DIR;
        return errors;
    }
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);)
        if (!line.empty()) errors.push_back(line);
    return errors;
}

inline std::string joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& l : lines)
        out += l + "\n";
    return out;
}

// A saved file the validator finds no error in.
inline void expectValid(const std::string& file) {
    const auto errors = validatorErrors(file);
    EXPECT_TRUE(errors.empty()) << "the glTF validator reports for " << file << ":\n"
                                << joined(errors);
}

// A saved file with no error the validator does not also find in `original`
// (counted per error code: a sample may be broken already).
inline void expectNoNewValidatorErrors(const std::string& original, const std::string& saved) {
    if (!validatorAvailable()) return;
    std::map<std::string, int> allowed;
    for (const auto& e : validatorErrors(original))
        ++allowed[e.substr(0, e.find(' '))];
    std::vector<std::string> fresh;
    for (const auto& e : validatorErrors(saved))
        if (--allowed[e.substr(0, e.find(' '))] < 0) fresh.push_back(e);
    EXPECT_TRUE(fresh.empty()) << "the glTF validator reports for " << saved << " errors that "
                               << original << " does not have:\n"
                               << joined(fresh);
}

// Saves and checks the result with the validator.
inline void saveValid(const VeskGltf::Runtime& doc, const std::string& file) {
    doc.save(file);
    expectValid(file);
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
