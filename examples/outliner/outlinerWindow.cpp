// SPDX-License-Identifier: Apache-2.0
#include "outlinerWindow.h"

#include "gltfHook.h"

#include <vesk/qt/contextMenu.h>

#include <vesk/attribute.h>
#include <vesk/attributes.h>
#include <vesk/attributesNotification.h>
#include <vesk/globalSelection.h>
#include <vesk/hierarchy.h>
#include <vesk/object3d.h>
#include <vesk/object3dNotification.h>
#include <vesk/observableSelection.h>
#include <vesk/pathString.h>
#include <vesk/scene.h>
#include <vesk/sceneItemOps.h>
#include <vesk/sceneNotification.h>
#include <vesk/selection.h>
#include <vesk/selectionNotification.h>
#include <vesk/transform3d.h>

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDockWidget>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QSaveFile>
#include <QScrollArea>
#include <QSettings>
#include <QStatusBar>
#include <QTimer>
#include <QTreeView>
#include <QUndoView>
#include <QVBoxLayout>

#include <functional>
#include <set>

using namespace Vesk_v3;

namespace {

// Builds the main window and carries out its actions. One roots function joins the reference
// runtime's items with those of an open glTF document, and both the tree model and the 3D viewport
// read the scene through it. Edits go through fUndo onto fStack, whose clean state decides the
// modified mark and whether closing asks to save. Model signals refresh the panels and the filter,
// while a Logger writes scene, selection and attribute notifications to the log panel. The global
// scene and selection must exist before the window is constructed.
QString str(const Path& p) {
    return QString::fromStdString(PathString::string(p));
}

// Writes one line per notification heard into the log panel.
class Logger : public Observer {
public:
    // Takes a callback instead of the window, so the class knows nothing about where its lines end
    // up.
    explicit Logger(std::function<void(const QString&)> out) : fOut(std::move(out)) {}
    // The first matching cast wins, so a class must be tested before any base class of its own
    // that also appears in the chain. A notification of another kind is dropped without a line.
    void operator()(const Notification& n) override {
        if (const auto* c = dynamic_cast<const SceneCompositeNotification*>(&n)) {
            fOut(QString("scene: batch of %1 changes").arg(c->size()));
            // An operation without an item falls back to the path it carries.
            for (const auto& op : *c)
                fOut(QString("    %1 %2")
                         .arg(opName(op.opType), str(op.item ? op.item->path() : op.path)));
        } else if (const auto* a = dynamic_cast<const ObjectAdd*>(&n)) {
            fOut("scene: added " + str(a->item()->path()));
        } else if (const auto* d = dynamic_cast<const ObjectDelete*>(&n)) {
            fOut("scene: deleted " + str(d->path()));
        } else if (const auto* r = dynamic_cast<const ObjectRename*>(&n)) {
            fOut("scene: renamed " + str(r->previousPath()) + " to " + str(r->item()->path()));
        } else if (const auto* m = dynamic_cast<const ObjectReparent*>(&n)) {
            fOut("scene: moved " + str(m->previousPath()) + " to " + str(m->item()->path()));
        } else if (const auto* s = dynamic_cast<const SubtreeInvalidate*>(&n)) {
            fOut("scene: subtree changed " + str(s->root()->path()));
        } else if (const auto* at = dynamic_cast<const AttributeChanged*>(&n)) {
            fOut("attribute: " + str(at->path()) + " " + QString::fromStdString(at->name()));
        } else if (const auto* v = dynamic_cast<const VisibilityChanged*>(&n)) {
            fOut("visibility: " + str(v->path()));
        } else if (const auto* sc = dynamic_cast<const SelectionCompositeNotification*>(&n)) {
            // The count is read from the global selection at this moment, not from the
            // notification, and is 0 when there is no global selection.
            fOut(QString("selection: batch of %1 changes, %2 selected")
                     .arg(sc->size())
                     .arg(GlobalSelection::get() ? GlobalSelection::get()->size() : 0));
        } else if (dynamic_cast<const SelectionChanged*>(&n)) {
            fOut(QString("selection: %1 selected")
                     .arg(GlobalSelection::get() ? GlobalSelection::get()->size() : 0));
        }
    }

private:
    static QString opName(SceneCompositeNotification::OpType t) {
        // Indexed by the integer value of OpType, so the order and number of these words must
        // follow the enumeration. A new enumerator needs its word here.
        static const char* const names[] = {
            "added",   "deleted", "deleted",    "deleting",     "destroyed",
            "renamed", "moved",   "path added", "path removed", "subtree changed"};
        return names[static_cast<int>(t)];
    }
    std::function<void(const QString&)> fOut;
};

} // namespace

// --- The tree ---------------------------------------------------------------------

