// SPDX-License-Identifier: Apache-2.0
// The reference runtime's in-memory scene, without the library: the text
// form, transform composition and decomposition, and scale.
#include <vesk/reference/scene.h>

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <functional>
#include <random>
#include <stdexcept>
#include <utility>

using namespace VeskRef;

// Exercises a SceneModel held in memory through its text form, its edits and its name lookup, and
// Xform through its matrix. Many cases load a small text, act on nodes reached by name path, and
// compare dump() with an expected string or with a dump taken earlier, so the dump serves as the
// equality check for whole scenes. Refused loads and edits are held to the same measure: they must
// throw and leave the dump as it was. Larger cases build thousands of nodes, or one very deep
// chain, to reach vector growth, the name index and stack depth.
TEST(ReferenceScene, DumpOfALoadedSceneLoadsBackToTheSameDump) {
    const char* const texts[] = {
        "world Xform\n",
        "world Xform t=1,2,3 r=0,45,0 s=2,2,2 rp=1,0,0 rpt=0,1,0 sp=0,0,1 spt=1,1,1 sh=0.5,0,0\n",
        "world Xform\n  cam Camera focalLength=50 fStop=2.8 projection=orthographic\n",
        "world Xform hidden gateway=other\n",
        "a Mesh @b:Bool=false @i:Int=-7 @f:Float=0.1 @d:Double=0.1 \"@s:String=two words\"\n",
        "a Mesh @e:EnumString(x|y)=y @g:Generic(blob)=\"q \\\" r\" @v:Double3=1e-300,2,3\n",
        "a Mesh @i:Int=1 @i#unit:string=cm \"@i?=the doc\" @i#scale:double=2.5 @i#none:none=\n",
        "a Xform\n  b Xform\n    c Mesh\n  d Mesh\ne Xform\n",
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        SceneModel s;
        s.load(text);
        // The first dump is the reference, not the input text, since a dump leaves out values
        // equal to their defaults and may write the rest differently. What must hold is that
        // loading and dumping again changes nothing more.
        const std::string once = s.dump();
        SceneModel again;
        again.load(once);
        EXPECT_EQ(again.dump(), once);
    }
}

TEST(ReferenceScene, DumpWritesOnlyWhatDiffersFromTheDefaults) {
    SceneModel s;
    // Three of the four values given equal their defaults: translation 0,0,0, scale 1,1,1 and
    // focal length 35. Only the near plane, 1 against a default of 0.1, may show up in the dump.
    s.load("world Xform t=0,0,0 s=1,1,1\n  cam Camera focalLength=35 nearClipPlane=1\n");
    EXPECT_EQ(s.dump(), "world Xform\n  cam Camera nearClipPlane=1\n");
}

