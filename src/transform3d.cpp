// SPDX-License-Identifier: Apache-2.0
#include <vesk/transform3d.h>

#include "interfaceFactory.h"
#include "itemObserverRegistry.h"
#include "mountRegistry.h"
#include "releaseAtUnload.h"
#include "runCommandOnce.h"
#include <vesk/hierarchy.h>
#include <vesk/transform3dHandler.h>
#include <vesk/transform3dNotification.h>

#include <stdexcept>
#include <string>

namespace Vesk_v3 {

namespace {

struct Subjects : detail::ObserverRegistry<detail::ItemSubject> {
    static Subjects& instance() {
        static auto* const itemSubjects = new Subjects; // never destroyed
        return *itemSubjects;
    }
};

// `own` x the gateway item's inclusiveMatrix(), or `own` alone for a path of
// one segment. A missing gateway interface is an error rather than a shorter
// chain: a partial product would be a wrong world matrix that looks right.
Matrix4d chainToGateway(const Path& path, const Matrix4d& own) {
    if (path.nbSegments() < 2) return own;
    // The runtime of the gateway is gone: the mounted scene is top-level now.
    if (detail::mountOrphaned(path.runTimeId())) return own;
    const Path gatewayPath = path.popSegment();
    const Transform3d::Ptr gateway = Transform3d::transform3d(Hierarchy::createItem(gatewayPath));
    if (!gateway)
        throw std::runtime_error("No Transform3d for gateway item " + gatewayPath.string());
    return own * gateway->inclusiveMatrix();
}

const Vector3d kZero(0, 0, 0);

// Made at load, so that neither first use nor unload allocates.
const bool sSubjectsReady = (Subjects::instance(), true);

} // namespace

namespace detail {

void releaseTransform3dObserversAtUnload() noexcept {
    Subjects::instance().release();
}

} // namespace detail

EditTransform3dHint::~EditTransform3dHint() = default;

Transform3d::~Transform3d() = default;

// --- Factories -------------------------------------------------------------------

Transform3d::Ptr Transform3d::transform3d(const std::shared_ptr<SceneItem>& item) {
    return detail::interfaceOf("transform3d", item, &Transform3dHandler::transform3d);
}

Transform3d::Ptr Transform3d::editTransform3d(const std::shared_ptr<SceneItem>& item,
                                              const EditTransform3dHint& hint) {
    return detail::interfaceOf("editTransform3d", item, &Transform3dHandler::editTransform3d, hint);
}

// --- Executing forms ---------------------------------------------------------------

void Transform3d::translate(double x, double y, double z) {
    // The direct and undoable forms of an edit share one implementation this way. No handle to the
    // command is kept here, so a caller that needs undo must ask for translateCmd itself.
    detail::runCommandOnce(translateCmd(x, y, z));
}
void Transform3d::rotate(double x, double y, double z) {
    detail::runCommandOnce(rotateCmd(x, y, z));
}
void Transform3d::scale(double x, double y, double z) {
    detail::runCommandOnce(scaleCmd(x, y, z));
}
void Transform3d::rotatePivot(double x, double y, double z) {
    detail::runCommandOnce(rotatePivotCmd(x, y, z));
}
void Transform3d::scalePivot(double x, double y, double z) {
    detail::runCommandOnce(scalePivotCmd(x, y, z));
}
void Transform3d::translateRotatePivot(double x, double y, double z) {
    // runCommandOnce must cope with null: that is what it receives here from a class that keeps
    // the default translateRotatePivotCmd.
    detail::runCommandOnce(translateRotatePivotCmd(x, y, z));
}
void Transform3d::translateScalePivot(double x, double y, double z) {
    detail::runCommandOnce(translateScalePivotCmd(x, y, z));
}
void Transform3d::rotateAxis(double x, double y, double z) {
    detail::runCommandOnce(rotateAxisCmd(x, y, z));
}
void Transform3d::shear(double x, double y, double z) {
    detail::runCommandOnce(shearCmd(x, y, z));
}
void Transform3d::setMatrix(const Matrix4d& m) {
    detail::runCommandOnce(setMatrixCmd(m));
}

// --- Optional edits --------------------------------------------------------------------

std::shared_ptr<UndoableCommand> Transform3d::translateRotatePivotCmd(double, double, double) {
    return nullptr;
}
Vector3d Transform3d::rotatePivotTranslation() const {
    // Pairs with the null command above: a class that overrides only the command would still read
    // back zero here.
    return kZero;
}

std::shared_ptr<UndoableCommand> Transform3d::translateScalePivotCmd(double, double, double) {
    return nullptr;
}
Vector3d Transform3d::scalePivotTranslation() const {
    return kZero;
}

std::shared_ptr<UndoableCommand> Transform3d::rotateAxisCmd(double, double, double) {
    return nullptr;
}
Vector3d Transform3d::rotateAxis() const {
    return kZero;
}

std::shared_ptr<UndoableCommand> Transform3d::shearCmd(double, double, double) {
    return nullptr;
}
Vector3d Transform3d::shear() const {
    return kZero;
}

// --- World matrices ----------------------------------------------------------------------

// The own segment matrix is asked for before the path, in separate
// statements: argument evaluation order would leave it to the compiler.
Matrix4d Transform3d::inclusiveMatrix() const {
    return detail::logAndRethrow("inclusiveMatrix", [this] {
        const Matrix4d own = segmentInclusiveMatrix();
        return chainToGateway(path(), own);
    });
}

Matrix4d Transform3d::exclusiveMatrix() const {
    return detail::logAndRethrow("exclusiveMatrix", [this] {
        const Matrix4d own = segmentExclusiveMatrix();
        // The gateway still contributes its inclusive matrix, because it is an ancestor of the
        // item; only the item's own transform is left out, through segmentExclusiveMatrix().
        return chainToGateway(path(), own);
    });
}

// --- Observers ------------------------------------------------------------------------------

VESK_DEFINE_ITEM_OBSERVER_OPERATIONS(Transform3d)

void Transform3d::notify(const Path& path) {
    Subjects::instance().notifyItem<Transform3dChanged>(path);
}

} // namespace Vesk_v3
