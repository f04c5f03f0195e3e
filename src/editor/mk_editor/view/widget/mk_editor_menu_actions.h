#pragma once

#include "editor/mk_editor/view/mk_editor_menu_entry.h"

class MkPopupMenu;

// Adds one entry of a node view's menu to the window's popup menu: an item (32 px), a divider
// (16 px), a compact row of buttons (32 px) or an inert block of two such rows (64 px). An
// enabled button closes the menu with its value; items without a value cannot be chosen.
void mkAddEditorMenuEntry(MkPopupMenu *menu, const MkEditorMenuEntry &entry);
