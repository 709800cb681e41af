// SPDX-License-Identifier: Apache-2.0
#include <vesk/qt/attributeEditor.h>

#include <vesk/qt/undoBridge.h>

#include "valueSpinBox_p.h"

#include <vesk/attribute.h>
#include <vesk/attributes.h>
#include <vesk/attributesNotification.h>
#include <vesk/hierarchy.h>
#include <vesk/observer.h>
#include <vesk/pathString.h>
#include <vesk/scene.h>
#include <vesk/sceneNotification.h>
#include <vesk/undoableCommand.h>

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <functional>
#include <map>

namespace VeskQt {

using namespace Vesk_v3;

namespace {

// Shows one scene item's attributes as a form and writes edits back as library commands. setItem()
// registers the shared Impl as observer and rebuilds the form; makeRow() picks a widget by
// attribute type and leaves closures in a Row that look the attribute up again by name. An edit
// goes from the widget's signal through run() to a set command, executed by the UndoBridge when
// there is one. A runtime change returns as a notification that calls the row's refresh, with
// widget signals blocked where they would start another edit. After the item is deleted, `gone`
// refuses edits until the next setItem().
QColor toQColor(const Color3f& c) {
    // Channels are limited to 0..1 for display and for the colour dialog: (2, 0.5, -1) becomes (1,
    // 0.5, 0). The attribute is not touched here.
    return QColor::fromRgbF(std::clamp(c.r(), 0.f, 1.f), std::clamp(c.g(), 0.f, 1.f),
                            std::clamp(c.b(), 0.f, 1.f));
}

// The editable range of a value spin box. A value outside it (or not
// finite) is shown read-only with its real value in the tooltip, as the
// transform panel does: a spin box clamps what it shows, and an edit of a
// clamped value would overwrite the real one.
constexpr double kRange = 1e12;

// Puts `v` into the box without starting an edit. Read-only is also the flag that the valueChanged
// handlers test, so a number replaced here for display is not written back.
void showValue(QDoubleSpinBox* s, double v) {
    // setValue() emits valueChanged, which would run a set command for a value that came from the
    // attribute itself.
    QSignalBlocker block(s);
    const bool editable = std::isfinite(v) && std::abs(v) <= kRange;
    s->setReadOnly(!editable);
    // Seventeen significant digits identify a double exactly. Without the veskToolTip property, as
    // on the boxes of a vector row, the tooltip becomes empty.
    s->setToolTip(
        editable ? s->property("veskToolTip").toString()
                 : QString("%1 (outside the editable range)").arg(QString::number(v, 'g', 17)));
    // With the range at 1e12, 5e12 is shown as 1e12, minus infinity as -1e12 and NaN as 0;
    // std::clamp alone would pass NaN through.
    s->setValue(editable ? v : std::isnan(v) ? 0.0 : std::clamp(v, -kRange, kRange));
}

// The text gives the channels as stored, while the background uses the clamped colour, so a value
// above 1 can still be read.
void paintSwatch(QPushButton* b, const Color3f& c) {
    b->setText(QString("%1, %2, %3").arg(c.r()).arg(c.g()).arg(c.b()));
    // The text colour follows the background's lightness: a grey of 0.8 gets black text, a grey of
    // 0.2 white.
    b->setStyleSheet(QString("background-color: %1; color: %2")
                         .arg(toQColor(c).name())
                         .arg(toQColor(c).lightnessF() > 0.5 ? "black" : "white"));
}

} // namespace

// Held by shared_ptr because the observer lists take it that way. The row closures capture `this`,
// and their connections have the widget as context, so they end with the widget.
class AttributeEditor::Impl : public Observer {
public:
    // What one form row needs after it is built. `refresh` must be set by makeRow(), since
    // rebuild() calls it untested; `commit` stays empty except for String rows.
    struct Row {
        // For a vector attribute this is the container of the three spin boxes, not one of them.
        QWidget* editor = nullptr;
        std::function<void()> refresh;
        std::function<void()> commit; // fields that hold typed text until committed
    };

    // Turns null when the widget is destroyed, so it is tested before it is enabled, disabled or
    // used to emit.
    QPointer<AttributeEditor> q;
    // Not owned, and may be null: commands then execute directly, without an undo step.
    UndoBridge* undo = nullptr;
    QFormLayout* form = nullptr;
    SceneItem::Ptr item;
    // Keyed by attribute name for notifications and editor(). The form itself keeps the order in
    // which the runtime lists the names.
    std::map<std::string, Row> rows;

    bool gone = false; // the item shown was deleted: edits are refused until setItem

