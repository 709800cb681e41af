// SPDX-License-Identifier: Apache-2.0
// Saves that must not corrupt, lie or leave files that cannot be reopened:
// where the GLB binary chunk goes, a failed save that must leave every
// target as it was, uris that must be escaped and normalised, folders a
// save makes. Every saved file is checked with the Khronos validator.
#include "gltfTestSupport.h"

#include <filesystem>

using namespace GltfTest;
namespace fs = std::filesystem;

namespace {

void put32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

std::string glb(std::string text, const std::string& bin) {
    while (text.size() % 4)
        text.push_back(' ');
    std::string body;
    put32(body, static_cast<std::uint32_t>(text.size()));
    put32(body, 0x4E4F534A);
    body += text;
    if (!bin.empty()) {
        put32(body, static_cast<std::uint32_t>(bin.size()));
        put32(body, 0x004E4942);
        body += bin;
    }
    std::string out = "glTF";
    put32(out, 2);
    put32(out, static_cast<std::uint32_t>(12 + body.size()));
    return out + body;
}

// Three floats as little-endian bytes.
std::string point(float x, float y, float z) {
    std::string out;
    for (float f : {x, y, z}) {
        char b[4];
        std::memcpy(b, &f, 4);
        out.append(b, 4);
    }
    return out;
}

// A mesh of one point at (1,2,3), read from buffer 0.
std::string meshDocument(const std::string& buffer0) {
    return R"({"asset":{"version":"2.0"},"scenes":[{"nodes":[0]}],"nodes":[{"name":"p","mesh":0}],
        "meshes":[{"primitives":[{"attributes":{"POSITION":0},"mode":0}]}],
        "accessors":[{"bufferView":0,"componentType":5126,"count":1,"type":"VEC3",
                      "min":[1,2,3],"max":[1,2,3]}],
        "bufferViews":[{"buffer":0,"byteLength":12}],
        "buffers":[)" +
           buffer0 + "]}";
}

} // namespace

TEST(GltfSaves, AGlbChunkNoBufferUsesStaysOutOfTheGltfAndBuffersKeepTheirFiles) {
    SceneFixture scene;
    TempDir dir;
    const std::string used = point(1, 2, 3), unused = point(7, 7, 7);
    writeBytes(dir.path + "/ext.bin", used);
    const struct {
        const char* what;
        std::string glbBytes;
        bool hasBuffers;
    } cases[] = {
        {"buffer 0 names a file", glb(meshDocument(R"({"byteLength":12,"uri":"ext.bin"})"), unused),
         true},
        {"buffer 0 is a data: uri",
         glb(meshDocument(
                 R"({"byteLength":12,"uri":"data:application/octet-stream;base64,AACAPwAAAEAAAEBA"})"),
             unused),
         true},
        {"no buffers at all",
         glb(R"({"asset":{"version":"2.0"},"scenes":[{"nodes":[0]}],
                                     "nodes":[{"name":"p"}]})",
             unused),
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        writeBytes(dir.path + "/in.glb", c.glbBytes);
        const json original = readDocumentJson(dir.path + "/in.glb");
        auto doc = VeskGltf::Runtime::open(dir.path + "/in.glb", "doc");
        fs::remove(dir.path + "/out.bin");
        saveValid(*doc, dir.path + "/out.gltf");
        const json saved = readDocumentJson(dir.path + "/out.gltf");
        EXPECT_EQ(saved, original) << "the buffers were rewritten";
        EXPECT_FALSE(fs::exists(dir.path + "/out.bin")) << "the unused chunk became a file";
        auto again = VeskGltf::Runtime::open(dir.path + "/out.gltf", "again");
        EXPECT_EQ(dumpTree(again->rootItems()),
                  "/p " + std::string(c.hasBuffers ? "Mesh" : "Xform") + "\n");
    }
    // The chunk that is buffer 0 still becomes <stem>.bin.
    writeBytes(dir.path + "/in.glb", glb(meshDocument(R"({"byteLength":12})"), used));
    auto doc = VeskGltf::Runtime::open(dir.path + "/in.glb", "doc");
    saveValid(*doc, dir.path + "/out.gltf");
    EXPECT_EQ(readDocumentJson(dir.path + "/out.gltf")["buffers"][0]["uri"], "out.bin");
    EXPECT_EQ(readBytes(dir.path + "/out.bin"), used);
}

TEST(GltfSaves, AFailedSaveReplacesNoFileAndMakesNoFolder) {
    SceneFixture scene;
    TempDir dir;
    fs::create_directories(dir.path + "/in");
    writeBytes(dir.path + "/in/big.bin", point(1, 2, 3));
    writeBytes(dir.path + "/in/img.png", "not really a png");
    writeBytes(dir.path + "/in/doc.gltf", meshDocument(R"({"byteLength":12,"uri":"big.bin"})")
                                              .insert(1, R"("images":[{"uri":"img.png"}],)"));
    auto doc = VeskGltf::Runtime::open(dir.path + "/in/doc.gltf", "doc");
    // The document's own name is a folder: the save fails after the
    // buffer and the image were written, and must put them back.
    fs::create_directories(dir.path + "/out/doc.gltf");
    writeBytes(dir.path + "/out/big.bin", "old big");
    writeBytes(dir.path + "/out/img.png", "old img");
    try {
        doc->save(dir.path + "/out/doc.gltf");
        ADD_FAILURE() << "saved";
    } catch (const VeskGltf::LoadError& e) {
        EXPECT_NE(std::string(e.what()).find("folder"), std::string::npos) << e.what();
    }
    EXPECT_EQ(readBytes(dir.path + "/out/big.bin"), "old big");
    EXPECT_EQ(readBytes(dir.path + "/out/img.png"), "old img");
    std::size_t entries = 0;
    for (const auto& e : fs::recursive_directory_iterator(dir.path + "/out")) {
        (void)e;
        ++entries;
    }
    EXPECT_EQ(entries, 3u) << "a temporary or backup file was left behind";
}

