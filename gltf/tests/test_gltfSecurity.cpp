// SPDX-License-Identifier: Apache-2.0
// Files from strangers: uris that leave the folder, oversized and
// inconsistent binaries, node graphs that are not forests, deep JSON. Each is
// refused with one error naming the file, registers nothing, and a failed
// save leaves no file behind.
#include "gltfTestSupport.h"

#include <filesystem>

using namespace GltfTest;
namespace fs = std::filesystem;

namespace {

// The uri goes into the JSON text as it stands, so a caller must pass text already escaped for
// JSON: C:\\x.bin with two backslashes names C:\x.bin. The default length of 4 matches the "abcd"
// files the tests write.
std::string withBuffer(const std::string& uri, int byteLength = 4) {
    return R"({"asset":{"version":"2.0"},"buffers":[{"byteLength":)" + std::to_string(byteLength) +
           R"(,"uri":")" + uri + R"("}]})";
}

// Both arguments are JSON arrays spliced in unquoted and unchecked, which lets a test pass
// children or scenes of the wrong type or with bad indices.
std::string withNodes(const std::string& nodes, const std::string& scenes = "[]") {
    return R"({"asset":{"version":"2.0"},"nodes":)" + nodes + R"(,"scenes":)" + scenes + "}";
}

// Opens the file under the name "doc" and wants a LoadError whose text starts with the file's path
// and holds `reason`. No live runtime may be called "doc" when this is called, or the last check
// fails whatever the open did. An exception of another type is not caught here and fails the
// calling test.
void expectRefused(const std::string& file, const std::string& reason) {
    try {
        VeskGltf::Runtime::open(file, "doc");
        ADD_FAILURE() << "loaded";
    } catch (const VeskGltf::LoadError& e) {
        const std::string what = e.what();
        // With a start position of 0, rfind can match only at index 0, so this tests for a prefix.
        EXPECT_EQ(what.rfind(file + ": ", 0), 0u) << what;
        EXPECT_NE(what.find(reason), std::string::npos) << what;
    }
    // getId must throw for a name that is not registered. This catches an open that registers its
    // runtime first and then fails without taking it back.
    EXPECT_ANY_THROW(RunTimeMgr::instance().getId("doc")) << "a refused file registered a runtime";
}

} // namespace

TEST(GltfSecurity, UrisThatLeaveTheFolderOrHaveASchemeAreRefusedBeforeAnythingIsRead) {
    TempDir dir;
    // The document lives in doc/, and secret.bin lies one level above it. That file exists and has
    // the declared 4 bytes, so a uri that reached it would load, and the refusal cannot come from
    // a missing file or a wrong length.
    fs::create_directories(dir.path + "/doc/sub");
    writeBytes(dir.path + "/secret.bin", "abcd");
    writeBytes(dir.path + "/doc/sub/ok.bin", "abcd");
    // The link's own name stays inside doc/, so looking at the uri text alone would accept it; the
    // refusal needs the link to be resolved.
    fs::create_symlink(dir.path + "/secret.bin", dir.path + "/doc/link.bin");
    // The expected reasons pin down which rule fires. %2e%2e decodes to "..", so the folder rule
    // must see the decoded uri. "C:" must be reported for its backslash, not as a scheme. "sub"
    // breaks no uri rule but is a folder, so it fails at the read.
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
    // The counterpart that must load: a uri into a subfolder with the right length. Without it, a
    // loader that refused every buffer would pass the loop above.
    const std::string file = dir.path + "/doc/fine.gltf";
    writeBytes(file, withBuffer("sub/ok.bin"));
    EXPECT_NO_THROW(VeskGltf::Runtime::open(file, "fine"));
}