    // Attribute changes of the item, and the scene's deletes (the editor is
    // registered with both).
    void operator()(const Notification& n) override {
        if (!item) return;
        if (const auto* a = dynamic_cast<const AttributeChanged*>(&n)) {
            // An attribute change of another item must not refresh a row here that happens to have
            // the same attribute name.
            if (a->path() != item->path()) return;
            auto it = rows.find(a->name());
            if (it != rows.end() && it->second.refresh) it->second.refresh();
            return;
        }
        const Path& p = item->path();
        // True when the removed path is the shown item or one of its ancestors: removing /a also
        // ends an item at /a/b. The empty path is excluded because it would count as a prefix of
        // anything.
        auto covers = [&](const Path& removed) {
            return !removed.empty() && p.startsWith(removed);
        };
        bool deleted = false;
        if (const auto* c = dynamic_cast<const SceneCompositeNotification*>(&n)) {
            using Op = SceneCompositeNotification::OpType;
            // A composite carries several operations; one that removes the item or an ancestor is
            // enough, whatever else is in the batch.
            for (const auto& op : *c)
                if ((op.opType == Op::ObjectDeleteOp || op.opType == Op::ObjectPostDeleteOp ||
                     op.opType == Op::ObjectPreDeleteOp || op.opType == Op::ObjectDestroyedOp ||
                     op.opType == Op::ObjectPathRemoveOp) &&
                    covers(op.path))
                    deleted = true;
        } else if (const auto* d = dynamic_cast<const ObjectDelete*>(&n)) {
            deleted = covers(d->path());
        } else if (const auto* r = dynamic_cast<const ObjectPathRemove*>(&n)) {
            deleted = covers(r->removedPath());
        }
        // A node made again under the path later is another node: the
        // editor stays off until it is given an item.
        if (deleted) {
            gone = true;
            if (q) q->setEnabled(false);
        }
    }

    // Commits what was typed into fields not yet committed (a String field
    // whose focus has not left), before the item shown changes.
    void commitPending() {
        // Must run while `item` is still the old one, because run() takes its target from there.
        for (auto& r : rows)
            if (r.second.commit) r.second.commit();
    }

    // Looked up again at each use instead of being kept in the row, so the closures hold a name
    // and no attribute object. Null when there is no item, no attribute interface or no such name.
    Attribute::Ptr attribute(const std::string& name) const {
        auto attrs = item ? Attributes::attributes(item) : nullptr;
        return attrs ? attrs->attribute(name) : nullptr;
    }

    // Runs the attribute's set command for `name`; the row shows the value
    // the runtime has afterwards, also when it refused.
    // `gesture`: a spin box's edit, merged with the others of one drag or
    // wheel gesture into one undo step.
    void run(const std::string& name, const std::function<UndoableCommand::Ptr(Attribute&)>& make,
             bool gesture = false) {
        // The edit starts in a Qt slot, so exceptions from the runtime or the command end here and
        // become editFailed.
        try {
            // The item may have been deleted while shown: its attributes
            // would make commands that change nothing, or change a node
            // made under the path since.
            if (gone || !Hierarchy::createItem(item->path())) {
                // Found at edit time for the case where no delete notification arrived, for
                // example when the constructor could not register with a scene.
                gone = true;
                auto it = rows.find(name);
                if (it != rows.end() && it->second.refresh) it->second.refresh();
                if (q) {
                    q->setEnabled(false);
                    Q_EMIT q->editFailed(
                        QString::fromStdString(name),
                        QString("The item no longer exists: %1")
                            .arg(QString::fromStdString(PathString::string(item->path()))));
                }
                return;
            }
            auto attr = attribute(name);
            if (!attr) return;
            auto cmd = make(*attr);
            // `make` returns null when the attribute has another type or already holds the value,
            // so an edit that changes nothing leaves no undo step.
            if (!cmd) return;
            const QString text = QString("Set %1").arg(QString::fromStdString(name));
            // The key joins item path and attribute name, so edits of different attributes get
            // different keys. It does not name the axis: x and y edits of one vector share a key.
            const QString key =
                gesture ? QString("attribute %1 %2")
                              .arg(QString::fromStdString(PathString::string(item->path())),
                                   QString::fromStdString(name))
                        : QString();
            if (undo)
                undo->execute(cmd, text, key);
            else
                cmd->execute();
        } catch (const std::exception& e) {
            // The widget already shows the refused value; refreshing puts back the one the
            // attribute holds.
            auto it = rows.find(name);
            if (it != rows.end() && it->second.refresh) it->second.refresh();
            if (q) Q_EMIT q->editFailed(QString::fromStdString(name), QString::fromUtf8(e.what()));
        }
    }

