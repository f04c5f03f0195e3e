/*
 * Starts programs through QProcess, or in the fake just records the request; both report failure
 * with the same "start_failed" exception, so callers handle them alike.
 */
#include "platform/process_launcher/mk_process_launcher.h"

#include "platform/mk_platform_exception.h"

#include <QProcess>

MkProcessLauncher &MkProcessLauncher::system()
{
    static MkQtProcessLauncher launcher;
    return launcher;
}

void MkQtProcessLauncher::startDetached(const QString &program, const QStringList &arguments)
{
    // True means the program was started; it says nothing about how it ran or ended.
    if (!QProcess::startDetached(program, arguments)) {
        throw MkPlatformException(QStringLiteral("start_failed"),
                                  QStringLiteral("The program could not be started."));
    }
}

void MkFakeProcessLauncher::startDetached(const QString &program, const QStringList &arguments)
{
    // Recorded before the failure check, so failed launches are listed too.
    m_launches.append({program, arguments});
    if (m_fails) {
        throw MkPlatformException(QStringLiteral("start_failed"),
                                  QStringLiteral("The program could not be started."));
    }
}
