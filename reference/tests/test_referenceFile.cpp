// SPDX-License-Identifier: Apache-2.0
// The scene text form as a file: every scene the model's edits can make
// loads back as the same scene, and a file cut short is refused.
#include "referenceFixture.h"

#include <vesk/mount.h>
#include <vesk/sceneItemOps.h>

#include <cmath>
#include <functional>
#include <random>
#include <stdexcept>

using namespace RefTest;
using namespace VeskRef;

namespace {

// Two NaNs count as equal, and the sign of zero counts as part of the value. A plain == would
// report NaN as changed after every load, and would miss a -0.0 that came back as 0.
bool sameNumber(double a, double b) {
    return (std::isnan(a) && std::isnan(b)) || (a == b && std::signbit(a) == std::signbit(b));
}

// The first field in which two attributes differ, or empty.
std::string attrDifference(const Attr& a, const Attr& b) {
    // All three slots are compared whatever the attribute's kind, so a slot that comes back
    // changed is reported even if the kind has no use for it.
    for (int k = 0; k < 3; ++k)
        if (!sameNumber(a.num[k], b.num[k]))
            return "number " + formatDouble(a.num[k]) + " became " + formatDouble(b.num[k]);
    if (a.name != b.name || a.kind != b.kind) return "name or kind";
    if (a.doc != b.doc) return "doc '" + b.doc + "'";
    if (a.text != b.text) return "text '" + b.text + "'";
    if (a.enumValues != b.enumValues) return "enumeration values";
    if (a.nativeType != b.nativeType) return "native type";
    if (!(a.metadata == b.metadata)) return "metadata";
    return {};
}

// Walks both scenes together; the first difference, or empty.
std::string difference(const SceneModel& a, const SceneModel& b) {
    // The stack holds pairs of ids because the same node may have a different id in each scene:
    // nodes are matched by their position in the tree. Children are pushed in order and popped
    // from the back, so the "first" difference is the one met when later siblings are visited
    // before earlier ones.
    std::vector<std::pair<NodeId, NodeId>> stack{{kPseudoRoot, kPseudoRoot}};
    while (!stack.empty()) {
        const auto [x, y] = stack.back();
        stack.pop_back();
        const auto &n = a.node(x), &m = b.node(y);
        const std::string at = "at '" + n.name + "': ";
        if (n.name != m.name) return at + "name " + m.name;
        if (n.type != m.type) return at + "type '" + m.type + "'";
        if (n.visible != m.visible) return at + "visibility";
        if (a.xform(x) != b.xform(y)) return at + "transform";
        // Presence is compared before content, so both cameras are dereferenced only when both
        // exist.
        if (!n.camera != !m.camera || (n.camera && !(*n.camera == *m.camera))) return at + "camera";
        if (n.gateway != m.gateway) return at + "gateway";
        // Attributes are matched by index, so a changed order is a difference too. The counts have
        // to agree first, because the loop runs to the size of one list and indexes both.
        if (n.attrs.size() != m.attrs.size()) return at + "attribute count";
        for (std::size_t i = 0; i < n.attrs.size(); ++i)
            if (const std::string d = attrDifference(n.attrs[i], m.attrs[i]); !d.empty())
                return std::string(at)
                    .append("attribute ")
                    .append(n.attrs[i].name)
                    .append(": ")
                    .append(d);
        // This check guards the loop below, which indexes the children of both nodes with the
        // count of the first.
        if (n.children.size() != m.children.size()) return at + "child count";
        for (std::size_t i = 0; i < n.children.size(); ++i)
            stack.emplace_back(n.children[i], m.children[i]);
    }
    return {};
}

// Random texts biased towards what the text form gives a meaning to.
class Texts {
public:
    explicit Texts(unsigned seed) : fRng(seed) {}
    std::string text() {
        // One call in three returns one of these whole words; the others build a string of 0 to 7
        // characters from the table below. The words look like pieces of the text form, such as
        // its closing line, a comment sign or an attribute line, and would be rare as products of
        // single random characters.
        static const char* const words[] = {
            "",          "scene",    "end",    "hidden",      "gateway=x",
            "#",         "@a:Int=1", "a=b",    "x\r",         "\r",
            "two words", "q\"uote",  "back\\", "line\nbreak", "EnumString(a|b)",
            "t=1,2,3",   "box",      "n1"};
        // Bytes are drawn singly, so the two bytes of the accented letter at the end can also
        // appear apart, as incomplete UTF-8. The pick below uses sizeof minus 1 to keep the
        // terminating zero out of the strings.
        static const char chars[] = "aZ09_- \t\"\\=:#?@|(),.\r\n\x01\xc3\xa9";
        if (pick(3) == 0) return words[pick(sizeof words / sizeof *words)];
        std::string s;
        for (std::size_t n = pick(8); n > 0; --n)
            s += chars[pick(sizeof chars - 1)];
        return s;
    }
    // Valid names most of the time, so that the scene grows.
    std::string name() {
        // One name in four comes from text() and may be anything. The short list makes the others
        // repeat often, so edits also run into names already in use.
        static const char* const names[] = {"scene", "end", "a", "b", "n1", "n2", "x-y", "_"};
        return pick(4) == 0 ? text() : names[pick(sizeof names / sizeof *names)];
    }
    // Three draws in four take a pool value: both zeros, the limits of a 32-bit int and 3e9 beyond
    // them, a subnormal, NaN and the infinities. The fourth is a uniform value within a million of
    // zero.
    double number() {
        const double pool[] = {
            0,   1,   -1,  0.1,    -0.0,         1e300,    2147483647, -2147483648.0,
            3e9, 0.5, 2.5, 1e-310, std::nan(""), HUGE_VAL, -HUGE_VAL,  7};
        return pick(4) == 0 ? std::uniform_real_distribution<double>(-1e6, 1e6)(fRng)
                            : pool[pick(sizeof pool / sizeof *pool)];
    }
    // Returns 0 to n - 1. n must be at least 1, as n - 1 would wrap around for 0.
    std::size_t pick(std::size_t n) {
        return std::uniform_int_distribution<std::size_t>(0, n - 1)(fRng);
    }

private:
    // The one source of randomness for a scene: each draw advances it, so adding or reordering
    // draws changes the scenes that the later draws of a seed produce.
    std::mt19937 fRng;
};

// Breadth-first, with the result serving as its own queue: the outer loop reads the size afresh
// while the inner one appends. It goes by index because push_back may move the elements. The
// pseudo root is at index 0, which randomEdit relies on.
std::vector<NodeId> attachedNodes(const SceneModel& s) {
    std::vector<NodeId> out{kPseudoRoot};
    for (std::size_t i = 0; i < out.size(); ++i)
        for (NodeId c : s.node(out[i]).children)
            out.push_back(c);
    return out;
}

// One random edit through the model's public edits; may be refused.
void randomEdit(SceneModel& s, Texts& t) {
    const auto nodes = attachedNodes(s);
    const NodeId any = nodes[t.pick(nodes.size())];
    // Skips index 0, the pseudo root, so only real nodes are renamed or given data. In an empty
    // scene this is kNoNode, and each case that uses it has to test for that first.
    const NodeId node = nodes.size() > 1 ? nodes[1 + t.pick(nodes.size() - 1)] : kNoNode;
    const Vec3 v{t.number(), t.number(), t.number()};
    // Adding a node and adding an attribute have two numbers each, so each comes up in 2 of 9
    // edits and the other kinds in 1 of 9.
    switch (t.pick(9)) {
    case 0:
    case 1: {
        const char* const types[] = {"Xform", "Mesh", "Camera", "Light"};
        s.addNode(any, t.name(), t.pick(2) ? types[t.pick(4)] : t.text());
        break;
    }
    case 2:
        if (node != kNoNode) s.rename(node, t.name());
        break;
    case 3:
    case 4: {
        if (node == kNoNode) break;
        Attr a;
        // Four in five names are at0, at1 or at2, so a node is soon offered a name it already has.
        a.name = t.pick(5) ? "at" + std::to_string(t.pick(3)) : t.text();
        a.kind = static_cast<AttrKind>(t.pick(11));
        a.num = v;
        // Half of the attributes get whole numbers, for example 2.5 becomes 3. NaN and the
        // infinities pass through round unchanged.
        if (t.pick(2)) a.num = {std::round(v[0]), std::round(v[1]), std::round(v[2])};
        if (a.kind == AttrKind::Bool) a.num[0] = static_cast<double>(t.pick(2));
        // Narrowed to what single precision can hold: 0.1 becomes the nearest float, which widens
        // back to a double without further change.
        if (a.kind == AttrKind::Float || a.kind == AttrKind::Float3 ||
            a.kind == AttrKind::ColorFloat3)
            for (double& d : a.num)
                d = static_cast<float>(d);
        a.text = t.text();
        for (std::size_t n = t.pick(3); n > 0; --n)
            a.enumValues.push_back(t.text());
        // Three times in four the text is one of the listed values; otherwise it stays an
        // arbitrary text that the list may not contain.
        if (!a.enumValues.empty() && t.pick(4)) a.text = a.enumValues[t.pick(a.enumValues.size())];
        a.nativeType = t.text();
        a.doc = t.pick(2) ? t.text() : "";
        const char* const metaTypes[] = {"", "bool", "int", "float", "double", "string", "long"};
        for (std::size_t n = t.pick(3); n > 0; --n)
            a.metadata[t.text()] = {metaTypes[t.pick(7)], t.text()};
        s.addAttr(node, a);
        break;
    }
    case 5: {
        if (node == kNoNode) break;
        Xform x = s.xform(node);
        // The pointers refer to the local copy, so the scene changes only through setXform. Two
        // times in three the field gets a rounded number, 0 and 1, otherwise three raw draws that
        // may include NaN or an infinity.
        Vec3* fields[] = {&x.t, &x.r, &x.s, &x.rp, &x.rpt, &x.sp, &x.spt, &x.sh};
        *fields[t.pick(8)] = t.pick(3) ? Vec3{std::round(v[0]), 0, 1} : v;
        s.setXform(node, x);
        break;
    }
    case 6: {
        // The type is tested first because the next line dereferences the camera data, which is
        // expected on nodes of type Camera.
        if (node == kNoNode || s.node(node).type != "Camera") break;
        CameraData c = *s.node(node).camera;
        float CameraData::*fields[] = {&CameraData::focalLength, &CameraData::nearClipPlane,
                                       &CameraData::farClipPlane, &CameraData::fStop};
        c.*fields[t.pick(4)] = static_cast<float>(t.number());
        c.orthographic = t.pick(2);
        s.setCamera(node, c);
        break;
    }
    case 7:
        if (node != kNoNode) s.setVisible(node, t.pick(2));
        break;
    case 8:
        if (node != kNoNode) s.setGateway(node, t.pick(2) ? "other" : t.text());
        break;
    }
}

} // namespace

