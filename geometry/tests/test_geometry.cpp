// SPDX-License-Identifier: Apache-2.0
// The geometry interface: the factory and the handler registry, the
// reference runtime's shapes and the glTF runtime's meshes, including files
// whose accessors point past their bytes.
#include <vesk/geometry/geometry.h>

#include <vesk/reference/runtime.h>

#if VESK_TEST_HAVE_GLTF
#include <vesk/gltf/runtime.h>
#endif

#include <vesk/camera.h>
#include <vesk/globalSelection.h>
#include <vesk/hierarchy.h>
#include <vesk/observableSelection.h>
#include <vesk/observer.h>
#include <vesk/pathString.h>
#include <vesk/runTimeMgr.h>
#include <vesk/scene.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include <unistd.h>

using namespace Vesk_v3;
using VeskGeometry::Geometry;
using VeskGeometry::GeometryHandler;

namespace {

// Gives each test its own Scene and global selection. Runtimes are locals of the test bodies, so
// they are destroyed before TearDown clears the two instances.
class GeometryTest : public ::testing::Test {
protected:
    void SetUp() override {
        Scene::initializeInstance(std::make_shared<Scene>());
        GlobalSelection::initializeInstance(std::make_shared<ObservableSelection>());
    }
    void TearDown() override {
        GlobalSelection::initializeInstance(nullptr);
        Scene::initializeInstance(nullptr);
    }
};

// Records the runtime ids of withdrawals in order of arrival. The subject also delivers
// GeometryChanged, which the cast turns into null and so leaves out.
class Withdrawals : public Observer {
public:
    std::vector<Rtid> ids;
    void operator()(const Notification& n) override {
        if (const auto* w = dynamic_cast<const VeskGeometry::GeometryWithdrawn*>(&n))
            ids.push_back(w->runTimeId());
    }
};

// Throws a std::exception type, the kind the factory catches, logs and passes on.
class ThrowingHandler : public GeometryHandler {
public:
    Geometry::Ptr geometry(const SceneItem::Ptr&) const override {
        throw std::runtime_error("boom");
    }
};

// Parsing relies on the component separator in the text being registered, so create the runtime
// before calling this.
SceneItem::Ptr at(const char* text) {
    return Hierarchy::createItem(PathString::path(text));
}

} // namespace

TEST_F(GeometryTest, TheFactoryAndRegistryFollowTheCoreHandlerPattern) {
    auto rt = VeskRef::Runtime::create("ref", '|');
    VeskRef::Runtime::load("scene ref\nbox Mesh\nend\n", {rt});
    EXPECT_EQ(Geometry::geometry(nullptr), nullptr);
    ASSERT_NE(GeometryHandler::handler(rt->id()), nullptr);
    ASSERT_NE(Geometry::geometry(at("|box")), nullptr);

    // A throwing handler: the factory logs under "geometry" and rethrows.
    const auto own = GeometryHandler::handler(rt->id());
    // Registering again replaces the entry. The copy in own keeps the runtime's handler to put
    // back afterwards.
    GeometryHandler::registerHandler(rt->id(), std::make_shared<ThrowingHandler>());
    testing::internal::CaptureStderr();
    EXPECT_THROW(Geometry::geometry(at("|box")), std::runtime_error);
    const std::string log = testing::internal::GetCapturedStderr();
    // rfind with position 0 can match only at the start, so this checks that the log begins with
    // the message.
    EXPECT_EQ(log.rfind("caught exception boom\n", 0), 0u) << log;
    EXPECT_NE(log.find("Function: geometry"), std::string::npos) << log;
    GeometryHandler::registerHandler(rt->id(), own);

    EXPECT_THROW(GeometryHandler::registerHandler(0, own), std::invalid_argument);
    EXPECT_THROW(GeometryHandler::registerHandler(rt->id(), nullptr), std::invalid_argument);

    // Withdrawing tells the observers once; an id without a handler tells nobody.
    auto seen = std::make_shared<Withdrawals>();
    Geometry::subject().addObserver(seen);
    // Copied now because rt is null after the reset, while the checks below still need the id.
    const Rtid id = rt->id();
    // No handler has this id, so the call returns before notifying. Had it notified, 9999 would
    // appear in the exact comparison of ids below.
    GeometryHandler::unregisterHandler(9999);
    // Dropping the last pointer closes the runtime, which must withdraw its handler without an
    // explicit call from the test.
    rt.reset();
    EXPECT_EQ(seen->ids, std::vector<Rtid>{id});
    EXPECT_EQ(GeometryHandler::handler(id), nullptr);
    // The subject is a static that outlives this test, so the observer is taken off again.
    Geometry::subject().removeObserver(seen);
}

