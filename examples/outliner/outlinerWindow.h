// SPDX-License-Identifier: Apache-2.0
// The main window of vesk-outliner: the outliner (a QTreeView over
// VeskQt::SceneModel, with a search box, type filter, type and visibility
// columns, drag and drop), the attribute editor, the transform panel, the
// undo history (QUndoView) and a log of every notification, all over the same
// Vesk scene, selection and undo stack, so an edit from any panel shows in
// all of them. Files are opened and saved (reference scenes and glTF
// documents); edits not saved are not dropped without asking.
//
// Layout: setCentralView() puts a view (a 3D viewport) in the middle; the
// outliner then sits in a dock on the left. Without one, the outliner is the
// middle of the window.
#pragma once

#include <vesk/qt/attributeEditor.h>
#include <vesk/qt/sceneModel.h>
#include <vesk/qt/selectionBridge.h>
#include <vesk/qt/transformPanel.h>
#include <vesk/qt/undoBridge.h>
#include <vesk/qt/viewport.h>

#include <vesk/reference/runtime.h>

#include <vesk/observer.h>

#include <QMainWindow>
#include <QTreeView>
#include <QUndoStack>

#include <functional>
#include <memory>
#include <vector>

class QComboBox;
class QDockWidget;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;

// The outliner's tree: drags carry the rows' paths; a drop is handed to
// onDrop with the row it lands on and where (on it, above or below).
class OutlinerTree : public QTreeView {
public:
    // Where a drop lands, relative to the row under it.
    enum class DropPlace { OnRow, AboveRow, BelowRow, NoRow };
    using DropHandler =
        std::function<void(const QStringList& paths, const QModelIndex& target, DropPlace where)>;
    explicit OutlinerTree(QWidget* parent = nullptr);
    DropHandler onDrop;

protected:
    void dropEvent(QDropEvent* event) override;
};

class OutlinerWindow : public QMainWindow {
    Q_OBJECT
public:
    OutlinerWindow();
    ~OutlinerWindow() override;

    // Loads a scene file (the reference text form, or glTF where the glTF
    // runtime is built in); false with a message on failure, the scene
    // unchanged. Does not ask about unsaved edits (openFile does).
    bool open(const QString& file, bool quiet = false);
    // Asks about unsaved edits, then opens; what File > Open and Recent do.
    bool openFile(const QString& file);
    // Writes the scene (or the open glTF document) to `file`; false with
    // the reason shown on failure, the file as it was.
    bool saveTo(const QString& file);
    // File > Save: to the file opened or saved last, else as Save As.
    bool save();
    // Whether there are edits since the last open or save.
    bool isModified() const;
    // Asks whether to save edits not saved yet: true when the caller may
    // go on (saved, discarded, or nothing to save).
    bool maybeSave();
    // The file shown (empty for a new scene).
    QString currentFile() const { return fFile; }

    // Expands the first levels, selects `path` (a path string) and makes it
    // current: what the screenshot shows.
    void showPath(const QString& path);
    // A few edits through the undo bridge, as a user would make them (what
    // --demo runs before a screenshot, so the history has entries).
    void runDemo();

    // Puts `view` in the middle of the window (it becomes the window's
    // child); the outliner moves to a dock on the left.
    void setCentralView(QWidget* view);
    // The roots the outliner shows, for other views of the same scene.
    VeskQt::SceneModel::RootsFunction roots() const { return fRootsFn; }

    QTreeView* tree() const { return fTree; }
    VeskQt::SceneModel* model() const { return fModel; }
    QUndoStack* undoStack() { return &fStack; }
    VeskQt::UndoBridge* undoBridge() { return &fUndo; }
    QLineEdit* searchBox() const { return fSearch; }
    QComboBox* typeFilter() const { return fTypes; }
    VeskQt::AttributeEditor* attributeEditor() const { return fAttributes; }
    VeskQt::TransformPanel* transformPanel() const { return fTransform; }
    // The message shown above the outliner (errors, refused drops).
    QLabel* messageBar() const { return fMessage; }
    QMenu* recentMenu() const { return fRecentMenu; }
    VeskQt::Viewport* viewport() const { return fViewport; }

    // Runs a drop as OutlinerTree reports it (also what tests call).
    void drop(const QStringList& paths, const QModelIndex& target, OutlinerTree::DropPlace where);
    // Edit > Select Children and Edit > Frame Selected.
    void selectChildren();
    void frameSelected();

Q_SIGNALS:
    // Frame Selected was asked: the tree shows the selection; a 3D view
    // frames it too.
    void frameSelectedRequested();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void openDialog();
    bool saveAsDialog();
    void currentChanged();
    void contextMenu(const QPoint& pos);
    void renameCurrent();
    void runOnSelection(const QString& text, bool duplicate);
    void log(const QString& line);
    void showError(const QString& what);
    void applyFilter();
    void refreshTypes();
    void addRecent(const QString& file);
    void fillRecentMenu();
    void updateTitle();

    std::vector<VeskRef::Runtime::Ptr> fRuntimes;
    QUndoStack fStack;
    VeskQt::UndoBridge fUndo;
    VeskQt::SceneModel::RootsFunction fRootsFn;
    VeskQt::SceneModel* fModel = nullptr;
    VeskQt::SelectionBridge* fSelection = nullptr;
    VeskQt::AttributeEditor* fAttributes = nullptr;
    VeskQt::TransformPanel* fTransform = nullptr;
    OutlinerTree* fTree = nullptr;
    QWidget* fOutliner = nullptr; // the search row, the message bar and the tree
    QDockWidget* fOutlinerDock = nullptr;
    QLineEdit* fSearch = nullptr;
    QComboBox* fTypes = nullptr;
    QLabel* fMessage = nullptr;
    QMenu* fRecentMenu = nullptr;
    VeskQt::Viewport* fViewport = nullptr; // the 3D view in the middle
    QPlainTextEdit* fLog = nullptr;
    std::shared_ptr<Vesk_v3::Observer> fLogger;
    QString fFile;
    bool fFilterQueued = false;
};
