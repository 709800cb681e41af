// SPDX-License-Identifier: Apache-2.0
// Every glTF 2.0 sample file of Debian's assimp-testmodels: the valid ones
// load, list every node their scenes reach in children order, give world
// matrices equal to a computation straight from the file's JSON, and save
// and reload losslessly; the broken ones are refused with one clear error.
#include "gltfTestSupport.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>

namespace fs = std::filesystem;
using namespace GltfTest;

namespace {

// Files the runtime must refuse, and a part of the reason.
const std::map<std::string, std::string> kRefused = {
    {"MissingBin/BoxTextured.gltf", "buffers"},
    {"TestNoRootNode/NoScene.gltf", "scene"},
    // The glTF library cannot read accessors without a bufferView.
    {"draco/2CylinderEngine.gltf", "glTF library"},
    {"RecursiveNodes/RecursiveNodes.gltf", "not a forest"},
    {"SchemaFailures/sceneWrongType.gltf", "scene"},
    {"wrongTypes/badArray.gltf", "not"},
    {"wrongTypes/badNumber.gltf", "normalTexture"},
    {"wrongTypes/badObject.gltf", "not"},
    {"wrongTypes/badString.gltf", "not"},
    {"wrongTypes/badUint.gltf", "out of range"},
    {"wrongTypes/badExtension.gltf", "not"},
};

// Paths come back relative to the sample root, in the same form as the keys of kRefused. The
// separators follow the platform, so the keys' forward slashes match where the platform writes
// them too.
std::vector<std::string> sampleFiles() {
    std::vector<std::string> out;
    // An absent directory gives an empty list, which the corpus test turns into a skip. Without
    // this check the iterator below would throw.
    if (!fs::is_directory(VESK_GLTF_SAMPLES)) return out;
    for (const auto& e : fs::recursive_directory_iterator(VESK_GLTF_SAMPLES)) {
        const std::string ext = e.path().extension().string();
        if (ext == ".gltf" || ext == ".glb")
            out.push_back(fs::relative(e.path(), VESK_GLTF_SAMPLES).string());
    }
    // Directory iteration has no defined order. Sorting makes two runs visit the files, and report
    // failures, in the same order.
    std::sort(out.begin(), out.end());
    return out;
}

// Decides which branch of the corpus test a file takes. A missing asset or version yields false,
// so the file must be refused. A file that cannot be parsed yields true, so an entry in kRefused
// is what marks it as one to refuse.
bool isGltf2(const std::string& file) {
    try {
        const json j = readDocumentJson(file);
        return j.contains("asset") && j["asset"].value("version", "") == "2.0";
    } catch (...) {
        return true; // not even JSON: the runtime must refuse it, which the test checks
    }
}

// Column-vector matrices straight from the glTF rules: M = T R S, world = parent x local.
using M4 = std::array<std::array<double, 4>, 4>;
// Row-by-column product indexed [row][column]. The sums accumulate in c, so it has to start
// zeroed.
M4 mul(const M4& a, const M4& b) {
    M4 c{};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            for (int k = 0; k < 4; ++k)
                c[i][j] += a[i][k] * b[k][j];
    return c;
}
// Expected local matrix of one node, computed without the runtime's own math so that the two can
// disagree.
M4 local(const json& node) {
    M4 m{};
    if (node.contains("matrix")) {
        // glTF stores matrices column by column: element 12 lands in m[0][3], the x translation.
        for (int k = 0; k < 16; ++k)
            m[k % 4][k / 4] = node["matrix"][k].get<double>();
        return m;
    }
    // Absent properties take the glTF defaults, which together make the identity.
    std::vector<double> t = node.value("translation", std::vector<double>{0, 0, 0});
    std::vector<double> q = node.value("rotation", std::vector<double>{0, 0, 0, 1});
    std::vector<double> s = node.value("scale", std::vector<double>{1, 1, 1});
    // The rotation formula below holds for unit quaternions, and decimals in a file are rarely
    // exactly of length 1.
    const double n = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
    for (double& v : q)
        v /= n;
    const double x = q[0], y = q[1], z = q[2], w = q[3];
    // Standard quaternion to matrix conversion. For q = (0, 0, 0.7071, 0.7071), r[1][0] is 1 and
    // r[0][1] is -1: the x axis turns onto +y.
    const double r[3][3] = {
        {1 - 2 * y * y - 2 * z * z, 2 * x * y - 2 * z * w, 2 * x * z + 2 * y * w},
        {2 * x * y + 2 * z * w, 1 - 2 * x * x - 2 * z * z, 2 * y * z - 2 * x * w},
        {2 * x * z - 2 * y * w, 2 * y * z + 2 * x * w, 1 - 2 * x * x - 2 * y * y}};
    for (int i = 0; i < 3; ++i) {
        // R times S scales the columns of R, hence s[j] and not s[i]. Scaling rows would apply the
        // scale after the rotation.
        for (int j = 0; j < 3; ++j)
            m[i][j] = r[i][j] * s[j];
        m[i][3] = t[i];
    }
    m[3][3] = 1;
    return m;
}

// Walks the items and the JSON side by side (children in order) and checks
// each world matrix; returns the number of nodes seen.
std::size_t checkWorlds(const json& j, const SceneItemList& roots, const std::string& file) {
    // Expected top-level order: the default scene's nodes first, then those of the other scenes in
    // file order, a node shared by scenes once at its first place. Scenes [0] and [7, 0] with
    // default 0 give 0, 7.
    std::vector<int> rootNodes;
    if (j.contains("scenes")) {
        std::vector<std::size_t> order;
        const std::size_t def = j.value("scene", std::size_t(0));
        // An index past the end is not taken as the default; the loop below then lists all scenes
        // in file order.
        if (def < j["scenes"].size()) order.push_back(def);
        for (std::size_t s = 0; s < j["scenes"].size(); ++s)
            if (s != def) order.push_back(s);
        for (std::size_t s : order)
            for (int r : j["scenes"][s].value("nodes", std::vector<int>{}))
                if (std::find(rootNodes.begin(), rootNodes.end(), r) == rootNodes.end())
                    rootNodes.push_back(r);
    }
    // Carries the expected world matrix of the parent, so that entries can be checked in whatever
    // order the stack yields them.
    struct Entry {
        SceneItem::Ptr item;
        int node;
        M4 parentWorld;
    };
    M4 id{};
    for (int i = 0; i < 4; ++i)
        id[i][i] = 1;
    std::vector<Entry> stack;
    // A wrong count is reported but does not stop the walk: the loop below ends with the shorter
    // of the two lists.
    EXPECT_EQ(roots.size(), rootNodes.size()) << file;
    auto it = roots.begin();
    for (std::size_t r = 0; r < rootNodes.size() && it != roots.end(); ++r, ++it)
        stack.push_back({*it, rootNodes[r], id});
    std::size_t seen = 0;
    while (!stack.empty()) {
        // Copied, not referenced, because pop_back destroys the entry on the stack.
        const Entry e = stack.back();
        stack.pop_back();
        ++seen;
        const json& node = j["nodes"][static_cast<std::size_t>(e.node)];
        const M4 world = mul(e.parentWorld, local(node));
        const Matrix4d got = Transform3d::transform3d(e.item)->inclusiveMatrix();
        // Starting scale at 1 makes the tolerance absolute for small matrices and relative for
        // large ones: a largest entry of 5000 allows an error of 5e-6.
        double worst = 0, scale = 1;
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) {
                // The indices are swapped because the library's matrices are for row vectors, with
                // the translation in row 3, while world is for column vectors.
                worst = std::max(worst, std::abs(got.matrix[r][c] - world[c][r]));
                scale = std::max(scale, std::abs(world[c][r]));
            }
        EXPECT_LE(worst, 1e-9 * scale)
            << file << " node " << e.node << " " << PathString::string(e.item->path());
        const SceneItemList children = Hierarchy::hierarchy(e.item)->children();
        const std::vector<int> expected = node.value("children", std::vector<int>{});
        EXPECT_EQ(children.size(), expected.size()) << file << " node " << e.node;
        auto c = children.begin();
        for (std::size_t k = 0; k < expected.size() && c != children.end(); ++k, ++c)
            stack.push_back({*c, expected[k], world});
    }
    return seen;
}

} // namespace

