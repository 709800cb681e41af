// SPDX-License-Identifier: Apache-2.0
#include "outlinerWindow.h"

#include "gltfHook.h"

#include <vesk/qt/contextMenu.h>

#include <vesk/attribute.h>
#include <vesk/attributes.h>
#include <vesk/attributesNotification.h>
#include <vesk/globalSelection.h>
#include <vesk/object3d.h>
#include <vesk/object3dNotification.h>
#include <vesk/pathString.h>
#include <vesk/scene.h>
#include <vesk/sceneItemOps.h>
#include <vesk/sceneNotification.h>
#include <vesk/selectionNotification.h>
#include <vesk/transform3d.h>

#include <QAction>
#include <QApplication>
#include <QDockWidget>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QInputDialog>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QStatusBar>
#include <QTreeView>
#include <QUndoView>

#include <functional>

using namespace Vesk_v3;

namespace {

QString str(const Path& p) {
    return QString::fromStdString(PathString::string(p));
}

// Writes one line per notification heard into the log panel.
class Logger : public Observer {
public:
    explicit Logger(std::function<void(const QString&)> out) : fOut(std::move(out)) {}
    void operator()(const Notification& n) override {
        if (const auto* c = dynamic_cast<const SceneCompositeNotification*>(&n)) {
            fOut(QString("scene: batch of %1 changes").arg(c->size()));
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
        static const char* const names[] = {
            "added",   "deleted", "deleted",    "deleting",     "destroyed",
            "renamed", "moved",   "path added", "path removed", "subtree changed"};
        return names[static_cast<int>(t)];
    }
    std::function<void(const QString&)> fOut;
};

} // namespace

OutlinerWindow::OutlinerWindow() : fUndo(&fStack) {
    setWindowTitle("vesk-outliner");
    fRuntimes.push_back(VeskRef::Runtime::create("ref", '|'));
    fRuntimes.push_back(VeskRef::Runtime::create("nested", '/'));
    auto top = fRuntimes.front();

    // The reference scene's top-level items, then an open glTF document's.
    auto roots = [top] {
        SceneItemList roots = top->rootItems();
        for (auto& item : outlinerGltfRoots())
            roots.push_back(std::move(item));
        return roots;
    };
    fModel = new VeskQt::SceneModel(roots, this);
    fTree = new QTreeView(this);
    fTree->setModel(fModel);
    fTree->setSelectionMode(QAbstractItemView::ExtendedSelection);
    fTree->setContextMenuPolicy(Qt::CustomContextMenu);
    fTree->setUniformRowHeights(true);
    fTree->header()->hide();
    // The 3D view in the middle, the tree beside it.
    fViewport = new VeskQt::Viewport(roots, &fUndo, this);
    setCentralWidget(fViewport);
    auto* treeDock = new QDockWidget(tr("Outliner"), this);
    treeDock->setWidget(fTree);
    addDockWidget(Qt::LeftDockWidgetArea, treeDock);
    fSelection = new VeskQt::SelectionBridge(fModel, fTree->selectionModel(), nullptr, this);
    // Renamed and moved items stay selected, so Edit > Delete still finds them.
    fSelection->setFollowSceneChanges(true);

    fAttributes = new VeskQt::AttributeEditor(&fUndo);
    auto* scroll = new QScrollArea;
    scroll->setWidget(fAttributes);
    scroll->setWidgetResizable(true);
    auto* attrDock = new QDockWidget(tr("Attributes"), this);
    attrDock->setWidget(scroll);
    addDockWidget(Qt::RightDockWidgetArea, attrDock);

    fTransform = new VeskQt::TransformPanel(&fUndo);
    auto* xfDock = new QDockWidget(tr("Transform"), this);
    xfDock->setWidget(fTransform);
    addDockWidget(Qt::RightDockWidgetArea, xfDock);

    auto* history = new QDockWidget(tr("History"), this);
    history->setWidget(new QUndoView(&fStack));
    addDockWidget(Qt::LeftDockWidgetArea, history);

    fLog = new QPlainTextEdit;
    fLog->setReadOnly(true);
    fLog->setMaximumBlockCount(2000);
    auto* logDock = new QDockWidget(tr("Notifications"), this);
    logDock->setWidget(fLog);
    addDockWidget(Qt::BottomDockWidgetArea, logDock);
    fLogger = std::make_shared<Logger>([this](const QString& l) { log(l); });
    Scene::instance().addObserver(fLogger);
    GlobalSelection::get()->addObserver(fLogger);
    Attributes::addObserver(fLogger);
    Object3d::addObserver(fLogger);

    QMenu* file = menuBar()->addMenu(tr("&File"));
    file->addAction(tr("&Open..."), QKeySequence::Open, this, &OutlinerWindow::openDialog);
    file->addAction(tr("&Quit"), QKeySequence::Quit, qApp, &QApplication::quit);
    QMenu* edit = menuBar()->addMenu(tr("&Edit"));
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

    connect(fTree->selectionModel(), &QItemSelectionModel::currentChanged, this,
            &OutlinerWindow::currentChanged);
    // A renamed or moved current row has a new path: show its new item.
    connect(fModel, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex& a, const QModelIndex& b) {
                const QModelIndex c = fTree->currentIndex();
                if (c.isValid() && c.parent() == a.parent() && c.row() >= a.row() &&
                    c.row() <= b.row())
                    currentChanged();
            });
    connect(fModel, &QAbstractItemModel::rowsMoved, this, &OutlinerWindow::currentChanged);
    connect(fModel, &QAbstractItemModel::rowsRemoved, this, &OutlinerWindow::currentChanged);
    connect(fTree, &QTreeView::customContextMenuRequested, this, &OutlinerWindow::contextMenu);
    connect(&fUndo, &VeskQt::UndoBridge::commandFailed, this,
            [this](const QString& text, const QString& what) {
                statusBar()->showMessage(text + ": " + what, 8000);
            });
    resize(1200, 760);
}