    template <typename A> std::shared_ptr<A> typed(const std::string& name) const {
        return std::dynamic_pointer_cast<A>(attribute(name));
    }

    // Wires one spin box to a scalar attribute: T is the stored type, A the attribute class, W the
    // widget. QSpinBox covers the full int range, so showValue()'s range check is needed for the
    // floating-point boxes alone.
    template <typename T, typename A, typename W>
    void spinRow(Row& row, const std::string& name, W* w) {
        row.editor = w;
        row.refresh = [this, name, w] {
            if (auto a = typed<A>(name)) {
                if constexpr (std::is_same<W, QSpinBox>::value) {
                    QSignalBlocker b(w);
                    w->setValue(static_cast<int>(a->get()));
                } else {
                    showValue(w, static_cast<double>(a->get()));
                }
            }
        };
        QObject::connect(w,
                         qOverload<typename std::conditional<std::is_same<W, QSpinBox>::value, int,
                                                             double>::type>(&W::valueChanged),
                         w, [this, name, w](auto v) {
                             // The number in a read-only box may be clamped, so it must not reach
                             // the attribute.
                             if (w->isReadOnly()) return;
                             run(
                                 name,
                                 [v](Attribute& a) -> UndoableCommand::Ptr {
                                     auto* t = dynamic_cast<A*>(&a);
                                     // Compared after conversion to the stored type. A float
                                     // attribute holding 0.1f, shown as a double and converted
                                     // back, equals itself and makes no command.
                                     if (!t || t->get() == static_cast<T>(v)) return nullptr;
                                     return t->setCmd(static_cast<T>(v));
                                 },
                                 true);
                         });
    }

    // Three spin boxes; an edit of one axis replaces that axis only, the
    // other two keep the values the attribute holds when the edit is made.
    template <typename T, typename A, typename S> void vec3Row(Row& row, const std::string& name) {
        auto* box = new QWidget;
        auto* h = new QHBoxLayout(box);
        h->setContentsMargins(0, 0, 0, 0);
        using Scalar = typename std::decay<decltype(std::declval<T>().x())>::type;
        // Copied into the refresh closure: the pointers stay usable as long as the form keeps the
        // row's widgets.
        std::array<S*, 3> spins{};
        for (auto& s : spins) {
            if constexpr (std::is_same<S, QSpinBox>::value) {
                s = new S;
                // The default range of a QSpinBox is 0 to 99, which would clamp the value shown.
                s->setRange(INT_MIN, INT_MAX);
                // Without this, typing 125 would emit 1, 12 and 125, and run a command for each.
                s->setKeyboardTracking(false);
            } else {
                s = new detail::ValueSpinBox(std::is_same<Scalar, float>::value, kRange);
            }
            h->addWidget(s);
        }
        row.editor = box;
        row.refresh = [this, name, spins] {
            if (auto a = typed<A>(name)) {
                const auto v = a->get();
                const Scalar xyz[3] = {v.x(), v.y(), v.z()};
                for (std::size_t i = 0; i < 3; ++i) {
                    if constexpr (std::is_same<S, QSpinBox>::value) {
                        // Blocked for each box in turn; otherwise showing a new vector would send
                        // edits while the boxes are half updated.
                        QSignalBlocker b(spins[i]);
                        spins[i]->setValue(static_cast<int>(xyz[i]));
                    } else {
                        showValue(spins[i], static_cast<double>(xyz[i]));
                    }
                }
            }
        };
        for (std::size_t axis = 0; axis < 3; ++axis)
            QObject::connect(
                spins[axis],
                qOverload<
                    typename std::conditional<std::is_same<S, QSpinBox>::value, int, double>::type>(
                    &S::valueChanged),
                spins[axis], [this, name, axis, s = spins[axis]](auto value) {
                    // Tests the edited axis alone. A sibling axis outside the range does not stop
                    // the edit, since its value is taken from the attribute.
                    if (s->isReadOnly()) return;
                    run(
                        name,
                        [axis, value](Attribute& a) -> UndoableCommand::Ptr {
                            auto* t = dynamic_cast<A*>(&a);
                            if (!t) return nullptr;
                            // With (1, 2e13, 3) stored, setting x to 5 gives (5, 2e13, 3),
                            // although the y box can show no more than 1e12.
                            const T now = t->get();
                            Scalar xyz[3] = {now.x(), now.y(), now.z()};
                            xyz[axis] = static_cast<Scalar>(value);
                            const T v(xyz[0], xyz[1], xyz[2]);
                            if (now == v) return nullptr;
                            return t->setCmd(v);
                        },
                        true);
                });
    }

