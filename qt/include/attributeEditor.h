// AttributeEditor: a form with one row per attribute of the current item,
// each with an editor by kind: a check box (Bool), a spin box (Int), a
// double spin box (Float, Double), a line edit (String), a colour button
// (ColorFloat3), a combo box (EnumString), three spin boxes (Int3, Float3,
// Double3) and a read-only text for Generic and any other kind.
//
// An edit becomes the attribute's setCmd, run through the UndoBridge (or
// executed directly when there is none), so it lands in the undo history.
// The form follows AttributeChanged for the item (also for changes made by
// undo, scripts or other panels) and refreshes only the changed row; an
// edit the runtime refuses restores the row and is reported by editFailed().
//
// Costs: setItem builds one row per attribute; a notification refreshes one
// row. The item is observed by path: after a rename, call setItem with the
// renamed item (the outliner does so on its model's dataChanged).
//
// Example:
//     auto* editor = new VeskQt::AttributeEditor(&undoBridge);
//     connect(tree->selectionModel(), &QItemSelectionModel::currentChanged, editor,
//             [=](const QModelIndex& i) { editor->setItem(model->item(i)); });
#pragma once

#include "veskQtApi.h"

#include <vesk/sceneItem.h>

#include <QWidget>

#include <memory>
#include <string>

class QFormLayout;

namespace VeskQt {

class UndoBridge;

class VESK_QT_API AttributeEditor : public QWidget {
    Q_OBJECT
public:
    explicit AttributeEditor(UndoBridge* undo, QWidget* parent = nullptr);
    ~AttributeEditor() override;

    // Shows the attributes of `item` (none for an empty item).
    void setItem(const Vesk_v3::SceneItem::Ptr& item);
    Vesk_v3::SceneItem::Ptr item() const;
    // The editor widget of an attribute's row, or null.
    QWidget* editor(const QString& name) const;
    int rowCount() const;

signals:
    void editFailed(const QString& attribute, const QString& what);

private:
    class Impl;
    std::shared_ptr<Impl> d;
};

} // namespace VeskQt
