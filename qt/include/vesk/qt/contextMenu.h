// SPDX-License-Identifier: Apache-2.0
/// @file contextMenu.h
/// Context menus from ContextOps: the runtime's entries for an item
/// (ContextOps::getItems), with sub-menus, separators, enabled and checked
/// states, whose actions run doOpCmd's command through the UndoBridge, so
/// each choice is one step of the undo history.
///
/// Flags of ContextItem as the menus read them: flag1 the entry opens a
/// sub-menu (its entries are getItems of the entry's path); flag2 enabled;
/// flag3 checked; flag4 checkable though unchecked; a separator entry is a
/// separator.
///
/// Example:
/// @code
/// QMenu menu;
/// VeskQt::populateContextMenu(&menu, model->item(index), &undoBridge);
/// menu.exec(tree->viewport()->mapToGlobal(pos));
/// @endcode
#pragma once

#include "veskQtApi.h"

#include <vesk/sceneItem.h>

class QMenu;

namespace VeskQt {

class UndoBridge;

/// Adds the item's context entries to `menu`; returns the number of
/// top-level entries added (0 for an item without ContextOps). Runtime
/// exceptions while the menu is built leave the entries made so far.
VESK_QT_API int populateContextMenu(QMenu* menu, const Vesk_v3::SceneItem::Ptr& item,
                                    UndoBridge* undo);

} // namespace VeskQt