OutlinerTree::OutlinerTree(QWidget* parent) : QTreeView(parent) {
    // Drops arrive as moves by default, and DragDrop mode lets the tree be both source and target.
    // What a drop does is decided in dropEvent().
    setDragEnabled(true);
    setAcceptDrops(true);
    setDropIndicatorShown(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    setDefaultDropAction(Qt::MoveAction);
}

void OutlinerTree::dropEvent(QDropEvent* event) {
    // The rows move through the library's commands (onDrop), never by the
    // view's own row moves.
    const QMimeData* mime = event->mimeData();
    const QString kind = QString::fromLatin1(VeskQt::SceneModel::kPathsMimeType);
    // Refuses drags that do not carry scene paths, and every drop while no handler is installed.
    if (!mime || !mime->hasFormat(kind) || !onDrop) {
        event->ignore();
        return;
    }
    // The payload is UTF-8 text with one path per line; empty lines are skipped.
    const QStringList paths = QString::fromUtf8(mime->data(kind)).split('\n', Qt::SkipEmptyParts);
    const QModelIndex target = indexAt(event->position().toPoint());
    // The indicator position is translated here because the handler lives outside the view.
    // Whatever is not on, above or below a row, such as empty space, becomes NoRow.
    const auto where = dropIndicatorPosition() == OnItem      ? DropPlace::OnRow
                       : dropIndicatorPosition() == AboveItem ? DropPlace::AboveRow
                       : dropIndicatorPosition() == BelowItem ? DropPlace::BelowRow
                                                              : DropPlace::NoRow;
    // A move action reported back to the drag source would make the view delete the dragged rows,
    // although the model changes only when the scene does.
    event->setDropAction(Qt::IgnoreAction); // the view must not remove the rows itself
    event->accept();
    // QTreeView's own dropEvent() is not called, so the end of the dragging state and the repaint
    // that removes the drop indicator are done here.
    setState(NoState);
    viewport()->update();
    // Passed as the cell in column 0, whichever column the pointer was over. Without a row under
    // the pointer the index is invalid, and the handler has to cope with that.
    onDrop(paths, target.siblingAtColumn(0), where);
}

// --- The window ---------------------------------------------------------------------

OutlinerWindow::OutlinerWindow() : fUndo(&fStack) {
    // The order counts: the front runtime supplies the top-level rows, and the whole list is
    // handed to load() and dump().
    fRuntimes.push_back(VeskRef::Runtime::create("ref", '|'));
    fRuntimes.push_back(VeskRef::Runtime::create("nested", '/'));
    auto top = fRuntimes.front();

    // The reference scene's top-level items, then an open glTF document's.
    fRootsFn = [top] {
        // Evaluated anew on each call, so a glTF document opened or closed later is picked up
        // without replacing the function. It captures the runtime itself and not the window.
        SceneItemList roots = top->rootItems();
        for (auto& item : outlinerGltfRoots())
            roots.push_back(std::move(item));
        return roots;
    };
    fModel = new VeskQt::SceneModel(fRootsFn, this);
    // The header sections below are addressed by position: 0 is the name, 1 the type, 2 the
    // visibility.
    fModel->setColumns({VeskQt::SceneModel::NameColumn, VeskQt::SceneModel::TypeColumn,
                        VeskQt::SceneModel::VisibilityColumn});
    // The visibility check box is an undoable step.
    fModel->setCommandRunner([this](const UndoableCommand::Ptr& cmd, const QString& text) {
        // A refused command must not throw back into the model and the Qt event handling that
        // called it, so the failure ends as a message.
        try {
            fUndo.execute(cmd, text);
        } catch (const std::exception& e) {
            showError(text + ": " + QString::fromUtf8(e.what()));
        }
    });

    fTree = new OutlinerTree;
    // Must come before the selection bridge and the currentChanged connection are made: setting a
    // model gives the view a new selection model, and both hold on to the one present at that
    // time.
    fTree->setModel(fModel);
    fTree->setSelectionMode(QAbstractItemView::ExtendedSelection);
    fTree->setSelectionBehavior(QAbstractItemView::SelectRows);
    fTree->setContextMenuPolicy(Qt::CustomContextMenu);
    fTree->setUniformRowHeights(true);
    fTree->header()->setStretchLastSection(false);
    fTree->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    fTree->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    fTree->header()->setSectionResizeMode(2, QHeaderView::ResizeToContents);
    fTree->onDrop = [this](const QStringList& paths, const QModelIndex& target,
                           OutlinerTree::DropPlace where) { drop(paths, target, where); };
    // Couples the rows selected in the tree with the global selection, which the Edit menu actions
    // work on.
    fSelection = new VeskQt::SelectionBridge(fModel, fTree->selectionModel(), nullptr, this);
    // Renamed and moved items stay selected, so Edit > Delete still finds them.
    fSelection->setFollowSceneChanges(true);

    // The search row: a name pattern (* and ? as wildcards) and a type.
    fSearch = new QLineEdit;
    fSearch->setPlaceholderText(tr("Search names"));
    fSearch->setToolTip(tr("Rows whose names hold the text, or match it with * and ? as "
                           "wildcards; their parents stay shown."));
    fSearch->setClearButtonEnabled(true);
    fTypes = new QComboBox;
    fTypes->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // Each keystroke filters at once. Only model changes go through the queued pass set up further
    // down.
    connect(fSearch, &QLineEdit::textChanged, this, &OutlinerWindow::applyFilter);
    connect(fTypes, &QComboBox::currentIndexChanged, this, &OutlinerWindow::applyFilter);
    fMessage = new QLabel;
    fMessage->setWordWrap(true);
    fMessage->setStyleSheet(
        "QLabel { background: #fbe3e1; color: #7a1712; border: 1px solid #e0a29c; padding: 4px; }");
    fMessage->hide();
    fOutliner = new QWidget;
    auto* column = new QVBoxLayout(fOutliner);
    column->setContentsMargins(0, 0, 0, 0);
    auto* searchRow = new QHBoxLayout;
    searchRow->addWidget(fSearch, 1);
    searchRow->addWidget(fTypes);
    column->addLayout(searchRow);
    column->addWidget(fMessage);
    column->addWidget(fTree, 1);
    setCentralWidget(fOutliner);

    fAttributes = new VeskQt::AttributeEditor(&fUndo);
    auto* scroll = new QScrollArea;
    scroll->setWidget(fAttributes);
    scroll->setWidgetResizable(true);
    scroll->setObjectName("attributeScroll");
    auto* attrDock = new QDockWidget(tr("Attributes"), this);
    attrDock->setObjectName("attributes");
    attrDock->setWidget(scroll);
    addDockWidget(Qt::RightDockWidgetArea, attrDock);

    fTransform = new VeskQt::TransformPanel(&fUndo);
    auto* xfDock = new QDockWidget(tr("Transform"), this);
    xfDock->setObjectName("transform");
    xfDock->setWidget(fTransform);
    addDockWidget(Qt::RightDockWidgetArea, xfDock);

    auto* history = new QDockWidget(tr("History"), this);
    history->setObjectName("history");
    history->setWidget(new QUndoView(&fStack));
    addDockWidget(Qt::RightDockWidgetArea, history);

    fLog = new QPlainTextEdit;
    fLog->setReadOnly(true);
    // Older lines are discarded beyond 2000, so a long session does not grow the log without
    // limit.
    fLog->setMaximumBlockCount(2000);
    auto* logDock = new QDockWidget(tr("Notifications"), this);
    logDock->setObjectName("notifications");
    logDock->setWidget(fLog);
    addDockWidget(Qt::BottomDockWidgetArea, logDock);
    // Created after fLog, because log() writes into that widget. The callback captures this
    // window, so the destructor has to take the logger off all four subjects registered here.
    fLogger = std::make_shared<Logger>([this](const QString& l) { log(l); });
    Scene::instance().addObserver(fLogger);
    GlobalSelection::get()->addObserver(fLogger);
    Attributes::addObserver(fLogger);
    Object3d::addObserver(fLogger);

    QMenu* file = menuBar()->addMenu(tr("&File"));
    file->addAction(tr("&Open..."), QKeySequence::Open, this, &OutlinerWindow::openDialog);
    fRecentMenu = file->addMenu(tr("Open &Recent"));
    file->addSeparator();
    file->addAction(tr("&Save"), QKeySequence::Save, this, [this] { save(); });
    file->addAction(tr("Save &As..."), QKeySequence::SaveAs, this, [this] { saveAsDialog(); });
    file->addSeparator();
    // Through close(), so unsaved edits are asked about.
    file->addAction(tr("&Quit"), QKeySequence(Qt::CTRL | Qt::Key_Q), this, &QWidget::close);
    QMenu* edit = menuBar()->addMenu(tr("&Edit"));
    // Actions made by the stack enable and label themselves from its current step, so nothing here
    // has to keep them up to date.
    QAction* undo = fStack.createUndoAction(this, tr("&Undo"));
    undo->setShortcut(QKeySequence::Undo);
    QAction* redo = fStack.createRedoAction(this, tr("&Redo"));
    redo->setShortcut(QKeySequence::Redo);
    edit->addAction(undo);
    edit->addAction(redo);
    edit->addSeparator();
    edit->addAction(tr("Re&name..."), QKeySequence(Qt::Key_F2), this,
                    &OutlinerWindow::renameCurrent);
    edit->addAction(tr("&Duplicate"), QKeySequence(Qt::CTRL | Qt::Key_D), this,
                    [this] { runOnSelection(tr("Duplicate"), true); });
    edit->addAction(tr("De&lete"), QKeySequence::Delete, this,
                    [this] { runOnSelection(tr("Delete"), false); });
    edit->addSeparator();
    edit->addAction(tr("Select &Children"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Down), this,
                    &OutlinerWindow::selectChildren);
    edit->addAction(tr("&Frame Selected"), QKeySequence(Qt::Key_F), this,
                    &OutlinerWindow::frameSelected);
    edit->addAction(tr("Find..."), QKeySequence::Find, this, [this] {
        fSearch->setFocus();
        fSearch->selectAll();
    });
    fillRecentMenu();

    connect(fTree->selectionModel(), &QItemSelectionModel::currentChanged, this,
            &OutlinerWindow::currentChanged);
    // A renamed or moved current row has a new path: show its new item.
    connect(fModel, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex& a, const QModelIndex& b) {
                // Reacts only if the changed range covers the name column of the current row under
                // the same parent. With rows 2 to 5 changed, a current row 3 is refreshed and a
                // current row 7 is not.
                const QModelIndex c = fTree->currentIndex();
                if (a.column() == 0 && c.isValid() && c.parent() == a.parent() &&
                    c.row() >= a.row() && c.row() <= b.row())
                    currentChanged();
            });
    connect(fModel, &QAbstractItemModel::rowsMoved, this, &OutlinerWindow::currentChanged);
    // When the current row is removed the view may move to another row or to none; the panels then
    // follow whatever is current.
    connect(fModel, &QAbstractItemModel::rowsRemoved, this, &OutlinerWindow::currentChanged);
    connect(fModel, &QAbstractItemModel::modelReset, this, &OutlinerWindow::currentChanged);
    // New and renamed rows are filtered like the others.
    auto refilter = [this] {
        // One pass serves a whole burst of signals: the first of 500 inserted rows queues it and
        // the other 499 find the flag set. Without a search text or a chosen type there is nothing
        // to hide, so nothing is queued.
        if (!fFilterQueued && (!fSearch->text().isEmpty() || fTypes->currentIndex() > 0)) {
            fFilterQueued = true;
            // A zero timer runs the pass from the event loop, after the model has finished the
            // change it is reporting. Fetching rows in the middle of that change would disturb it.
            QTimer::singleShot(0, this, &OutlinerWindow::applyFilter);
        }
    };
    connect(fModel, &QAbstractItemModel::rowsInserted, this, refilter);
    connect(fModel, &QAbstractItemModel::rowsMoved, this, refilter);
    connect(fModel, &QAbstractItemModel::dataChanged, this, [this] {
        // Looks at the search text only, so changed data does not start a pass while just a type
        // is chosen.
        if (!fFilterQueued && !fSearch->text().isEmpty()) {
            fFilterQueued = true;
            QTimer::singleShot(0, this, &OutlinerWindow::applyFilter);
        }
    });
    connect(fTree, &QWidget::customContextMenuRequested, this, &OutlinerWindow::contextMenu);
    // Errors show where the user looks: above the outliner, and in the status bar.
    connect(fAttributes, &VeskQt::AttributeEditor::editFailed, this,
            [this](const QString& attribute, const QString& what) {
                showError(tr("Cannot set %1: %2").arg(attribute, what));
            });
    connect(fTransform, &VeskQt::TransformPanel::editFailed, this,
            [this](const QString& what) { showError(tr("Cannot move: %1").arg(what)); });
    connect(&fUndo, &VeskQt::UndoBridge::commandFailed, this,
            [this](const QString& text, const QString& what) { showError(text + ": " + what); });
    connect(&fStack, &QUndoStack::cleanChanged, this, &OutlinerWindow::updateTitle);
    // The 3D view in the middle, the outliner beside it.
    fViewport = new VeskQt::Viewport(fRootsFn, &fUndo);
    // Moves the outliner from the center into a dock, which is why fOutlinerDock is set by the
    // time the docks are resized below.
    setCentralView(fViewport);
    connect(this, &OutlinerWindow::frameSelectedRequested, fViewport,
            &VeskQt::Viewport::frameSelected);
    // Fills the type list, whose first entry, index 0, stands for no type filter.
    refreshTypes();
    updateTitle();
    resize(1280, 800);
    // Room for names beside their type and visibility, and for three spin
    // boxes side by side: no horizontal scroll bar at this size.
    if (fOutlinerDock) resizeDocks({fOutlinerDock}, {340}, Qt::Horizontal);
    resizeDocks({attrDock}, {400}, Qt::Horizontal);
    resizeDocks({logDock}, {140}, Qt::Vertical);
}

