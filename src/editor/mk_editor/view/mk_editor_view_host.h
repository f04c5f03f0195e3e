#pragma once

#include "editor/mk_editor/view/mk_editor_menu_entry.h"
#include "editor/mk_editor/view/mk_pointer_claim_functions.h"
#include "editor/mk_editor/view/mk_table_menu_placement.h"

#include "theme/mk_argb.h"

#include <QFont>
#include <QPointF>
#include <QRectF>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class AppLocalizations;
class QPainter;

// A one-line text field that a node view asks the window to lay over a rectangle of the
// viewport (a code block's language): its text, all selected, and the focus. Enter submits; the
// field losing the focus reports it, after which the view drops the placement.
struct MkLineEditRequest
{
    QString text;
    QString placeholder;
    QFont font;
    MkArgb textColor = 0xFF888888;
    MkArgb placeholderColor = 0xFFBBBBBB;
    MkArgb background = 0xFFF5F5F5;
    // Where the field goes, asked again after each layout and scroll; none hides it.
    std::function<std::optional<QRectF>()> viewportRect;
    std::function<void(const QString &text)> onSubmit;
    std::function<void(const QString &text)> onFocusLost;
};

// The field the window shows for as long as this object lives.
class MkLineEditPlacement
{
public:
    virtual ~MkLineEditPlacement() = default;

    virtual QString text() const = 0;
    virtual bool hasFocus() const = 0;
    virtual void clearFocus() = 0;
    virtual void updatePlacement() = 0;
};

// What node views may ask of the window that shows their document, without reaching any
// widget: the window's message catalogue, where a point of the document's viewport lies on
// the screen (for popups), glyphs and a text field over the viewport. The editor widget installs one on the view while it shows the view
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
    // Paints a Material glyph (its name, filled or outlined) into the rectangle in one colour;
    // nothing where the host has no glyphs.
    virtual void paintMaterialGlyph(QPainter &painter, const QString &name, const QRectF &rect,
                                    MkArgb color, bool outlined = false)
    {
        static_cast<void>(painter);
        static_cast<void>(name);
        static_cast<void>(rect);
        static_cast<void>(color);
        static_cast<void>(outlined);
    }
    // Lays a text field over the viewport until the placement is dropped; none without one.
    virtual std::unique_ptr<MkLineEditPlacement> showLineEdit(MkLineEditRequest request)
    {
        static_cast<void>(request);
        return nullptr;
    }
};