TEST(ReferenceScene, LoadReportsTheLineAndTheReasonAndKeepsTheScene) {
    struct Case {
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {"a Xform\n  b\n", "line 2: expected a name and a node type"},
        {"a Xform\n    b Mesh\n", "line 2: indented more than one level below the previous node"},
        {"a Xform\n b Mesh\n", "line 2: indentation must be a multiple of two spaces"},
        {"a Xform\na Mesh\n", "line 2: a sibling is already named 'a'"},
        {"a|b Xform\n", "line 1: invalid node name 'a|b'"},
        {"a Xform t=1,2\n", "line 1: '1,2' is not three numbers x,y,z"},
        {"a Xform focalLength=3\n", "line 1: 'focalLength' needs a Camera node"},
        {"a Xform bogus=1\n", "line 1: unknown field 'bogus'"},
        {"a Xform @x:Int=1.5\n", "line 1: '1.5' is not a Int value"},
        {"a Xform @x:Nope=1\n", "line 1: unknown attribute kind 'Nope'"},
        {"a Xform @x#k:int=1\n", "line 1: attribute 'x' used before its kind"},
        {"a Xform gateway=n\n  b Mesh\n", "line 2: a gateway node has no children of its own"},
        {"a Xform \"@s:String=open\n", "line 1: unterminated quote"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        SceneModel s;
        // A scene is in place before the bad text is read, so a load that cleared or partly
        // replaced the model before failing would show in the dump below.
        s.load("keep Xform\n");
        try {
            s.load(c.text);
            // Reached only when load returns normally; without it a text that is wrongly accepted
            // would skip the message check unnoticed.
            ADD_FAILURE() << "no error";
        } catch (const ParseError& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
        EXPECT_EQ(s.dump(), "keep Xform\n");
    }
}

TEST(ReferenceScene, LineNumbersCountFromAnyFirstLineWithoutOverflow) {
    // The error is on the second line of the text, so the number to report is firstLine + 1. For
    // INT_MAX that sum does not fit an int and the expected number stays at 2147483647; for
    // INT_MIN it is -2147483647.
    const std::pair<int, const char*> cases[] = {
        {INT_MAX, "line 2147483647: expected a name and a node type"},
        {INT_MIN, "line -2147483647: expected a name and a node type"},
    };
    for (const auto& [firstLine, message] : cases) {
        SceneModel s;
        try {
            s.load("a Xform\n  b\n", firstLine);
            ADD_FAILURE() << "no error";
        } catch (const ParseError& e) {
            EXPECT_STREQ(e.what(), message);
        }
    }
}

TEST(ReferenceScene, MatrixComposesPivotsScaleShearRotationAndTranslationForRowVectors) {
    Xform x;
    x.t = {1, 2, 3};
    x.r = {0, 90, 0};
    x.s = {2, 2, 2};
    x.rp = {0, 1, 0};
    x.sh = {0.5, 0, 0};
    const Mat4 m = x.matrix();
    // Rows are the images of the axes, the last row the translation. The y axis is scaled to
    // (0,2,0), sheared to (1,2,0) by 0.5 times its length along x, then turned 90 degrees about y
    // to (0,2,-1). The rotation pivot (0,1,0) lies on the rotation axis, so it adds no offset and
    // the last row is plainly t.
    const double expected[4][4] = {{0, 0, -2, 0}, {0, 2, -1, 0}, {2, 0, 0, 0}, {1, 2, 3, 1}};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            EXPECT_NEAR(m[i][j], expected[i][j], 1e-12) << i << "," << j;
}

TEST(ReferenceScene, FromMatrixRecoversTheComponentsOfAPivotFreeTransform) {
    struct Case {
        Vec3 t, r, s, sh;
    };
    // The last case mirrors one axis: the scale of -2 must come back on z with its sign, not as a
    // flip of another axis or as a rotation.
    const Case cases[] = {
        {{0, 0, 0}, {0, 0, 0}, {1, 1, 1}, {0, 0, 0}},
        {{1, -2, 3}, {10, 20, 30}, {1, 2, 3}, {0, 0, 0}},
        {{0, 0, 0}, {-45, 60, 170}, {0.5, 0.5, 4}, {0.25, -0.5, 0.75}},
        {{5, 5, 5}, {0, 0, 0}, {1, 1, -2}, {0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.r[0]);
        Xform x;
        x.t = c.t;
        x.r = c.r;
        x.s = c.s;
        x.sh = c.sh;
        const Xform back = Xform::fromMatrix(x.matrix());
        // Rotation is compared only through the matrices, because different Euler angles can
        // describe the same orientation. Translation, scale and shear are compared by component
        // below.
        const Mat4 a = x.matrix(), b = back.matrix();
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j)
                EXPECT_NEAR(a[i][j], b[i][j], 1e-9);
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(back.t[k], c.t[k], 1e-9);
            EXPECT_NEAR(back.s[k], c.s[k], 1e-9);
            EXPECT_NEAR(back.sh[k], c.sh[k], 1e-9);
        }
    }
}

TEST(ReferenceScene, UniqueChildNameCountsUpFromTheNameWithoutItsTrailingDigits) {
    SceneModel s;
    s.load("p Xform\n  box Mesh\n  box1 Mesh\n  n7 Mesh\n");
    const NodeId p = s.find({"p"});
    // A name that is not taken comes back unchanged; digits are stripped only when there is a
    // clash.
    EXPECT_EQ(s.uniqueChildName(p, "free"), "free");
    EXPECT_EQ(s.uniqueChildName(p, "box"), "box2");
    EXPECT_EQ(s.uniqueChildName(p, "box1"), "box2");
    // The search starts at 1 below the stem n, so the result is n1 and not n8, the number after
    // the one given.
    EXPECT_EQ(s.uniqueChildName(p, "n7"), "n1");
}

// Names are searched from where the last search below the parent ended
// (so n duplicates cost O(n), not O(n^2)), yet a number freed by a delete
// or a rename is the first free one again.
TEST(ReferenceScene, UniqueChildNameGivesTheFirstFreeNumberOverARunOfNames) {
    SceneModel s;
    s.load("p Xform\n  box Mesh\n");
    const NodeId p = s.find({"p"});
    std::vector<NodeId> made;
    for (int i = 1; i <= 5; ++i) {
        const std::string name = s.uniqueChildName(p, "box");
        EXPECT_EQ(name, "box" + std::to_string(i));
        // The node has to be added before the next round, since uniqueChildName only proposes a
        // name and the next call must find it taken. Afterwards made[0] is box1 and made[4] is
        // box5.
        made.push_back(s.addNode(p, name, "Mesh"));
    }
    // Frees a number below the point the search has already reached, so the remembered position
    // must move back to 2.
    s.detach(made[1]); // box2
    EXPECT_EQ(s.uniqueChildName(p, "box"), "box2");
    s.addNode(p, "box2", "Mesh");
    // A rename frees the old name just as a detach does. The following query passes box3, which is
    // taken, and so falls back to the stem box and finds box1.
    s.rename(made[0], "other"); // box1
    EXPECT_EQ(s.uniqueChildName(p, "box3"), "box1");
    s.addNode(p, "box1", "Mesh");
    // With both gaps filled again, box and box1 to box5 are all taken.
    EXPECT_EQ(s.uniqueChildName(p, "box"), "box6");
    // Another parent, another stem: each its own count.
    EXPECT_EQ(s.uniqueChildName(kPseudoRoot, "p"), "p1");
    EXPECT_EQ(s.uniqueChildName(p, "other"), "other1");
    // The remembered search positions must go with the scene: had the count for box survived, the
    // reloaded scene would skip the free box2.
    s.clear();
    s.load("p Xform\n  box Mesh\n  box1 Mesh\n");
    EXPECT_EQ(s.uniqueChildName(s.find({"p"}), "box"), "box2");
}

// Children removed one at a time from the front moved every sibling behind
// them: n deletes cost O(n^2). The child list keeps room at the front; it
// must still hold the same children in the same order as a plain vector
// under any mix of detaches and attaches, at both ends and in the middle.
TEST(ReferenceScene, ChildListsMatchAPlainVectorUnderDetachesAndAttaches) {
    for (unsigned seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(seed);
        std::mt19937 rng(seed);
        SceneModel s;
        const NodeId p = s.addNode(kPseudoRoot, "p", "Xform");
        // The plain vector model is the expected child order; detached holds the nodes taken out,
        // ready to be attached again under the same ids.
        std::vector<NodeId> model, detached;
        for (int i = 0; i < 300; ++i)
            model.push_back(s.addNode(p, "c" + std::to_string(i), "Mesh"));
        for (int step = 0; step < 5000; ++step) {
            // Operations 0 and 1 detach, 2 and 3 attach; the even ones stay within the first few
            // positions and the odd ones pick any. A detach drawn while model is empty falls
            // through to an attach, and an attach with nothing detached only repeats the
            // comparison.
            const int op = std::uniform_int_distribution<int>(0, 3)(rng);
            if (op < 2 && !model.empty()) {
                // Mostly near the front, where the room is kept.
                std::size_t i =
                    std::uniform_int_distribution<std::size_t>(0, model.size() - 1)(rng);
                if (op == 0) i = std::min<std::size_t>(i % 4, model.size() - 1);
                // detach must return the index the child had, which is what a caller needs to put
                // it back.
                EXPECT_EQ(s.detach(model[i]), i);
                detached.push_back(model[i]);
                model.erase(model.begin() + static_cast<std::ptrdiff_t>(i));
            } else if (!detached.empty()) {
                const NodeId n = detached.back();
                detached.pop_back();
                // The upper bound is size() and not size() - 1, so that appending behind the last
                // child is drawn too.
                std::size_t i = std::uniform_int_distribution<std::size_t>(0, model.size())(rng);
                if (op == 2) i = std::min<std::size_t>(i % 3, model.size());
                s.attach(n, p, i);
                model.insert(model.begin() + static_cast<std::ptrdiff_t>(i), n);
            }
            // An assertion that ends the test, because once the two lists differ every later step
            // would fail as well and bury the first cause.
            ASSERT_TRUE(s.node(p).children == model) << "step " << step;
        }
        // Positions and name lookup must also agree with the final order, not only the list
        // itself.
        for (std::size_t i = 0; i < model.size(); ++i) {
            EXPECT_EQ(s.indexOf(model[i]), i);
            EXPECT_EQ(s.child(p, s.node(model[i]).name), model[i]);
        }
        const std::vector<NodeId> copy = s.node(p).children;
        EXPECT_EQ(copy, model);
    }
}

TEST(ReferenceScene, DetachedNodesComeBackAtTheirIndexWithTheirSubtree) {
    SceneModel s;
    s.load("p Xform\n  a Mesh\n  b Xform\n    c Mesh\n  d Mesh\n");
    const std::string before = s.dump();
    const NodeId b = s.find({"p", "b"});
    const NodeId c = s.find({"p", "b", "c"});
    // The children of p are a, b and d, so b is at index 1. Attaching it there again puts it back
    // between a and d, which the dump comparison depends on.
    const std::size_t index = s.detach(b);
    EXPECT_EQ(index, 1u);
    EXPECT_EQ(s.find({"p", "b", "c"}), kNoNode);
    EXPECT_FALSE(s.attached(b));
    // c was never detached itself; it counts as detached because its ancestor no longer hangs
    // below the root.
    EXPECT_FALSE(s.attached(c));
    s.attach(b, s.find({"p"}), index);
    EXPECT_EQ(s.dump(), before);
}

TEST(ReferenceScene, LargeChildListsAreFoundByNameThroughTheIndex) {
    SceneModel s;
    // The last argument lets one parent take 1000 children, so n1 to n1000 all sit directly below
    // world instead of in a tree.
    s.generate(1000, "world", 1000);
    const NodeId world = s.find({"world"});
    EXPECT_EQ(s.node(world).children.size(), 1000u);
    EXPECT_EQ(s.child(world, "n777"), s.find({"world", "n777"}));
    const NodeId n5 = s.child(world, "n5");
    // A rename has to drop the old key and enter the new one; missing either would leave n5
    // findable or renamed unknown.
    s.rename(n5, "renamed");
    EXPECT_EQ(s.child(world, "n5"), kNoNode);
    EXPECT_EQ(s.child(world, "renamed"), n5);
    s.detach(n5);
    EXPECT_EQ(s.child(world, "renamed"), kNoNode);
}

TEST(ReferenceScene, AMillionNodesBuildDumpAndDestructWithoutDeepStacks) {
    SceneModel s;
    s.generate(1000000);
    EXPECT_EQ(s.nodeCount(), 1000002u); // pseudo-root, world, n1..n1000000
    // The path fits ten children per node, those of node k starting at 10k + 1: 1, 11, 111, 1111,
    // 11111. With world in front that makes six names.
    EXPECT_EQ(s.namePath(s.find({"world", "n1", "n11", "n111", "n1111", "n11111"})).size(), 6u);
    // A chain as deep as it is long: no recursion anywhere.
    SceneModel chain;
    NodeId n = kPseudoRoot;
    // Each new node becomes the parent of the next, so the name c can repeat without a sibling
    // clash. The chain's destructor runs at this depth as well.
    for (int i = 0; i < 200000; ++i)
        n = chain.addNode(n, "c", "Xform");
    EXPECT_EQ(chain.namePath(n).size(), 200000u);
    // (Not dumped: the indentation of the text form grows with depth.)
    Vec3 lo, hi;
    // No node of the chain is a mesh, so there is no box to report, yet the call starts at the top
    // and has the full depth below it.
    EXPECT_FALSE(chain.boundingBox(chain.find({"c"}), lo, hi));
}

TEST(ReferenceScene, CopiesKeepTheirTypesWhenAddingANodeMovesTheNodes) {
    // A copy made while the node vector is full reallocates it under the
    // source node's type: each size around a growth step must still copy it.
    const std::string type = "AGeneratedTypeLongerThanAnySmallStringBuffer";
    // The pseudo-root, top and child make three nodes, so 3 to 72 exist before the copy. That
    // range covers 4, 8, 16, 32 and 64, where a doubling vector is full.
    for (int extra = 0; extra < 70; ++extra) {
        SCOPED_TRACE(extra);
        SceneModel s;
        const NodeId top = s.addNode(kPseudoRoot, "top", type);
        s.addNode(top, "child", "Mesh");
        for (int i = 0; i < extra; ++i)
            s.addNode(kPseudoRoot, "pad" + std::to_string(i), "Xform");
        const NodeId copy = s.copySubtree(top, kPseudoRoot, "copy", SceneModel::npos);
        EXPECT_EQ(s.node(copy).type, type);
        EXPECT_EQ(s.node(s.child(copy, "child")).type, "Mesh");
        // The same with a source whose type fits a small-string buffer.
        const NodeId n = s.find({"top", "child"});
        const NodeId copy2 = s.copySubtree(n, top, "child2", SceneModel::npos);
        EXPECT_EQ(s.node(copy2).type, "Mesh");
    }
    SceneModel g;
    g.generate(1000); // reserved exactly: the first copy reallocates
    const NodeId n5 = g.find({"world", "n5"});
    ASSERT_NE(n5, kNoNode);
    const NodeId copy = g.copySubtree(n5, g.node(n5).parent, "n5copy", SceneModel::npos);
    EXPECT_EQ(g.node(copy).type, g.node(n5).type);
    // Must hold before the loop, which indexes both child lists with the same i.
    ASSERT_EQ(g.node(copy).children.size(), g.node(n5).children.size());
    for (std::size_t i = 0; i < g.node(n5).children.size(); ++i)
        EXPECT_EQ(g.node(g.node(copy).children[i]).type, g.node(g.node(n5).children[i]).type);
}

TEST(ReferenceScene, EditsRefuseWhatTheModelCannotHoldAndChangeNothing) {
    SceneModel s;
    s.load("w Xform\n  a Mesh @i:Int=1\n  cam Camera\n  gw Xform gateway=other\n");
    const NodeId w = s.find({"w"}), a = s.find({"w", "a"}), cam = s.find({"w", "cam"}),
                 gw = s.find({"w", "gw"});
    // Builds an attribute named x with any kind and raw numbers, bypassing the text parser, so
    // that addAttr itself has to reject what does not fit.
    const auto intAttr = [](AttrKind kind, Vec3 num) {
        Attr at;
        at.name = "x";
        at.kind = kind;
        at.num = num;
        return at;
    };
    Attr badName = intAttr(AttrKind::Int, {1, 0, 0});
    badName.name = "a b";
    Attr enumOutside;
    enumOutside.name = "e";
    enumOutside.kind = AttrKind::EnumString;
    enumOutside.enumValues = {"p", "q"};
    enumOutside.text = "r";
    // The text form separates enum values with a bar, so the single value p|q would read back as
    // two values, p and q.
    Attr enumBar = enumOutside;
    enumBar.enumValues = {"p|q"};
    enumBar.text = "p|q";
    Attr emptyKey = intAttr(AttrKind::Int, {1, 0, 0});
    emptyKey.metadata[""] = {"string", "v"};
    Attr eqKey = intAttr(AttrKind::Int, {1, 0, 0});
    eqKey.metadata["a=b"] = {"string", "v"};
    Attr badMetaType = intAttr(AttrKind::Int, {1, 0, 0});
    badMetaType.metadata["k"] = {"long", "v"};
    Attr genericEq;
    genericEq.name = "g";
    genericEq.kind = AttrKind::Generic;
    genericEq.nativeType = "a=b";
    Xform nanT;
    nanT.t = {std::nan(""), 0, 0};
    Xform infR;
    infR.r = {0, HUGE_VAL, 0};
    // Scale times pivot is 1e300 * 1e300, beyond the largest double of about 1.8e308. Checking the
    // components alone would let this through, so the matrix has to be checked too.
    Xform overflow; // finite parts, infinite matrix
    overflow.s = {1e300, 1, 1};
    overflow.sp = {1e300, 0, 0};
    overflow.spt = {-1e300, 0, 0};
    CameraData nearNeg;
    nearNeg.nearClipPlane = -1;
    // Leaves the near plane at its default of 0.1, which puts the far plane at 0.05 in front of
    // it.
    CameraData farFront;
    farFront.farClipPlane = 0.05f;
    CameraData noFocal;
    noFocal.focalLength = 0;
    CameraData nanStop;
    nanStop.fStop = std::nanf("");
    struct Case {
        const char* name;
        std::function<void()> edit;
    };
    const Case cases[] = {
        {"invalid node name", [&] { s.addNode(w, "a b", "Mesh"); }},
        {"empty node name", [&] { s.addNode(w, "", "Mesh"); }},
        {"sibling name", [&] { s.addNode(w, "a", "Mesh"); }},
        {"child of a gateway", [&] { s.addNode(gw, "x", "Mesh"); }},
        {"rename to a sibling", [&] { s.rename(a, "cam"); }},
        {"rename to an invalid name", [&] { s.rename(a, "a\r"); }},
        {"attach an attached node", [&] { s.attach(a, w, 0); }},
        {"gateway with children", [&] { s.setGateway(w, "other"); }},
        {"invalid gateway", [&] { s.setGateway(a, "no such"); }},
        {"attribute name", [&] { s.addAttr(a, badName); }},
        {"Int not whole",
         [&] {
             s.addAttr(a, intAttr(AttrKind::Int, {1.5, 0, 0}));
         }},
        {"Int out of range",
         [&] {
             s.addAttr(a, intAttr(AttrKind::Int, {3e9, 0, 0}));
         }},
        {"Int3 out of range",
         [&] {
             s.addAttr(a, intAttr(AttrKind::Int3, {1, -3e9, 0}));
         }},
        {"Int3 NaN",
         [&] {
             s.addAttr(a, intAttr(AttrKind::Int3, {1, std::nan(""), 0}));
         }},
        {"Bool 2",
         [&] {
             s.addAttr(a, intAttr(AttrKind::Bool, {2, 0, 0}));
         }},
        {"Float inexact",
         [&] {
             // The double 0.1 has no exact float equal to it, so it is refused here, although the
             // text Float=0.1 loads.
             s.addAttr(a, intAttr(AttrKind::Float, {0.1, 0, 0}));
         }},
        {"Float3 inexact",
         [&] {
             s.addAttr(a, intAttr(AttrKind::Float3, {0, 0, 0.1}));
         }},
        {"enum value outside", [&] { s.addAttr(a, enumOutside); }},
        {"enum value with |", [&] { s.addAttr(a, enumBar); }},
        {"empty metadata key", [&] { s.addAttr(a, emptyKey); }},
        {"metadata key with =", [&] { s.addAttr(a, eqKey); }},
        {"metadata type", [&] { s.addAttr(a, badMetaType); }},
        {"native type with =", [&] { s.addAttr(a, genericEq); }},
        {"NaN translation", [&] { s.setXform(a, nanT); }},
        {"infinite rotation", [&] { s.setXform(a, infR); }},
        {"infinite matrix", [&] { s.setXform(a, overflow); }},
        {"negative near plane", [&] { s.setCamera(cam, nearNeg); }},
        {"far in front of near", [&] { s.setCamera(cam, farFront); }},
        {"zero focal length", [&] { s.setCamera(cam, noFocal); }},
        {"NaN f-stop", [&] { s.setCamera(cam, nanStop); }},
        {"camera data on a mesh", [&] { s.setCamera(a, CameraData()); }},
    };
    // Taken once for all cases: they share one scene, and each must leave it as it found it for
    // the next to start from the same state.
    const std::string before = s.dump();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_THROW(c.edit(), std::invalid_argument);
        EXPECT_EQ(s.dump(), before);
    }
    // The refusals name the problem.
    try {
        s.setXform(a, nanT);
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "Cannot transform a: translation nan,0,0 is not finite.");
    }
    try {
        s.setCamera(cam, farFront);
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "Cannot set the camera cam: farClipPlane 0.05 is not beyond "
                               "nearClipPlane 0.1.");
    }
}