OutlinerWindow::~OutlinerWindow() {
    outlinerCloseGltf();
    Attributes::removeObserver(fLogger);
    Object3d::removeObserver(fLogger);
    if (GlobalSelection::get()) GlobalSelection::get()->removeObserver(fLogger);
    Scene::instance().removeObserver(fLogger);
}

void OutlinerWindow::log(const QString& line) {
    fLog->appendPlainText(line);
}

bool OutlinerWindow::open(const QString& file, bool quiet) {
    QString error;
    try {
        const QString suffix = QFileInfo(file).suffix().toLower();
        if (suffix == "gltf" || suffix == "glb") {
            if (!outlinerOpenGltf(file, error)) throw std::runtime_error(error.toStdString());
            // A glTF file is shown on its own: the reference scenes are emptied.
            for (const auto& rt : fRuntimes)
                rt->scene().clear();
        } else {
            QFile f(file);
            if (!f.open(QIODevice::ReadOnly))
                throw std::runtime_error("cannot read " + file.toStdString());
            const QByteArray text = f.readAll();
            VeskRef::Runtime::load(text.toStdString(), fRuntimes);
            outlinerCloseGltf();
        }
        // The scenes were replaced without commands: the history no longer applies.
        fStack.clear();
        GlobalSelection::get()->clear();
        fModel->reset();
        fViewport->reset();
        fViewport->frameAll();
        setWindowTitle("vesk-outliner - " + QFileInfo(file).fileName());
        log("opened " + QFileInfo(file).fileName());
        return true;
    } catch (const std::exception& e) {
        if (!quiet) QMessageBox::warning(this, tr("Open"), QString::fromUtf8(e.what()));
        log("cannot open " + file + ": " + QString::fromUtf8(e.what()));
        return false;
    }
}

