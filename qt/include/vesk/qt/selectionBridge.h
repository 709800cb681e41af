// SPDX-License-Identifier: Apache-2.0
/// @file selectionBridge.h
/// SelectionBridge: keeps a QItemSelectionModel over a SceneModel equal to a
/// Vesk ObservableSelection (the global selection by default), both ways.
///
/// Qt to Vesk: each selectionChanged removes the deselected rows' items and
/// appends the selected rows' items, in row order, inside one
/// NotificationGuard, so the selection's other observers hear one composite
/// per Qt change. The Vesk order is the order of picking: a row added to the
/// selection goes to the end.
/// Vesk to Qt: each selection notification (or composite) becomes one
/// select() and at most one deselect() on the QItemSelectionModel, with
/// adjacent rows merged into ranges; rows of items not fetched yet are
/// fetched (SceneModel::index(path, true)), items the model does not show are
/// skipped. The last item appended becomes the current index.
///
/// No feedback loop: a change the bridge makes on one side is not echoed
/// back. Rows the model removes, moves or resets do not change the Vesk
/// selection (which names items by path); after a reset, for inserted rows,
/// after renames and moves that touch the selection, and after a scene change
/// that was held back while the selection changed (one undo step changing
/// both, whatever order their notifications come in), Qt is brought back to
/// what the Vesk selection holds.
///
/// Costs: linear in the change, with one path lookup per item (one hash
/// lookup per component) and one trie walk per item on the Vesk side. A
/// cleared or replaced Vesk selection costs one pass over it. Many single
/// Vesk appends outside a NotificationGuard cost one QItemSelectionModel
/// select each, whose own cost grows with the number of ranges it holds:
/// batch large changes in a guard.
///
/// Example:
/// @code
/// auto* bridge = new VeskQt::SelectionBridge(model, treeView->selectionModel());
/// // Clicks in the tree now change GlobalSelection::get(), and scripts that
/// // change the global selection move the tree's highlight.
/// @endcode
#pragma once

#include "veskQtApi.h"

#include <vesk/observableSelection.h>

#include <QItemSelection>
#include <QObject>

#include <memory>

class QItemSelectionModel;

namespace VeskQt {

class SceneModel;

/// Keeps a QItemSelectionModel over a SceneModel and a Vesk selection equal, both ways.
class VESK_QT_API SelectionBridge : public QObject {
    Q_OBJECT
public:
    /// `selection` empty: the global selection at construction. Brings Qt to
    /// the Vesk selection at once. Throws std::invalid_argument for a missing
    /// model, selection model or selection, or a selection model over
    /// another model.
    SelectionBridge(SceneModel* model, QItemSelectionModel* selectionModel,
                    std::shared_ptr<Vesk_v3::ObservableSelection> selection = nullptr,
                    QObject* parent = nullptr);
    ~SelectionBridge() override;

    /// The Vesk selection the bridge keeps in step with Qt.
    const std::shared_ptr<Vesk_v3::ObservableSelection>& selection() const;
    /// Off by default, as the Vesk selection names items by the paths they
    /// had when picked. On: after the model applied a rename or move
    /// (SceneModel::pathsChanged) of selected items or of their ancestors,
    /// they are replaced in the Vesk selection by the items under their new
    /// paths, in place, with one SelectionReplaced; a pass over the
    /// selection, only when a change touches it.
    void setFollowSceneChanges(bool follow);
    /// Whether setFollowSceneChanges(true) is in effect.
    bool followsSceneChanges() const;
    /// Replaces the Qt selection by the Vesk one (one pass over it).
    void syncToQt();

private:
    void onQtSelectionChanged(const QItemSelection& selected, const QItemSelection& deselected);
    class Impl;
    std::shared_ptr<Impl> d;
};

} // namespace VeskQt
