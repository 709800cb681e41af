// SPDX-License-Identifier: Apache-2.0
#include <vesk/qt/selectionBridge.h>

#include "sceneModel_p.h"

#include <vesk/globalSelection.h>
#include <vesk/hierarchy.h>
#include <vesk/observer.h>
#include <vesk/scene.h>
#include <vesk/selectionNotification.h>
#include <vesk/subject.h>

#include <QItemSelectionModel>
#include <QPointer>

#include <algorithm>
#include <stdexcept>
#include <vector>

namespace VeskQt {

using namespace Vesk_v3;

namespace {

// Collects rows into a QItemSelection with one range per run of consecutive
// rows under one parent, whatever the order the rows came in: the cost of
// every later QItemSelectionModel operation grows with the number of ranges
// it holds, so a block of n rows picked in any order must be one range.
// Plain indexes are kept (the model does not change while a change is
// collected); a persistent index per range would cost a hash insertion each.
class RangeBuilder {
public:
    void add(const QModelIndex& i) {
        if (i.isValid()) fRows.push_back({i.parent(), i.row()});
    }
    QItemSelection take() {
        QItemSelection out;
        if (fRows.empty()) return out;
        std::sort(fRows.begin(), fRows.end(), [](const Row& x, const Row& y) {
            return x.parent != y.parent ? x.parent < y.parent : x.row < y.row;
        });
        const QAbstractItemModel* m = fModel;
        std::size_t first = 0;
        for (std::size_t k = 1; k <= fRows.size(); ++k) {
            if (k < fRows.size() && fRows[k].parent == fRows[first].parent &&
                fRows[k].row <= fRows[k - 1].row + 1)
                continue;
            const QModelIndex& parent = fRows[first].parent;
            // Whole rows: every column of the model.
            const int lastColumn = std::max(0, m->columnCount(parent) - 1);
            out.append(QItemSelectionRange(m->index(fRows[first].row, 0, parent),
                                           m->index(fRows[k - 1].row, lastColumn, parent)));
            first = k;
        }
        fRows.clear();
        return out;
    }
    explicit RangeBuilder(const QAbstractItemModel* model) : fModel(model) {}
    bool empty() const { return fRows.empty(); }

private:
    struct Row {
        QModelIndex parent;
        int row;
    };
    const QAbstractItemModel* fModel;
    std::vector<Row> fRows;
};

} // namespace

void followMoves(ObservableSelection& s, const QVector<QPair<Path, Path>>& moves);

class SelectionBridge::Impl : public Observer {
public:
    QPointer<SceneModel> model;
    QPointer<QItemSelectionModel> qsel;
    std::shared_ptr<ObservableSelection> sel;
    bool fromQt = false;   // the bridge is changing the Vesk selection
    bool fromVesk = false; // the bridge is changing the Qt selection
    // A selection change was shown while the scene held back changes the
    // model has not followed yet: rows it looked for may be elsewhere.
    bool stale = false;
    bool follow = false; // setFollowSceneChanges

    struct Flag {
        explicit Flag(bool& f) : f(f), old(f) { f = true; }
        ~Flag() { f = old; }
        bool& f;
        bool old;
    };

    QModelIndex rowOf(const SceneItem::Ptr& item) const {
        if (!item || !model) return QModelIndex();
        return model->index(item->path(), true);
    }

    // Selections are made without QItemSelectionModel::Rows: the model has
    // one column, so a range already is whole rows, and Qt expands Rows
    // selections by merging range after range (quadratic in their number).
    void applyToQt(const QItemSelection& on, const QItemSelection& off,
                   const QModelIndex& current) {
        if (!qsel) return;
        Flag f(fromVesk);
        if (!off.isEmpty()) qsel->select(off, QItemSelectionModel::Deselect);
        if (!on.isEmpty()) qsel->select(on, QItemSelectionModel::Select);
        if (current.isValid()) qsel->setCurrentIndex(current, QItemSelectionModel::NoUpdate);
    }

