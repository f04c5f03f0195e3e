// The CTest fixture of the WebDAV provider tests: "start <folder>" starts Apache and rclone
// detached, serving from that folder; "stop <folder>" stops them and removes it.
#include "support/mk_webdav_test_servers.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    if (arguments.size() != 3) {
        std::fprintf(stderr, "usage: mk_webdav_server_fixture start|stop <folder>\n");
        return 2;
    }
    const QString folder = arguments.at(2);
    const QList<MkWebDavTestServer::Kind> kinds = {MkWebDavTestServer::Kind::apache,
                                                   MkWebDavTestServer::Kind::rclone};
    if (arguments.at(1) == QLatin1String("stop")) {
        for (const MkWebDavTestServer::Kind kind : kinds) {
            MkWebDavTestServer::stopDetached(kind, folder);
        }
        QDir(folder).removeRecursively();
        return 0;
    }
    for (const MkWebDavTestServer::Kind kind : kinds) {
        // A server left by an interrupted run goes first.
        MkWebDavTestServer::stopDetached(kind, folder);
    }
    QDir(folder).removeRecursively();
    try {
        for (const MkWebDavTestServer::Kind kind : kinds) {
            if (!MkWebDavTestServer::startDetached(kind, folder)) {
                std::fprintf(stderr, "a WebDAV server is not installed; run scripts/setup\n");
            }
        }
    } catch (const std::exception &error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}