OutlinerWindow::~OutlinerWindow() {
    // The log widget still exists here, since child widgets are destroyed only after this body.
    // Notifications sent while the document closes can therefore still be written.
    outlinerCloseGltf();
    Attributes::removeObserver(fLogger);
    Object3d::removeObserver(fLogger);
    // Checked for null, as the global selection can be replaced by nothing. The scene is used
    // unchecked, so it has to outlive the window.
    if (GlobalSelection::get()) GlobalSelection::get()->removeObserver(fLogger);
    Scene::instance().removeObserver(fLogger);
}

void OutlinerWindow::setCentralView(QWidget* view) {
    if (!view) return;
    if (!fOutlinerDock) {
        // Taken out first, because setCentralWidget() deletes the widget it replaces, and
        // fOutliner has to live on inside the dock.
        takeCentralWidget();
        fOutlinerDock = new QDockWidget(tr("Outliner"), this);
        fOutlinerDock->setObjectName("outliner");
        fOutlinerDock->setWidget(fOutliner);
        addDockWidget(Qt::LeftDockWidgetArea, fOutlinerDock);
    } else {
        delete takeCentralWidget();
    }
    setCentralWidget(view);
}

void OutlinerWindow::log(const QString& line) {
    fLog->appendPlainText(line);
}

