// SPDX-License-Identifier: Apache-2.0
// The attribute editor, the transform panel and context menus over the
// reference runtime: editors by kind, edits as undoable steps, refresh on
// changes made elsewhere.
#include "qtFixture.h"

#include <vesk/qt/attributeEditor.h>
#include <vesk/qt/contextMenu.h>
#include <vesk/qt/transformPanel.h>
#include <vesk/qt/undoBridge.h>

#include <vesk/attribute.h>
#include <vesk/attributes.h>
#include <vesk/transform3d.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QTreeView>
#include <QUndoStack>

#include <vesk/qt/selectionBridge.h>
#include <vesk/sceneItemOps.h>

using namespace QtTestSupport;
using namespace VeskQt;

// Drives the attribute editor, the transform panel and the context menu through their Qt widgets,
// then checks what reached the scene and the undo stack. Each test builds its own stack and
// UndoBridge on the scene in env, hands the widget an item, changes a child widget from code, and
// compares the stored value, the step count and any failure signal. Changes run directly on the
// scene, past the bridge, add no step but must still show in the widgets. The last test chains
// tree model, selection, undo, editors and menu as a host would.
class TestWidgets : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls init before and cleanup after each test slot. The tests rename, delete and
    // overwrite nodes of the same box, and rely on starting values such as i being 3, so each
    // needs a fresh scene.
    void init() { env = std::make_unique<Env>(); }
    void cleanup() { env.reset(); }

    void theAttributeEditorHasAnEditorByKind() {
        QUndoStack stack;
        UndoBridge undo(&stack);
        AttributeEditor editor(&undo);
        editor.setItem(env->item("|world|box"));
        // One row for each of the eleven names in the table below, so a new attribute on the box
        // needs both this number and the table changed.
        QCOMPARE(editor.rowCount(), 11);
        struct Case {
            const char* name;
            const char* widget;
        };
        const Case cases[] = {{"b", "QCheckBox"},      {"i", "QSpinBox"},  {"f", "QDoubleSpinBox"},
                              {"d", "QDoubleSpinBox"}, {"s", "QLineEdit"}, {"c", "QPushButton"},
                              {"e", "QComboBox"},      {"i3", "QWidget"},  {"f3", "QWidget"},
                              {"d3", "QWidget"},       {"g", "QLineEdit"}};
        // The class name is compared exactly, so replacing an editor with a subclass that has its
        // own Q_OBJECT fails here even if it behaves the same. The plain QWidget entries are
        // containers that hold one spin box per axis.
        for (const auto& c : cases) {
            QWidget* w = editor.editor(c.name);
            QVERIFY2(w, c.name);
            QCOMPARE(QString(w->metaObject()->className()), QString(c.widget));
        }
        // The attribute g still gets a row, but its text can only be read.
        QVERIFY(qobject_cast<QLineEdit*>(editor.editor("g"))->isReadOnly());
        QCOMPARE(qobject_cast<QLineEdit*>(editor.editor("g"))->text(), QString("xyz"));
        QCOMPARE(editor.editor("i3")->findChildren<QSpinBox*>().size(), 3);
        editor.setItem(nullptr);
        QCOMPARE(editor.rowCount(), 0);
    }

    void attributeEditsAreUndoableStepsAndFollowOtherChanges() {
        QUndoStack stack;
        UndoBridge undo(&stack);
        AttributeEditor editor(&undo);
        auto box = env->item("|world|box");
        editor.setItem(box);
        auto attrs = Attributes::attributes(box);
        auto i = std::dynamic_pointer_cast<AttributeInt>(attrs->attribute("i"));
        auto* spin = qobject_cast<QSpinBox*>(editor.editor("i"));
        QCOMPARE(spin->value(), 3);
        // Setting the value from code emits valueChanged just as typing does, so this one call
        // goes the whole way from widget to command to stack.
        spin->setValue(7);
        QCOMPARE(i->get(), 7);
        QCOMPARE(stack.count(), 1);
        QCOMPARE(stack.undoText(), QString("Set i"));
        stack.undo();
        QCOMPARE(i->get(), 3);
        QCOMPARE(spin->value(), 3); // refreshed by AttributeChanged
        auto* check = qobject_cast<QCheckBox*>(editor.editor("b"));
        check->setChecked(false);
        QCOMPARE(std::dynamic_pointer_cast<AttributeBool>(attrs->attribute("b"))->get(), false);
        auto* combo = qobject_cast<QComboBox*>(editor.editor("e"));
        QCOMPARE(combo->count(), 3);
        combo->setCurrentText("c");
        QCOMPARE(std::dynamic_pointer_cast<AttributeEnumString>(attrs->attribute("e"))->get(),
                 std::string("c"));
        auto d3 = editor.editor("d3")->findChildren<QDoubleSpinBox*>();
        // The spin boxes come back in axis order, so index 1 is y; x and z must keep 0.1 and 0.3.
        d3[1]->setValue(5);
        QCOMPARE(std::dynamic_pointer_cast<AttributeDouble3>(attrs->attribute("d3"))->get(),
                 Vector3d(0.1, 5, 0.3));
        // After the undo the stack still holds one step, at index 0. The check box push discards
        // it and makes 1, the combo box 2 and the axis 3.
        QCOMPARE(stack.count(), 3); // the undone "Set i" went with the next push
        // A change made elsewhere shows in the row.
        std::dynamic_pointer_cast<AttributeString>(attrs->attribute("s"))
            ->setCmd("there")
            ->execute();
        QCOMPARE(qobject_cast<QLineEdit*>(editor.editor("s"))->text(), QString("there"));
    }

    void longStringsAreKeptAndUntouchedFieldsPushNothing() {
        QUndoStack stack;
        UndoBridge undo(&stack);
        AttributeEditor editor(&undo);
        auto box = env->item("|world|box");
        auto s =
            std::dynamic_pointer_cast<AttributeString>(Attributes::attributes(box)->attribute("s"));
        // Run before the editor is given the item and outside the bridge, so the stack stays empty
        // and any step counted later comes from the line edit.
        s->setCmd(std::string(100000, 'x'))->execute();
        editor.setItem(box);
        auto* line = qobject_cast<QLineEdit*>(editor.editor("s"));
        // A QLineEdit cuts text at 32767 characters by default, so the full length shows only if
        // the editor raises that limit.
        QCOMPARE(line->text().size(), 100000);
        emit line->editingFinished(); // focus leaves, nothing typed
        QCOMPARE(s->get().size(), std::size_t(100000));
        QCOMPARE(stack.count(), 0);
        // Text longer than the first value must fit too, so the limit cannot simply be the length
        // of the string first shown. setText also leaves the line edit unmodified, so the commit
        // must notice the changed text itself.
        line->setText(QString(200000, 'y'));
        emit line->editingFinished();
        QCOMPARE(s->get(), std::string(200000, 'y'));
        QCOMPARE(stack.count(), 1);
        emit line->editingFinished(); // again, unchanged since
        QCOMPARE(stack.count(), 1);
    }

    void attributeEditsChangeOnlyTheEditedAxisAndKeepTheStoredDigits() {
        QUndoStack stack;
        UndoBridge undo(&stack);
        AttributeEditor editor(&undo);
        auto box = env->item("|world|box");
        auto attrs = Attributes::attributes(box);
        auto d3 = std::dynamic_pointer_cast<AttributeDouble3>(attrs->attribute("d3"));
        auto f3 = std::dynamic_pointer_cast<AttributeFloat3>(attrs->attribute("f3"));
        auto d = std::dynamic_pointer_cast<AttributeDouble>(attrs->attribute("d"));
        d3->setCmd(Vector3d(0.123456789, 123456.654321, -0.00004))->execute();
        f3->setCmd(Vector3f(0.5f, 2.5e13f, 1.5f))->execute();
        d->setCmd(0.123456789)->execute();
        editor.setItem(box);
        auto d3s = editor.editor("d3")->findChildren<QDoubleSpinBox*>();
        d3s[0]->setValue(5);
        // Only x came from a spin box. Writing all three boxes back would risk replacing y and z
        // with whatever digits the widgets display.
        QCOMPARE(d3->get(), Vector3d(5, 123456.654321, -0.00004));
        // A value the spin box cannot hold is shown read-only, and kept.
        auto f3s = editor.editor("f3")->findChildren<QDoubleSpinBox*>();
        QVERIFY(f3s[1]->isReadOnly());
        // Only a prefix is compared because a float cannot hold 2.5e13 exactly: the nearest one is
        // 25000000094208.
        QVERIFY2(f3s[1]->toolTip().startsWith("250000000"), qPrintable(f3s[1]->toolTip()));
        f3s[0]->setValue(0.25);
        // Editing x beside a read-only axis must not push that axis's clamped or rounded display
        // value into the scene.
        QCOMPARE(f3->get(), Vector3f(0.25f, 2.5e13f, 1.5f));
        // A step adds to the stored value, digits and all.
        auto* ds = qobject_cast<QDoubleSpinBox*>(editor.editor("d"));
        QCOMPARE(ds->text(), QString("0.123456789"));
        ds->stepBy(1);
        QCOMPARE(d->get(), 1.123456789);
        // One step each for d3, f3 and d; the three setCmd calls at the start ran outside the
        // stack.
        QCOMPARE(stack.count(), 3);
    }

    void editsOfADeletedItemAreRefusedAndTypedTextIsNotLost() {
        QUndoStack stack;
        UndoBridge undo(&stack);
        AttributeEditor editor(&undo);
        QStringList failures;
        connect(&editor, &AttributeEditor::editFailed,
                [&](const QString& name, const QString& what) { failures << name + ": " + what; });
        auto box = env->item("|world|box");
        editor.setItem(box);
        // Typed, focus not left yet, and the editor is given another item.
        auto* line = qobject_cast<QLineEdit*>(editor.editor("s"));
        line->setText("typed");
        // setText clears the modified flag that real typing would set, so it is set by hand to
        // imitate a user in the middle of an edit.
        line->setModified(true);
        // Changing the item must commit the pending text to the old item first, otherwise the text
        // is lost or lands on the camera.
        editor.setItem(env->item("|world|cam"));
        auto s =
            std::dynamic_pointer_cast<AttributeString>(Attributes::attributes(box)->attribute("s"));
        QCOMPARE(s->get(), std::string("typed"));
        QCOMPARE(stack.count(), 1);
        editor.setItem(box);
        // The delete goes through the bridge so that it can be undone below; the stack now holds
        // two steps, the typed text and the delete.
        undo.execute(SceneItemOps::sceneItemOps(box)->deleteItemCmd(), "Delete box");
        QVERIFY(!editor.isEnabled());
        const int steps = stack.count();
        // A disabled widget still accepts setValue from code, so this reaches the edit path. The
        // refusal must arrive as editFailed, with no step pushed.
        qobject_cast<QSpinBox*>(editor.editor("i"))->setValue(9);
        QCOMPARE(stack.count(), steps);
        QCOMPARE(failures.size(), 1);
        QVERIFY2(failures.front().startsWith("i: "), qPrintable(failures.front()));
        // The path made again (the delete undone) is not what was shown.
        stack.undo();
        QVERIFY(env->item("|world|box"));
        // The editor stays disabled although the path exists again; only a new setItem call binds
        // it to the restored item.
        QVERIFY(!editor.isEnabled());
        editor.setItem(env->item("|world|box"));
        QVERIFY(editor.isEnabled());
        qobject_cast<QSpinBox*>(editor.editor("i"))->setValue(9);
        // The count is unchanged although a step was pushed: the undo left two steps at index 1,
        // and the push drops the undone delete before adding its own.
        QCOMPARE(stack.count(), steps);
        QCOMPARE(failures.size(), 1);
    }

    void theTransformPanelKeepsAxesItDoesNotEditAndRefusesADeletedItem() {
        QUndoStack stack;
        UndoBridge undo(&stack);
        TransformPanel panel(&undo);
        QStringList failures;
        connect(&panel, &TransformPanel::editFailed, [&](const QString& w) { failures << w; });
        auto box = env->item("|world|box");
        auto t = Transform3d::transform3d(box);
        panel.setItem(box);
        // Run directly on the interface, so the panel learns of it only by notification and the
        // stack stays empty.
        t->translate(1e300, 0, 0);
        auto* x = panel.spinBox(TransformPanel::Translate, 0);
        QVERIFY(x->isReadOnly());
        QVERIFY2(x->toolTip().contains("1e+300"), qPrintable(x->toolTip()));
        panel.spinBox(TransformPanel::Translate, 1)->setValue(5);
        // Editing y must take x from the scene, since the x spin box cannot show 1e300.
        QCOMPARE(t->translation(), Vector3d(1e300, 5, 0));
        QCOMPARE(stack.count(), 1);
        // Back in range, the axis must become editable again and lose its tooltip without another
        // setItem.
        t->translate(2, 5, 0);
        QVERIFY(!x->isReadOnly());
        QVERIFY(x->toolTip().isEmpty());
        // Another edit after the item is gone fails loudly and changes nothing.
        undo.execute(SceneItemOps::sceneItemOps(box)->deleteItemCmd(), "Delete box");
        const int steps = stack.count();
        // As in the attribute editor, the edit of a deleted item ends in editFailed and not in an
        // exception out of the widget.
        panel.spinBox(TransformPanel::Translate, 2)->setValue(9);
        QCOMPARE(stack.count(), steps);
        QCOMPARE(failures.size(), 1);
        QVERIFY(!panel.isEnabled());
    }

    void theTransformPanelEditsAndFollowsTransform3d() {
        QUndoStack stack;
        UndoBridge undo(&stack);
        TransformPanel panel(&undo);
        auto box = env->item("|world|box");
        panel.setItem(box);
        QVERIFY(panel.isEnabled());
        QCOMPARE(panel.spinBox(TransformPanel::Translate, 0)->value(), 1.0);
        QCOMPARE(panel.spinBox(TransformPanel::Scale, 2)->value(), 1.0);
        panel.spinBox(TransformPanel::Translate, 1)->setValue(4);
        auto t = Transform3d::transform3d(box);
        QCOMPARE(t->translation(), Vector3d(1, 4, 0));
        // The panel's undo text names the operation and the item, where the attribute editor's
        // names the attribute.
        QCOMPARE(stack.undoText(), QString("Translate box"));
        stack.undo();
        QCOMPARE(panel.spinBox(TransformPanel::Translate, 1)->value(), 0.0);
        t->rotate(0, 30, 0);
        QCOMPARE(panel.spinBox(TransformPanel::Rotate, 1)->value(), 30.0);
        panel.setItem(nullptr);
        QVERIFY(!panel.isEnabled());
    }

    void aSpinBoxGestureIsOneUndoStepAndTogglesAreEach() {
        QUndoStack stack;
        UndoBridge undo(&stack);
        AttributeEditor editor(&undo);
        auto box = env->item("|world|box");
        editor.setItem(box);
        auto* spin = qobject_cast<QSpinBox*>(editor.editor("i"));
        for (int k = 0; k < 4; ++k)
            spin->stepBy(1);
        // Four steps from 3 to 7 are merged into one undo step, so a single undo takes back the
        // whole gesture.
        QCOMPARE(stack.count(), 1);
        auto i =
            std::dynamic_pointer_cast<AttributeInt>(Attributes::attributes(box)->attribute("i"));
        QCOMPARE(i->get(), 7);
        auto* check = qobject_cast<QCheckBox*>(editor.editor("b"));
        check->setChecked(false);
        check->setChecked(true);
        // Toggles are not merged, even though the second restores the first: one step for the spin
        // box and two for the check box.
        QCOMPARE(stack.count(), 3);
        stack.undo();
        stack.undo();
        stack.undo();
        // The first two undos take back the toggles, and the third returns i from 7 to 3 in one
        // go.
        QCOMPARE(i->get(), 3);
    }

    void theTransformPanelStepsFromTheStoredValue() {
        QUndoStack stack;
        UndoBridge undo(&stack);
        TransformPanel panel(&undo);
        auto box = env->item("|world|box");
        auto t = Transform3d::transform3d(box);
        t->translate(0.123456789, 0, 0);
        panel.setItem(box);
        auto* x = panel.spinBox(TransformPanel::Translate, 0);
        QCOMPARE(x->text(), QString("0.123456789"));
        x->stepBy(1); // 0.1 a step
        // The step starts from the stored digits, giving 0.223456789; starting from a rounded
        // display would lose the tail.
        QCOMPARE(t->translation().x(), 0.123456789 + 0.1);
    }

    void contextMenusRunTheirCommandsThroughTheUndoBridge() {
        QUndoStack stack;
        UndoBridge undo(&stack);
        QMenu menu;
        // The returned count takes in the separator and counts the Visibility submenu as one
        // entry.
        QCOMPARE(populateContextMenu(&menu, env->item("|world|box"), &undo), 6);
        QStringList labels;
        QAction* duplicate = nullptr;
        QMenu* visibility = nullptr;
        for (QAction* a : menu.actions()) {
            labels << (a->isSeparator() ? QString("-") : a->text());
            if (a->text() == "Duplicate") duplicate = a;
            // Only an action that opens a submenu has a menu, which is how Visibility is found
            // without relying on its label.
            if (a->menu()) visibility = a->menu();
        }
        QCOMPARE(labels.join(' '), QString("Visibility - Group Ungroup Duplicate Delete"));
        QVERIFY(!menu.actions().at(3)->isEnabled()); // box has no children to ungroup
        QVERIFY(visibility);
        QCOMPARE(visibility->actions().size(), 2);
        QVERIFY(visibility->actions().at(0)->isChecked()); // Show
        duplicate->trigger();
        QVERIFY(env->item("|world|box1"));
        QCOMPARE(stack.count(), 1);
        QCOMPARE(stack.undoText(), QString("Duplicate"));
        stack.undo();
        QVERIFY(!env->item("|world|box1"));
        visibility->actions().at(1)->trigger(); // Hide
        QCOMPARE(stack.undoText(), QString("Hide"));
    }

    // The Example: blocks of the headers, nearly word for word.
    void theHeaderExamplesRun() {
        // Parent of the view, model, editor and panel made below, so it deletes them and none is
        // freed by hand.
        QWidget host;
        auto runtime = env->ref;
        QTreeView* treeView = new QTreeView(&host);
        QUndoStack stack;
        UndoBridge undoBridge(&stack);
        // sceneModel.h
        auto* model = new VeskQt::SceneModel(runtime->rootItems(), &host);
        treeView->setModel(model);
        treeView->setCurrentIndex(model->index(0, 0));
        Vesk_v3::SceneItem::Ptr item = model->item(treeView->currentIndex());
        QCOMPARE(PathString::string(item->path()), std::string("|world"));
        // selectionBridge.h
        auto* bridge = new VeskQt::SelectionBridge(model, treeView->selectionModel());
        treeView->selectionModel()->select(treeView->currentIndex(), QItemSelectionModel::Select);
        QCOMPARE(GlobalSelection::get()->size(), std::size_t(1));
        // undoBridge.h
        auto box = env->item("|world|box");
        undoBridge.execute(Transform3d::transform3d(box)->translateCmd(1, 2, 3), "Move box");
        auto ops1 = SceneItemOps::sceneItemOps(env->item("|world|grp|a"));
        auto ops2 = SceneItemOps::sceneItemOps(env->item("|world|grp|c"));
        {
            // Steps pushed while the macro object lives are grouped into one, and the closing
            // brace ends the group.
            VeskQt::UndoBridge::Macro group(undoBridge, "Duplicate 2 items");
            undoBridge.pushExecuted(ops1->duplicateItemCmd().undoableCommand, "Duplicate a");
            undoBridge.pushExecuted(ops2->duplicateItemCmd().undoableCommand, "Duplicate c");
        }
        // The move is one step and the two duplicates together are the second.
        QCOMPARE(stack.count(), 2);
        // attributeEditor.h and transformPanel.h
        auto* editor = new VeskQt::AttributeEditor(&undoBridge, &host);
        auto* panel = new VeskQt::TransformPanel(&undoBridge, &host);
        connect(treeView->selectionModel(), &QItemSelectionModel::currentChanged, editor,
                [=](const QModelIndex& i) {
                    editor->setItem(model->item(i));
                    panel->setItem(model->item(i));
                });
        // Changing the current index fires the connection above, which gives both widgets the box.
        treeView->setCurrentIndex(model->index(box->path(), true));
        QCOMPARE(editor->rowCount(), 11);
        // The 3 is the z of the "Move box" command run earlier in this test.
        QCOMPARE(panel->spinBox(TransformPanel::Translate, 2)->value(), 3.0);
        // contextMenu.h
        QMenu menu;
        QVERIFY(VeskQt::populateContextMenu(&menu, model->item(treeView->currentIndex()),
                                            &undoBridge) > 0);
        // The bridge was given no parent here, so it is deleted by hand, while the model and
        // selection model it was built on still exist.
        delete bridge;
    }

private:
    // Set only while a test runs: init fills it and cleanup empties it.
    std::unique_ptr<Env> env;
};

// Supplies main(), which creates the application object that widgets need before any slot runs.
QTEST_MAIN(TestWidgets)
#include "test_widgets.moc"
