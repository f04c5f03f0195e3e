/*
 * Latches a one-time event: the flag is set before the signal, so slots that call back in find it
 * completed.
 */
#include "ui/app/mk_completion.h"

void MkCompletion::complete()
{
    if (m_completed) {
        return;
    }
    m_completed = true;
    Q_EMIT completed();
}

void MkCompletion::whenCompleted(QObject *context, std::function<void()> callback)
{
    if (m_completed) {
        callback();
        return;
    }
    connect(this, &MkCompletion::completed, context, std::move(callback),
            Qt::SingleShotConnection);
}
