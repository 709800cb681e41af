// SPDX-License-Identifier: Apache-2.0
#include <vesk/attributes.h>

#include "interfaceFactory.h"
#include "itemObserverRegistry.h"
#include "releaseAtUnload.h"
#include <vesk/attributesHandler.h>
#include <vesk/attributesNotification.h>

namespace Vesk_v3 {

namespace {

// Observers of every attribute change. Never destroyed, as every static of
// the library (releaseAtUnload.h).
Subject& g_anyAttrSubject = *new Subject;

// Per-item observers. Plain subjects: AttributeChanged carries a path, so the
// registry has no item to keep.
struct Subjects : detail::ObserverRegistry<Subject> {
    static Subjects& instance() {
        static auto* const attrSubjects = new Subjects; // never destroyed
        return *attrSubjects;
    }
};

// Made at load, so that neither first use nor unload allocates.
const bool sSubjectsReady = (Subjects::instance(), true);

} // namespace

namespace detail {

void releaseAttributesObserversAtUnload() noexcept {
    Subjects::instance().release();
}

} // namespace detail

Attributes::~Attributes() = default;

Attributes::Ptr Attributes::attributes(const std::shared_ptr<SceneItem>& item) {
    return detail::interfaceOf("attributes", item, &AttributesHandler::attributes);
}

VESK_DEFINE_ITEM_OBSERVER_OPERATIONS(Attributes)

bool Attributes::addObserver(const std::shared_ptr<Observer>& observer) {
    return g_anyAttrSubject.addObserver(observer);
}

bool Attributes::removeObserver(const std::shared_ptr<Observer>& observer) {
    return g_anyAttrSubject.removeObserver(observer);
}

std::size_t Attributes::nbObservers() {
    return g_anyAttrSubject.nbObservers();
}

bool Attributes::hasObserver(const std::shared_ptr<Observer>& observer) {
    return g_anyAttrSubject.hasObserver(observer);
}

void Attributes::notify(const AttributeChanged& notification) {
    g_anyAttrSubject.notify(notification);
    // Held for the delivery: an observer that removes itself erases the entry.
    if (const Subject::Ptr subject = Subjects::instance().subjectFor(notification.path()))
        subject->notify(notification);
}

} // namespace Vesk_v3
