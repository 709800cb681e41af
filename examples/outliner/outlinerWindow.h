// SPDX-License-Identifier: Apache-2.0
// The main window of vesk-outliner: the outliner (a QTreeView over
// VeskQt::SceneModel), the attribute editor, the transform panel, the undo
// history (QUndoView) and a log of every notification, all over the same
// Vesk scene, selection and undo stack, so an edit from any panel shows in
// all of them.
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
#include <QUndoStack>

#include <memory>
#include <vector>

class QPlainTextEdit;
class QTreeView;

class OutlinerWindow : public QMainWindow {
    Q_OBJECT
public:
    OutlinerWindow();
    ~OutlinerWindow() override;

    // Loads a scene file (the reference text form, or glTF where the glTF
    // runtime is built in); false with a message box on failure, the
    // scene unchanged.
    bool open(const QString& file, bool quiet = false);
    // Expands the first levels, selects `path` (a path string) and makes it
    // current: what the screenshot shows.
    void showPath(const QString& path);
    QTreeView* tree() const { return fTree; }
    // A few edits through the undo bridge, as a user would make them (what
    // --demo runs before a screenshot, so the history has entries).
    void runDemo();

private:
    void openDialog();
    void currentChanged();
    void contextMenu(const QPoint& pos);
    void renameCurrent();
    void runOnSelection(const QString& text, bool duplicate);
    void log(const QString& line);

    std::vector<VeskRef::Runtime::Ptr> fRuntimes;
    QUndoStack fStack;
    VeskQt::UndoBridge fUndo;
    VeskQt::SceneModel* fModel = nullptr;
    VeskQt::SelectionBridge* fSelection = nullptr;
    VeskQt::AttributeEditor* fAttributes = nullptr;
    VeskQt::TransformPanel* fTransform = nullptr;
    QTreeView* fTree = nullptr;
    VeskQt::Viewport* fViewport = nullptr;
    QPlainTextEdit* fLog = nullptr;
    std::shared_ptr<Vesk_v3::Observer> fLogger;
};