TEST_F(GeometryTest, TheReferenceRuntimeGivesShapesByNodeType) {
    auto rt = VeskRef::Runtime::create("ref", '|');
    // The two Mesh nodes differ only in b's translation, which must not show in their meshes
    // because those are in item space. The two cameras differ in projection.
    VeskRef::Runtime::load("scene ref\ngroup Xform\n  a Mesh\n  b Mesh t=1,0,0\nlamp Light\n"
                           "cam Camera focalLength=50\nflat Camera projection=orthographic\nend\n",
                           {rt});
    // Dereferences the interface unchecked, so pass only paths of items that exist in the scene
    // above.
    auto meshesOf = [](const char* p) { return Geometry::geometry(at(p))->meshes(); };
    // The group's children have meshes, but an item reports only its own.
    EXPECT_TRUE(meshesOf("|group").empty());
    const auto a = meshesOf("|group|a"), b = meshesOf("|group|b");
    ASSERT_EQ(a.size(), 1u);
    EXPECT_EQ(a[0], b[0]); // one cube for every Mesh node
    // Six cube faces of two triangles each.
    EXPECT_EQ(a[0]->triangleCount(), 12u);
    EXPECT_TRUE(a[0]->valid());
    const auto box = a[0]->bounds();
    EXPECT_EQ(box, BBox3d(Vector3d(-0.5, -0.5, -0.5), Vector3d(0.5, 0.5, 0.5)));
    EXPECT_EQ(meshesOf("|lamp")[0]->triangleCount(), 8u);

    // The frustum reaches one unit ahead (-z), as wide as the lens sees.
    const auto cam = Camera::camera(at("|cam"));
    const auto frustum = meshesOf("|cam")[0]->bounds();
    EXPECT_FLOAT_EQ(static_cast<float>(frustum.min.z()), -1.f);
    EXPECT_FLOAT_EQ(static_cast<float>(frustum.max.z()), 0.f);
    // By similar triangles, half the width at distance 1 is aperture / (2 * focal length). An
    // aperture of 36 with focal length 50 would give 36 / 100 = 0.36.
    EXPECT_NEAR(frustum.max.x(), cam->horizontalAperture() / (2 * cam->focalLength()), 1e-6);
    EXPECT_NEAR(frustum.max.y(), cam->verticalAperture() / (2 * cam->focalLength()), 1e-6);
    for (const char* p : {"|cam", "|flat", "|lamp"}) {
        SCOPED_TRACE(p);
        const auto m = meshesOf(p)[0];
        EXPECT_TRUE(m->valid());
        // Every normal is a unit vector (none from a degenerate face).
        for (std::size_t i = 0; i + 2 < m->normals.size(); i += 3)
            EXPECT_NEAR(std::hypot(m->normals[i], m->normals[i + 1], m->normals[i + 2]), 1.0, 1e-5);
    }
    // An orthographic camera's box has a near face as wide as its far one.
    const auto ortho = meshesOf("|flat")[0]->bounds();
    EXPECT_GT(ortho.max.x(), 0.0);
    // Unlike the cube shared by a and b, a camera's shape depends on its own settings, so these
    // two cannot be one mesh.
    EXPECT_NE(meshesOf("|flat")[0], meshesOf("|cam")[0]);
}

