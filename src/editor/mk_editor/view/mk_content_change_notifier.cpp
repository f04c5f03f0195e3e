/*
 * Tells whether changed() has connections, and runs the registered callback when Qt reports that a
 * connection to changed() was ended.
 */
#include "editor/mk_editor/view/mk_content_change_notifier.h"

#include <QMetaMethod>

bool MkContentChangeNotifier::hasListeners() const
{
    return isSignalConnected(QMetaMethod::fromSignal(&MkContentChangeNotifier::changed));
}

void MkContentChangeNotifier::disconnectNotify(const QMetaMethod &signal)
{
    if (m_onListenerLeft && signal == QMetaMethod::fromSignal(&MkContentChangeNotifier::changed)) {
        m_onListenerLeft();
    }
}