void OutlinerWindow::openDialog() {
    QString filter = tr("Vesk scenes (*.vsc)");
    if (outlinerHasGltf()) filter += tr(";;glTF files (*.gltf *.glb)");
    const QString file = QFileDialog::getOpenFileName(this, tr("Open scene"), QString(), filter);
    if (!file.isEmpty()) open(file);
}

void OutlinerWindow::currentChanged() {
    const auto item = fModel->item(fTree->currentIndex());
    fAttributes->setItem(item);
    fTransform->setItem(item);
    if (item) statusBar()->showMessage(str(item->path()));
}

void OutlinerWindow::contextMenu(const QPoint& pos) {
    const QModelIndex index = fTree->indexAt(pos);
    const auto item = fModel->item(index);
    if (!item) return;
    QMenu menu;
    menu.addAction(tr("Rename..."), this, &OutlinerWindow::renameCurrent);
    menu.addSeparator();
    VeskQt::populateContextMenu(&menu, item, &fUndo);
    menu.exec(fTree->viewport()->mapToGlobal(pos));
}

void OutlinerWindow::renameCurrent() {
    const auto item = fModel->item(fTree->currentIndex());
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
        fUndo.pushExecuted(
            r.undoableCommand,
            tr("Rename %1 to %2").arg(QString::fromStdString(item->path().back().string()), name));
    } catch (const std::exception& e) {
        statusBar()->showMessage(QString::fromUtf8(e.what()), 8000);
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
        if (!duplicate) sel->clear();
        for (const auto& i : items) {
            auto fresh = Hierarchy::createItem(i->path());
            auto ops = fresh ? SceneItemOps::sceneItemOps(fresh) : nullptr;
            if (!ops) continue;
            if (duplicate)
                fUndo.pushExecuted(ops->duplicateItemCmd().undoableCommand, text);
            else
                fUndo.execute(ops->deleteItemCmd(), text);
        }
    } catch (const std::exception& e) {
        statusBar()->showMessage(QString::fromUtf8(e.what()), 8000);
    }
}

void OutlinerWindow::showPath(const QString& path) {
    fTree->expandToDepth(2);
    try {
        const Path p = PathString::path(path.toStdString());
        const QModelIndex i = fModel->index(p, true);
        if (!i.isValid()) return;
        fTree->expand(i.parent());
        if (auto item = fModel->item(i)) {
            GlobalSelection::get()->clear();
            GlobalSelection::get()->append(item);
        }
        fTree->selectionModel()->setCurrentIndex(i, QItemSelectionModel::NoUpdate);
        currentChanged();
        fTree->scrollTo(i);
    } catch (const std::exception&) {
    }
}

void OutlinerWindow::runDemo() {
    auto at = [](const char* p) { return Hierarchy::createItem(PathString::path(p)); };
    try {
        if (auto chair = at("|studio|chair")) {
            fUndo.execute(Transform3d::transform3d(chair)->translateCmd(0.4, 0, 0.6),
                          "Translate chair");
            auto r = SceneItemOps::sceneItemOps(chair)->renameItemCmd(PathComponent("armchair"));
            fUndo.pushExecuted(r.undoableCommand, "Rename chair to armchair");
        }
        if (auto lamp = at("|studio|lamp")) {
            auto on = std::dynamic_pointer_cast<AttributeBool>(
                Attributes::attributes(lamp)->attribute("on"));
            if (on) fUndo.execute(on->setCmd(true), "Set on");
        }
        VeskQt::UndoBridge::Macro macro(fUndo, "Duplicate 2 item(s)");
        for (const char* p : {"|studio|table|leg3", "|studio|table|leg4"})
            if (auto leg = at(p))
                fUndo.pushExecuted(
                    SceneItemOps::sceneItemOps(leg)->duplicateItemCmd().undoableCommand,
                    "Duplicate");
    } catch (const std::exception& e) {
        log("demo: " + QString::fromUtf8(e.what()));
    }
}
