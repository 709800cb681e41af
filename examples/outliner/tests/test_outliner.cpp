// SPDX-License-Identifier: Apache-2.0
// vesk-outliner through its widgets, on the offscreen platform: saving and
// the question before edits are dropped, recent files, drag and drop, the
// search box, the type and visibility columns, select children, frame
// selected, spin-box gestures as one undo step, the panels after File >
// Open, errors above the tree, and the default layout.
#include "gltfHook.h"
#include "outlinerWindow.h"

#include <vesk/attribute.h>
#include <vesk/attributes.h>
#include <vesk/globalSelection.h>
#include <vesk/hierarchy.h>
#include <vesk/object3d.h>
#include <vesk/observableSelection.h>
#include <vesk/pathString.h>
#include <vesk/scene.h>
#include <vesk/sceneItemOps.h>
#include <vesk/transform3d.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest/QtTest>

#include <memory>

using namespace Vesk_v3;

namespace {

// Resolves a path string to its scene item. The tests use the result as a condition, so a path
// with no item behind it has to come back null, as in the check that |studio|chair is gone after a
// drop.
SceneItem::Ptr at(const char* path) {
    return Hierarchy::createItem(PathString::path(path));
}

// A file that cannot be opened reads as an empty string, the same as an empty file, so callers get
// no separate error.
QString readAll(const QString& file) {
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// Answers the next modal question with the button of `which`, once it shows.
void answerNextQuestion(QMessageBox::StandardButton which, bool* asked = nullptr) {
    // A modal question blocks the call that raises it, so the answer has to be queued before that
    // call. The zero timer then fires from the event loop that the question itself runs.
    QTimer::singleShot(0, [which, asked] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // No message box is up yet, so it queues itself again and polls once per turn of the event
        // loop until one appears. Queue an answer only before a call that does ask, or it stays
        // pending and answers a later box. The bool behind `asked` has to live until then.
        if (!box) return answerNextQuestion(which, asked);
        if (asked) *asked = true;
        box->button(which)->click();
    });
}

} // namespace