void OutlinerWindow::showError(const QString& what) {
    fMessage->setText(what);
    fMessage->show();
    statusBar()->showMessage(what, 8000);
    log("error: " + what);
    // Gone after a while, or with the next message.
    QTimer::singleShot(10000, fMessage, [m = fMessage, what] {
        // The text is compared so that an old timer leaves a newer message alone. With A shown at
        // 0 s and B at 5 s, the timer of A finds B at 10 s and does nothing, and B goes at 15 s.
        // The label is the timer's context, so nothing fires after it is destroyed.
        if (m->text() == what) m->hide();
    });
}

void OutlinerWindow::updateTitle() {
    const QString name = fFile.isEmpty() ? tr("untitled") : QFileInfo(fFile).fileName();
    // Qt replaces [*] with its modified mark when setWindowModified(true) is in effect and with
    // nothing otherwise, so the placeholder must stay in the title.
    setWindowTitle(QString("vesk-outliner - %1[*]").arg(name));
    setWindowModified(!fStack.isClean());
}

bool OutlinerWindow::isModified() const {
    return !fStack.isClean();
}

// Replaces the scene without asking about unsaved edits; callers that act for the user go through
// maybeSave() first. With quiet set no dialog appears, which an unattended screenshot run needs,
// but the message panel and the log still show the failure.
bool OutlinerWindow::open(const QString& file, bool quiet) {
    QString error;
    try {
        const QString suffix = QFileInfo(file).suffix().toLower();
        if (suffix == "gltf" || suffix == "glb") {
            // The reference scenes are cleared only after this succeeds, so a glTF file that
            // cannot be opened does not empty them.
            if (!outlinerOpenGltf(file, error)) throw std::runtime_error(error.toStdString());
            // A glTF file is shown on its own: the reference scenes are emptied.
            for (const auto& rt : fRuntimes)
                rt->scene().clear();
        } else {
            QFile f(file);
            if (!f.open(QIODevice::ReadOnly))
                throw std::runtime_error("cannot read " + file.toStdString());
            const QByteArray text = f.readAll();
            // The glTF document is closed after the load, so a scene file that cannot be read or
            // parsed does not cost the user the open document.
            VeskRef::Runtime::load(text.toStdString(), fRuntimes);
            outlinerCloseGltf();
        }
        // The scenes were replaced without commands: the history no longer applies.
        fStack.clear();
        // Selection, model and viewport still refer to items of the old scene, so they are emptied
        // or rebuilt before anything else reads them.
        GlobalSelection::get()->clear();
        fModel->reset();
        fViewport->reset();
        fViewport->frameAll();
        // The panels showed an item of the scene that is gone.
        fTree->setCurrentIndex(QModelIndex());
        // Called directly because setCurrentIndex() sends no signal if the current index was
        // already invalid, and the panels must drop the old item either way.
        currentChanged();
        // Set only once everything above has succeeded, so after a failure the title and the
        // target of Save still name the previous file.
        fFile = file;
        fStack.setClean();
        updateTitle();
        // Types before filter: rebuilding the list sends no signals, and applyFilter() reads the
        // chosen type from it.
        refreshTypes();
        applyFilter();
        addRecent(file);
        fMessage->hide();
        log("opened " + QFileInfo(file).fileName());
        return true;
    } catch (const std::exception& e) {
        if (!quiet) QMessageBox::warning(this, tr("Open"), QString::fromUtf8(e.what()));
        showError(tr("Cannot open %1: %2").arg(file, QString::fromUtf8(e.what())));
        return false;
    }
}