TEST(GltfSecurity, BuffersAndChunksLargerOrSmallerThanDeclaredAreRefused) {
    TempDir dir;
    const std::string file = dir.path + "/doc.gltf";
    writeBytes(dir.path + "/data.bin", "abcdefgh");
    // data.bin holds 8 bytes. Declaring 4 leaves bytes over and declaring 16 asks for too many;
    // both count as a mismatch, so the length has to be exact.
    writeBytes(file, withBuffer("data.bin", 4));
    expectRefused(file, "mismatch");
    writeBytes(file, withBuffer("data.bin", 16));
    expectRefused(file, "mismatch");

    // A GLB whose header or chunks claim more than the file holds.
    const std::string text = withNodes("[]");
    std::string glb = "glTF";
    // Writes the lowest byte first, as GLB requires on any host: put(2) appends 02 00 00 00.
    const auto put = [&glb](std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            glb.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
    };
    put(2);
    // The 20 bytes are the 12-byte header and the 8-byte head of the JSON chunk. The text is 50
    // bytes long, so the file has 70 bytes while its header states 1070.
    put(static_cast<std::uint32_t>(20 + text.size() + 1000));
    put(static_cast<std::uint32_t>(text.size()));
    put(0x4E4F534A);
    glb += text;
    writeBytes(dir.path + "/long.glb", glb);
    expectRefused(dir.path + "/long.glb", "beyond the file");
}

TEST(GltfSecurity, NodeGraphsThatAreNotForestsAreRefusedBeforeAnyWalk) {
    TempDir dir;
    // In order: a cycle of two nodes, a node that lists itself, node 2 claimed by nodes 0 and 1,
    // child 5 in a list of one, a scene root that is also a child, a root listed twice, children
    // of the wrong type, a mesh index with no meshes, and a translation one number short. The
    // cycle would never end if it were walked before this check.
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
    // Node i has node i+1 as its single child and the last node is empty. With n = 3 this gives
    // {"children":[1]}, {"children":[2]}, {}.
    for (int i = 0; i < n; ++i)
        nodes += (i ? "," : "") + (i + 1 < n ? R"({"children":[)" + std::to_string(i + 1) + "]}"
                                             : std::string("{}"));
    nodes += "]";
    const std::string file = dir.path + "/deep.gltf";
    writeBytes(file, withNodes(nodes, R"([{"nodes":[0]}])"));
    SceneFixture scene;
    auto doc = VeskGltf::Runtime::open(file, "deep");
    // The root is already depth 1, so the loop takes 999 steps and ends at node999, whose path has
    // 1000 components. Unnamed nodes take their names from their index, hence /node0/node1.
    SceneItem::Ptr item = doc->rootItems().front();
    for (int depth = 1; depth < 1000; ++depth)
        item = Hierarchy::hierarchy(item)->children().front();
    EXPECT_EQ(item->path().size(), 1000u);
    EXPECT_EQ(PathString::string(item->path()).substr(0, 12), "/node0/node1");
}

