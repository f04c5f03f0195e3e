/*
 * Queues change signals on the event loop and tests the channel twice, so closing it also silences
 * signals already queued.
 */
#include "editor/note_editor/backing/mk_open_document_backing.h"

#include <QMetaObject>

void MkOpenDocumentBacking::raiseChangeSignal()
{
    if (!m_changeSignalsOpen) {
        return;
    }
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (m_changeSignalsOpen) {
                Q_EMIT changeSignals();
            }
        },
        Qt::QueuedConnection);
}