bool OutlinerWindow::openFile(const QString& file) {
    // Cancelling the question leaves the current scene open and reports false.
    if (!maybeSave()) return false;
    return open(file);
}

void OutlinerWindow::openDialog() {
    if (!maybeSave()) return;
    QString filter = tr("Vesk scenes (*.vsc)");
    // Two semicolons separate the entries of a Qt file filter, so the glTF entry is offered only
    // where the runtime is built in.
    if (outlinerHasGltf()) filter += tr(";;glTF files (*.gltf *.glb)");
    const QString file = QFileDialog::getOpenFileName(this, tr("Open scene"), QString(), filter);
    if (!file.isEmpty()) open(file);
}

bool OutlinerWindow::saveTo(const QString& file) {
    QString error;
    const QString suffix = QFileInfo(file).suffix().toLower();
    const bool gltf = suffix == "gltf" || suffix == "glb";
    // The file's kind must match what is open, because the two are written by different code.
    // Saving an open glTF document as room.vsc is refused here, before any file is touched.
    if (outlinerGltfOpen() != gltf) {
        error = outlinerGltfOpen() ? tr("a glTF document is saved as .gltf or .glb")
                                   : tr("a reference scene is saved as .vsc");
    } else if (gltf) {
        outlinerSaveGltf(file, error);
    } else {
        // Written aside and renamed: a failed save leaves the file as it was.
        QSaveFile out(file);
        const std::string text = VeskRef::Runtime::dump(fRuntimes);
        // The steps run left to right and stop at the first failure, so a short write does not
        // reach commit(), the step that puts the new file in place of the old.
        if (!out.open(QIODevice::WriteOnly) ||
            out.write(text.data(), static_cast<qint64>(text.size())) !=
                static_cast<qint64>(text.size()) ||
            !out.commit())
            error = out.errorString();
    }
    if (!error.isEmpty()) {
        showError(tr("Cannot save %1: %2").arg(file, error));
        return false;
    }
    fFile = file;
    // Marks the present undo step as the saved one. Undoing or redoing away from it makes the
    // window modified, and coming back to it makes it clean again.
    fStack.setClean();
    updateTitle();
    addRecent(file);
    log("saved " + QFileInfo(file).fileName());
    statusBar()->showMessage(tr("Saved %1").arg(file), 4000);
    return true;
}

bool OutlinerWindow::save() {
    const QString suffix = QFileInfo(fFile).suffix().toLower();
    const bool gltfFile = suffix == "gltf" || suffix == "glb";
    // Without a file name, or with one whose kind does not fit the open document, there is nothing
    // to save in place, so the user chooses a file.
    if (fFile.isEmpty() || gltfFile != outlinerGltfOpen()) return saveAsDialog();
    // Saving in place over somebody else's edit made since the file was read
    // would lose it: asked first, No by default.
    if (gltfFile && outlinerGltfChangedOnDisk(fFile) &&
        QMessageBox::question(this, tr("File changed on disk"),
                              tr("%1 changed on disk since it was opened. Overwrite it?")
                                  .arg(QFileInfo(fFile).fileName()),
                              QMessageBox::Yes | QMessageBox::No,
                              QMessageBox::No) != QMessageBox::Yes) {
        // Returning false also stops a close or an open that asked for this save through
        // maybeSave().
        statusBar()->showMessage(tr("Not saved: %1 changed on disk").arg(fFile), 4000);
        return false;
    }
    return saveTo(fFile);
}

bool OutlinerWindow::saveAsDialog() {
    const QString filter =
        outlinerGltfOpen() ? tr("glTF files (*.gltf *.glb)") : tr("Vesk scenes (*.vsc)");
    QString file = QFileDialog::getSaveFileName(this, tr("Save scene"), fFile, filter);
    if (file.isEmpty()) return false;
    if (QFileInfo(file).suffix().isEmpty()) file += outlinerGltfOpen() ? ".gltf" : ".vsc";
    return saveTo(file);
}

// True means the caller may go on and discard the present scene. That holds when nothing was
// edited, when the user chose Discard, or when a save really succeeded.
bool OutlinerWindow::maybeSave() {
    if (!isModified()) return true;
    const auto answer = QMessageBox::question(
        this, tr("Unsaved edits"),
        tr("%1 has edits that are not saved. Save them?")
            .arg(fFile.isEmpty() ? tr("The scene") : QFileInfo(fFile).fileName()),
        QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, QMessageBox::Save);
    // Passes on the result of the save: a failed write or a cancelled file dialog counts as
    // Cancel, so the edits are not lost.
    if (answer == QMessageBox::Save) return save();
    return answer == QMessageBox::Discard;
}

