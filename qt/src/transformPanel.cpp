#include "transformPanel.h"

#include "undoBridge.h"

#include <vesk/observer.h>
#include <vesk/transform3d.h>
#include <vesk/undoableCommand.h>

#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QLabel>
#include <QPointer>
#include <QSignalBlocker>

namespace VeskQt {

using namespace Vesk_v3;

class TransformPanel::Impl : public Observer {
public:
    QPointer<TransformPanel> q;
    UndoBridge* undo = nullptr;
    SceneItem::Ptr item;
    QDoubleSpinBox* spins[3][3] = {};

    void operator()(const Notification&) override { refresh(); }

    void refresh() {
        auto t = item ? Transform3d::transform3d(item) : nullptr;
        if (q) q->setEnabled(static_cast<bool>(t));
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
            for (int a = 0; a < 3; ++a) {
                QSignalBlocker block(spins[c][a]);
                spins[c][a]->setValue(xyz[a]);
            }
        }
    }

    void edit(int channel) {
        auto t = item ? Transform3d::transform3d(item) : nullptr;
        if (!t) return;
        const double x = spins[channel][0]->value(), y = spins[channel][1]->value(),
                     z = spins[channel][2]->value();
        static const char* const names[] = {"Translate", "Rotate", "Scale"};
        try {
            UndoableCommand::Ptr cmd = channel == 0   ? t->translateCmd(x, y, z)
                                       : channel == 1 ? t->rotateCmd(x, y, z)
                                                      : t->scaleCmd(x, y, z);
            const QString text = QString("%1 %2")
                                     .arg(names[channel])
                                     .arg(QString::fromStdString(item->path().back().string()));
            if (undo)
                undo->execute(cmd, text);
            else if (cmd)
                cmd->execute();
        } catch (const std::exception& e) {
            refresh();
            if (q) emit q->editFailed(QString::fromUtf8(e.what()));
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
            auto* s = new QDoubleSpinBox(this);
            s->setRange(-1e9, 1e9);
            s->setDecimals(3);
            s->setSingleStep(c == 1 ? 5.0 : 0.1);
            s->setKeyboardTracking(false);
            d->spins[c][a] = s;
            grid->addWidget(s, c + 1, a + 1);
            connect(s, &QDoubleSpinBox::valueChanged, this, [this, c] { d->edit(c); });
        }
    }
    grid->setRowStretch(4, 1);
    setEnabled(false);
}

TransformPanel::~TransformPanel() {
    if (d->item) Transform3d::removeObserver(d->item, d);
}

void TransformPanel::setItem(const SceneItem::Ptr& item) {
    if (d->item) Transform3d::removeObserver(d->item, d);
    d->item = item;
    if (item) Transform3d::addObserver(item, d);
    d->refresh();
}

SceneItem::Ptr TransformPanel::item() const {
    return d->item;
}

QDoubleSpinBox* TransformPanel::spinBox(Channel channel, int axis) const {
    if (axis < 0 || axis > 2) return nullptr;
    return d->spins[channel][axis];
}

} // namespace VeskQt
