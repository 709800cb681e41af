// SPDX-License-Identifier: Apache-2.0
// The runtime registry under allocation failure: register_ is run with the
// k-th allocation failing, for every k until it succeeds; after each
// std::bad_alloc the name is free, no id was spent and the tables agree.
#include "allocationFailures.h"

#include <vesk/runTimeMgr.h>

#include <gtest/gtest.h>

#include <string>

using Vesk_v3::InvalidRunTimeId;
using Vesk_v3::InvalidRunTimeName;
using Vesk_v3::Rtid;
using Vesk_v3::RunTimeMgr;
using VeskTest::failEachAllocation;

TEST(RunTimeMgrAllocation, AFailedRegistrationChangesNothing) {
    RunTimeMgr& mgr = RunTimeMgr::instance();
    const Rtid first = mgr.register_("first", {});
    const std::string name = "a runtime name too long to be stored inline";
    const Rtid next = first + 1;
    Rtid id = 0;
    const std::size_t failures =
        failEachAllocation([&] { id = mgr.register_(name, {}); },
                           [&] {
                               EXPECT_FALSE(mgr.hasId(next));
                               EXPECT_THROW(mgr.getId(name), InvalidRunTimeName);
                               EXPECT_THROW(mgr.getName(next), InvalidRunTimeId);
                               EXPECT_EQ(mgr.getName(first), "first");
                           });
    EXPECT_GT(failures, 0u);
    EXPECT_EQ(id, next) << "a failed registration spent an id";
    EXPECT_EQ(mgr.getName(id), name);
    EXPECT_EQ(mgr.getId(name), id);
    EXPECT_TRUE(mgr.unregister(id));
    EXPECT_FALSE(mgr.hasId(id));
    EXPECT_THROW(mgr.getId(name), InvalidRunTimeName);
}
