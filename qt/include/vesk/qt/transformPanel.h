// SPDX-License-Identifier: Apache-2.0
/// @file transformPanel.h
/// TransformPanel: translate, rotate and scale of the current item through
/// Transform3d, three spin boxes each. An edit becomes translateCmd,
/// rotateCmd or scaleCmd run through the UndoBridge; the panel follows
/// Transform3dChanged of the item, so moves made elsewhere (undo, scripts,
/// manipulators) show at once. Items without Transform3d disable the panel.
///
/// An edit of one axis replaces that axis only: the other two keep the values
/// the item has when the edit is made. Values are shown with the digits they
/// have, so a step adds to the stored value, not to a rounded one; the steps
/// of one gesture are one undo step. A value outside the editable range
/// (+-1e12) or not finite is shown read-only, clamped, with the real value in
/// the tooltip. An edit after the shown item was deleted disables the panel
/// and emits editFailed().
///
/// Example:
/// @code
/// auto* panel = new VeskQt::TransformPanel(&undoBridge);
/// panel->setItem(model->item(tree->currentIndex()));
/// @endcode
#pragma once

#include "veskQtApi.h"

#include <vesk/sceneItem.h>

#include <QWidget>

#include <memory>

class QDoubleSpinBox;

namespace VeskQt {

class UndoBridge;

/// Translate, rotate and scale of one item, three spin boxes each, through the undo history.
class VESK_QT_API TransformPanel : public QWidget {
    Q_OBJECT
public:
    /// The three rows of the panel.
    enum Channel { Translate, Rotate, Scale };

    /// Edits go through undo (direct execution when it is null); undo must outlive the panel.
    explicit TransformPanel(UndoBridge* undo, QWidget* parent = nullptr);
    ~TransformPanel() override;

    /// Shows item and follows its Transform3dChanged; an empty item or one without Transform3d
    /// disables the panel.
    void setItem(const Vesk_v3::SceneItem::Ptr& item);
    /// The item shown, or empty.
    Vesk_v3::SceneItem::Ptr item() const;
    /// The spin box of one channel's axis (0: x, 1: y, 2: z).
    QDoubleSpinBox* spinBox(Channel channel, int axis) const;

Q_SIGNALS:
    /// The runtime refused an edit; what is the exception's text.
    void editFailed(const QString& what);

private:
    class Impl;
    std::shared_ptr<Impl> d;
};

} // namespace VeskQt
