// Files from strangers: uris that leave the folder, oversized and
// inconsistent binaries, node graphs that are not forests, deep JSON. Each is
// refused with one error naming the file, registers nothing, and a failed
// save leaves no file behind.
#include "gltfTestSupport.h"

#include <filesystem>

using namespace GltfTest;
namespace fs = std::filesystem;

namespace {

std::string withBuffer(const std::string& uri, int byteLength = 4) {
    return R"({"asset":{"version":"2.0"},"buffers":[{"byteLength":)" + std::to_string(byteLength) +
           R"(,"uri":")" + uri + R"("}]})";
}

std::string withNodes(const std::string& nodes, const std::string& scenes = "[]") {
    return R"({"asset":{"version":"2.0"},"nodes":)" + nodes + R"(,"scenes":)" + scenes + "}";
}

void expectRefused(const std::string& file, const std::string& reason) {
    try {
        VeskGltf::Runtime::open(file, "doc");
        ADD_FAILURE() << "loaded";
    } catch (const VeskGltf::LoadError& e) {
        const std::string what = e.what();
        EXPECT_EQ(what.rfind(file + ": ", 0), 0u) << what;
        EXPECT_NE(what.find(reason), std::string::npos) << what;
    }
    EXPECT_ANY_THROW(RunTimeMgr::instance().getId("doc")) << "a refused file registered a runtime";
}

} // namespace

TEST(GltfSecurity, UrisThatLeaveTheFolderOrHaveASchemeAreRefusedBeforeAnythingIsRead) {
    TempDir dir;
    fs::create_directories(dir.path + "/doc/sub");
    writeBytes(dir.path + "/secret.bin", "abcd");
    writeBytes(dir.path + "/doc/sub/ok.bin", "abcd");
    fs::create_symlink(dir.path + "/secret.bin", dir.path + "/doc/link.bin");
    const struct {
        const char* uri;
        const char* reason;
    } cases[] = {
        {"../secret.bin", "outside the document's folder"},
        {"sub/../../secret.bin", "outside the document's folder"},
        {"%2e%2e/secret.bin", "outside the document's folder"},
        {"/etc/passwd", "absolute path"},
        {"file:///etc/passwd", "scheme"},
        {"http://example.com/x.bin", "scheme"},
        {"C:\\\\x.bin", "backslash"},
        {"link.bin", "outside the document's folder"},
        {"sub", "cannot be read"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.uri);
        const std::string file = dir.path + "/doc/doc.gltf";
        writeBytes(file, withBuffer(c.uri));
        expectRefused(file, c.reason);
    }
    const std::string file = dir.path + "/doc/fine.gltf";
    writeBytes(file, withBuffer("sub/ok.bin"));
    EXPECT_NO_THROW(VeskGltf::Runtime::open(file, "fine"));
}

TEST(GltfSecurity, BuffersAndChunksLargerOrSmallerThanDeclaredAreRefused) {
    TempDir dir;
    const std::string file = dir.path + "/doc.gltf";
    writeBytes(dir.path + "/data.bin", "abcdefgh");
    writeBytes(file, withBuffer("data.bin", 4));
    expectRefused(file, "mismatch");
    writeBytes(file, withBuffer("data.bin", 16));
    expectRefused(file, "mismatch");

    // A GLB whose header or chunks claim more than the file holds.
    const std::string text = withNodes("[]");
    std::string glb = "glTF";
    const auto put = [&glb](std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            glb.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
    };
    put(2);
    put(static_cast<std::uint32_t>(20 + text.size() + 1000));
    put(static_cast<std::uint32_t>(text.size()));
    put(0x4E4F534A);
    glb += text;
    writeBytes(dir.path + "/long.glb", glb);
    expectRefused(dir.path + "/long.glb", "beyond the file");
}