#if VESK_TEST_HAVE_GLTF
namespace {

// Packs each three bytes into 24 bits and writes them as four 6-bit digits. Missing bytes at the
// end count as zero and their digits become '='. The single byte 1 gives n = 65536, digits 0 and
// 16, hence "AQ==".
std::string base64(const std::vector<unsigned char>& bytes) {
    static const char* const digits =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::uint32_t n = (std::uint32_t(bytes[i]) << 16) |
                                (i + 1 < bytes.size() ? std::uint32_t(bytes[i + 1]) << 8 : 0) |
                                (i + 2 < bytes.size() ? std::uint32_t(bytes[i + 2]) : 0);
        out += digits[(n >> 18) & 63];
        out += digits[(n >> 12) & 63];
        out += i + 1 < bytes.size() ? digits[(n >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? digits[n & 63] : '=';
    }
    return out;
}

// Four vertices of a quad (48 bytes), then six uint16 indices (12 bytes).
std::vector<unsigned char> quadBytes(std::uint16_t badIndex = 0) {
    const float p[12] = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
    // The triangles are 0 1 2 and 0 2 3. A non-zero badIndex replaces the final 3; zero means keep
    // it.
    const std::uint16_t idx[6] = {0, 1, 2, 0, 2, badIndex ? badIndex : std::uint16_t(3)};
    std::vector<unsigned char> b(60);
    // memcpy keeps the host's byte order, which matches glTF's little-endian buffers on a
    // little-endian host.
    std::memcpy(b.data(), p, 48);
    std::memcpy(b.data() + 48, idx, 12);
    return b;
}

// Builds a one-node document with its buffer embedded, so no second file is needed. The positions
// text becomes accessor 0 and the indices text accessor 1, the numbers the primitive refers to.
// The buffer views stay fixed at 48 and 12 bytes, so a case goes out of range through its accessor
// text alone.
std::string document(const std::string& positions, const std::string& indices, int mode,
                     const std::vector<unsigned char>& bytes) {
    return R"({"asset":{"version":"2.0"},"scenes":[{"nodes":[0]}],"scene":0,
      "nodes":[{"name":"quad","mesh":0}],
      "materials":[{"pbrMetallicRoughness":{"baseColorFactor":[0.5,0.25,1,1]}}],
      "meshes":[{"primitives":[{"attributes":{"POSITION":0},"indices":1,"material":0,"mode":)" +
           std::to_string(mode) + R"(}]}],
      "buffers":[{"byteLength":)" +
           std::to_string(bytes.size()) + R"(,"uri":"data:application/octet-stream;base64,)" +
           base64(bytes) + R"("}],
      "bufferViews":[{"buffer":0,"byteOffset":0,"byteLength":48},
                     {"buffer":0,"byteOffset":48,"byteLength":12}],
      "accessors":[)" +
           positions + "," + indices + "]}";
}

// Four vertices of three 4-byte floats take 48 bytes, exactly the first view.
const std::string kPositions =
    R"({"bufferView":0,"componentType":5126,"count":4,"type":"VEC3","min":[0,0,0],"max":[1,1,0]})";
// Six 2-byte indices take 12 bytes, exactly the second view.
const std::string kIndices = R"({"bufferView":1,"componentType":5123,"count":6,"type":"SCALAR"})";

} // namespace

TEST_F(GeometryTest, GltfMeshesAreReadOnlyWithinTheirBytes) {
    struct Case {
        const char* name;
        std::string positions, indices;
        int mode;
        std::vector<unsigned char> bytes;
        std::size_t triangles; // 0: the primitive is left out
    };
    // Five vertices need 60 bytes. That is more than the 48-byte view but exactly the whole
    // buffer, so a check against the buffer size alone would let the index bytes be read as a
    // position.
    const std::string tooMany =
        R"({"bufferView":0,"componentType":5126,"count":5,"type":"VEC3","min":[0,0,0],"max":[1,1,0]})";
    // 40 + 48 = 88 bytes runs past both the view and the 60-byte buffer.
    const std::string offsetPast =
        R"({"bufferView":0,"byteOffset":40,"componentType":5126,"count":4,"type":"VEC3","min":[0,0,0],"max":[1,1,0]})";
    // Reads the same 12 bytes one at a time: 0 0 1, 0 2 0, 0 0 2, 0 3 0. Every value is below 4,
    // so four triangles are expected even though they repeat vertices.
    const std::string bytesIndices =
        R"({"bufferView":1,"componentType":5121,"count":12,"type":"SCALAR"})";
    // Modes are glTF's: 1 lines, 4 triangles, 5 strip, 6 fan. A strip or fan of n indices makes n
    // - 2 triangles, so count 4 gives 2. Index 7 is out of range because the quad has only
    // vertices 0 to 3.
    const Case cases[] = {
        {"triangles", kPositions, kIndices, 4, quadBytes(), 2},
        {"strip", kPositions, R"({"bufferView":1,"componentType":5123,"count":4,"type":"SCALAR"})",
         5, quadBytes(), 2},
        {"fan", kPositions, R"({"bufferView":1,"componentType":5123,"count":4,"type":"SCALAR"})", 6,
         quadBytes(), 2},
        {"lines are not triangles", kPositions, kIndices, 1, quadBytes(), 0},
        {"an index names no vertex", kPositions, kIndices, 4, quadBytes(7), 0},
        {"more vertices than the view holds", tooMany, kIndices, 4, quadBytes(), 0},
        {"an offset that runs past the view", offsetPast, kIndices, 4, quadBytes(), 0},
        {"unsigned byte indices", kPositions, bytesIndices, 4, quadBytes(), 4},
    };
    // The process id keeps test processes that run at the same time out of each other's files.
    const auto folder =
        std::filesystem::temp_directory_path() / ("vesk-geometry-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name));
        const auto file = folder / "quad.gltf";
        // The temporary stream closes at the end of this statement, so the text is on disk before
        // open reads it. Each case overwrites the previous file.
        std::ofstream(file) << document(c.positions, c.indices, c.mode, c.bytes);
        // Declared inside the loop so that the runtime goes at the end of each pass and frees the
        // name "quad"; otherwise the next open would throw InvalidRunTimeName.
        VeskGltf::Runtime::Ptr doc;
        try {
            doc = VeskGltf::Runtime::open(file.string(), "quad");
        } catch (const VeskGltf::LoadError&) {
            // The loader refusing the file is as safe as skipping the primitive.
            EXPECT_EQ(c.triangles, 0u);
            continue;
        }
        const auto items = doc->rootItems();
        ASSERT_EQ(items.size(), 1u);
        const auto meshes = Geometry::geometry(items.front())->meshes();
        // A file that loads despite its bad primitive must still show the node, only without a
        // mesh.
        if (c.triangles == 0) {
            EXPECT_TRUE(meshes.empty());
            continue;
        }
        ASSERT_EQ(meshes.size(), 1u);
        EXPECT_EQ(meshes[0]->triangleCount(), c.triangles);
        EXPECT_TRUE(meshes[0]->valid());
        // The material's green value. Mesh's default of 0.8 here would mean the material was not
        // applied.
        EXPECT_FLOAT_EQ(meshes[0]->baseColor[1], 0.25f);
    }
    std::filesystem::remove_all(folder);
}

TEST_F(GeometryTest, TheEngineSampleGivesValidSharedMeshes) {
    auto doc = VeskGltf::Runtime::open(VESK_TEST_ENGINE, "engine");
    const SceneItemList roots = doc->rootItems();
    // A stack of items still to visit, which walks the node tree without recursion.
    std::vector<SceneItem::Ptr> todo(roots.begin(), roots.end());
    std::size_t withMeshes = 0, triangles = 0;
    std::map<const VeskGeometry::Mesh*, int> users;
    while (!todo.empty()) {
        // Copied, not referenced, because pop_back destroys the element.
        const auto item = todo.back();
        todo.pop_back();
        for (const auto& c : Hierarchy::hierarchy(item)->children())
            todo.push_back(c);
        const auto meshes = Geometry::geometry(item)->meshes();
        withMeshes += meshes.empty() ? 0 : 1;
        for (const auto& m : meshes) {
            EXPECT_TRUE(m->valid());
            // Counts a shared mesh again for each item that shows it, so this is the number of
            // triangles drawn, not stored.
            triangles += m->triangleCount();
            // Keyed by address, so items that share a mesh fall into one entry. Fewer entries than
            // items with meshes therefore proves sharing.
            ++users[m.get()];
        }
    }
    EXPECT_GT(withMeshes, 20u);
    EXPECT_GT(triangles, 100000u);
    // Nodes that name the same mesh share its data.
    EXPECT_LT(users.size(), withMeshes);
}
#endif