void OutlinerWindow::closeEvent(QCloseEvent* event) {
    if (maybeSave())
        event->accept();
    else
        event->ignore();
}

void OutlinerWindow::addRecent(const QString& file) {
    // The default constructor finds its storage by the organization and application names, so
    // these have to be set before the window is made.
    QSettings settings;
    QStringList recent = settings.value("recentFiles").toStringList();
    // Stored as an absolute path, so the same file reached through a relative name does not appear
    // twice and the entry works from another directory.
    const QString full = QFileInfo(file).absoluteFilePath();
    recent.removeAll(full);
    // Removing and then prepending moves a known file to the front. With eight entries, reopening
    // the fifth keeps all eight, while a new file pushes out the oldest.
    recent.prepend(full);
    while (recent.size() > 8)
        recent.removeLast();
    settings.setValue("recentFiles", recent);
    fillRecentMenu();
}

void OutlinerWindow::fillRecentMenu() {
    fRecentMenu->clear();
    const QStringList recent = QSettings().value("recentFiles").toStringList();
    for (const QString& f : recent)
        fRecentMenu->addAction(QFileInfo(f).fileName(), this, [this, f] { openFile(f); })
            ->setToolTip(f);
    fRecentMenu->setEnabled(!recent.isEmpty());
    if (!recent.isEmpty()) {
        fRecentMenu->addSeparator();
        fRecentMenu->addAction(tr("Clear List"), this, [this] {
            QSettings().remove("recentFiles");
            fillRecentMenu();
        });
    }
}

void OutlinerWindow::currentChanged() {
    // The item is looked up afresh each time, as its path may have changed. With no current row it
    // is null and is still passed on, so the panels let go of the previous item.
    const auto item = fModel->item(fTree->currentIndex());
    fAttributes->setItem(item);
    fTransform->setItem(item);
    if (item) statusBar()->showMessage(str(item->path()));
}

// --- Search and filter ---------------------------------------------------------------

void OutlinerWindow::refreshTypes() {
    std::set<QString> types;
    std::vector<SceneItem::Ptr> todo;
    for (auto& r : fRootsFn())
        todo.push_back(r);
    try {
        // Ends when the tree is exhausted or 64 different types are known, which bounds the length
        // of the list. An exception ends the walk early, and the types found up to then are still
        // offered.
        while (!todo.empty() && types.size() < 64) {
            auto i = todo.back();
            todo.pop_back();
            types.insert(QString::fromStdString(i->nodeType()));
            if (auto h = Hierarchy::hierarchy(i))
                for (auto& c : h->children())
                    todo.push_back(c);
        }
    } catch (const std::exception&) {
    }
    // Remembers the chosen type across the rebuild; index 0 means none was chosen.
    const QString keep = fTypes->currentIndex() > 0 ? fTypes->currentText() : QString();
    // Clearing and refilling the box would otherwise report index changes and run applyFilter()
    // against a half-built list.
    QSignalBlocker block(fTypes);
    fTypes->clear();
    fTypes->addItem(tr("All types"));
    for (const auto& t : types)
        fTypes->addItem(t);
    if (!keep.isEmpty()) {
        // A type that the scene does not contain, or that the walk did not reach, is added again,
        // so the user's filter is not switched off silently.
        if (fTypes->findText(keep) < 0) fTypes->addItem(keep);
        fTypes->setCurrentText(keep);
    }
}

void OutlinerWindow::applyFilter() {
    // Cleared first, so a change that arrives during this pass can queue another.
    fFilterQueued = false;
    const QString pattern = fSearch->text().trimmed();
    const QString type = fTypes->currentIndex() > 0 ? fTypes->currentText() : QString();
    const bool active = !pattern.isEmpty() || !type.isEmpty();
    // A plain word matches anywhere in a name; * and ? are wildcards.
    QString wildcard = pattern;
    // "leg" becomes "*leg*" and finds "table_leg3", whereas "leg?" is used as typed and has to fit
    // the whole name: it finds "leg3" but not "table_leg3".
    if (!pattern.contains('*') && !pattern.contains('?')) wildcard = '*' + pattern + '*';
    const QRegularExpression match(QRegularExpression::wildcardToRegularExpression(wildcard),
                                   QRegularExpression::CaseInsensitiveOption);
    int budget = 200000; // rows fetched to search: a huge scene is searched as far as this
    // Rows are kept when they match or have a kept row below them (the
    // ancestors of matches); those ancestors are expanded.
    std::function<bool(const QModelIndex&)> walk = [&](const QModelIndex& parent) {
        // Rows are fetched only for a search. With no filter active, the walk goes over the rows
        // already present and shows them again.
        if (active && fModel->canFetchMore(parent) && budget > 0) fModel->fetchMore(parent);
        bool any = false;
        const int rows = fModel->rowCount(parent);
        // Subtracted after the fetch, so the budget can end below zero by one batch. From then on
        // nothing more is fetched, but rows the model already holds are still tested.
        budget -= rows;
        for (int r = 0; r < rows; ++r) {
            const QModelIndex i = fModel->index(r, 0, parent);
            // Children come first, because whether this row stays depends on what was found below
            // it.
            const bool below = walk(i);
            const bool self =
                active && (pattern.isEmpty() || match.match(i.data().toString()).hasMatch()) &&
                (type.isEmpty() || i.data(VeskQt::SceneModel::NodeTypeRole).toString() == type);
            const bool keep = !active || self || below;
            // With leg3 sought below table, leg3 matches by itself, table is kept and expanded for
            // its sake, and a sibling chair without a match is hidden.
            fTree->setRowHidden(r, parent, !keep);
            if (active && below) fTree->expand(i);
            any = any || self || below;
        }
        return any;
    };
    // False also when no filter is active, hence the check of active before the message.
    const bool found = walk(QModelIndex());
    if (active && !found) statusBar()->showMessage(tr("Nothing matches the search"), 4000);
}

