// SPDX-License-Identifier: Apache-2.0
/// @file sceneModel.h
/// SceneModel: a QAbstractItemModel over Vesk's Hierarchy, for outliners.
///
/// The model shows the subtrees of a list of root items (one or more
/// runtimes; a nested runtime appears below its gateway, as Hierarchy lists
/// it). It is lazy: a row's children are asked of Hierarchy only when a view
/// fetches them (canFetchMore/fetchMore, which QTreeView calls on expand), so
/// opening a million-node scene costs the root rows only. Display text is the
/// item's last path component; icons, fonts, colours and tooltips come from the
/// runtime's UIInfoHandler (treeViewIcon, treeViewCellInfo, treeViewTooltip).
///
/// It follows the Scene installed when it was made: every scene notification
/// becomes the smallest set of model signals that describes it. The library
/// has no hook for a newly installed Scene, so a host that uninstalls the
/// Scene and installs another builds a new model (and its bridges) after it.
///   ObjectAdd, ObjectPathAdd        rowsInserted in the parent (if fetched)
///   ObjectDelete (pre/post), ObjectPathRemove, destroyed   rowsRemoved
///   ObjectRename                    dataChanged of that one row
///   ObjectReparent                  rowsMoved (rowsRemoved/Inserted when
///                                   the old or new parent is not fetched)
///   SubtreeInvalidate               the fetched rows below the root brought
///                                   to the runtime's state by moves,
///                                   inserts and removals; a whole reset only
///                                   when the root is above every model root
///   SceneCompositeNotification      its ops in order, as above
/// Renames and moves keep the row's node, so persistent indexes (the current
/// row, expanded rows) survive them and their undos.
///
/// Costs. Each fetched row is one node holding its name, row number and
/// children; a child is found by name with a hash lookup once a row has more
/// than a few children. Finding the row of a path costs one lookup per
/// component; a rename is that plus one dataChanged, whatever the number of
/// rows shown (paths of descendants are derived from their ancestors on
/// demand, so nothing below the renamed row is touched). Adds and structure
/// changes under a fetched row also ask Hierarchy for that row's children
/// once per notification (O(siblings)).
///
/// Errors. Runtime exceptions inside Qt's calls (data, fetchMore, the scene
/// observer) never reach Qt: the row shows no children or no data, and a
/// failed update falls back to a reset of the model.
///
/// Example:
/// @code
/// auto* model = new VeskQt::SceneModel(runtime->rootItems(), this);
/// treeView->setModel(model);
/// Vesk_v3::SceneItem::Ptr item = model->item(treeView->currentIndex());
/// @endcode
#pragma once

#include "veskQtApi.h"

#include <vesk/hierarchy.h>
#include <vesk/path.h>
#include <vesk/sceneItem.h>
#include <vesk/uiInfoHandler.h>
#include <vesk/undoableCommand.h>

#include <QAbstractItemModel>
#include <QIcon>
#include <QMetaType>
#include <QPair>
#include <QStringList>
#include <QVector>

#include <functional>
#include <memory>

namespace VeskQt {

/// A lazily fetched Qt tree model of Vesk items that follows the scene's notifications.
class VESK_QT_API SceneModel : public QAbstractItemModel {
    Q_OBJECT
public:
    /// The data() roles beyond Qt's own.
    enum Roles {
        /// QVariant holding a Vesk_v3::SceneItem::Ptr for the row's current path.
        ItemRole = Qt::UserRole + 1,
        /// QVariant holding the row's Vesk_v3::Path.
        PathRole,
        /// QString: the row's path string (PathString::string).
        PathStringRole,
        /// QString: the item's node type.
        NodeTypeRole
    };

    /// What a column shows. Every column's rows hold the same item; only the
    /// name column has children.
    enum Column {
        /// The name, icon, fonts and colours (the only column by default).
        NameColumn,
        /// The item's node type (NodeTypeRole) as text.
        TypeColumn,
        /// A check box: Object3d's visibility, followed through
        /// VisibilityChanged. Checking runs Object3d::visibleCmd through the
        /// command runner.
        VisibilityColumn
    };

    /// Runs a command made by the model for an edit in a view (the
    /// visibility check box), for example through an UndoBridge:
    /// [&](auto cmd, auto text) { undo.execute(cmd, text); }. Without one,
    /// the command is executed directly. Exceptions are caught and the row
    /// shows what the item holds.
    using CommandRunner =
        std::function<void(const std::shared_ptr<Vesk_v3::UndoableCommand>&, const QString&)>;