    void syncToQt() {
        if (!qsel || !model) return;
        RangeBuilder on(model);
        QModelIndex last;
        for (const auto& item : *sel) {
            const QModelIndex i = rowOf(item);
            on.add(i);
            if (i.isValid()) last = i;
        }
        Flag f(fromVesk);
        // Clear, then select: QItemSelectionModel compares an old and a new
        // selection range by range, which is quadratic when both are large.
        // (hasSelection() is no cheap test: after a deselect it merges.)
        qsel->clearSelection();
        const QItemSelection all = on.take();
        if (!all.isEmpty()) qsel->select(all, QItemSelectionModel::Select);
        if (last.isValid()) qsel->setCurrentIndex(last, QItemSelectionModel::NoUpdate);
    }

    static bool sceneHoldsChanges() {
        try {
            return Scene::instance().inCompositeNotification();
        } catch (const std::exception&) {
            return false;
        }
    }

    // After the model followed a scene change.
    void sceneFollowed() {
        if (!stale) return;
        stale = false;
        syncToQt();
    }

    // After the model moved or renamed rows: Qt's selection moved with its
    // rows, the Vesk selection names paths; where the two may now differ,
    // Qt is brought back to the Vesk selection.
    void pathsMoved(const QVector<QPair<Path, Path>>& moves) {
        if (follow) followMoves(*sel, moves);
        if (sel->empty()) return;
        for (const auto& mv : moves)
            if (sel->contains(mv.first) || sel->containsDescendant(mv.first) ||
                sel->contains(mv.second) || sel->containsDescendant(mv.second)) {
                syncToQt();
                return;
            }
    }

    void operator()(const Notification& n) override {
        if (fromQt || !qsel || !model) return;
        if (sceneHoldsChanges()) stale = true;
        try {
            if (dynamic_cast<const SelectionCleared*>(&n)) {
                Flag f(fromVesk);
                qsel->clearSelection();
                return;
            }
            if (dynamic_cast<const SelectionReplaced*>(&n)) {
                syncToQt();
                return;
            }
            // Per item, its state after the change decides: a composite that
            // appends and removes the same item ends where the selection is.
            RangeBuilder on(model), off(model);
            QModelIndex current;
            auto note = [&](const SceneItem::Ptr& item, bool appended) {
                if (!item) return;
                const QModelIndex i = rowOf(item);
                if (!i.isValid()) return;
                if (sel->contains(item->path())) {
                    on.add(i);
                    if (appended) current = i;
                } else {
                    off.add(i);
                }
            };
            if (const auto* a = dynamic_cast<const SelectionItemAppended*>(&n)) {
                note(a->item(), true);
            } else if (const auto* r = dynamic_cast<const SelectionItemRemoved*>(&n)) {
                note(r->item(), false);
            } else if (const auto* in = dynamic_cast<const SelectionItemInserted*>(&n)) {
                note(in->item(), true);
            } else if (const auto* c = dynamic_cast<const SelectionCompositeNotification*>(&n)) {
                for (const auto& op : *c) {
                    using Op = SelectionCompositeNotification::OpType;
                    if (op.opType == Op::ClearOp || op.opType == Op::ReplaceWithOp) {
                        syncToQt();
                        return;
                    }
                    note(op.item, op.opType != Op::RemoveOp);
                }
            } else {
                return;
            }
            applyToQt(on.take(), off.take(), current);
        } catch (const std::exception&) {
            // An item that cannot be made (a runtime gone) leaves Qt as it was.
        }
    }