// --- Editing --------------------------------------------------------------------------

void OutlinerWindow::drop(const QStringList& paths, const QModelIndex& target,
                          OutlinerTree::DropPlace where) {
    // Where the rows go: into the row dropped on, or beside it (before the
    // row below the drop line).
    SceneItem::Ptr parent, before;
    const auto targetItem = fModel->item(target);
    // An index without an item and a drop on empty space are refused alike, since neither names a
    // parent.
    if (!targetItem || where == OutlinerTree::DropPlace::NoRow) {
        showError(tr("Drop on a row to move items below it, or between rows to place them "
                     "there; the top level takes no moves."));
        return;
    }
    if (where == OutlinerTree::DropPlace::OnRow) {
        parent = targetItem;
    } else {
        parent = fModel->item(target.parent());
        if (!parent) {
            showError(tr("Items cannot be moved to the top level: drop them on a row."));
            return;
        }
        // A line above a row places the items before that row, and a line below it before the next
        // sibling. Below the last row there is no next sibling, so before stays empty.
        before = where == OutlinerTree::DropPlace::AboveRow
                     ? targetItem
                     : fModel->item(fModel->index(target.row() + 1, 0, target.parent()));
    }
    SceneItemList moving;
    try {
        for (const QString& p : paths) {
            // Resolved now from the path text that was dragged. A path that no longer leads to an
            // item is skipped, and the rest are still moved.
            auto item = Hierarchy::createItem(PathString::path(p.toStdString()));
            if (!item) continue;
            // Also true when both paths are equal, so dropping an item on itself is refused as
            // well. This check runs over the dragged items before the first move, so a refusal
            // here leaves the scene untouched.
            if (parent->path().startsWith(item->path())) {
                showError(tr("Cannot move %1 below itself.").arg(p));
                return;
            }
            if (before && before->path() == item->path()) before.reset();
            moving.push_back(item);
        }
    } catch (const std::exception& e) {
        showError(tr("Cannot move: %1").arg(QString::fromUtf8(e.what())));
        return;
    }
    if (moving.empty()) return;
    auto h = Hierarchy::hierarchy(parent);
    if (!h) {
        showError(tr("%1 takes no children.").arg(str(parent->path())));
        return;
    }
    const QString text =
        moving.size() == 1
            ? tr("Move %1").arg(QString::fromStdString(moving.front()->path().back().string()))
            : tr("Move %1 items").arg(moving.size());
    // One step; a refusal undoes the moves made so far.
    const int before_ = fStack.index();
    try {
        VeskQt::UndoBridge::Macro macro(fUndo, text);
        for (const auto& item : moving) {
            // Item, position and parent are looked up again for each move, because an earlier move
            // in this loop may have changed the scene. One that can no longer be found is skipped.
            auto fresh = Hierarchy::createItem(item->path());
            auto pos = before ? Hierarchy::createItem(before->path()) : nullptr;
            auto freshParent = Hierarchy::createItem(parent->path());
            auto ph = freshParent ? Hierarchy::hierarchy(freshParent) : nullptr;
            if (!fresh || !ph) continue;
            fUndo.execute(ph->insertChildCmd(fresh, pos), text);
        }
    } catch (const std::exception& e) {
        // The Macro has been destroyed by stack unwinding when this runs, so the moves made so far
        // form one step that a single undo takes back. If the index has not grown, undoing would
        // hit an older edit.
        if (fStack.index() > before_) fStack.undo();
        showError(tr("Cannot move there: %1").arg(QString::fromUtf8(e.what())));
        return;
    }
    fMessage->hide();
}

void OutlinerWindow::selectChildren() {
    auto sel = GlobalSelection::get();
    if (!sel || sel->empty()) return;
    // Collected in a separate selection, since the global one is being iterated and must not
    // change meanwhile.
    Selection next;
    try {
        for (const auto& item : *sel)
            if (auto h = Hierarchy::hierarchy(Hierarchy::createItem(item->path())))
                for (const auto& c : h->children())
                    next.append(c);
    } catch (const std::exception& e) {
        showError(QString::fromUtf8(e.what()));
        return;
    }
    if (next.empty()) {
        statusBar()->showMessage(tr("The selected items have no children"), 4000);
        return;
    }
    // Shown expanded, so the new selection is in view.
    for (const auto& item : *sel) {
        const QModelIndex i = fModel->index(item->path(), true);
        if (i.isValid()) fTree->expand(i);
    }
    // Comes after the loop above, which still needs the old selection to know which rows to
    // expand.
    sel->replaceWith(next);
}

void OutlinerWindow::frameSelected() {
    auto sel = GlobalSelection::get();
    QModelIndex first;
    if (sel)
        for (const auto& item : *sel) {
            const QModelIndex i = fModel->index(item->path(), true);
            if (!i.isValid()) continue;
            // Starts at the parent, so the ancestors are opened to make the row visible while the
            // item's own children stay as they are.
            for (QModelIndex p = i.parent(); p.isValid(); p = p.parent())
                fTree->expand(p);
            // Several items can be selected, but the tree scrolls only to the first one that has a
            // row.
            if (!first.isValid()) first = i;
        }
    if (first.isValid()) fTree->scrollTo(first, QAbstractItemView::PositionAtCenter);
    // Sent even when no row was found; the viewport is connected to it and does its own framing.
    Q_EMIT frameSelectedRequested();
}

