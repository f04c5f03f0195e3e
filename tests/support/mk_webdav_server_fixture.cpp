// The CTest fixture of the WebDAV provider tests: "start <folder>" starts Apache, rclone and nginx
// detached, serving from that folder; "stop <folder>" stops them and removes it.
//
// Two test runs on one build tree may overlap. Each run (the ctest process that runs this
// fixture) signs in below "<folder>.users" on start and out on stop; the servers are started
// only when no live run holds them and stopped only by the last run leaving. A run that was
// interrupted left no one to sign it out, so a signed-in process that has ended counts as gone.
#include "support/mk_webdav_test_servers.h"

#include <QCoreApplication>
#include <QLockFile>

#include <cstdio>

namespace {

const QList<MkWebDavTestServer::Kind> kWebDavFixtureKinds = MkWebDavTestServer::allKinds();

// The runs still signed in, after dropping those whose process has ended.
QStringList liveWebDavFixtureRuns(QDir &users)
{
    QStringList live;
    for (const QString &entry : users.entryList(QDir::Files)) {
        const qint64 pid = entry.toLongLong();
        if (pid > 0 && ::kill(pid_t(pid), 0) == 0) {
            live.append(entry);
        } else {
            users.remove(entry);
        }
    }
    return live;
}

bool webDavFixtureServersRun(const QString &folder)
{
    for (const MkWebDavTestServer::Kind kind : kWebDavFixtureKinds) {
        if (!MkWebDavTestServer::attach(kind, folder)) {
            return false;
        }
    }
    return true;
}

bool signInWebDavFixtureRun(const QDir &users, const QString &run)
{
    QFile entry(users.filePath(run));
    if (!entry.open(QIODevice::WriteOnly)) {
        std::fprintf(stderr, "cannot sign the test run in below %s\n", qPrintable(users.path()));
        return false;
    }
    return true;
}

void stopWebDavFixtureServers(const QString &folder)
{
    MkWebDavTestServer::stopDetached(kWebDavFixtureKinds, folder);
    QDir(folder).removeRecursively();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    if (arguments.size() != 3
        || (arguments.at(1) != QLatin1String("start") && arguments.at(1) != QLatin1String("stop"))) {
        std::fprintf(stderr, "usage: mk_webdav_server_fixture start|stop <folder>\n");
        return 2;
    }
    const QString folder = arguments.at(2);
    const QString usersPath = folder + QStringLiteral(".users");
    QDir().mkpath(usersPath);
    QDir users(usersPath);
    QLockFile lock(folder + QStringLiteral(".lock"));
    lock.setStaleLockTime(0);
    if (!lock.tryLock(60000)) {
        std::fprintf(stderr, "another WebDAV fixture holds %s.lock\n", qPrintable(folder));
        return 1;
    }
    const QString run = QString::number(::getppid());

    if (arguments.at(1) == QLatin1String("stop")) {
        users.remove(run);
        if (liveWebDavFixtureRuns(users).isEmpty()) {
            stopWebDavFixtureServers(folder);
        }
        return 0;
    }

    // Another run's servers serve this run too; a lost run's servers go first.
    if (!liveWebDavFixtureRuns(users).isEmpty() && webDavFixtureServersRun(folder)) {
        return signInWebDavFixtureRun(users, run) ? 0 : 1;
    }
    stopWebDavFixtureServers(folder);
    try {
        for (const MkWebDavTestServer::Kind kind : kWebDavFixtureKinds) {
            if (!MkWebDavTestServer::startDetached(kind, folder)) {
                std::fprintf(stderr, "a WebDAV server is not installed; run scripts/setup\n");
            }
        }
    } catch (const std::exception &error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return signInWebDavFixtureRun(users, run) ? 0 : 1;
}
