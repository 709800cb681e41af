// SPDX-License-Identifier: Apache-2.0
// Test fixture for the reference runtime: installs a Scene, registers the
// runtimes "ref" ('|') and "nested" ('/'), loads a scene and records what
// the observers hear, one line per notification.
#pragma once

#include <vesk/reference/runtime.h>

#include <vesk/attributes.h>
#include <vesk/attributesNotification.h>
#include <vesk/camera.h>
#include <vesk/cameraNotification.h>
#include <vesk/hierarchy.h>
#include <vesk/object3d.h>
#include <vesk/object3dNotification.h>
#include <vesk/observer.h>
#include <vesk/pathString.h>
#include <vesk/scene.h>
#include <vesk/sceneNotification.h>
#include <vesk/transform3d.h>
#include <vesk/transform3dNotification.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace RefTest {

using namespace Vesk_v3;

// Lines such as "ObjectRename |w|a -> |w|b", "transform |w|a", "attribute |w|a color".
class Recorder : public Observer {
public:
    // Grows until take() empties it. Tests call take() just before the step under test to drop
    // earlier lines, so the next take() holds that step alone.
    std::vector<std::string> lines;
    // Tries the types from top to bottom and records the first match only. A composite is
    // therefore one "batch N" line and its members are not unpacked.
    void operator()(const Notification& n) override {
        const auto p = [](const Path& path) { return PathString::string(path); };
        if (const auto* c = dynamic_cast<const SceneCompositeNotification*>(&n)) {
            lines.push_back("batch " + std::to_string(c->size()));
        } else if (const auto* a = dynamic_cast<const ObjectAdd*>(&n)) {
            lines.push_back("ObjectAdd " + p(a->item()->path()));
        } else if (const auto* d = dynamic_cast<const ObjectPostDelete*>(&n)) {
            lines.push_back("ObjectPostDelete " + p(d->path()));
        } else if (const auto* r = dynamic_cast<const ObjectRename*>(&n)) {
            // By the time this arrives the item already carries its new path, so the old one has
            // to come from previousPath().
            lines.push_back("ObjectRename " + p(r->previousPath()) + " -> " + p(r->item()->path()));
        } else if (const auto* r2 = dynamic_cast<const ObjectReparent*>(&n)) {
            lines.push_back("ObjectReparent " + p(r2->previousPath()) + " -> " +
                            p(r2->item()->path()));
        } else if (const auto* s = dynamic_cast<const SubtreeInvalidate*>(&n)) {
            lines.push_back("SubtreeInvalidate " + p(s->root()->path()));
        } else if (const auto* t = dynamic_cast<const Transform3dChanged*>(&n)) {
            lines.push_back("transform " + p(t->item()->path()));
        } else if (const auto* cam = dynamic_cast<const CameraChanged*>(&n)) {
            lines.push_back("camera " + p(cam->item()->path()));
        } else if (const auto* v = dynamic_cast<const VisibilityChanged*>(&n)) {
            lines.push_back("visibility " + p(v->path()));
        } else if (const auto* at = dynamic_cast<const AttributeChanged*>(&n)) {
            lines.push_back("attribute " + p(at->path()) + " " + at->name());
        } else {
            // A type not matched above still leaves a line, so an unexpected notification makes an
            // exact comparison fail instead of going unheard.
            lines.push_back("other");
        }
    }
    // The swap empties the member in the same step, so two calls in a row return the lines once
    // and then nothing.
    std::vector<std::string> take() {
        std::vector<std::string> out;
        out.swap(lines);
        return out;
    }
};

// box carries one attribute of each kind the tests set, plus the Generic g; grp has three children
// for the tests of order. The gateway on set puts the scene nested below it, so its cube is
// reached as |world|set,/stage/cube.
constexpr const char* kScene = R"(scene ref
world Xform
  cam Camera t=0,2,10
  box Mesh t=1,0,0 @b:Bool=true @i:Int=3 @f:Float=0.5 @d:Double=2.25 @s:String=hi @c:ColorFloat3=1,0,0 @e:EnumString(a|b|c)=a @i3:Int3=1,2,3 @f3:Float3=0.5,1,1.5 @d3:Double3=0.1,0.2,0.3 @g:Generic(blob)=xyz "@s?=a string" "@i#unit:string=cm"
  grp Xform t=0,5,0
    a Mesh
    b Mesh t=1,0,0
    c Mesh
  set Xform t=10,0,0 r=0,90,0 gateway=nested