TEST(GltfValidator, RunsAndTellsAValidFileFromABrokenOne) {
    if (!validatorAvailable())
        GTEST_SKIP()
            << "node is not installed: the glTF tests cannot run the Khronos validator "
               "on the files they save (install node and npm, then scripts/ensure-deps.sh)";
    TempDir dir;
    writeBytes(dir.path + "/good.gltf", R"({"asset":{"version":"2.0"},"scenes":[{"nodes":[0]}],
        "nodes":[{"name":"a"}]})");
    // Node 0 lists itself as its child, a cycle that glTF forbids. The good file differs in
    // nothing else.
    writeBytes(dir.path + "/bad.gltf", R"({"asset":{"version":"2.0"},"scenes":[{"nodes":[0]}],
        "nodes":[{"name":"a","children":[0]}]})");
    EXPECT_EQ(joined(validatorErrors(dir.path + "/good.gltf")), "");
    EXPECT_NE(joined(validatorErrors(dir.path + "/bad.gltf")), "");
}

TEST(GltfCorpus, EveryValidSampleLoadsWalksAndSavesLosslesslyAndEveryBrokenOneIsRefused) {
    const auto files = sampleFiles();
    if (files.empty())
        GTEST_SKIP() << "assimp-testmodels is not installed (no " << VESK_GLTF_SAMPLES
                     << "): install it with scripts/ensure-deps.sh";
    SceneFixture scene;
    std::size_t loaded = 0, refused = 0;
    for (const auto& rel : files) {
        SCOPED_TRACE(rel);
        const std::string file = std::string(VESK_GLTF_SAMPLES) + "/" + rel;
        const auto bad = kRefused.find(rel);
        if (bad != kRefused.end() || !isGltf2(file)) {
            try {
                VeskGltf::Runtime::open(file, "doc");
                ADD_FAILURE() << "loaded a file that must be refused";
            } catch (const VeskGltf::LoadError& e) {
                const std::string what = e.what();
                // Searching backwards from position 0 can match only at the start, so the message
                // has to begin with the file's path.
                EXPECT_EQ(what.rfind(file + ": ", 0), 0u) << what;
                // Files refused just for their version have no listed reason to look for.
                if (bad != kRefused.end()) {
                    EXPECT_NE(what.find(bad->second), std::string::npos) << what;
                }
                EXPECT_EQ(what.find('\n'), std::string::npos) << what;
            }
            EXPECT_ANY_THROW(RunTimeMgr::instance().getId("doc")); // nothing registered
            ++refused;
            continue;
        }
        // Declared inside the loop, so the document closes before the next file reuses the name
        // "doc". The getId check for refused files relies on that name being gone.
        VeskGltf::Runtime::Ptr doc;
        try {
            doc = VeskGltf::Runtime::open(file, "doc");
        } catch (const std::exception& e) {
            ADD_FAILURE() << "refused a valid file: " << e.what();
            continue;
        }
        ++loaded;
        const json original = readDocumentJson(file);
        checkWorlds(original, doc->rootItems(), rel);

        TempDir dir;
        // Both containers are written from the same open document, so the second save also shows
        // that the first left it usable.
        for (const char* ext : {".gltf", ".glb"}) {
            const std::string out = dir.path + "/saved" + ext;
            doc->save(out);
            expectSameDocument(file, out);
            expectNoNewValidatorErrors(file, out);
            // The saved file loads again and shows the same scene.
            auto again = VeskGltf::Runtime::open(out, "again");
            EXPECT_EQ(dumpTree(again->rootItems()), dumpTree(doc->rootItems()));
            checkWorlds(readDocumentJson(out), again->rootItems(), rel + " saved");
        }
    }
    // Minimum counts keep the test from passing on a sample folder that is nearly empty or where
    // one of the two branches hardly ran.
    EXPECT_GE(loaded, 30u);
    EXPECT_GE(refused, 5u);
}
