#pragma once

#include <QPointF>
#include <QString>

#include <functional>
#include <optional>

class MkViewCommand;

// What a table asks of the window for its menu (a three-dot button that opens a panel of table
// commands): the table, how its commands run, and how a press on the menu is kept from the
// editor. Commands may be absent (then the buttons do nothing).
struct MkTableMenuRequest
{
    QString tableNodeId;
    std::function<void(const MkViewCommand &)> executeCommand;
    std::function<void(int pointerId)> consumePointer;
    // The top-right corner of the table's area in the viewport, none while it is not laid out;
    // the host asks again after each layout and scroll.
    std::function<std::optional<QPointF>()> anchor;
};

// The menu the window shows for one table for as long as this object lives, with its button
// just above the anchor, right-aligned to it.
class MkTableMenuPlacement
{
public:
    virtual ~MkTableMenuPlacement() = default;

    // Asks the request's anchor again and moves the menu there (hides it without one).
    virtual void updatePlacement() = 0;
};
