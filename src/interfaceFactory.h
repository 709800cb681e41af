// The one factory mechanism behind every static interface factory
// (Transform3d::transform3d, Attributes::attributes, Camera::camera, ...).
// Internal to the library; not installed.
#pragma once

// Relative to this file, so that tests can include it from outside the
// library's include path.
#include "../include/log.h"
#include "../include/runTimeMgr.h"
#include "../include/sceneItem.h"

#include <exception>
#include <memory>
#include <string>
#include <utility>

namespace Vesk_v3 {
namespace detail {

// Runs `body`. An exception derived from std::exception that escapes it is
// reported through log() as "caught exception <what()>\n" under `function`
// and rethrown as the same object; anything else passes through unlogged.
template <typename Body>
auto logAndRethrow(const char* function, Body&& body) -> decltype(body()) {
    try {
        return body();
    } catch (const std::exception& e) {
        log(function, __FILE__, __LINE__, std::string("caught exception ") + e.what() + "\n");
        throw;
    }
}

// The factory taking an item: an empty item or an item with an empty path
// gives an empty pointer without consulting anything; a runtime without a
// handler of the family gives an empty pointer; otherwise the handler's
// operation decides. Look-up and operation run under logAndRethrow.
//
//     return detail::interfaceOf("transform3d", item, &RunTimeMgr::transform3dHandler,
//                                &Transform3dHandler::transform3d);
template <typename Handler, typename Result, typename... OpArgs, typename... Args>
std::shared_ptr<Result>
interfaceOf(const char* function, const std::shared_ptr<SceneItem>& item,
            std::shared_ptr<Handler> (RunTimeMgr::*handlerOf)(const Rtid&) const,
            std::shared_ptr<Result> (Handler::*operation)(const std::shared_ptr<SceneItem>&, OpArgs...)
                const,
            Args&&... args) {
    if (!item || item->path().empty()) return nullptr;
    return logAndRethrow(function, [&]() -> std::shared_ptr<Result> {
        const std::shared_ptr<Handler> handler = (RunTimeMgr::instance().*handlerOf)(item->runTimeId());
        if (!handler) return nullptr;
        return ((*handler).*operation)(item, std::forward<Args>(args)...);
    });
}

} // namespace detail
} // namespace Vesk_v3
