#include "logging/mk_app_log_session_loop.h"

#include "logging/mk_app_logger.h"
#include "platform/app/mk_termination_signals.h"

#include <QCoreApplication>

int mkExecEndingLogSession()
{
    int exitCode = 0;
    {
        const MkTerminationSignals termination;
        QObject::connect(&termination, &MkTerminationSignals::terminationRequested,
                         QCoreApplication::instance(), [] { QCoreApplication::quit(); });
        exitCode = QCoreApplication::exec();
    }
    // A second shutdown (after the restored app's quit already ended the session) does nothing.
    MkAppLogger::shutdownSync();
    return exitCode;
}
