// SPDX-License-Identifier: Apache-2.0
// The runtime manager's tables, shared with the interface factories so that a
// factory finds its handler without a call into the manager, without a hash
// and without a reference-count change. Internal to the library; not installed.
//
// Representation: one entry per runtime id holding the nine handler pointers
// and a bit per family telling whether the family's table has an entry for
// the id (an entry may exist and hold an empty pointer). Ids below
// kDenseRunTimeIds (the ones register_ hands out in any real host) index an
// array directly; larger ids, which only the setters can reach, live in a
// hash table. A look-up is a bounds check and a load.
//
// Keeping handlers alive for a call: a factory opens a HandlerCall around its
// handler call. While any is open, a handler that the manager drops (a
// setter replacing it, unregister) is parked instead of released, and the
// parked handlers are released when the outermost call closes. So a handler
// that replaces or unregisters itself during its own call is not destroyed
// under it, at the cost of one increment and one decrement per call.
#pragma once

#include <vesk/api.h>
#include <vesk/rtid.h>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace Vesk_v3 {

class HierarchyHandler;
class Transform3dHandler;
class SceneItemOpsHandler;
class AttributesHandler;
class Object3dHandler;
class ContextOpsHandler;
class UIInfoHandler;
class CameraHandler;
class PathMappingHandler;

namespace detail {

struct RunTimeEntry {
    std::shared_ptr<HierarchyHandler> hierarchy;
    std::shared_ptr<Transform3dHandler> transform3d;
    std::shared_ptr<SceneItemOpsHandler> sceneItemOps;
    std::shared_ptr<AttributesHandler> attributes;
    std::shared_ptr<Object3dHandler> object3d;
    std::shared_ptr<ContextOpsHandler> contextOps;
    std::shared_ptr<UIInfoHandler> uiInfo;
    std::shared_ptr<CameraHandler> camera;
    std::shared_ptr<PathMappingHandler> pathMapping;
    // Bit HandlerFamily<H>::bit set: the family's table has an entry for the id.
    std::uint16_t present = 0;
};

// Which member and bit of an entry belong to a handler family.
template <typename Handler> struct HandlerFamily;

#define VESK_HANDLER_FAMILY(Handler, member_, index)                                               \
    template <> struct HandlerFamily<Handler> {                                                    \
        static constexpr std::uint16_t bit = 1u << (index);                                        \
        static constexpr std::shared_ptr<Handler> RunTimeEntry::*member = &RunTimeEntry::member_;  \
    };
VESK_HANDLER_FAMILY(HierarchyHandler, hierarchy, 0)
VESK_HANDLER_FAMILY(Transform3dHandler, transform3d, 1)
VESK_HANDLER_FAMILY(SceneItemOpsHandler, sceneItemOps, 2)
VESK_HANDLER_FAMILY(AttributesHandler, attributes, 3)
VESK_HANDLER_FAMILY(Object3dHandler, object3d, 4)
VESK_HANDLER_FAMILY(ContextOpsHandler, contextOps, 5)
VESK_HANDLER_FAMILY(UIInfoHandler, uiInfo, 6)
VESK_HANDLER_FAMILY(CameraHandler, camera, 7)
VESK_HANDLER_FAMILY(PathMappingHandler, pathMapping, 8)
#undef VESK_HANDLER_FAMILY

constexpr std::size_t kDenseRunTimeIds = 1024;

// The directly indexed entries (ids 0 to gDenseEntryCount - 1). Plain
// pointers, constant-initialised, so that a look-up never waits for a
// load-time initialiser and never sees a destroyed container.
extern VESK_LOCAL RunTimeEntry* gDenseEntries;
extern VESK_LOCAL std::size_t gDenseEntryCount;
extern VESK_LOCAL int gHandlerCallDepth;
extern VESK_LOCAL bool gHandlersParked;

// The entry of an id beyond the dense range, or null.
VESK_LOCAL const RunTimeEntry* sparseRunTimeEntry(Rtid id) noexcept;
// Releases the handlers parked while calls were open.
VESK_LOCAL void releaseParkedHandlers() noexcept;

inline const RunTimeEntry* runTimeEntry(Rtid id) noexcept {
    return id < gDenseEntryCount ? gDenseEntries + id : sparseRunTimeEntry(id);
}

// The handler of the family for `id` without sharing it; null when none.
template <typename Handler> Handler* handlerFor(Rtid id) noexcept {
    const RunTimeEntry* entry = runTimeEntry(id);
    return entry ? (entry->*HandlerFamily<Handler>::member).get() : nullptr;
}

// Open around every call into a handler found with handlerFor.
class HandlerCall {
public:
    HandlerCall() noexcept { ++gHandlerCallDepth; }
    ~HandlerCall() {
        if (--gHandlerCallDepth == 0 && gHandlersParked) releaseParkedHandlers();
    }
    HandlerCall(const HandlerCall&) = delete;
    HandlerCall& operator=(const HandlerCall&) = delete;
};

} // namespace detail
} // namespace Vesk_v3
