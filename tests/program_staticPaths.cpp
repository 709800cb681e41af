// SPDX-License-Identifier: Apache-2.0
// Paths held at exit and released while the library's own statics are being
// torn down: the interning table must still release those components and make
// new ones. Run under AddressSanitizer, a table freed too early shows up as a
// use after free.
//
// Three holders: an ordinary static of the program; a holder released by the
// program's last exit handler; and a named selection, which the library keeps
// in a static initialised before the interning table's module and so
// destroyed after it.
//
// The holder's teardown is registered with atexit from the program's
// pre-initialisation array, which runs before any initialiser of the program
// or the library, so it is the last exit handler of the program to run: after
// the destructors of every ordinary static of the program.
#include <vesk/namedSelection.h>
#include <vesk/path.h>
#include <vesk/pathComponent.h>
#include <vesk/pathSegment.h>
#include <vesk/sceneItem.h>
#include <vesk/selection.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

using Vesk_v3::Path;
using Vesk_v3::PathComponent;
using Vesk_v3::PathSegment;

namespace {

void fail(const char* what);

// Items left in a named selection die when the library unloads, after the
// interning table's module has torn down its statics: each checks that its
// own texts are still interned and that the table still interns.
int gItemsAlive = 0;

class Item : public Vesk_v3::SceneItem {
public:
    explicit Item(const Path& path) : SceneItem(path) { ++gItemsAlive; }
    ~Item() override {
        for (const auto& c : path())
            if (!PathComponent::exists(c.string()))
                fail("the table lost a text still held at unload");
        {
            const PathComponent made("made at unload");
            if (!PathComponent::exists("made at unload")) fail("the table cannot intern at unload");
        }
        if (PathComponent::exists("made at unload"))
            fail("a component made at unload was not released");
        if (--gItemsAlive == 0)
            std::printf("program_staticPaths: named selection released at unload\n");
    }
    std::string nodeType() const override { return "Item"; }
};

struct Holder {
    std::vector<Path> paths;
    PathComponent lone;
};

// An ordinary static holder, destroyed with the program's other statics.
struct StaticHolder {
    Holder held;
    ~StaticHolder();
} gStaticHolder;

// Constant-initialised, so it is usable before any dynamic initialiser runs.
Holder* gLateHolder = nullptr;

void fail(const char* what) {
    std::fflush(stdout);
    std::fprintf(stderr, "program_staticPaths: %s\n", what);
    std::fflush(stderr);
    std::_Exit(1);
}

// Releases `holder`, then checks that its texts left the table and that the
// table still interns.
void release(Holder*& holder, const char* sharedText, const char* loneText) {
    if (!PathComponent::exists(sharedText) || !PathComponent::exists(loneText))
        fail("the table lost texts still held at exit");
    delete holder;
    holder = nullptr;
    if (PathComponent::exists(sharedText) || PathComponent::exists(loneText))
        fail("released texts are still in the table");
    {
        const PathComponent late("late");
        if (!PathComponent::exists("late") || late.string() != "late")
            fail("the table cannot intern at exit");
    }
    if (PathComponent::exists("late")) fail("a late component was not released");
}

StaticHolder::~StaticHolder() {
    auto* moved = new Holder(std::move(held));
    release(moved, "static", "staticLone");
}

void tearDownLast() {
    if (gLateHolder == nullptr) fail("the late holder was never filled");
    release(gLateHolder, "late-shared", "lateLone");
    std::printf("program_staticPaths: paths released at exit\n");
}

void registerEarly(int, char**, char**) {
    if (std::atexit(tearDownLast) != 0) fail("atexit refused the teardown");
}

__attribute__((section(".preinit_array"),
               used)) void (*const gRegisterEarly)(int, char**, char**) = &registerEarly;

void fill(Holder& holder, const std::string& shared, const std::string& lone) {
    for (int i = 0; i < 50; ++i) {
        const Path p(PathSegment("|" + shared + "|item" + std::to_string(i), 1, '|'));
        holder.paths.push_back(p + PathSegment("/deep/" + std::to_string(i), 2, '/'));
    }
    holder.lone = PathComponent(lone);
    if (holder.paths.back().size() != 4) fail("unexpected path size");
}

} // namespace

int main() {
    fill(gStaticHolder.held, "static", "staticLone");
    gLateHolder = new Holder;
    fill(*gLateHolder, "late-shared", "lateLone");
    // Left in the library's registry: released when the library unloads.
    auto& kept = Vesk_v3::NamedSelection::get("kept at exit");
    for (int i = 0; i < 20; ++i)
        kept->append(
            std::make_shared<Item>(Path(PathSegment("|kept|item" + std::to_string(i), 1, '|'))));
    if (!PathComponent::exists("kept")) fail("the named selection's paths are not interned");
    return 0;
}