TEST(GltfSecurity, NodeGraphsThatAreNotForestsAreRefusedBeforeAnyWalk) {
    TempDir dir;
    const struct {
        const char* nodes;
        const char* scenes;
        const char* reason;
    } cases[] = {
        {R"([{"children":[1]},{"children":[0]}])", R"([{"nodes":[0]}])", "not a forest"},
        {R"([{"children":[0]}])", "[]", "its own child"},
        {R"([{"children":[2]},{"children":[2]},{}])", "[]", "two parents"},
        {R"([{"children":[5]}])", "[]", "out of range"},
        {R"([{"children":[1]},{}])", R"([{"nodes":[1]}])", "child of node 0"},
        {R"([{}])", R"([{"nodes":[0,0]}])", "twice"},
        {R"([{"children":"x"}])", "[]", "not an array"},
        {R"([{"mesh":0}])", "[]", "out of range"},
        {R"([{"translation":[1,2]}])", "[]", "3 numbers"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.nodes);
        const std::string file = dir.path + "/doc.gltf";
        writeBytes(file, withNodes(c.nodes, c.scenes));
        expectRefused(file, c.reason);
    }
    // A chain a hundred thousand deep is a forest: checked, indexed and
    // destroyed without recursion. (Walking it through paths costs the
    // square of the depth, as paths hold every component; a sample suffices.)
    std::string nodes = "[";
    const int n = 100000;
    for (int i = 0; i < n; ++i)
        nodes += (i ? "," : "") + (i + 1 < n ? R"({"children":[)" + std::to_string(i + 1) + "]}"
                                             : std::string("{}"));
    nodes += "]";
    const std::string file = dir.path + "/deep.gltf";
    writeBytes(file, withNodes(nodes, R"([{"nodes":[0]}])"));
    SceneFixture scene;
    auto doc = VeskGltf::Runtime::open(file, "deep");
    SceneItem::Ptr item = doc->rootItems().front();
    for (int depth = 1; depth < 1000; ++depth)
        item = Hierarchy::hierarchy(item)->children().front();
    EXPECT_EQ(item->path().size(), 1000u);
    EXPECT_EQ(PathString::string(item->path()).substr(0, 12), "/node0/node1");
}

TEST(GltfSecurity, DeepJsonAndBrokenBytesAreRefusedFromMemory) {
    const struct {
        std::string bytes;
        const char* reason;
    } cases[] = {
        {std::string(100000, '['), "nested deeper"},
        {R"({"asset":{"version":"2.0"},"extras":)" + std::string(300, '[') + std::string(300, ']') +
             "}",
         "nested deeper"},
        {"glTF\x02", "shorter than its header"},
        {"not json", "invalid JSON"},
        {withBuffer("data.bin"), "read from memory"},
        {"", "invalid JSON"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes.substr(0, 40));
        try {
            VeskGltf::Runtime::check(c.bytes, "memory");
            ADD_FAILURE() << "accepted";
        } catch (const VeskGltf::LoadError& e) {
            EXPECT_EQ(std::string(e.what()).rfind("memory: ", 0), 0u) << e.what();
            EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
        }
    }
}

TEST(GltfSecurity, AFailedSaveLeavesEveryTargetAsItWas) {
    TempDir dir;
    fs::create_directories(dir.path + "/doc/tex");
    writeBytes(dir.path + "/doc/tex/a.bin", "abcd");
    const std::string file = dir.path + "/doc/doc.gltf";
    writeBytes(file, withBuffer("tex/a.bin"));
    auto doc = VeskGltf::Runtime::open(file, "doc");
    fs::create_directories(dir.path + "/out");
    writeBytes(dir.path + "/out/x.gltf", "old");
    // The target folder has no tex/: refused before anything is written.
    EXPECT_THROW(doc->save(dir.path + "/out/x.gltf"), VeskGltf::LoadError);
    EXPECT_EQ(readBytes(dir.path + "/out/x.gltf"), "old");
    EXPECT_THROW(doc->save(dir.path + "/out/x.txt"), VeskGltf::LoadError);
    EXPECT_THROW(doc->save(dir.path + "/nowhere/x.gltf"), VeskGltf::LoadError);
    std::size_t files = 0;
    for (const auto& e : fs::recursive_directory_iterator(dir.path + "/out")) {
        (void)e;
        ++files;
    }
    EXPECT_EQ(files, 1u) << "a temporary file was left behind";
    // Saving over its own file works and keeps it whole.
    doc->save(file);
    expectSameDocument(file, file);
    EXPECT_EQ(readBytes(dir.path + "/doc/tex/a.bin"), "abcd");
}
