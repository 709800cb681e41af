// SPDX-License-Identifier: Apache-2.0
#include <vesk/qt/attributeEditor.h>

#include <vesk/qt/undoBridge.h>

#include <vesk/attribute.h>
#include <vesk/attributes.h>
#include <vesk/attributesNotification.h>
#include <vesk/observer.h>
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

#include <climits>
#include <functional>
#include <map>

namespace VeskQt {

using namespace Vesk_v3;

namespace {

QColor toQColor(const Color3f& c) {
    return QColor::fromRgbF(std::clamp(c.r(), 0.f, 1.f), std::clamp(c.g(), 0.f, 1.f),
                            std::clamp(c.b(), 0.f, 1.f));
}

void paintSwatch(QPushButton* b, const Color3f& c) {
    b->setText(QString("%1, %2, %3").arg(c.r()).arg(c.g()).arg(c.b()));
    b->setStyleSheet(QString("background-color: %1; color: %2")
                         .arg(toQColor(c).name())
                         .arg(toQColor(c).lightnessF() > 0.5 ? "black" : "white"));
}

} // namespace

class AttributeEditor::Impl : public Observer {
public:
    struct Row {
        QWidget* editor = nullptr;
        std::function<void()> refresh;
    };

    QPointer<AttributeEditor> q;
    UndoBridge* undo = nullptr;
    QFormLayout* form = nullptr;
    SceneItem::Ptr item;
    std::map<std::string, Row> rows;

    void operator()(const Notification& n) override {
        const auto* a = dynamic_cast<const AttributeChanged*>(&n);
        if (!a || !item || a->path() != item->path()) return;
        auto it = rows.find(a->name());
        if (it != rows.end() && it->second.refresh) it->second.refresh();
    }

    Attribute::Ptr attribute(const std::string& name) const {
        auto attrs = item ? Attributes::attributes(item) : nullptr;
        return attrs ? attrs->attribute(name) : nullptr;
    }

    // Runs the attribute's set command for `name`; the row shows the value
    // the runtime has afterwards, also when it refused.
    void run(const std::string& name, const std::function<UndoableCommand::Ptr(Attribute&)>& make) {
        try {
            auto attr = attribute(name);
            if (!attr) return;
            auto cmd = make(*attr);
            if (!cmd) return;
            const QString text = QString("Set %1").arg(QString::fromStdString(name));
            if (undo)
                undo->execute(cmd, text);
            else
                cmd->execute();
        } catch (const std::exception& e) {
            auto it = rows.find(name);
            if (it != rows.end() && it->second.refresh) it->second.refresh();
            if (q) Q_EMIT q->editFailed(QString::fromStdString(name), QString::fromUtf8(e.what()));
        }
    }

    template <typename A> std::shared_ptr<A> typed(const std::string& name) const {
        return std::dynamic_pointer_cast<A>(attribute(name));
    }

    template <typename T, typename A, typename W>
    void spinRow(Row& row, const std::string& name, W* w) {
        row.editor = w;
        row.refresh = [this, name, w] {
            if (auto a = typed<A>(name)) {
                QSignalBlocker b(w);
                w->setValue(static_cast<double>(a->get()));
            }
        };
        QObject::connect(w,
                         qOverload<typename std::conditional<std::is_same<W, QSpinBox>::value, int,
                                                             double>::type>(&W::valueChanged),
                         w, [this, name](auto v) {
                             run(name, [v](Attribute& a) -> UndoableCommand::Ptr {
                                 auto* t = dynamic_cast<A*>(&a);
                                 if (!t || t->get() == static_cast<T>(v)) return nullptr;
                                 return t->setCmd(static_cast<T>(v));
                             });
                         });
    }

    template <typename T, typename A, typename S> void vec3Row(Row& row, const std::string& name) {
        auto* box = new QWidget;
        auto* h = new QHBoxLayout(box);
        h->setContentsMargins(0, 0, 0, 0);
        std::array<S*, 3> spins{};
        for (auto& s : spins) {
            s = new S;
            if constexpr (std::is_same<S, QDoubleSpinBox>::value) {
                s->setRange(-1e12, 1e12);
                s->setDecimals(4);
            } else {
                s->setRange(INT_MIN, INT_MAX);
            }
            s->setKeyboardTracking(false);
            h->addWidget(s);
        }
        row.editor = box;
        row.refresh = [this, name, spins] {
            if (auto a = typed<A>(name)) {
                const auto v = a->get();
                const double xyz[3] = {double(v.x()), double(v.y()), double(v.z())};
                for (int i = 0; i < 3; ++i) {
                    QSignalBlocker b(spins[static_cast<std::size_t>(i)]);
                    spins[static_cast<std::size_t>(i)]->setValue(xyz[i]);
                }
            }
        };
        for (auto* s : spins)
            QObject::connect(
                s,
                qOverload<
                    typename std::conditional<std::is_same<S, QSpinBox>::value, int, double>::type>(
                    &S::valueChanged),
                s, [this, name, spins] {
                    const T v(
                        static_cast<typename std::decay<decltype(std::declval<T>().x())>::type>(
                            spins[0]->value()),
                        static_cast<typename std::decay<decltype(std::declval<T>().x())>::type>(
                            spins[1]->value()),
                        static_cast<typename std::decay<decltype(std::declval<T>().x())>::type>(
                            spins[2]->value()));
                    run(name, [v](Attribute& a) -> UndoableCommand::Ptr {
                        auto* t = dynamic_cast<A*>(&a);
                        if (!t || t->get() == v) return nullptr;
                        return t->setCmd(v);
                    });
                });
    }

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
            auto* w = new QDoubleSpinBox;
            w->setRange(-1e12, 1e12);
            w->setDecimals(4);
            w->setKeyboardTracking(false);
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
                    QSignalBlocker b(w);
                    w->setText(QString::fromStdString(a->get()));
                }
            };
            QObject::connect(w, &QLineEdit::editingFinished, w, [this, name, w] {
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
                const QColor c = QColorDialog::getColor(toQColor(a->get()), w);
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
            auto* w = new QLineEdit;
            w->setReadOnly(true);
            row.editor = w;
            row.refresh = [this, name, w] {
                if (auto a = attribute(name)) w->setText(QString::fromStdString(a->string()));
            };
        }
        return row;
    }

    void rebuild() {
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
            form->addRow(label, row.editor);
            row.refresh();
            rows[name] = std::move(row);
        }
    }
};

AttributeEditor::AttributeEditor(UndoBridge* undo, QWidget* parent)
    : QWidget(parent), d(std::make_shared<Impl>()) {
    d->q = this;
    d->undo = undo;
    d->form = new QFormLayout(this);
    d->form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
}

AttributeEditor::~AttributeEditor() {
    if (d->item) Attributes::removeObserver(d->item, d);
}

void AttributeEditor::setItem(const SceneItem::Ptr& item) {
    if (d->item) Attributes::removeObserver(d->item, d);
    d->item = item;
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

QWidget* AttributeEditor::editor(const QString& name) const {
    auto it = d->rows.find(name.toStdString());
    return it == d->rows.end() ? nullptr : it->second.editor;
}

int AttributeEditor::rowCount() const {
    return static_cast<int>(d->rows.size());
}

} // namespace VeskQt
