// SPDX-License-Identifier: Apache-2.0
#include <vesk/qt/contextMenu.h>

#include <vesk/qt/undoBridge.h>

#include <vesk/contextOps.h>
#include <vesk/undoableCommand.h>

#include <QAction>
#include <QMenu>

namespace VeskQt {

using namespace Vesk_v3;

namespace {

// Sub-menus nest as deep as the runtime lists them, within reason.
constexpr int kMaxDepth = 16;

// Fills a menu with the operations a runtime offers for an item. populateContextMenu() gets the
// ContextOps interface and addEntries() recurses through its entries, extending the path of names
// that identifies an operation; a triggered action passes that path to doOpCmd() and runs the
// command, through the UndoBridge if given.
int addEntries(QMenu* menu, const ContextOps::Ptr& ops, const ContextOps::ItemPath& path,
               UndoBridge* undo, int depth) {
    int added = 0;
    for (const auto& e : ops->getItems(path)) {
        ++added;
        if (e.separator) {
            menu->addSeparator();
            continue;
        }
        const QString label = QString::fromStdString(e.label.empty() ? e.name : e.label);
        ContextOps::ItemPath entry = path;
        entry.push_back(e.name);
        // At depth 16 an entry with flag1 becomes a plain action, which ends the recursion even if
        // a runtime's lists never do.
        if (e.flag1 && depth < kMaxDepth) {
            QMenu* sub = menu->addMenu(label);
            sub->setEnabled(e.flag2);
            addEntries(sub, ops, entry, undo, depth + 1);
            continue;
        }
        QAction* a = menu->addAction(label);
        a->setEnabled(e.flag2);
        a->setCheckable(e.flag3 || e.flag4);
        a->setChecked(e.flag3);
        // The captured shared pointer keeps `ops` alive with the connection; `undo` is a raw
        // pointer and must outlive the menu.
        QObject::connect(a, &QAction::triggered, menu, [ops, entry, undo, label] {
            try {
                auto cmd = ops->doOpCmd(entry);
                if (!cmd) return;
                if (undo)
                    undo->execute(cmd, label);
                else
                    cmd->execute();
            } catch (const std::exception& ex) {
                if (undo) Q_EMIT undo->commandFailed(label, QString::fromUtf8(ex.what()));
            }
        });
    }
    return added;
}

} // namespace

int populateContextMenu(QMenu* menu, const SceneItem::Ptr& item, UndoBridge* undo) {
    if (!menu || !item) return 0;
    try {
        auto ops = ContextOps::contextOps(item);
        if (!ops) return 0;
        return addEntries(menu, ops, {}, undo, 0);
    } catch (const std::exception&) {
        return 0;
    }
}

} // namespace VeskQt
