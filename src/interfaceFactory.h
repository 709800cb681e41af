// SPDX-License-Identifier: Apache-2.0
// The one factory mechanism behind every static interface factory
// (Transform3d::transform3d, Attributes::attributes, Camera::camera,
// Hierarchy::createItem, ...). Internal to the library; not installed.
//
// Cost of a factory call beyond the handler's own work: the item checks, one
// bounds-checked load of the handler (runTimeMgrTables.h), no hash, no
// reference-count change; the handler stays alive for its call through
// HandlerCall (one increment and one decrement of a plain counter).
#pragma once

// Relative to this file, so that tests can include it from outside the
// library's include path.
#include "runTimeMgrTables.h"
#include <vesk/log.h>
#include <vesk/runTimeMgr.h>
#include <vesk/sceneItem.h>

#include <exception>
#include <memory>
#include <string>
#include <utility>

namespace Vesk_v3 {
namespace detail {

// Writes "caught exception <what()>\n" under `function` through log(). A
// what() that returns null is logged as empty text. Nothing leaves it: the
// caller is on its way to rethrowing its own exception, which a failure to
// build the message must not replace.
[[gnu::cold, gnu::noinline]] inline void logCaughtException(const char* function,
                                                            const std::exception& e) noexcept {
    try {
        const char* what = e.what();
        log(function, __FILE__, __LINE__,
            std::string("caught exception ") + (what ? what : "") + "\n");
    } catch (...) {
    }
}

// Runs `body`. An exception derived from std::exception that escapes it is
// logged as above and rethrown as the same object; anything else passes
// through unlogged.
template <typename Body> auto logAndRethrow(const char* function, Body&& body) -> decltype(body()) {
    try {
        return body();
    } catch (const std::exception& e) {
        logCaughtException(function, e);
        throw;
    }
}

// Calls `call(handler)` with the Handler family's handler of `id`, kept alive
// for the call. Without a handler: an empty result, or, when `required`,
// InvalidRunTimeId. A std::exception from the look-up or the call is logged
// under `function` and rethrown.
template <typename Handler, typename Call>
auto callHandler(const char* function, Rtid id, bool required, Call&& call)
    -> decltype(call(std::declval<Handler&>())) {
    const HandlerCall keepHandlersAlive;
    Handler* const handler = handlerFor<Handler>(id);
    try {
        if (!handler) {
            if (required) throw InvalidRunTimeId(id);
            return {};
        }
        return call(*handler);
    } catch (const std::exception& e) {
        logCaughtException(function, e);
        throw;
    }
}

// The factory taking an item: an empty item or an item with an empty path
// gives an empty pointer without consulting anything; a runtime without a
// handler of the family gives an empty pointer; otherwise the handler's
// operation decides.
//
//     return detail::interfaceOf("transform3d", item, &Transform3dHandler::transform3d);
template <typename Handler, typename Result, typename... OpArgs, typename... Args>
std::shared_ptr<Result>
interfaceOf(const char* function, const std::shared_ptr<SceneItem>& item,
            std::shared_ptr<Result> (Handler::*operation)(const std::shared_ptr<SceneItem>&,
                                                          OpArgs...) const,
            Args&&... args) {
    if (!item || item->path().empty()) return nullptr;
    return callHandler<Handler>(function, item->runTimeId(), false, [&](const Handler& handler) {
        return (handler.*operation)(item, std::forward<Args>(args)...);
    });
}

} // namespace detail
} // namespace Vesk_v3