TEST(GltfSecurity, DeepJsonAndBrokenBytesAreRefusedFromMemory) {
    // The 300 brackets are balanced and valid JSON, so that case can fail on depth alone, while
    // the 100000 open ones must be stopped before a recursive parser runs out of stack. "glTF" and
    // one more byte is recognised as a GLB but is shorter than the 12-byte header. The buffer case
    // is well formed but needs a file, which bytes checked in memory cannot reach.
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
        // Cuts the trace to 40 bytes, as one case is 100000 long. substr from 0 is also valid on
        // the empty case.
        SCOPED_TRACE(c.bytes.substr(0, 40));
        try {
            VeskGltf::Runtime::check(c.bytes, "memory");
            ADD_FAILURE() << "accepted";
        } catch (const VeskGltf::LoadError& e) {
            // The label handed to check stands where the file's path stands in the errors of open.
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
    // tex/ of the target folder is a file, not a folder: refused before
    // anything is written.
    writeBytes(dir.path + "/out/tex", "a file");
    EXPECT_THROW(doc->save(dir.path + "/out/x.gltf"), VeskGltf::LoadError);
    EXPECT_EQ(readBytes(dir.path + "/out/x.gltf"), "old");
    EXPECT_EQ(readBytes(dir.path + "/out/tex"), "a file");
    // With this obstacle gone, the next two saves must fail for reasons of their own: an extension
    // that is not a glTF one, and a target folder that does not exist. Folders that uris need are
    // made, but not the folder of the document itself.
    fs::remove(dir.path + "/out/tex");
    EXPECT_THROW(doc->save(dir.path + "/out/x.txt"), VeskGltf::LoadError);
    EXPECT_THROW(doc->save(dir.path + "/nowhere/x.gltf"), VeskGltf::LoadError);
    // The walk counts folders as well as files, so 1 means x.gltf alone: a tex/ folder left by a
    // failed save would show up too.
    std::size_t files = 0;
    for (const auto& e : fs::recursive_directory_iterator(dir.path + "/out")) {
        (void)e;
        ++files;
    }
    EXPECT_EQ(files, 1u) << "a temporary file was left behind";
    // A folder the uris need is made.
    saveValid(*doc, dir.path + "/out/x.gltf");
    EXPECT_EQ(readBytes(dir.path + "/out/tex/a.bin"), "abcd");
    // Saving over its own file works and keeps it whole.
    saveValid(*doc, file);
    expectSameDocument(file, file);
    EXPECT_EQ(readBytes(dir.path + "/doc/tex/a.bin"), "abcd");
}

namespace {

// A GLB of the given chunks (type, bytes) after the JSON one; `total`
// overrides the header's length.
std::string glbOf(const std::string& text,
                  const std::vector<std::pair<std::uint32_t, std::string>>& chunks,
                  std::int64_t total = -1, std::int64_t jsonLength = -1) {
    // A negative `total` or `jsonLength` means the true size is written. Otherwise the stated
    // number changes and the bytes stay the same, which is how the tests make lengths that
    // disagree with the contents.
    std::string body;
    const auto put = [](std::string& out, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
    };
    std::string j = text;
    // Just the JSON is padded to a multiple of 4. The other chunks go in as given, so callers pass
    // payloads whose size is already a multiple of 4.
    while (j.size() % 4)
        j.push_back(' ');
    put(body, static_cast<std::uint32_t>(jsonLength >= 0 ? jsonLength : std::int64_t(j.size())));
    put(body, 0x4E4F534A);
    body += j;
    for (const auto& [type, bytes] : chunks) {
        put(body, static_cast<std::uint32_t>(bytes.size()));
        put(body, type);
        body += bytes;
    }
    std::string glb = "glTF";
    put(glb, 2);
    // The total covers the 12-byte header too. For a JSON text of 56 bytes and one chunk of 16 it
    // is 12 + 8 + 56 + 8 + 16 = 100.
    put(glb, static_cast<std::uint32_t>(total >= 0 ? total : std::int64_t(12 + body.size())));
    return glb + body;
}

} // namespace

TEST(GltfSecurity, EveryGlbLengthIsCheckedAgainstTheBytesAndUnknownChunksAreKept) {
    const std::string text = R"({"asset":{"version":"2.0"},"buffers":[{"byteLength":4}]})";
    // 16 bytes for a buffer that declares 4, so 12 bytes belong to no buffer and a save could drop
    // them unnoticed.
    const std::string bin = "abcd" + std::string("EXTRA-BYTES!");
    std::string runsPast = glbOf(text, {{0x004E4942, bin}});
    // Adds the head of a chunk with no payload: length 0xffffffff, then type 0x12345678. A check
    // that added this length to an offset in 32 bits would wrap round and let it through. The
    // count of 8 is explicit because the bytes are raw data, not text.
    runsPast += std::string("\xff\xff\xff\xff\x78\x56\x34\x12", 8);
    // The "beyond the file" case states 204 bytes for a file of 100. "tail" and the eight zero
    // bytes lie after the stated end, so they are refused and not ignored, even though zeros could
    // pass for an empty chunk. In the 0x00100000 case the header is right and just the JSON
    // chunk's length is wrong. The last two cases have sound lengths but break the order of
    // chunks: BIN must come second, and JSON may occur once.
    const struct {
        std::string bytes;
        const char* reason;
    } cases[] = {
        // Header length 0 and a JSON chunk claiming 16 MiB: once read past the buffer.
        {glbOf(R"({"asset":{"version":"2.0"}})", {}, 0, 0x01000000), "states a length of 0"},
        {glbOf(text, {{0x004E4942, bin}}, 12 + 8 + 60 + 8 + 16 + 100), "beyond the file"},
        {glbOf(text, {{0x004E4942, bin}}) + "tail", "saving would lose the rest"},
        {glbOf(text, {}, -1, 0x00100000), "run past the end"},
        {glbOf(text, {{0x004E4942, bin}}) + std::string(8, '\0'), "saving would lose the rest"},
        {glbOf(text, {{0x12345678, "abcd"}, {0x004E4942, bin}}), "not the second chunk"},
        {glbOf(text, {{0x004E4942, bin}, {0x4E4F534A, "{}  "}}), "second JSON chunk"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        try {
            VeskGltf::Runtime::check(c.bytes, "memory");
            ADD_FAILURE() << "accepted";
        } catch (const VeskGltf::LoadError& e) {
            EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
        }
    }
    // A chunk whose length runs past the file, with a header that says so.
    std::string past = runsPast;
    // Bytes 8 to 11 of a GLB hold its total length. They still say 100 while the data is now 108
    // bytes long; writing 108 there gets past the header check, so the refusal must come from the
    // chunk's own length.
    const std::uint32_t n = static_cast<std::uint32_t>(past.size());
    for (std::size_t i = 0; i < 4; ++i)
        past[8 + i] = static_cast<char>((n >> (8 * i)) & 0xff);
    EXPECT_THROW(VeskGltf::Runtime::check(past, "memory"), VeskGltf::LoadError);

    // A BIN chunk longer than its buffer and an unknown chunk after it: a
    // .glb save keeps both byte for byte; a .gltf save writes the buffer's bytes.
    SceneFixture scene;
    TempDir dir;
    const std::string extra = glbOf(text, {{0x004E4942, bin}, {0x12345678, "kept"}});
    writeBytes(dir.path + "/in.glb", extra);
    auto doc = VeskGltf::Runtime::open(dir.path + "/in.glb", "doc");
    saveValid(*doc, dir.path + "/out.glb");
    const std::string out = readBytes(dir.path + "/out.glb");
    // Offset 12 holds the JSON chunk's length and its text starts at 20. Each side is cut at its
    // own JSON end, because a save may write the JSON differently; what follows must match, chunk
    // heads and order included.
    const std::size_t jsonEnd = 20 + u32(out, 12);
    EXPECT_EQ(out.substr(jsonEnd), extra.substr(20 + u32(extra, 12)));
    saveValid(*doc, dir.path + "/out.gltf");
    EXPECT_EQ(readBytes(dir.path + "/out.bin"), "abcd");
    auto again = VeskGltf::Runtime::open(dir.path + "/out.gltf", "again");
}

TEST(GltfSecurity, SavingNeverWritesThroughALinkPlantedInTheTargetFolder) {
    SceneFixture scene;
    TempDir dir;
    fs::create_directories(dir.path + "/doc/d");
    writeBytes(dir.path + "/doc/d/x.bin", "abcd");
    writeBytes(dir.path + "/doc/doc.gltf", withBuffer("d/x.bin"));
    auto doc = VeskGltf::Runtime::open(dir.path + "/doc/doc.gltf", "doc");
    fs::create_directories(dir.path + "/victim");
    writeBytes(dir.path + "/victim/x.bin", "ORIGINAL");
    writeBytes(dir.path + "/victim/t", "ORIGINAL");

    // A folder of a uri that is a link out of the target folder.
    fs::create_directories(dir.path + "/b");
    // The link's target is relative to the folder that holds the link, so b/d leads to victim/.
    // Writing the uri d/x.bin below b/ would then overwrite victim/x.bin.
    fs::create_directory_symlink("../victim", dir.path + "/b/d");
    try {
        doc->save(dir.path + "/b/out.gltf");
        ADD_FAILURE() << "saved";
    } catch (const VeskGltf::LoadError& e) {
        EXPECT_NE(std::string(e.what()).find("symbolic link"), std::string::npos) << e.what();
    }
    EXPECT_EQ(readBytes(dir.path + "/victim/x.bin"), "ORIGINAL");
    // The document must be missing as well: the refusal covers the whole save, not just the buffer
    // behind the link.
    EXPECT_FALSE(fs::exists(dir.path + "/b/out.gltf"));

    // Links planted where temporary files might go, and at the targets'
    // names: the save writes fresh files and replaces the links themselves.
    fs::create_directories(dir.path + "/c/d");
    // All four links lead to the same file, so a write through any one of them changes victim/t
    // and is caught by a single comparison.
    for (const char* name : {"out.gltf.vesk-tmp", "d/x.bin.vesk-tmp", "out.gltf", "d/x.bin"})
        fs::create_symlink(dir.path + "/victim/t", dir.path + "/c/" + name);
    saveValid(*doc, dir.path + "/c/out.gltf");
    EXPECT_EQ(readBytes(dir.path + "/victim/t"), "ORIGINAL");
    EXPECT_FALSE(fs::is_symlink(dir.path + "/c/out.gltf"));
    EXPECT_FALSE(fs::is_symlink(dir.path + "/c/d/x.bin"));
    EXPECT_EQ(readBytes(dir.path + "/c/d/x.bin"), "abcd");
    expectSameDocument(dir.path + "/doc/doc.gltf", dir.path + "/c/out.gltf");
    std::size_t files = 0;
    for (const auto& e : fs::recursive_directory_iterator(dir.path + "/c")) {
        (void)e;
        ++files;
    }
    EXPECT_EQ(files, 5u) << "a temporary file was left behind"; // 2 links, d, 2 files
}

TEST(GltfSecurity, RefusalsQuoteUrisPrintablyAndSayWhenTheNameIsTaken) {
    SceneFixture scene;
    TempDir dir;
    // `shown` is the form the message must quote: a decoded NUL, line break or invalid UTF-8 byte
    // appears as a visible \x escape, while valid UTF-8 stays as it is. The long uri is 100000 +
    // 12 bytes, and the message gives that size in place of the full text.
    const struct {
        std::string uri;
        const char* shown;
    } cases[] = {
        {"ok.bin%00../../x.bin", "ok.bin\\x00../../x.bin"},
        {"%ff%fe.bin/../..", "\\xff\\xfe.bin"},
        {"\xc3\xa9t\xc3\xa9/../../x", "\xc3\xa9t\xc3\xa9/"},
        {"a%0Ab/../../x", "a\\x0ab"},
        {std::string(100000, 'a') + "/../../x.bin", "(100012 bytes)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        writeBytes(dir.path + "/doc.gltf", withBuffer(c.uri));
        try {
            VeskGltf::Runtime::open(dir.path + "/doc.gltf", "doc");
            ADD_FAILURE() << "loaded";
        } catch (const VeskGltf::LoadError& e) {
            const std::string what = e.what();
            EXPECT_NE(what.find(c.shown), std::string::npos) << what;
            // The limit applies to the whole message, so a uri of 100012 bytes cannot flood a log.
            EXPECT_LT(what.size(), 400u);
            EXPECT_EQ(what.find('\0'), std::string::npos);
            EXPECT_EQ(what.find('\n'), std::string::npos);
        }
    }
    writeBytes(dir.path + "/doc.gltf", withNodes("[]"));
    // The variable keeps the first runtime alive and its name taken. The second open then fails
    // with InvalidRunTimeName and not LoadError, as nothing is wrong with the file.
    auto doc = VeskGltf::Runtime::open(dir.path + "/doc.gltf", "doc");
    try {
        VeskGltf::Runtime::open(dir.path + "/doc.gltf", "doc");
        ADD_FAILURE() << "opened twice";
    } catch (const InvalidRunTimeName& e) {
        EXPECT_NE(std::string(e.what()).find("'doc' is already in use"), std::string::npos);
    }
}

TEST(GltfSecurity, FileNamesWithANulAndSeparatorsThatPathNamesUseAreRefused) {
    SceneFixture scene;
    TempDir dir;
    const std::string file = dir.path + "/doc.gltf";
    writeBytes(file, withNodes(R"([{"name":"a"}])", "[{\"nodes\":[0]}]"));
    // A NUL cuts the name the system sees: "scene\0.gltf" would write "scene".
    const std::string withNul = dir.path + std::string("/doc\0.gltf", 10);
    EXPECT_THROW(VeskGltf::Runtime::open(withNul, "doc"), VeskGltf::LoadError);
    auto doc = VeskGltf::Runtime::open(file, "doc");
    for (const char* ext : {".gltf", ".glb"}) {
        SCOPED_TRACE(ext);
        const std::string target = dir.path + "/scene" + std::string(1, '\0') + ext;
        try {
            doc->save(target);
            ADD_FAILURE() << "saved";
        } catch (const VeskGltf::LoadError& e) {
            EXPECT_NE(std::string(e.what()).find("NUL"), std::string::npos) << e.what();
            // The message must name the problem without carrying the raw NUL, which would cut it
            // short for a reader that treats it as a C string.
            EXPECT_EQ(std::string(e.what()).find('\0'), std::string::npos);
        }
    }
    // "scene" is the name a cut path would have created, for either extension.
    EXPECT_FALSE(fs::exists(dir.path + "/scene"));
    // The runtime's name follows the same rule as file names, but breaking it is an
    // InvalidRunTimeName, since the file itself is fine.
    EXPECT_THROW(VeskGltf::Runtime::open(file, std::string("a\0b", 3)), InvalidRunTimeName);
    // Separators a path name may hold would make paths that do not read back.
    for (char sep : {'.', '_', 'A', '7', '-', ' ', ',', '\0', '\n'}) {
        // Traced as a number because NUL and the line break would not be readable in the output.
        SCOPED_TRACE(static_cast<int>(sep));
        EXPECT_THROW(VeskGltf::Runtime::open(file, "other", sep), std::invalid_argument);
        // A refused separator must leave "other" unregistered; the open with '|' below needs that
        // name to be free.
        EXPECT_ANY_THROW(RunTimeMgr::instance().getId("other"));
    }
    // Held in a variable because the runtime must still be registered when the next line looks up
    // |a through its separator.
    auto pipe = VeskGltf::Runtime::open(file, "other", '|');
    EXPECT_TRUE(Hierarchy::createItem(PathString::path("|a")));
}

TEST(GltfSecurity, RefusedUrisSayWhatIsWrongWithThem) {
    TempDir dir;
    // The 255-byte limit is per path component: "sub/" and 300 bytes fails on its second part. The
    // 5000-byte name breaks both limits and must be reported for the total of 4095, so the whole
    // length is tested first. The data: uris get past the scheme rule and fail on their content.
    const struct {
        std::string uri;
        const char* reason;
    } cases[] = {
        {"data:;base64,AAAA", "data: uri the glTF library cannot read"},
        {"data:text/plain,hello", "data: uri the glTF library cannot read"},
        {std::string(300, 'a') + ".bin", "longer than 255 bytes"},
        {"sub/" + std::string(300, 'b'), "longer than 255 bytes"},
        {std::string(5000, 'c'), "longer than 4095 bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        const std::string file = dir.path + "/doc.gltf";
        writeBytes(file, withBuffer(c.uri));
        expectRefused(file, c.reason);
    }
}