    // Chooses the widget by the attribute's type name and connects it. The widget has no parent
    // yet; rebuild() hands it to the form, and calls refresh to fill it. A type without a branch
    // here falls through to a read-only text field.
    Row makeRow(const Attribute& attr) {
        Row row;
        const std::string name = attr.name();
        const std::string type = attr.type();
        if (type == Attribute::kBool) {
            auto* w = new QCheckBox;
            row.editor = w;
            row.refresh = [this, name, w] {
                if (auto a = typed<AttributeBool>(name)) {
                    QSignalBlocker b(w);
                    w->setChecked(a->get());
                }
            };
            QObject::connect(w, &QCheckBox::toggled, w, [this, name](bool v) {
                // Run without the gesture flag, so each click is given to the undo bridge with an
                // empty merge key.
                run(name, [v](Attribute& a) -> UndoableCommand::Ptr {
                    auto* t = dynamic_cast<AttributeBool*>(&a);
                    return t && t->get() != v ? t->setCmd(v) : nullptr;
                });
            });
        } else if (type == Attribute::kInt) {
            auto* w = new QSpinBox;
            w->setRange(INT_MIN, INT_MAX);
            w->setKeyboardTracking(false);
            spinRow<int, AttributeInt>(row, name, w);
        } else if (type == Attribute::kFloat || type == Attribute::kDouble) {
            auto* w = new detail::ValueSpinBox(type == Attribute::kFloat, kRange);
            if (type == Attribute::kFloat)
                spinRow<float, AttributeFloat>(row, name, w);
            else
                spinRow<double, AttributeDouble>(row, name, w);
        } else if (type == Attribute::kString) {
            auto* w = new QLineEdit;
            // QLineEdit cuts text at 32,767 characters by default.
            w->setMaxLength(INT_MAX);
            row.editor = w;
            row.refresh = [this, name, w] {
                if (auto a = typed<AttributeString>(name)) {
                    // setText() also clears the modified flag. A refresh therefore replaces text
                    // typed but not committed, and `commit` then finds nothing to send.
                    QSignalBlocker b(w);
                    w->setText(QString::fromStdString(a->get()));
                }
            };
            // Emits the field's own signal, so pending text takes the same route as Enter or a
            // lost focus. The modified flag keeps untouched fields out.
            row.commit = [w] {
                if (w->isModified()) Q_EMIT w->editingFinished();
            };
            QObject::connect(w, &QLineEdit::editingFinished, w, [this, name, w] {
                // Cleared before the command runs, so that commitPending() does not send the same
                // text a second time.
                w->setModified(false);
                const QString text = w->text();
                run(name, [text](Attribute& a) -> UndoableCommand::Ptr {
                    auto* t = dynamic_cast<AttributeString*>(&a);
                    // Compared as shown: a value that is not valid UTF-8 does
                    // not survive the round trip through QString, and leaving
                    // the field untouched must not rewrite it.
                    if (!t || QString::fromStdString(t->get()) == text) return nullptr;
                    return t->setCmd(text.toStdString());
                });
            });
        } else if (type == Attribute::kColorFloat3) {
            auto* w = new QPushButton;
            row.editor = w;
            row.refresh = [this, name, w] {
                if (auto a = typed<AttributeColorFloat3>(name)) paintSwatch(w, a->get());
            };
            QObject::connect(w, &QPushButton::clicked, w, [this, name, w] {
                auto a = typed<AttributeColorFloat3>(name);
                if (!a) return;
                // The dialog is modal and runs its own event loop, so the value may change
                // meanwhile; run() looks the attribute up again after it closes.
                const QColor c = QColorDialog::getColor(toQColor(a->get()), w);
                // Cancelling the dialog returns an invalid colour, which leaves the attribute as
                // it is.
                if (!c.isValid()) return;
                const Color3f v(static_cast<float>(c.redF()), static_cast<float>(c.greenF()),
                                static_cast<float>(c.blueF()));
                run(name, [v](Attribute& at) -> UndoableCommand::Ptr {
                    auto* t = dynamic_cast<AttributeColorFloat3*>(&at);
                    return t && t->get() != v ? t->setCmd(v) : nullptr;
                });
            });
        } else if (type == Attribute::kEnumString) {
            auto* w = new QComboBox;
            row.editor = w;
            // Filled before the signal is connected: adding the first entry selects it and emits
            // currentTextChanged, which would otherwise be taken for an edit.
            if (auto a = typed<AttributeEnumString>(name))
                for (const auto& v : a->getEnumValues())
                    w->addItem(QString::fromStdString(v));
            row.refresh = [this, name, w] {
                if (auto a = typed<AttributeEnumString>(name)) {
                    QSignalBlocker b(w);
                    w->setCurrentText(QString::fromStdString(a->get()));
                }
            };
            QObject::connect(w, &QComboBox::currentTextChanged, w, [this, name](const QString& s) {
                const std::string v = s.toStdString();
                run(name, [v](Attribute& a) -> UndoableCommand::Ptr {
                    auto* t = dynamic_cast<AttributeEnumString*>(&a);
                    return t && t->get() != v ? t->setCmd(v) : nullptr;
                });
            });
        } else if (type == Attribute::kInt3) {
            vec3Row<Vector3i, AttributeInt3, QSpinBox>(row, name);
        } else if (type == Attribute::kFloat3) {
            vec3Row<Vector3f, AttributeFloat3, QDoubleSpinBox>(row, name);
        } else if (type == Attribute::kDouble3) {
            vec3Row<Vector3d, AttributeDouble3, QDoubleSpinBox>(row, name);
        } else {
            // No signal is connected, so a type without an editor here can be seen but not
            // changed.
            auto* w = new QLineEdit;
            w->setReadOnly(true);
            row.editor = w;
            row.refresh = [this, name, w] {
                if (auto a = attribute(name)) w->setText(QString::fromStdString(a->string()));
            };
        }
        return row;
    }

