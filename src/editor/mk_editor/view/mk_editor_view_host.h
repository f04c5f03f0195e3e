#pragma once

#include "editor/mk_editor/view/mk_editor_menu_entry.h"
#include "editor/mk_editor/view/mk_pointer_claim_functions.h"
#include "editor/mk_editor/view/mk_table_menu_placement.h"

#include <QPointF>

#include <memory>
#include <optional>

class AppLocalizations;

// What node views may ask of the window that shows their document, without reaching any
// widget: the window's message catalogue and where a point of the document's viewport lies on
// the screen (for popups). The editor widget installs one on the view while it shows the view
// and clears it when it stops; menus and panels of node views add their operations here.
class MkEditorViewHost
{
public:
    virtual ~MkEditorViewHost() = default;

    virtual const AppLocalizations &localizations() const = 0;
    // A point in the viewport's coordinates (the view's "global" ones) on the screen.
    virtual QPointF mapViewportToScreen(QPointF viewportPoint) const = 0;

    // Shows the entries as a popup menu whose top-left corner lies at the anchor (viewport
    // coordinates) and waits until it closes: the chosen item's value, or none when it was
    // dismissed. The wait runs a nested event loop, so the document and its views may change
    // before it returns. A host without menus answers none.
    virtual std::optional<QString> showMenu(const MkEditorMenuEntries &entries,
                                            QPointF viewportAnchor)
    {
        static_cast<void>(entries);
        static_cast<void>(viewportAnchor);
        return std::nullopt;
    }
    // Shows a table's menu until the placement is dropped; none where the host has no menus.
    virtual std::unique_ptr<MkTableMenuPlacement> showTableMenu(MkTableMenuRequest)
    {
        return nullptr;
    }
    // The window's touch pointer claims; none on the desktop.
    virtual std::optional<MkPointerClaimFunctions> pointerClaims() const { return std::nullopt; }
};