TEST(GltfSaves, UrisAreEscapedAndNormalisedAndTheFoldersTheyNeedAreMade) {
    SceneFixture scene;
    TempDir dir;
    fs::create_directories(dir.path + "/in/sub");
    writeBytes(dir.path + "/in/buf.bin", point(1, 2, 3));
    writeBytes(dir.path + "/in/doc.gltf",
               meshDocument(R"({"byteLength":12,"uri":"sub/../buf.bin"})"));
    auto doc = VeskGltf::Runtime::open(dir.path + "/in/doc.gltf", "doc");
    fs::create_directories(dir.path + "/out");
    saveValid(*doc, dir.path + "/out/doc.gltf");
    EXPECT_EQ(readDocumentJson(dir.path + "/out/doc.gltf")["buffers"][0]["uri"], "buf.bin");
    EXPECT_EQ(readBytes(dir.path + "/out/buf.bin"), point(1, 2, 3));
    VeskGltf::Runtime::open(dir.path + "/out/doc.gltf", "again");

    // A file name that looks escaped: the uri made from it is escaped, so
    // that readers find box%41.bin, not boxA.bin.
    writeBytes(dir.path + "/in/in.glb", glb(meshDocument(R"({"byteLength":12})"), point(1, 2, 3)));
    auto binary = VeskGltf::Runtime::open(dir.path + "/in/in.glb", "binary");
    saveValid(*binary, dir.path + "/out/box%41.gltf");
    EXPECT_EQ(readDocumentJson(dir.path + "/out/box%41.gltf")["buffers"][0]["uri"], "box%2541.bin");
    EXPECT_EQ(readBytes(dir.path + "/out/box%41.bin"), point(1, 2, 3));
    VeskGltf::Runtime::open(dir.path + "/out/box%41.gltf", "boxA");
    // Names whose uri, once decoded, the uri rules refuse (a backslash, a
    // colon read as a scheme): the saved document still opens.
    for (const std::string stem : {"back\\slash", "c:d"}) {
        SCOPED_TRACE(stem);
        saveValid(*binary, dir.path + "/out/" + stem + ".gltf");
        VeskGltf::Runtime::open(dir.path + "/out/" + stem + ".gltf", "reopened");
    }

    // A uri below folders the target has not: they are made.
    fs::create_directories(dir.path + "/in/a/b");
    writeBytes(dir.path + "/in/a/b/c.bin", point(1, 2, 3));
    writeBytes(dir.path + "/in/deep.gltf", meshDocument(R"({"byteLength":12,"uri":"a/b/c.bin"})"));
    auto deep = VeskGltf::Runtime::open(dir.path + "/in/deep.gltf", "deep");
    fs::create_directories(dir.path + "/fresh");
    saveValid(*deep, dir.path + "/fresh/deep.gltf");
    EXPECT_EQ(readBytes(dir.path + "/fresh/a/b/c.bin"), point(1, 2, 3));
}

TEST(GltfSaves, ADocumentTellsWhenItsFileChangedOnDiskSinceItWasReadOrSaved) {
    SceneFixture scene;
    TempDir dir;
    const std::string file = dir.path + "/doc.gltf";
    writeBytes(file,
               R"({"asset":{"version":"2.0"},"scenes":[{"nodes":[0]}],"nodes":[{"name":"a"}]})");
    auto doc = VeskGltf::Runtime::open(file, "doc");
    EXPECT_FALSE(doc->fileChangedOnDisk());
    // Someone else writes the file (another size).
    writeBytes(file,
               R"({"asset":{"version":"2.0"},"scenes":[{"nodes":[0]}],"nodes":[{"name":"b"}]} )");
    EXPECT_TRUE(doc->fileChangedOnDisk());
    saveValid(*doc, file); // the host asked, the user said yes
    EXPECT_FALSE(doc->fileChangedOnDisk());
    saveValid(*doc, dir.path + "/elsewhere.gltf");
    EXPECT_FALSE(doc->fileChangedOnDisk());
    std::filesystem::remove(file);
    EXPECT_TRUE(doc->fileChangedOnDisk());
}

TEST(GltfSaves, ASaveKeepsThePermissionsOfTheFilesItReplaces) {
    SceneFixture scene;
    TempDir dir;
    const std::string file = dir.path + "/doc.gltf", bin = dir.path + "/buf.bin";
    writeBytes(file, meshDocument(R"({"byteLength":12,"uri":"buf.bin"})"));
    writeBytes(bin, point(1, 2, 3));
    // A private document and a group-readable buffer: a save in place must
    // not open them to others.
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
    fs::permissions(bin, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    const auto mode = [](const std::string& f) {
        return static_cast<unsigned>(fs::status(f).permissions());
    };
    const unsigned docMode = mode(file), binMode = mode(bin);
    auto doc = VeskGltf::Runtime::open(file, "doc");
    saveValid(*doc, file);
    EXPECT_EQ(mode(file), docMode);
    EXPECT_EQ(mode(bin), binMode);
}