void OutlinerWindow::contextMenu(const QPoint& pos) {
    const QModelIndex index = fTree->indexAt(pos);
    const auto item = fModel->item(index);
    // A click on empty space has no item, so no menu opens.
    if (!item) return;
    QMenu menu;
    menu.addAction(tr("Rename..."), this, &OutlinerWindow::renameCurrent);
    menu.addAction(tr("Select Children"), this, &OutlinerWindow::selectChildren);
    menu.addAction(tr("Frame Selected"), this, &OutlinerWindow::frameSelected);
    menu.addSeparator();
    VeskQt::populateContextMenu(&menu, item, &fUndo);
    // The position is in viewport coordinates, not those of the tree with its header, so it is
    // converted through the viewport. exec() returns only after the menu has closed, which lets
    // the menu live on the stack.
    menu.exec(fTree->viewport()->mapToGlobal(pos));
}

void OutlinerWindow::renameCurrent() {
    const auto item = fModel->item(fTree->currentIndex());
    // Null when there is no current row or the item has no such operations; nothing is asked then.
    auto ops = item ? SceneItemOps::sceneItemOps(item) : nullptr;
    if (!ops) return;
    bool ok = false;
    const QString name =
        QInputDialog::getText(this, tr("Rename"), tr("New name:"), QLineEdit::Normal,
                              QString::fromStdString(item->path().back().string()), &ok);
    if (!ok || name.isEmpty()) return;
    try {
        // The record form renames at once and hands back the command.
        auto r = ops->renameItemCmd(PathComponent(name.toStdString()));
        // pushExecuted() is for commands that have already taken effect; execute(), used
        // elsewhere, is for those still to be run. Mixing them up would apply an edit twice or not
        // at all.
        fUndo.pushExecuted(
            r.undoableCommand,
            tr("Rename %1 to %2").arg(QString::fromStdString(item->path().back().string()), name));
    } catch (const std::exception& e) {
        showError(tr("Cannot rename: %1").arg(QString::fromUtf8(e.what())));
    }
}

void OutlinerWindow::runOnSelection(const QString& text, bool duplicate) {
    auto sel = GlobalSelection::get();
    if (!sel || sel->empty()) return;
    // One undo step and one notification for the whole selection.
    const SceneItemList items(sel->begin(), sel->end());
    try {
        VeskQt::UndoBridge::Macro macro(fUndo,
                                        QString("%1 %2 item(s)").arg(text).arg(items.size()));
        // Deleted items should not remain selected, so the selection is emptied before the first
        // one goes. Duplicating leaves it as it is.
        if (!duplicate) sel->clear();
        for (const auto& i : items) {
            // If a parent and its child are both selected, deleting the parent takes the child
            // along. Looking the child up again then finds nothing and it is skipped.
            auto fresh = Hierarchy::createItem(i->path());
            auto ops = fresh ? SceneItemOps::sceneItemOps(fresh) : nullptr;
            if (!ops) continue;
            if (duplicate)
                fUndo.pushExecuted(ops->duplicateItemCmd().undoableCommand, text);
            else
                fUndo.execute(ops->deleteItemCmd(), text);
        }
    } catch (const std::exception& e) {
        showError(QString::fromUtf8(e.what()));
    }
}

void OutlinerWindow::showPath(const QString& path) {
    fTree->expandToDepth(2);
    try {
        // A text that does not parse as a path throws, and the handler below ignores it: the
        // window simply stays without a new selection.
        const Path p = PathString::path(path.toStdString());
        const QModelIndex i = fModel->index(p, true);
        if (!i.isValid()) return;
        fTree->expand(i.parent());
        if (auto item = fModel->item(i)) {
            GlobalSelection::get()->clear();
            GlobalSelection::get()->append(item);
        }
        // NoUpdate moves the current row without touching the selected rows, which have just been
        // set through the global selection.
        fTree->selectionModel()->setCurrentIndex(i, QItemSelectionModel::NoUpdate);
        currentChanged();
        fTree->scrollTo(i);
    } catch (const std::exception&) {
    }
}

void OutlinerWindow::runDemo() {
    // Finds an item by path, so each edit below is left out if the opened scene lacks that item.
    auto at = [](const char* p) { return Hierarchy::createItem(PathString::path(p)); };
    try {
        if (auto chair = at("|studio|chair")) {
            fUndo.execute(Transform3d::transform3d(chair)->translateCmd(0.4, 0, 0.6),
                          "Translate chair");
            // The rename has already happened when the result comes back, so its command is pushed
            // and not executed again.
            auto r = SceneItemOps::sceneItemOps(chair)->renameItemCmd(PathComponent("armchair"));
            fUndo.pushExecuted(r.undoableCommand, "Rename chair to armchair");
        }
        if (auto lamp = at("|studio|lamp")) {
            // The cast gives null when the attribute is missing or is not a boolean, and the step
            // is then left out.
            auto on = std::dynamic_pointer_cast<AttributeBool>(
                Attributes::attributes(lamp)->attribute("on"));
            if (on) fUndo.execute(on->setCmd(true), "Set on");
        }
        // Opened only here, so the edits above stay separate entries in the history while both
        // duplicates form one.
        VeskQt::UndoBridge::Macro macro(fUndo, "Duplicate 2 item(s)");
        for (const char* p : {"|studio|table|leg3", "|studio|table|leg4"})
            if (auto leg = at(p))
                fUndo.pushExecuted(
                    SceneItemOps::sceneItemOps(leg)->duplicateItemCmd().undoableCommand,
                    "Duplicate");
    } catch (const std::exception& e) {
        // Only logged: the edits made up to this point remain and the window opens as usual.
        log("demo: " + QString::fromUtf8(e.what()));
    }
}