TEST(ReferenceFile, EveryRandomSceneTheEditsMakeLoadsBackAsTheSameScene) {
    for (unsigned seed = 1; seed <= 25; ++seed) {
        SCOPED_TRACE(seed);
        Texts t(seed);
        SceneModel s;
        for (int step = 0; step < 400; ++step) {
            // Taken before every step, so that a refused edit can be shown to have left nothing
            // behind. Only invalid_argument counts as a refusal; another exception fails the test.
            const std::string before = s.dump();
            try {
                randomEdit(s, t);
            } catch (const std::invalid_argument&) {
                ASSERT_EQ(s.dump(), before) << "a refused edit changed the scene";
            }
        }
        const std::string text = s.dump();
        SceneModel back;
        ASSERT_NO_THROW(back.load(text)) << text;
        // Both checks are needed. Comparing the models finds a field that the text leaves out,
        // which two equal texts would hide; comparing the texts shows that saving a loaded scene
        // gives the same file again.
        EXPECT_EQ(difference(s, back), "") << text;
        EXPECT_EQ(back.dump(), text);
    }
}

TEST_F(ReferenceTest, ScenesThatCollidedWithTheFileFormatSurviveSaveAndLoad) {
    struct Case {
        const char* name;
        std::function<void(SceneModel&)> make;
    };
    const auto attr = [](const char* name, AttrKind kind) {
        Attr a;
        a.name = name;
        a.kind = kind;
        return a;
    };
    const Case cases[] = {
        {"a top-level node named scene, typed as a runtime",
         [](SceneModel& s) { s.addNode(s.addNode(kPseudoRoot, "scene", "nested"), "a", "Mesh"); }},
        {"a top-level node named end", [](SceneModel& s) { s.addNode(kPseudoRoot, "end", "end"); }},
        {"types ending in a carriage return",
         [](SceneModel& s) { s.addNode(s.addNode(kPseudoRoot, "a", "Mesh\r"), "b", "\r"); }},
        {"texts with line breaks, tabs, quotes and backslashes",
         [&](SceneModel& s) {
             const NodeId n = s.addNode(kPseudoRoot, "a", "My\nType");
             Attr a = attr("s", AttrKind::String);
             a.text = "one\ntwo\r\n\t\"three\"\\";
             a.doc = "doc\r";
             a.metadata["key with\nbreak"] = {"string", "value\r"};
             a.metadata["k:v#w?x"] = {"", ""};
             s.addAttr(n, a);
         }},
        {"enumerations with no values, one empty value, and brackets",
         [&](SceneModel& s) {
             const NodeId n = s.addNode(kPseudoRoot, "a", "Mesh");
             // No values at all and a single empty value are separate cases here, and must still
             // be told apart after loading.
             Attr none = attr("e0", AttrKind::EnumString);
             none.text = "anything";
             s.addAttr(n, none);
             Attr empty = attr("e1", AttrKind::EnumString);
             empty.enumValues = {""};
             s.addAttr(n, empty);
             Attr odd = attr("e2", AttrKind::EnumString);
             odd.enumValues = {"(", "a)", "", "x y"};
             odd.text = "a)";
             s.addAttr(n, odd);
             Attr generic = attr("g", AttrKind::Generic);
             generic.nativeType = "vec<(int)>";
             generic.text = "=";
             s.addAttr(n, generic);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case builds on empty scenes, and the link is made anew after clearing. The cases
        // fill only the first scene.
        ref->scene().clear();
        nested->scene().clear();
        Runtime::link({ref, nested});
        c.make(ref->scene());
        const std::string text = dump();
        SceneModel copy;
        // The copy is made from the scene's own dump before the load below replaces that scene, so
        // it is an independent record to compare the reloaded scene with.
        copy.load(ref->scene().dump());
        load(text);
        EXPECT_EQ(dump(), text);
        EXPECT_EQ(difference(ref->scene(), copy), "") << text;
    }
}

TEST_F(ReferenceTest, AFileCutShortIsRefusedAndChangesNoScene) {
    const std::string full = dump();
    // The loop below relies on this ending: its longest cut stops at "en", so none of the cuts
    // contains the whole closing line.
    ASSERT_EQ(full.substr(full.size() - 5), "\nend\n");
    // Stops two characters short of the full length: for a text of 100 characters the cuts are 0
    // to 98. Cut 99 lacks only the final line break and is loaded after the loop. The dump is
    // checked each time, so every cut starts from the full scenes.
    for (std::size_t cut = 0; cut + 1 < full.size(); ++cut) {
        SCOPED_TRACE(cut);
        EXPECT_ANY_THROW(load(full.substr(0, cut)));
        EXPECT_EQ(dump(), full);
    }
    load(full.substr(0, full.size() - 1)); // "end" without its line break is whole
    EXPECT_EQ(dump(), full);
    try {
        // Every line here is well formed and only the closing line is absent; the error names the
        // last line present, 3.
        load("scene ref\nworld Xform\n  box Mesh\n");
        ADD_FAILURE() << "no error";
    } catch (const ParseError& e) {
        EXPECT_STREQ(e.what(), "line 3: the file ends without its closing 'end' line (truncated?)");
    }
    EXPECT_EQ(dump(), full);
}

TEST_F(ReferenceTest, TheEndLineClosesTheFile) {
    struct Case {
        const char* text;
        const char* error; // null: loads
    };
    // After the closing line only blank lines may follow, not even a comment. An indented "end"
    // does not close the file, and carriage returns before the line breaks are accepted.
    const Case cases[] = {
        {"end\n", nullptr},
        {"scene ref\r\nworld Xform\r\nend\r\n", nullptr},
        {"scene ref\nworld Xform\nend\n\n  \n", nullptr},
        {"scene ref\nworld Xform\nend\nmore Xform\n", "line 4: text after the closing 'end' line"},
        {"scene ref\nworld Xform\nend\n# note\n", "line 4: text after the closing 'end' line"},
        {"", "line 1: the file ends without its closing 'end' line (truncated?)"},
        {"scene ref\nworld Xform\n  end\n",
         "line 3: the file ends without its closing 'end' line (truncated?)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Restores the same scenes for each case, since a case that loads replaces them and a
        // refused one is compared with them.
        load(kScene);
        const std::string before = dump();
        try {
            load(c.text);
            EXPECT_EQ(c.error, nullptr);
        } catch (const ParseError& e) {
            // An assertion, not an expectation, because the string comparison below needs an
            // expected text.
            ASSERT_NE(c.error, nullptr) << e.what();
            EXPECT_STREQ(e.what(), c.error);
            EXPECT_EQ(dump(), before);
        }
    }
}

// Stored scenes keep loading as the format evolves: the first line names
// the format, files from before the line read as format 1, and a format
// newer than this reader is refused rather than misread.
TEST_F(ReferenceTest, TheFirstLineNamesTheFormatAndFilesWithoutItReadAsFormat1) {
    const std::string saved = dump();
    // Searching backwards from position 0 can match only at the very start, so the result is 0
    // only if the text begins with this line.
    EXPECT_EQ(saved.rfind("# vesk scene format 2\n", 0), 0u);
    const std::string body = saved.substr(saved.find('\n') + 1);
    struct Case {
        std::string text;
        const char* error; // null: loads as `saved`
    };
    // A first line that is an ordinary comment counts as no version line. Version 3 is readable
    // but too new, whereas 0, a word, nothing, or a number as large as 99999999999 is reported as
    // unreadable.
    const Case cases[] = {
        {saved, nullptr},
        {body, nullptr}, // format 1: no version line
        {"# vesk scene format 1\n" + body, nullptr},
        {"# vesk scene format 2\r\n" + body, nullptr},
        {"# a comment\n" + body, nullptr},
        {"# vesk scene format 3\n" + body,
         "line 1: the file is in scene format 3, newer than this version reads (up to 2)"},
        {"# vesk scene format 99999999999\n" + body,
         "line 1: unreadable scene format version '99999999999'"},
        {"# vesk scene format two\n" + body, "line 1: unreadable scene format version 'two'"},
        {"# vesk scene format \n" + body, "line 1: unreadable scene format version ''"},
        {"# vesk scene format 0\n" + body, "line 1: unreadable scene format version '0'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.substr(0, c.text.find('\n')));
        // Without this the scenes would still hold the saved state from the fixture or the case
        // before, and a load that did nothing would pass.
        load("end\n");
        const std::string before = dump();
        try {
            load(c.text);
            EXPECT_EQ(c.error, nullptr);
            EXPECT_EQ(dump(), saved);
        } catch (const ParseError& e) {
            ASSERT_NE(c.error, nullptr) << e.what();
            EXPECT_STREQ(e.what(), c.error);
            EXPECT_EQ(dump(), before);
        }
    }
}

TEST_F(ReferenceTest, ClearEmptiesTheScenesAndDropsTheirGatewayLinks) {
    // The id is looked up before clearing, while the path still leads to an item.
    const NodeId gateway = ref->nodeAt(item("|world|set")->path());
    Runtime::clear({ref, nested});
    EXPECT_EQ(dump(), "# vesk scene format 2\nscene ref\nscene nested\nend\n");
    EXPECT_TRUE(ref->rootItems().empty());
    // A new node that takes the old gateway's id is no gateway.
    ref->scene().generate(gateway + 10);
    const auto plain = Hierarchy::createItem(ref->pathOf(gateway));
    ASSERT_TRUE(plain);
    // Through the hierarchy the node must show just its own children; a link left over from the
    // old gateway would add the nested scene's.
    EXPECT_EQ(Hierarchy::hierarchy(plain)->children().size(),
              ref->scene().node(gateway).children.size());
}

TEST_F(ReferenceTest, TheListOperationsRefuseANullRuntimeAndChangeNothing) {
    const std::string before = dump();
    // The null comes second, after a usable runtime, so an operation that worked through the list
    // before checking it would have changed the first scene, and the dump at the end would show
    // it.
    const std::vector<Runtime::Ptr> withNull{ref, nullptr};
    EXPECT_THROW(Runtime::load("scene ref\nend\n", withNull), std::invalid_argument);
    EXPECT_THROW(Runtime::dump(withNull), std::invalid_argument);
    EXPECT_THROW(Runtime::link(withNull), std::invalid_argument);
    EXPECT_THROW(Runtime::clear(withNull), std::invalid_argument);
    EXPECT_EQ(dump(), before);
}

TEST_F(ReferenceTest, TheLibrarysMountRecordFollowsTheGatewayAndGoesWithTheLink) {
    // Asks the library afresh on each call, so the checks below see the record as it is at that
    // moment. An empty string means no gateway.
    const auto gatewayOf = [this] { return PathString::string(Mount::gatewayOf(nested->id())); };
    EXPECT_EQ(gatewayOf(), "|world|set");
    ASSERT_EQ(Mount::list().size(), 1u);
    // The runtime lists its nested scene itself; the record adds nothing.
    EXPECT_EQ(Hierarchy::hierarchy(item("|world|set"))->children().size(), 1u);

    // The rename has taken effect by the time this returns, so there is no call to execute; the
    // delete command below does need one.
    auto rename =
        SceneItemOps::sceneItemOps(item("|world|set"))->renameItemCmd(PathComponent("shelf"));
    EXPECT_EQ(gatewayOf(), "|world|shelf");
    rename.undoableCommand->undo();
    EXPECT_EQ(gatewayOf(), "|world|set");
    const auto del = SceneItemOps::sceneItemOps(item("|world"))->deleteItemCmd();
    del->execute();
    // Deleting the parent takes the gateway with it, so a path that leads through the gateway into
    // the nested scene no longer resolves, and the record reads as empty until the undo.
    const auto cube = Hierarchy::createItem(PathString::path("|world|set,/stage"));
    EXPECT_FALSE(cube);
    EXPECT_EQ(gatewayOf(), "");
    del->undo();
    EXPECT_EQ(gatewayOf(), "|world|set");

    Runtime::clear({ref, nested});
    EXPECT_TRUE(Mount::list().empty());
    load(kScene);
    EXPECT_EQ(gatewayOf(), "|world|set");
    // Lets go of the fixture's pointer without clearing first: the record must disappear with the
    // nested runtime and not keep it listed.
    nested.reset();
    EXPECT_TRUE(Mount::list().empty());
}
