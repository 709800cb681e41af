// SPDX-License-Identifier: Apache-2.0
#include <vesk/qt/transformPanel.h>

#include <vesk/qt/undoBridge.h>

#include "valueSpinBox_p.h"

#include <vesk/hierarchy.h>
#include <vesk/observer.h>
#include <vesk/pathString.h>
#include <vesk/transform3d.h>
#include <vesk/undoableCommand.h>

#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QLabel>
#include <QPointer>
#include <QSignalBlocker>

#include <algorithm>
#include <cmath>

namespace VeskQt {

using namespace Vesk_v3;

// The editable range of a spin box. A value outside it (or not finite) is
// shown read-only with its real value in the tooltip: a spin box clamps what
// it shows, and an edited clamp would overwrite the real value.
constexpr double kRange = 1e12;

class TransformPanel::Impl : public Observer {
public:
    // Cleared by Qt when the widget is destroyed, so a call on an Impl that is still shared
    // elsewhere skips the widget.
    QPointer<TransformPanel> q;
    UndoBridge* undo = nullptr;
    SceneItem::Ptr item;
    // Indexed [channel][axis], with channels 0 translate, 1 rotate, 2 scale. The panel owns the
    // boxes as their Qt parent.
    QDoubleSpinBox* spins[3][3] = {};

    void operator()(const Notification&) override { refresh(); }

    static void show(QDoubleSpinBox* s, double v) {
        QSignalBlocker block(s);
        const bool editable = std::isfinite(v) && std::abs(v) <= kRange;
        s->setReadOnly(!editable);
        s->setToolTip(
            editable ? QString()
                     : QString("%1 (outside the editable range)").arg(QString::number(v, 'g', 17)));
        // NaN is tested first because std::clamp would hand it back unchanged. For example, 2e12
        // shows as 1e12 and minus infinity as -1e12, both read-only.
        s->setValue(editable ? v : std::isnan(v) ? 0.0 : std::clamp(v, -kRange, kRange));
    }

    void refresh() {
        auto t = item ? Transform3d::transform3d(item) : nullptr;
        if (q) q->setEnabled(static_cast<bool>(t));
        // Shown when there is no transform, and for the channels not yet read when a getter
        // throws: zero translation and rotation, unit scale.
        Vector3d v[3] = {Vector3d(0, 0, 0), Vector3d(0, 0, 0), Vector3d(1, 1, 1)};
        if (t) {
            try {
                v[0] = t->translation();
                v[1] = t->rotation();
                v[2] = t->scale();
            } catch (const std::exception&) {
            }
        }
        for (int c = 0; c < 3; ++c) {
            const double xyz[3] = {v[c].x(), v[c].y(), v[c].z()};
            for (int a = 0; a < 3; ++a)
                show(spins[c][a], xyz[a]);
        }
    }

    void fail(const QString& what) {
        refresh();
        if (q) Q_EMIT q->editFailed(what);
    }

    // Replaces one axis of one channel; the other two keep the values the
    // item has now, not what their spin boxes show.
    void edit(int channel, int axis) {
        if (!item) return;
        static const char* const names[] = {"Translate", "Rotate", "Scale"};
        try {
            // The item may have been deleted while shown: Transform3d of the
            // stale item would make commands that change nothing.
            if (!Hierarchy::createItem(item->path())) {
                if (q) q->setEnabled(false);
                if (q)
                    Q_EMIT q->editFailed(
                        QString("The item no longer exists: %1")
                            .arg(QString::fromStdString(PathString::string(item->path()))));
                return;
            }
            auto t = Transform3d::transform3d(item);
            if (!t) return fail("The item has no Transform3d.");
            const Vector3d now = channel == 0   ? t->translation()
                                 : channel == 1 ? t->rotation()
                                                : t->scale();
            double xyz[3] = {now.x(), now.y(), now.z()};
            xyz[axis] = spins[channel][axis]->value();
            UndoableCommand::Ptr cmd = channel == 0   ? t->translateCmd(xyz[0], xyz[1], xyz[2])
                                       : channel == 1 ? t->rotateCmd(xyz[0], xyz[1], xyz[2])
                                                      : t->scaleCmd(xyz[0], xyz[1], xyz[2]);
            if (!cmd) return fail("The runtime made no command for the edit.");
            const QString text = QString("%1 %2")
                                     .arg(names[channel])
                                     .arg(QString::fromStdString(item->path().back().string()));
            // The steps of one drag or wheel gesture on a spin box are one undo step.
            const QString key = QString("transform %1 %2 %3")
                                    .arg(QString::fromStdString(PathString::string(item->path())))
                                    .arg(channel)
                                    .arg(axis);
            if (undo)
                undo->execute(cmd, text, key);
            else
                cmd->execute();
        } catch (const std::exception& e) {
            fail(QString::fromUtf8(e.what()));
        }
    }
};

TransformPanel::TransformPanel(UndoBridge* undo, QWidget* parent)
    : QWidget(parent), d(std::make_shared<Impl>()) {
    d->q = this;
    d->undo = undo;
    auto* grid = new QGridLayout(this);
    const char* axes[] = {"X", "Y", "Z"};
    for (int a = 0; a < 3; ++a)
        grid->addWidget(new QLabel(axes[a], this), 0, a + 1, Qt::AlignCenter);
    const char* labels[] = {"Translate", "Rotate", "Scale"};
    for (int c = 0; c < 3; ++c) {
        grid->addWidget(new QLabel(tr(labels[c]), this), c + 1, 0);
        for (int a = 0; a < 3; ++a) {
            // The digits a value has, not three decimals: a step adds to the
            // stored value instead of a rounded one.
            auto* s = new detail::ValueSpinBox(false, kRange);
            s->setParent(this);
            s->setSingleStep(c == 1 ? 5.0 : 0.1);
            s->setKeyboardTracking(false);
            d->spins[c][a] = s;
            grid->addWidget(s, c + 1, a + 1);
            connect(s, &QDoubleSpinBox::valueChanged, this, [this, c, a] { d->edit(c, a); });
        }
    }
    grid->setRowStretch(4, 1);
    setEnabled(false);
}

TransformPanel::~TransformPanel() {
    if (d->item) Transform3d::removeObserver(d->item, d);
}

void TransformPanel::setItem(const SceneItem::Ptr& item) {
    // Has to come before d->item changes, because the observer is registered on the old item. A
    // null item just leaves the panel disabled with default values.
    if (d->item) Transform3d::removeObserver(d->item, d);
    d->item = item;
    if (item) Transform3d::addObserver(item, d);
    d->refresh();
}

SceneItem::Ptr TransformPanel::item() const {
    return d->item;
}

// Returns null for an axis outside 0 to 2. The channel is used directly as the row index of spins.
QDoubleSpinBox* TransformPanel::spinBox(Channel channel, int axis) const {
    if (axis < 0 || axis > 2) return nullptr;
    return d->spins[channel][axis];
}

} // namespace VeskQt
