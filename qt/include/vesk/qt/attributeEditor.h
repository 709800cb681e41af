// SPDX-License-Identifier: Apache-2.0
/// @file attributeEditor.h
/// AttributeEditor: a form with one row per attribute of the current item,
/// each with an editor by kind: a check box (Bool), a spin box (Int), a
/// double spin box (Float, Double), a line edit (String), a colour button
/// (ColorFloat3), a combo box (EnumString), three spin boxes (Int3, Float3,
/// Double3) and a read-only text for Generic and any other kind.
///
/// An edit becomes the attribute's setCmd, run through the UndoBridge (or
/// executed directly when there is none), so it lands in the undo history.
/// The form follows AttributeChanged for the item (also for changes made by
/// undo, scripts or other panels) and refreshes only the changed row; an
/// edit the runtime refuses restores the row and is reported by editFailed().
///
/// Numbers are shown with the digits they have (a float's or a double's),
/// and an edit of one axis of a vector replaces that axis only: what the
/// user did not touch is not rewritten. A value outside the editable range
/// (+-1e12) or not finite is shown read-only, with the real value in the
/// tooltip. Once the item shown is deleted the form is disabled, and an
/// edit is refused and reported by editFailed(), also after a node is made
/// again under its path, until setItem. Text typed into a String field and
/// not committed yet is committed when the item shown changes.
///
/// Costs: setItem builds one row per attribute; a notification refreshes one
/// row. The item is observed by path: after a rename, call setItem with the
/// renamed item (the outliner does so on its model's dataChanged).
///
/// Example:
/// @code
/// auto* editor = new VeskQt::AttributeEditor(&undoBridge);
/// connect(tree->selectionModel(), &QItemSelectionModel::currentChanged, editor,
///         [=](const QModelIndex& i) { editor->setItem(model->item(i)); });
/// @endcode
#pragma once

#include "veskQtApi.h"

#include <vesk/sceneItem.h>

#include <QWidget>

#include <memory>
#include <string>

class QFormLayout;

namespace VeskQt {

class UndoBridge;

/// A form editing the attributes of one item, one row per attribute, through the undo history.
class VESK_QT_API AttributeEditor : public QWidget {
    Q_OBJECT
public:
    /// Edits go through undo (direct execution when it is null); undo must outlive the editor.
    explicit AttributeEditor(UndoBridge* undo, QWidget* parent = nullptr);
    ~AttributeEditor() override;

    /// Shows the attributes of `item` (none for an empty item).
    void setItem(const Vesk_v3::SceneItem::Ptr& item);
    /// The item shown, or empty.
    Vesk_v3::SceneItem::Ptr item() const;
    /// The editor widget of an attribute's row, or null.
    QWidget* editor(const QString& name) const;
    /// The number of attribute rows.
    int rowCount() const;

Q_SIGNALS:
    /// The runtime refused an edit of attribute; what is the exception's text. The row shows the
    /// stored value again.
    void editFailed(const QString& attribute, const QString& what);

private:
    class Impl;
    std::shared_ptr<Impl> d;
};

} // namespace VeskQt
