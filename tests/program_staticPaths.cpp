// Paths held by a static of the program and released at exit, when the
// library's own teardown has begun: the interning table must still release
// those components and make new ones. Run under AddressSanitizer, a table
// freed too early shows up as a use after free.
//
// The holder's teardown is registered with atexit from the program's
// pre-initialisation array, which runs before any initialiser of the program
// or the library, so it is the last exit handler of the program to run: after
// the destructors of every ordinary static of the program.
#include <vesk/path.h>
#include <vesk/pathComponent.h>
#include <vesk/pathSegment.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using Vesk_v3::Path;
using Vesk_v3::PathComponent;
using Vesk_v3::PathSegment;

namespace {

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
    return 0;
}
