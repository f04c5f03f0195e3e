#pragma once

#include "pictavia/src/animation/picture/mk_event_dispatch_context.h"

#include <QHash>
#include <QList>
#include <QString>

#include <functional>

// The script listeners of one picture: element id → event type → handlers in registration
// order. It belongs to its picture and is cleared when the picture disposes its scripts, so one
// picture's listeners never run on another's elements nor after their engine is gone.
class SvgEventHandlerRegistry
{
public:
    using Handler = std::function<void(const EventDispatchContext &)>;

    void addHandler(const QString &elementId, const QString &eventType, Handler handler);
    // A copy: a handler may register another while the list is walked.
    QList<Handler> handlers(const QString &elementId, const QString &eventType) const;
    bool isEmpty() const { return m_handlers.isEmpty(); }
    void clear() { m_handlers.clear(); }

private:
    QHash<QString, QHash<QString, QList<Handler>>> m_handlers;
};