scene nested
stage Xform s=2,2,2
  cube Mesh t=1,0,0
end
)";

class ReferenceTest : public ::testing::Test {
protected:
    // The Scene instance comes first because the observer calls below go through it. The scene is
    // loaded before the recorder is attached, so a test starts without lines from that load.
    void SetUp() override {
        Scene::initializeInstance(std::make_shared<Scene>());
        ref = VeskRef::Runtime::create("ref", '|');
        nested = VeskRef::Runtime::create("nested", '/');
        load(kScene);
        recorder = std::make_shared<Recorder>();
        Scene::instance().addObserver(recorder);
        // Registered without an item, unlike the observers in watch(): visibility and attribute
        // changes are heard on items no test has watched.
        Object3d::addObserver(recorder);
        Attributes::addObserver(recorder);
    }
    // Object3d and Attributes take observers through static calls, so the recorder is taken out by
    // hand. The fixture's runtimes are let go while the Scene instance still exists.
    void TearDown() override {
        Object3d::removeObserver(recorder);
        Attributes::removeObserver(recorder);
        ref.reset();
        nested.reset();
        Scene::initializeInstance(nullptr);
    }
    void load(const std::string& text) { VeskRef::Runtime::load(text, {ref, nested}); }
    // Covers both runtimes, so one string comparison also shows an edit that reached the wrong
    // one.
    std::string dump() const { return VeskRef::Runtime::dump({ref, nested}); }

    // The item at a path string; fails the test when there is none.
    SceneItem::Ptr item(const std::string& text) const {
        // EXPECT_TRUE records the failure but does not stop the test, so a missing item is still
        // handed to the caller as null.
        auto i = Hierarchy::createItem(PathString::path(text));
        EXPECT_TRUE(i) << "no item at " << text;
        return i;
    }
    // Makes the recorder hear transform and camera changes of the item.
    void watch(const SceneItem::Ptr& i) {
        // Tests watch the same path again and again and still expect one line per change, so they
        // rely on a repeated registration not being notified twice.
        Transform3d::addObserver(i, recorder);
        Camera::addObserver(i, recorder);
    }

    // The ways a host replaces the scenes under the items, commands and
    // interfaces it keeps: each leaves different nodes (or none) at the ids
    // of the scene before.
    struct Replacement {
        const char* name;
        std::function<void()> replace;
        bool keepsNested = false; // the nested scene stays, cut off from its gateway
    };
    // The functions capture this, so they are valid only while the fixture lives.
    std::vector<Replacement> replacements() {
        return {
            {"the same file loaded again", [this] { load(kScene); }},
            {"a larger file loaded",
             [this] {
                 // kScene puts 8 nodes into ref and this text 41 (other and keep0 to keep39). An
                 // id kept from the old scene can thus land on a live node with another name and
                 // type, which even has attributes called b, d, i and s.
                 std::string text = "scene ref\nother Xform\n";
                 for (int i = 0; i < 40; ++i)
                     text += "  keep" + std::to_string(i) +
                             " Camera @b:Bool=true @d:Double=1 @i:Int=0 @s:String=x\n";
                 load(text + "scene nested\nstage Xform\n  cube Mesh\nend\n");
             }},
            {"a smaller file loaded", [this] { load("scene ref\nother Xform\nend\n"); }},
            {"Runtime::clear",
             [this] {
                 VeskRef::Runtime::clear({ref, nested});
             }},
            {"scene().clear()",
             [this] {
                 ref->scene().clear();
                 nested->scene().clear();
             }},
            {"scene().generate()", [this] { ref->scene().generate(100); }, true},
        };
    }

    VeskRef::Runtime::Ptr ref, nested;
    std::shared_ptr<Recorder> recorder;
};

} // namespace RefTest