    /// Turns a runtime's icon description into a QIcon. The default is
    /// builtinIcon().
    using IconProvider = std::function<QIcon(const Vesk_v3::Icon&)>;

    /// Lists the current top-level items; asked when the model is (re)built
    /// and when items are added or removed one level above the roots.
    using RootsFunction = std::function<Vesk_v3::SceneItemList()>;

    /// Fixed roots: the rows of these items (while they exist), in this order.
    explicit SceneModel(const Vesk_v3::SceneItemList& roots, QObject* parent = nullptr);
    /// Roots that follow the scene, for example
    /// [rt] { return rt->rootItems(); } for the whole scene of a runtime.
    explicit SceneModel(RootsFunction roots, QObject* parent = nullptr);
    ~SceneModel() override;

    /// Replaces the roots; resets the model.
    void setRoots(const Vesk_v3::SceneItemList& roots);
    /// Children are listed with Hierarchy::filteredChildren(filter) when the
    /// filter is not empty, with children() otherwise. Resets the model.
    void setChildFilter(const Vesk_v3::Hierarchy::ChildFilter& filter);
    /// The filter set by setChildFilter (empty by default).
    const Vesk_v3::Hierarchy::ChildFilter& childFilter() const;
    /// Replaces the icon provider; every row's icon is asked again.
    void setIconProvider(IconProvider provider);
    /// The columns, in order; the first must be NameColumn (it holds the
    /// children), a list without it is refused with std::invalid_argument.
    /// Resets the model.
    void setColumns(const QVector<Column>& columns);
    /// The columns shown ({NameColumn} by default).
    QVector<Column> columns() const;
    /// How model-made commands are run; see CommandRunner.
    void setCommandRunner(CommandRunner runner);
    /// Icons drawn in code for the names "xform", "mesh", "camera", "light",
    /// "gateway" and "group" (Icon::text1); a plain dot for any other name,
    /// no icon for an empty one.
    static QIcon builtinIcon(const Vesk_v3::Icon& icon);

    /// The row's path (empty for an invalid index); O(depth).
    Vesk_v3::Path path(const QModelIndex& index) const;
    /// An item for the row's current path (cached until a path changes).
    Vesk_v3::SceneItem::Ptr item(const QModelIndex& index) const;
    /// The row of `path`; invalid when it is not in the model. With
    /// `fetch`, rows above it are fetched on the way, so any item below the
    /// roots can be found. One lookup per component (plus the fetches).
    QModelIndex index(const Vesk_v3::Path& path, bool fetch = false);
    /// As index(path) without fetching.
    QModelIndex indexOf(const Vesk_v3::Path& path) const;
    /// Drops every fetched row and starts again from the roots.
    void reset();
    /// True while the model changes its rows (following a scene change,
    /// fetching, resetting): slots of Qt's signals can tell such a change
    /// from one a user made. A fetch asked in that time happens right after.
    bool isChanging() const;

    ///@{
    /// The QAbstractItemModel interface.
    QModelIndex index(int row, int column,
                      const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    bool hasChildren(const QModelIndex& parent = QModelIndex()) const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    ///@}

    ///@{
    /// Dragging: every row can be dragged; its mime data (kPathsMimeType, and
    /// text/plain) holds the rows' path strings, one per line. Drops are the
    /// host's to interpret (the model moves nothing itself): a view's drop
    /// handler reads the paths and runs Hierarchy commands.
    static constexpr const char* kPathsMimeType = "application/x-vesk-paths";
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    Qt::DropActions supportedDragActions() const override;
    Qt::DropActions supportedDropActions() const override;
    ///@}

Q_SIGNALS:
    /// After the rows followed one scene notification: the (previous, new)
    /// paths of the items renamed or moved by it, in order. Rows of the
    /// model are up to date when it is emitted.
    void pathsChanged(const QVector<QPair<Vesk_v3::Path, Vesk_v3::Path>>& moves);

private:
    class Impl;
    friend class Impl;
    friend class SelectionBridge; // follows the end of each scene change
    std::shared_ptr<Impl> d;      // shared: the scene holds it weakly as an observer
};

} // namespace VeskQt

Q_DECLARE_METATYPE(Vesk_v3::Path)
Q_DECLARE_METATYPE(Vesk_v3::SceneItem::Ptr)