    // Drops the widgets and the closures that point to them together, then makes one row per
    // listed attribute. Without an item or attribute interface the form stays empty.
    void rebuild() {
        // removeRow() deletes the row's label and editor and shifts the rest up, so row 0 is taken
        // until none is left.
        while (form->rowCount() > 0)
            form->removeRow(0);
        rows.clear();
        auto attrs = item ? Attributes::attributes(item) : nullptr;
        if (!attrs) return;
        for (const auto& name : attrs->attributeNames()) {
            auto attr = attrs->attribute(name);
            if (!attr) continue;
            Row row = makeRow(*attr);
            auto* label = new QLabel(QString::fromStdString(name));
            const std::string doc = attr->documentation();
            label->setToolTip(
                QString::fromStdString(doc.empty() ? attr->type() : attr->type() + ": " + doc));
            row.editor->setToolTip(label->toolTip());
            // showValue() replaces a box's tooltip when the value is out of range and restores it
            // from this property, so it must be set before the first refresh below.
            row.editor->setProperty("veskToolTip", label->toolTip());
            form->addRow(label, row.editor);
            row.refresh();
            rows[name] = std::move(row);
        }
    }
};

// The undo bridge is kept as a raw pointer and has to outlive the editor or its last edit.
AttributeEditor::AttributeEditor(UndoBridge* undo, QWidget* parent)
    : QWidget(parent), d(std::make_shared<Impl>()) {
    d->q = this;
    d->undo = undo;
    d->form = new QFormLayout(this);
    d->form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    try {
        Scene::instance().addObserver(d);
    } catch (const std::exception&) {
        // No scene installed: deletes are found when an edit is made.
    }
}

// Takes the observer off both lists it was put on. The catch keeps an exception about a scene
// already gone from leaving the destructor.
AttributeEditor::~AttributeEditor() {
    if (d->item) Attributes::removeObserver(d->item, d);
    try {
        Scene::instance().removeObserver(d);
    } catch (const std::exception&) {
    }
}

// The order matters: commit to the old item, stop observing it, switch, clear `gone`, then observe
// and build for the new one. A null item leaves an empty form.
void AttributeEditor::setItem(const SceneItem::Ptr& item) {
    // Text typed for the item shown goes to it, not to the next one.
    if (d->item) d->commitPending(); // refused (and reported) when the item is gone
    if (d->item) Attributes::removeObserver(d->item, d);
    d->item = item;
    d->gone = false;
    setEnabled(true);
    // Registered before the values are read, so that a change arriving from here on is not missed.
    if (item) Attributes::addObserver(item, d);
    try {
        d->rebuild();
    } catch (const std::exception&) {
        // A runtime that fails to list its attributes shows none.
    }
}

SceneItem::Ptr AttributeEditor::item() const {
    return d->item;
}

// Null for a name without a row; a vector attribute yields the container of its boxes.
QWidget* AttributeEditor::editor(const QString& name) const {
    auto it = d->rows.find(name.toStdString());
    return it == d->rows.end() ? nullptr : it->second.editor;
}

int AttributeEditor::rowCount() const {
    return static_cast<int>(d->rows.size());
}

} // namespace VeskQt
