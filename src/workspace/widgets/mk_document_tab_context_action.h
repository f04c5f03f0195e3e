#pragma once

// The entries of a tab's context menu, in the order the menu lists them.
enum class DocumentTabContextAction {
    newTab,
    moveToOtherPane,
    splitDown,
    close,
    closeOthers,
    closeAll,
};
