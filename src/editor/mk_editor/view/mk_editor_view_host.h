#pragma once

#include <QPointF>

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
};
