// SPDX-License-Identifier: Apache-2.0
// Test helpers for the item-operation, context-operation, Object3d,
// attribute and raw-address tests: stub items and paths, an observer that
// records what it received, a command that counts its calls, and one table of
// interface-factory checks shared by every factory that takes an item.
#pragma once

#include <vesk/observer.h>
#include <vesk/path.h>
#include <vesk/pathComponent.h>
#include <vesk/pathSegment.h>
#include <vesk/runTimeMgr.h>
#include <vesk/sceneItem.h>
#include <vesk/undoableCommand.h>

#include "testSupport.h"

#include <gtest/gtest.h>

#include <exception>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace AttrTest {

using namespace Vesk_v3;

class StubItem : public SceneItem {
public:
    using SceneItem::SceneItem;
    std::string nodeType() const override { return "stub"; }
};

// One segment of `texts` for runtime `id`, separator '|'.
inline Path makePath(Rtid id, const std::vector<std::string>& texts) {
    if (texts.empty()) return Path();
    return Path(PathSegment(PathComponent::toComponents(texts), id, '|'));
}

inline std::shared_ptr<SceneItem> makeItem(const Path& path) {
    return std::make_shared<StubItem>(path);
}

// Appends its label to a shared journal and keeps the address of every
// notification it received.
class RecordingObserver : public Observer {
public:
    RecordingObserver(std::string label, std::shared_ptr<std::vector<std::string>> journal)
        : fLabel(std::move(label)), fJournal(std::move(journal)) {}

    void operator()(const Notification& notification) override {
        if (fJournal) fJournal->push_back(fLabel);
        received.push_back(&notification);
        if (action) action();
    }

    std::vector<const Notification*> received;
    std::function<void()> action;

private:
    std::string fLabel;
    std::shared_ptr<std::vector<std::string>> fJournal;
};

inline std::shared_ptr<RecordingObserver>
makeObserver(const std::string& label = "o",
             const std::shared_ptr<std::vector<std::string>>& journal = nullptr) {
    return std::make_shared<RecordingObserver>(label, journal);
}

// Counts execute() apart from the redo() the base's execute() runs.
class CountingCommand : public UndoableCommand {
public:
    void execute() override {
        ++executes;
        UndoableCommand::execute();
    }
    void undo() override { ++undos; }
    void redo() override { ++redos; }
    int executes = 0;
    int undos = 0;
    int redos = 0;
};

// What a stub handler does when asked for an interface.
struct HandlerScript {
    enum Mode { Returns, ThrowsStd, ThrowsOther };
    Mode mode = Returns;
    std::shared_ptr<void> result;
    int calls = 0;
    // Thrown for ThrowsStd; kept so that a test can tell it is the same object.
    std::exception_ptr error = std::make_exception_ptr(std::runtime_error("boom"));

    template <typename Iface> std::shared_ptr<Iface> run() {
        ++calls;
        if (mode == ThrowsStd) std::rethrow_exception(error);
        if (mode == ThrowsOther) throw 42;
        return std::static_pointer_cast<Iface>(result);
    }
};

// Checks an interface factory taking an item against every path of the
// factory pattern. `install` registers a handler driven by the script for a
// runtime id (an empty script: no handler); `factory` is the static factory;
// `made` is an interface object the handler hands out.
template <typename Iface>
void expectFactoryPattern(
    const std::string& functionName,
    const std::function<void(Rtid, const std::shared_ptr<HandlerScript>&)>& install,
    const std::function<std::shared_ptr<Iface>(const std::shared_ptr<SceneItem>&)>& factory,
    const std::shared_ptr<Iface>& made) {
    const Rtid id = RunTimeMgr::instance().register_("attrFactoryRuntime", RunTimeMgr::Handlers());
    const Rtid unregistered = id + 100;

    enum Expect { Empty, Made, Rethrown, PassesThrough };
    struct Case {
        const char* what;
        bool emptyItem;
        bool emptyPath;
        Rtid runtime;
        bool withHandler;
        HandlerScript::Mode mode;
        std::shared_ptr<Iface> result;
        Expect expect;
        int handlerCalls;
    };
    const Case cases[] = {
        {"empty item pointer", true, false, id, true, HandlerScript::Returns, made, Empty, 0},
        {"item with an empty path", false, true, id, true, HandlerScript::Returns, made, Empty, 0},
        {"runtime without handler", false, false, id, false, HandlerScript::Returns, made, Empty,
         0},
        {"unregistered runtime", false, false, unregistered, true, HandlerScript::Returns, made,
         Empty, 0},
        {"handler gives the interface", false, false, id, true, HandlerScript::Returns, made, Made,
         1},
        {"handler gives nothing", false, false, id, true, HandlerScript::Returns, nullptr, Empty,
         1},
        {"handler throws a standard exception", false, false, id, true, HandlerScript::ThrowsStd,
         made, Rethrown, 1},
        {"handler throws something else", false, false, id, true, HandlerScript::ThrowsOther, made,
         PassesThrough, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto script = std::make_shared<HandlerScript>();
        script->mode = c.mode;
        script->result = c.result;
        install(id, c.withHandler ? script : nullptr);

        std::shared_ptr<SceneItem> item;
        if (!c.emptyItem) item = makeItem(c.emptyPath ? Path() : makePath(c.runtime, {"a", "b"}));

        const void* thrown = nullptr;
        try {
            std::rethrow_exception(script->error);
        } catch (const std::runtime_error& e) {
            thrown = &e;
        }

        std::shared_ptr<Iface> got;
        bool rethrown = false;
        bool passedThrough = false;
        const std::string err = VeskTest::captureStderr([&] {
            try {
                got = factory(item);
            } catch (const std::runtime_error& e) {
                rethrown = &e == thrown;
            } catch (int) {
                passedThrough = true;
            }
        });

        EXPECT_EQ(script->calls, c.handlerCalls);
        EXPECT_EQ(got, c.expect == Made ? made : nullptr);
        EXPECT_EQ(rethrown, c.expect == Rethrown);
        EXPECT_EQ(passedThrough, c.expect == PassesThrough);
        if (c.expect == Rethrown) {
            EXPECT_EQ(err.rfind("caught exception boom\n\n\tFile: ", 0), 0u) << err;
            EXPECT_NE(err.find("\n\tLine: "), std::string::npos) << err;
            const std::string last = "\n\tFunction: " + functionName + "\n";
            ASSERT_GE(err.size(), last.size());
            EXPECT_EQ(err.substr(err.size() - last.size()), last) << err;
        } else {
            EXPECT_EQ(err, "");
        }
    }
    install(id, nullptr);
}

} // namespace AttrTest