TEST(ReferenceScene, ValuesThatDoNotFitTheirKindAreNotParsed) {
    struct Case {
        AttrKind kind;
        const char* text;
    };
    const Case refused[] = {
        {AttrKind::Int3, "2147483648,0,0"},
        {AttrKind::Int3, "0,-2147483649,0"},
        {AttrKind::Int3, "1e10,0,0"},
        {AttrKind::Int3, "1.5,0,0"},
        {AttrKind::Int3, "nan,0,0"},
        {AttrKind::Int, "99999999999999999999"},
        {AttrKind::Int, "inf"},
        {AttrKind::Bool, "2"},
        {AttrKind::Float3, "1,2"},
        {AttrKind::Double, "1,5"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.text);
        Attr a;
        a.kind = c.kind;
        // Marker values that show whether a refused text wrote some components before the parser
        // reached the bad one.
        a.num = {7, 8, 9};
        EXPECT_FALSE(parseAttrValue(a, c.text));
        EXPECT_EQ(a.num, (Vec3{7, 8, 9}));
    }
    Attr a;
    a.kind = AttrKind::Int3;
    // Both int limits are accepted, one step inside the refused 2147483648 and -2147483649, and
    // must be written back without rounding or an exponent.
    EXPECT_TRUE(parseAttrValue(a, "2147483647,-2147483648,0"));
    EXPECT_EQ(formatAttrValue(a), "2147483647,-2147483648,0");
}
