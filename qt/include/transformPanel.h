// TransformPanel: translate, rotate and scale of the current item through
// Transform3d, three spin boxes each. An edit becomes translateCmd,
// rotateCmd or scaleCmd run through the UndoBridge; the panel follows
// Transform3dChanged of the item, so moves made elsewhere (undo, scripts,
// manipulators) show at once. Items without Transform3d disable the panel.
//
// Example:
//     auto* panel = new VeskQt::TransformPanel(&undoBridge);
//     panel->setItem(model->item(tree->currentIndex()));
#pragma once

#include "veskQtApi.h"

#include <vesk/sceneItem.h>

#include <QWidget>

#include <memory>

class QDoubleSpinBox;

namespace VeskQt {

class UndoBridge;

class VESK_QT_API TransformPanel : public QWidget {
    Q_OBJECT
public:
    enum Channel { Translate, Rotate, Scale };

    explicit TransformPanel(UndoBridge* undo, QWidget* parent = nullptr);
    ~TransformPanel() override;

    void setItem(const Vesk_v3::SceneItem::Ptr& item);
    Vesk_v3::SceneItem::Ptr item() const;
    // The spin box of one channel's axis (0: x, 1: y, 2: z).
    QDoubleSpinBox* spinBox(Channel channel, int axis) const;

signals:
    void editFailed(const QString& what);

private:
    class Impl;
    std::shared_ptr<Impl> d;
};

} // namespace VeskQt
