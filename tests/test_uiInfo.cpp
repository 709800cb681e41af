// SPDX-License-Identifier: Apache-2.0
#include <vesk/runTimeMgr.h>
#include <vesk/uiInfoHandler.h>

#include "attrStubs.h"
#include "testSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

using namespace Vesk_v3;
using namespace AttrTest;

namespace {

// Overrides only what it must.
class MinimalUIInfoHandler : public UIInfoHandler {
public:
    // Left as a bare refusal that doesn't touch the CellInfo argument: no test in this suite calls
    // it, but the class couldn't be instantiated without it.
    bool treeViewCellInfo(const std::shared_ptr<SceneItem>&, CellInfo&) const override {
        return false;
    }
    std::string getLongRunTimeLabel() const override { return "Minimal"; }
};

} // namespace

TEST(UIInfoHandler, AccessorGivesTheRegisteredHandlerOrNothing) {
    const auto handler = std::make_shared<MinimalUIInfoHandler>();
    RunTimeMgr::Handlers withUi;
    // The test keeps its own reference in `handler`, because the table below compares the lookup
    // result with this very object.
    withUi.uiInfoHandler = handler;
    const Rtid withId = RunTimeMgr::instance().register_("withUi", withUi);
    const Rtid withoutId = RunTimeMgr::instance().register_("withoutUi", RunTimeMgr::Handlers());

    struct Case {
        const char* what;
        Rtid id;
        std::shared_ptr<UIInfoHandler> expected;
    };
    // The last row adds 10 to the id of the second registration, so it holds as long as no runtime
    // in the test process has that id.
    const Case cases[] = {
        {"no runtime", 0, nullptr},
        {"runtime with a handler", withId, handler},
        {"runtime without a handler", withoutId, nullptr},
        {"unregistered id", withoutId + 10, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::shared_ptr<UIInfoHandler> got;
        // The result leaves the lambda through the reference capture, since captureStderr hands
        // back the error text. Requiring that text to be empty means a lookup that finds nothing
        // must stay silent as well.
        const std::string err =
            VeskTest::captureStderr([&] { got = UIInfoHandler::uiInfoHandler(c.id); });
        // Comparing shared_ptrs compares addresses, so an equal but separate handler object would
        // fail here.
        EXPECT_EQ(got, c.expected);
        EXPECT_EQ(err, "");
    }
}

TEST(UIInfoHandler, DefaultsGiveNoIconAndNoTooltipForAnyItem) {
    const MinimalUIInfoHandler handler;
    struct Case {
        const char* what;
        std::shared_ptr<SceneItem> item;
    };
    // The null row comes first because a default that dereferenced the item would crash there,
    // while the other two rows pass real items.
    const Case cases[] = {
        {"empty item pointer", nullptr},
        {"item with an empty path", makeItem(Path())},
        {"ordinary item", makeItem(makePath(1, {"a", "b"}))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // MinimalUIInfoHandler overrides neither treeViewIcon nor treeViewTooltip, so both calls
        // reach the base class defaults.
        const Icon icon = handler.treeViewIcon(c.item);
        EXPECT_EQ(icon.text1, "");
        EXPECT_EQ(icon.text2, "");
        EXPECT_EQ(icon.code, 0);
        EXPECT_EQ(handler.treeViewTooltip(c.item), "");
    }
    EXPECT_EQ(handler.getLongRunTimeLabel(), "Minimal");
}

TEST(UIInfoHandler, IconConstructorsFillTheFieldsInOrder) {
    struct Case {
        const char* what;
        Icon icon;
        std::string text1, text2;
        std::int32_t code;
    };
    // Icon() and Icon{} are separate rows so that both spellings must zero `code` rather than
    // leave it indeterminate. Each shorter constructor must leave the later fields at their
    // defaults.
    const Case cases[] = {
        {"default", Icon(), "", "", 0},
        {"value-initialised", Icon{}, "", "", 0},
        {"first text only", Icon("cube"), "cube", "", 0},
        {"two texts", Icon("cube", "badge"), "cube", "badge", 0},
        {"all three", Icon("cube", "badge", -7), "cube", "badge", -7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.icon.text1, c.text1);
        EXPECT_EQ(c.icon.text2, c.text2);
        EXPECT_EQ(c.icon.code, c.code);
    }
}

TEST(UIInfoHandler, CellInfoKeepsTheGivenValuesInFieldOrder) {
    // The two colours differ in every component, so swapped colour arguments would show. All the
    // numbers used here are exact in binary, which is why plain equality is enough.
    const Color3f first(0.25f, 0.5f, 1.0f);
    const Color3f second(1.0f, 0.0f, 0.125f);
    const CellInfo info("label", 2.5, true, false, true, first, second);
    EXPECT_EQ(info.text, "label");
    EXPECT_EQ(info.number, 2.5);
    EXPECT_TRUE(info.flag1);
    EXPECT_FALSE(info.flag2);
    EXPECT_TRUE(info.flag3);
    EXPECT_EQ(info.color1, first);
    EXPECT_EQ(info.color2, second);
}