// QtTest runs the private slots in order: initTestCase() once, then init(), one test and cleanup()
// for each test function. Every test therefore starts from a new scene, an empty selection, a
// fresh copy of the studio file and a new window, and no edit carries over from one test to the
// next.
class TestOutliner : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // A QSettings made without arguments takes its format, organization and application from here.
    // This has to run before the clear() in init(), which would otherwise not act on the INI file
    // in the temporary directory.
    void initTestCase() {
        QSettings::setDefaultFormat(QSettings::IniFormat);
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsDir.path());
        QApplication::setOrganizationName("vesk-test");
        QApplication::setApplicationName("vesk-outliner-test");
    }
    void init() {
        QSettings().clear();
        // The scene and the selection are process-wide instances, so they are replaced before the
        // window is built on top of them.
        Scene::initializeInstance(std::make_shared<Scene>());
        GlobalSelection::initializeInstance(std::make_shared<ObservableSelection>());
        dir = std::make_unique<QTemporaryDir>();
        studio = dir->filePath("studio.vsc");
        // The tests save over this file, so they work on a copy. QFile::copy does not overwrite,
        // which is why the directory has to be new as well.
        QVERIFY(QFile::copy(VESK_OUTLINER_STUDIO, studio));
        window = std::make_unique<OutlinerWindow>();
        QVERIFY(window->open(studio, true));
        window->show();
        // Later steps send keys and clicks to the window and read row rectangles from it, which
        // needs it to be really on screen.
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    }
    void cleanup() {
        // Taken down in reverse order of init(): the window goes while its files, selection and
        // scene still exist, then the directory with the files, then the instances.
        window.reset();
        dir.reset();
        GlobalSelection::initializeInstance(nullptr);
        Scene::initializeInstance(nullptr);
    }

    // One window goes through the whole sequence, so the blocks depend on each other: the lamp
    // rename that the first two Cancels leave unsaved is the edit that Save writes later.
    void savesAsksBeforeDroppingEditsAndRemembersRecentFiles() {
        QVERIFY(!window->isModified());
        // Only makes the rename and returns its result. Pushing the undoableCommand onto the undo
        // bridge is what the window counts as a modification.
        auto rename = [](const char* p, const char* to) {
            return SceneItemOps::sceneItemOps(at(p))->renameItemCmd(PathComponent(to));
        };
        window->undoBridge()->pushExecuted(rename("|studio|chair", "armchair").undoableCommand,
                                           "rename");
        QVERIFY(window->isModified());
        QVERIFY(window->isWindowModified());
        QTest::keyClick(window.get(), Qt::Key_S, Qt::ControlModifier);
        QVERIFY(!window->isModified());
        QVERIFY(readAll(studio).contains("armchair"));
        // Edits not saved: Ctrl+Q asks; Cancel keeps the window and the edits.
        window->undoBridge()->pushExecuted(rename("|studio|lamp", "light").undoableCommand,
                                           "rename");
        // Set by the answering timer alone, so true proves that the question came up and the
        // window did not stay open for another reason.
        bool asked = false;
        answerNextQuestion(QMessageBox::Cancel, &asked);
        QTest::keyClick(window.get(), Qt::Key_Q, Qt::ControlModifier);
        QVERIFY(asked);
        QVERIFY(window->isVisible());
        QVERIFY(at("|studio|light"));
        // File > Open of another file asks too; Cancel opens nothing.
        const QString other = dir->filePath("other.vsc");
        QVERIFY(QFile::copy(VESK_OUTLINER_STUDIO, other));
        asked = false;
        answerNextQuestion(QMessageBox::Cancel, &asked);
        QVERIFY(!window->openFile(other));
        QVERIFY(asked);
        QCOMPARE(window->currentFile(), studio);
        QVERIFY(at("|studio|light"));
        // Save from the question, then open: the edit is in the file.
        answerNextQuestion(QMessageBox::Save);
        QVERIFY(window->openFile(other));
        // The rename went into the old file before the new one was opened; other.vsc is still a
        // plain copy of the original.
        QVERIFY(readAll(studio).contains("light"));
        QCOMPARE(window->currentFile(), other);
        // Both files are in File > Open Recent, the last first; one opens it.
        QStringList recent;
        for (QAction* a : window->recentMenu()->actions())
            if (!a->isSeparator()) recent << a->text();
        // Just the first two entries are compared, so whatever the menu lists after them does not
        // matter.
        QCOMPARE(recent.mid(0, 2), QStringList({"other.vsc", "studio.vsc"}));
        // Entry 1 is studio.vsc, the older of the two. Nothing was edited since other.vsc was
        // opened, so no answer is queued here.
        window->recentMenu()->actions().at(1)->trigger();
        QCOMPARE(window->currentFile(), studio);
        QVERIFY(at("|studio|light"));
        // Discard drops the edits on close.
        window->undoBridge()->pushExecuted(rename("|studio|floor", "ground").undoableCommand,
                                           "rename");
        answerNextQuestion(QMessageBox::Discard);
        QVERIFY(window->close());
        QVERIFY(!readAll(studio).contains("ground"));
        // A reference scene is not written as glTF: refused, and said so.
        QVERIFY(!window->saveTo(dir->filePath("scene.gltf")));
        // The window was closed a few lines above, so isVisible() would be false for any child of
        // it. isVisibleTo() tells whether the bar would show if the window did.
        QVERIFY(window->messageBar()->isVisibleTo(window.get()));
        QVERIFY(!QFile::exists(dir->filePath("scene.gltf")));
    }

    void dragAndDropMovesThroughCommandsAndExplainsRefusals() {
        QTreeView* tree = window->tree();
        auto* model = window->model();
        const QModelIndex chair = model->index(PathString::path("|studio|chair"), true);
        const QModelIndex table = model->index(PathString::path("|studio|table"), true);
        // Rows under a collapsed parent have no rectangle, so the tree is expanded and laid out
        // before the drop point is computed.
        tree->expandAll();
        QApplication::processEvents();
        // The caller owns what mimeData() returns, and the three events below hold just a raw
        // pointer to it, so it has to outlive them.
        std::unique_ptr<QMimeData> mime(model->mimeData({chair}));
        // The middle of a row means a drop onto it, which makes the chair a child of the table.
        // Drops between rows are tested further down through drop().
        const QPoint on = tree->visualRect(table).center();
        // Item views take drag events on their viewport, in the order enter, move, drop. The
        // accepted move is checked because a real drag delivers its drop only after one.
        QDragEnterEvent enter(on, Qt::MoveAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(tree->viewport(), &enter);
        QDragMoveEvent move(on, Qt::MoveAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(tree->viewport(), &move);
        QVERIFY(move.isAccepted());
        QDropEvent drop(on, Qt::MoveAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(tree->viewport(), &drop);
        QVERIFY(at("|studio|table|chair"));
        QVERIFY(!at("|studio|chair"));
        QCOMPARE(window->undoStack()->count(), 1);
        window->undoStack()->undo();
        QVERIFY(at("|studio|chair"));
        // Between rows: before a sibling.
        window->drop({"|studio|lamp"}, model->index(PathString::path("|studio|table|leg1"), true),
                     OutlinerTree::DropPlace::AboveRow);
        // The table has one child before leg1, so a lamp dropped above leg1 becomes the second
        // child.
        const auto kids = Hierarchy::hierarchy(at("|studio|table"))->children();
        QCOMPARE(PathString::string((*std::next(kids.begin()))->path()),
                 std::string("|studio|table|lamp"));
        // Refused: below itself, and to the top level; nothing moves, the
        // reason is shown above the tree.
        const int steps = window->undoStack()->count();
        // leg2 is a child of the table, so this move would make the table its own descendant.
        window->drop({"|studio|table"}, model->index(PathString::path("|studio|table|leg2"), true),
                     OutlinerTree::DropPlace::OnRow);
        QVERIFY(window->messageBar()->isVisible());
        QVERIFY2(window->messageBar()->text().contains("below itself"),
                 qPrintable(window->messageBar()->text()));
        // Below the row of |studio means beside it, so the floor would become a top-level item.
        window->drop({"|studio|floor"}, model->index(PathString::path("|studio"), true),
                     OutlinerTree::DropPlace::BelowRow);
        QVERIFY(window->messageBar()->text().contains("top level"));
        QCOMPARE(window->undoStack()->count(), steps);
        QVERIFY(at("|studio|floor"));
    }

    void theSearchBoxKeepsAncestorsOfMatches() {
        QTreeView* tree = window->tree();
        auto* model = window->model();
        // isRowHidden() reports the flag of that one row and says nothing about its ancestors, so
        // the tests below ask about the ancestors separately.
        auto hidden = [&](const char* p) {
            const QModelIndex i = model->index(PathString::path(p), true);
            return tree->isRowHidden(i.row(), i.parent());
        };
        // Matches the table's legs. |studio and the table stay because they lead to a match, while
        // top and chair neither match nor hold one. The table is also expanded, or the matches
        // would be kept but out of sight.
        QTest::keyClicks(window->searchBox(), "leg");
        QVERIFY(!hidden("|studio"));
        QVERIFY(!hidden("|studio|table"));
        QVERIFY(!hidden("|studio|table|leg3"));
        QVERIFY(hidden("|studio|table|top"));
        QVERIFY(hidden("|studio|chair"));
        QVERIFY(tree->isExpanded(model->index(PathString::path("|studio|table"), true)));
        // A wildcard pattern, then a type only.
        window->searchBox()->clear();
        // keyClicks() adds to the text already in the box, hence the clear() before it.
        QTest::keyClicks(window->searchBox(), "cam*");
        QVERIFY(!hidden("|studio|camTop"));
        QVERIFY(hidden("|studio|keyLight"));
        window->searchBox()->clear();
        window->typeFilter()->setCurrentText("Light");
        QVERIFY(!hidden("|studio|keyLight"));
        QVERIFY(hidden("|studio|camMain"));
        QVERIFY(hidden("|studio|table"));
        // Rows made later are filtered too.
        window->undoBridge()->pushExecuted(
            SceneItemOps::sceneItemOps(at("|studio|floor"))->duplicateItemCmd().undoableCommand,
            "dup");
        QApplication::processEvents();
        // The copy of floor is named floor1 and is not a light, so the type filter set before it
        // existed has to hide it.
        QVERIFY(hidden("|studio|floor1"));
        // Entry 0 filters by no type, so the rows hidden above come back.
        window->typeFilter()->setCurrentIndex(0);
        QVERIFY(!hidden("|studio|table"));
        QVERIFY(!hidden("|studio|floor1"));
    }

    void columnsShowTypeAndToggleVisibilityUndoably() {
        QTreeView* tree = window->tree();
        auto* model = window->model();
        QVERIFY(!tree->header()->isHidden());
        QCOMPARE(model->columnCount(), 3);
        const QModelIndex camTop = model->index(PathString::path("|studio|camTop"), true);
        QCOMPARE(camTop.siblingAtColumn(1).data().toString(), QString("Camera"));
        const QModelIndex cell = camTop.siblingAtColumn(2);
        // The top camera is hidden in the studio file, so the click below turns its visibility on
        // and undo turns it off again.
        QCOMPARE(cell.data(Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
        // The click goes to viewport coordinates, so the cell has to be scrolled into view before
        // its rectangle is taken.
        tree->scrollTo(cell);
        QApplication::processEvents();
        // A click on the check box.
        QStyleOptionViewItem opt;
        opt.initFrom(tree->viewport());
        opt.rect = tree->visualRect(cell);
        opt.features = QStyleOptionViewItem::HasCheckIndicator;
        const QRect box =
            tree->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &opt, tree);
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, box.center());
        QVERIFY(Object3d::object3d(at("|studio|camTop"))->visibility());
        QCOMPARE(cell.data(Qt::CheckStateRole).toInt(), int(Qt::Checked));
        QCOMPARE(window->undoStack()->count(), 1);
        window->undoStack()->undo();
        QVERIFY(!Object3d::object3d(at("|studio|camTop"))->visibility());
        QCOMPARE(cell.data(Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
    }

    void selectChildrenFrameSelectedAndGesturesAsOneStep() {
        auto sel = GlobalSelection::get();
        sel->append(at("|studio|table"));
        QTest::keyClick(window.get(), Qt::Key_Down, Qt::ControlModifier | Qt::ShiftModifier);
        // The five children are top and leg1 to leg4; the table that was selected before is no
        // longer in the selection.
        QCOMPARE(sel->size(), std::size_t(5));
        QVERIFY(sel->contains(PathString::path("|studio|table|leg4")));
        QCOMPARE(window->tree()->selectionModel()->selectedRows().size(), 5);
        sel->clear();
        sel->append(at("|studio|shelf,/props/books/red"));
        QSignalSpy framed(window.get(), &OutlinerWindow::frameSelectedRequested);
        // Collapsed first, so an expanded parent afterwards can come only from the F key.
        window->tree()->collapseAll();
        QTest::keyClick(window->tree(), Qt::Key_F);
        QCOMPARE(framed.count(), 1);
        QVERIFY(window->tree()->isExpanded(
            window->model()->index(PathString::path("|studio|shelf,/props/books"), true)));
        // Three steps of one spin box in a row are one undo step; a pause
        // starts another.
        window->showPath("|studio|chair");
        QDoubleSpinBox* x = window->transformPanel()->spinBox(VeskQt::TransformPanel::Translate, 0);
        const int steps = window->undoStack()->count();
        for (int k = 0; k < 3; ++k)
            QTest::keyClick(x, Qt::Key_Up);
        QCOMPARE(window->undoStack()->count(), steps + 1);
        // Each key press adds 0.1, so three of them go from 0 to 0.3. QCOMPARE compares doubles
        // with a tolerance, so the rounding of the sum does not matter.
        QCOMPARE(Transform3d::transform3d(at("|studio|chair"))->translation().x(), 0.3);
        // Waits 200 ms longer than the gesture time, so the next key press counts as a new
        // gesture.
        QTest::qWait(VeskQt::UndoBridge::kGestureMs + 200);
        QTest::keyClick(x, Qt::Key_Up);
        QCOMPARE(window->undoStack()->count(), steps + 2);
        // The first undo takes back the single step after the pause, the second the three steps
        // before it together.
        window->undoStack()->undo();
        window->undoStack()->undo();
        QCOMPARE(Transform3d::transform3d(at("|studio|chair"))->translation().x(), 0.0);
    }

    void openingAFileEmptiesThePanelsAndErrorsShowAboveTheTree() {
        // Fills both panels first; without this the checks for empty panels after openFile() would
        // prove nothing.
        window->showPath("|studio|chair");
        QVERIFY(window->attributeEditor()->rowCount() > 0);
        QVERIFY(window->transformPanel()->isEnabled());
        const QString other = dir->filePath("other.vsc");
        QVERIFY(QFile::copy(VESK_OUTLINER_STUDIO, other));
        QVERIFY(window->openFile(other));
        QVERIFY(!window->attributeEditor()->item());
        QCOMPARE(window->attributeEditor()->rowCount(), 0);
        QVERIFY(!window->transformPanel()->isEnabled());
        // An edit the runtime refuses (its world matrix would overflow) is
        // shown above the tree, not only in the status bar.
        Transform3d::transform3d(at("|studio"))->scale(1e300, 1, 1);
        window->showPath("|studio|lamp");
        QVERIFY(window->transformPanel()->isEnabled());
        window->transformPanel()->spinBox(VeskQt::TransformPanel::Translate, 0)->setValue(1e11);
        QVERIFY(window->messageBar()->isVisible());
        QVERIFY2(window->messageBar()->text().startsWith("Cannot move"),
                 qPrintable(window->messageBar()->text()));
    }

    // Saving a glTF document in place overwrote a file somebody changed on
    // disk after it was opened, without a word: now asked, No by default.
    void savingOverAFileChangedOnDiskAsksFirst() {
        const QString samples = "/usr/share/assimp/models/glTF2/cameras";
        if (!outlinerHasGltf() || !QFile::exists(samples + "/Cameras.gltf")) {
            // QSKIP with only a message trips clang's -Wpedantic.
            QTest::qSkip("needs the glTF runtime and assimp-testmodels", __FILE__, __LINE__);
            // qSkip() called as a function just records the skip, so the test has to return by
            // itself; the macro would do both.
            return;
        }
        // A glTF document can refer to buffers and images beside it by relative path, so the whole
        // directory is copied.
        for (const QString& name : QDir(samples).entryList(QDir::Files))
            QVERIFY(QFile::copy(samples + "/" + name, dir->filePath(name)));
        const QString file = dir->filePath("Cameras.gltf");
        QVERIFY(window->openFile(file));
        {
            // The inner block closes the file, which flushes the newline to disk before it is read
            // back. A trailing newline changes the file but leaves it valid JSON.
            QFile f(file);
            QVERIFY(f.open(QIODevice::Append));
            f.write("\n");
        }
        const QString theirs = readAll(file);
        bool asked = false;
        answerNextQuestion(QMessageBox::No, &asked);
        // With No, save() reports false and the other party's bytes stay as they are; the Yes
        // below overwrites them.
        QVERIFY(!window->save());
        QVERIFY(asked);
        QCOMPARE(readAll(file), theirs);
        asked = false;
        answerNextQuestion(QMessageBox::Yes, &asked);
        QVERIFY(window->save());
        QVERIFY(asked);
        QVERIFY(readAll(file) != theirs);
        // Written by the outliner, the file is its own again: no question.
        QVERIFY(window->save());
    }

    void theDefaultLayoutNeedsNoHorizontalScrollBar() {
        window->showPath("|studio|chair"); // the most attributes, a Double3 among them
        QApplication::processEvents();
        auto* scroll = window->findChild<QScrollArea*>("attributeScroll");
        QVERIFY(scroll);
        // Guards the checks below: an empty editor would need no scroll bar either.
        QVERIFY(window->attributeEditor()->rowCount() >= 4);
        QVERIFY(!scroll->horizontalScrollBar()->isVisible());
        QVERIFY(!window->tree()->horizontalScrollBar()->isVisible());
    }

private:
    // Made once for the whole run, since the settings path points into it; `dir` is replaced for
    // each test.
    QTemporaryDir settingsDir;
    std::unique_ptr<QTemporaryDir> dir;
    QString studio;
    std::unique_ptr<OutlinerWindow> window;
};

QTEST_MAIN(TestOutliner)
#include "test_outliner.moc"