    void fromQtChange(const QItemSelection& selected, const QItemSelection& deselected) {
        if (fromVesk || !model || model->isChanging()) return;
        Flag f(fromQt);
        try {
            NotificationGuard guard(*sel);
            // A row is one item whatever the columns its ranges cover.
            for (const auto& range : deselected)
                if (range.left() == 0)
                    for (int r = range.top(); r <= range.bottom(); ++r)
                        if (auto item = model->item(model->index(r, 0, range.parent())))
                            sel->remove(item);
            for (const auto& range : selected)
                if (range.left() == 0)
                    for (int r = range.top(); r <= range.bottom(); ++r)
                        if (auto item = model->item(model->index(r, 0, range.parent())))
                            sel->append(item);
        } catch (const std::exception&) {
            // Rows whose items cannot be made are skipped by the next change.
        }
    }
};

// Replaces the items of `s` whose paths the moves changed (the moved items
// and their descendants) by items under their new paths, in place.
void followMoves(ObservableSelection& s, const QVector<QPair<Path, Path>>& moves) {
    if (s.empty()) return;
    bool touched = false;
    for (const auto& mv : moves)
        if (s.contains(mv.first) || s.containsDescendant(mv.first)) touched = true;
    if (!touched) return;
    try {
        // The whole replacement first: a failure changes nothing.
        Selection next;
        for (const auto& item : s) {
            Path p = item->path();
            for (const auto& mv : moves)
                if (p.startsWith(mv.first)) p = p.reparent(mv.first, mv.second);
            auto fresh = p == item->path() ? item : Hierarchy::createItem(p);
            next.append(fresh ? fresh : item);
        }
        s.replaceWith(next);
    } catch (const std::exception&) {
        // An item that cannot be made keeps the selection as it was.
    }
}

SelectionBridge::SelectionBridge(SceneModel* model, QItemSelectionModel* selectionModel,
                                 std::shared_ptr<ObservableSelection> selection, QObject* parent)
    : QObject(parent), d(std::make_shared<Impl>()) {
    if (!selection) selection = GlobalSelection::get();
    if (!model || !selectionModel || !selection)
        throw std::invalid_argument(
            "SelectionBridge needs a model, a selection model and a selection.");
    if (selectionModel->model() != model)
        throw std::invalid_argument("SelectionBridge: the selection model is over another model.");
    d->model = model;
    d->qsel = selectionModel;
    d->sel = std::move(selection);
    d->sel->addObserver(d);

    connect(selectionModel, &QItemSelectionModel::selectionChanged, this,
            &SelectionBridge::onQtSelectionChanged);
    connect(model, &QAbstractItemModel::modelReset, this, [this] { d->syncToQt(); });
    connect(model, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex& parent, int first, int last) {
                // Rows coming back (an undone delete) whose items are selected.
                if (d->sel->empty()) return;
                RangeBuilder on(d->model);
                for (int r = first; r <= last; ++r) {
                    const QModelIndex i = d->model->index(r, 0, parent);
                    if (d->sel->contains(d->model->path(i))) on.add(i);
                }
                if (!on.empty()) d->applyToQt(on.take(), QItemSelection(), QModelIndex());
            });
    connect(model, &SceneModel::pathsChanged, this,
            [this](const QVector<QPair<Path, Path>>& moves) { d->pathsMoved(moves); });
    std::weak_ptr<Impl> weak = d;
    model->d->followedHooks.emplace_back(d.get(), [weak] {
        if (auto s = weak.lock()) s->sceneFollowed();
    });
    d->syncToQt();
}

SelectionBridge::~SelectionBridge() {
    d->sel->removeObserver(d);
    if (d->model) {
        auto& hooks = d->model->d->followedHooks;
        hooks.erase(std::remove_if(hooks.begin(), hooks.end(),
                                   [this](const auto& h) { return h.first == d.get(); }),
                    hooks.end());
    }
}

void SelectionBridge::setFollowSceneChanges(bool follow) {
    d->follow = follow;
}

bool SelectionBridge::followsSceneChanges() const {
    return d->follow;
}

const std::shared_ptr<ObservableSelection>& SelectionBridge::selection() const {
    return d->sel;
}

void SelectionBridge::syncToQt() {
    d->syncToQt();
}

void SelectionBridge::onQtSelectionChanged(const QItemSelection& selected,
                                           const QItemSelection& deselected) {
    d->fromQtChange(selected, deselected);
}

} // namespace VeskQt
