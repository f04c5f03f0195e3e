/*
 * Files handlers under element id and event type, creating missing levels on adding, while a
 * lookup inserts nothing and returns an empty list for an unknown id or type.
 */
#include "pictavia/src/animation/picture/mk_svg_event_handler_registry.h"

void SvgEventHandlerRegistry::addHandler(const QString &elementId, const QString &eventType,
                                         Handler handler)
{
    m_handlers[elementId][eventType].append(std::move(handler));
}

QList<SvgEventHandlerRegistry::Handler>
SvgEventHandlerRegistry::handlers(const QString &elementId, const QString &eventType) const
{
    const auto byType = m_handlers.constFind(elementId);
    if (byType == m_handlers.constEnd()) {
        return {};
    }
    return byType->value(eventType);
}
