#pragma once

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QList>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>

#include <algorithm>
#include <chrono>
#include <memory>
#include <stdexcept>

#include <csignal>

#include <sys/stat.h>
#include <unistd.h>

// Real WebDAV servers for the provider tests: Apache with mod_dav_fs and nginx with its DAV modules
// (dav_ext for PROPFIND), both behind Basic authentication, and rclone's WebDAV server, each on a
// free loopback port, configured in a folder of their own and serving its folder "dav"; tests make
// their own workspace folders below it. nginx gives no ETag in listings and ignores conditional
// headers on writes; rclone ignores them on PUT.
//
// A server started by a test lives as long as its object. The CTest fixture of the provider
// tests (mk_webdav_server_fixture) starts both detached into a fixed folder of the build tree
// and stops them after the last test; a test process then attaches to those instead.
class MkWebDavTestServer
{
public:
    enum class Kind
    {
        apache,
        rclone,
        nginx,
    };

    static QList<Kind> allKinds() { return {Kind::apache, Kind::rclone, Kind::nginx}; }
    static const char *nameOf(Kind kind)
    {
        switch (kind) {
        case Kind::apache:
            return "Apache";
        case Kind::rclone:
            return "Rclone";
        case Kind::nginx:
            return "Nginx";
        }
        return "Unknown";
    }

    static constexpr const char *kUser = "alice";
    static constexpr const char *kPassword = "app pass:word";

    // Null when the server program is not installed (scripts/setup installs all three).
    static std::unique_ptr<MkWebDavTestServer> start(Kind kind)
    {
        const QString program = programOf(kind);
        if (program.isEmpty()) {
            return nullptr;
        }
        auto server = std::unique_ptr<MkWebDavTestServer>(new MkWebDavTestServer(kind, {}));
        server->launch(program, false);
        return server;
    }

    // One server of each kind per test process, stopped when the process ends: the one the CTest
    // fixture runs in `fixtureDirectory` when it runs, else this process's own. Null when the
    // server program is not installed.
    static MkWebDavTestServer *shared(Kind kind, const QString &fixtureDirectory)
    {
        static std::unique_ptr<MkWebDavTestServer> servers[3];
        std::unique_ptr<MkWebDavTestServer> &server = servers[int(kind)];
        if (!server) {
            server = attach(kind, fixtureDirectory);
        }
        if (!server) {
            server = start(kind);
        }
        return server.get();
    }

    // Starts the server as a process of its own in `directory`, which keeps its port and process
    // id for attach and stopDetached; the object can go while the server runs on.
    static bool startDetached(Kind kind, const QString &directory)
    {
        const QString program = programOf(kind);
        if (program.isEmpty()) {
            return false;
        }
        MkWebDavTestServer server(kind, directory);
        server.launch(program, true);
        return true;
    }

    // The server that startDetached left running in `directory`; null when there is none or its
    // process has ended.
    static std::unique_ptr<MkWebDavTestServer> attach(Kind kind, const QString &directory)
    {
        const qint64 pid = readNumber(directory, kind, "pid");
        const qint64 port = readNumber(directory, kind, "port");
        if (pid <= 0 || port <= 0 || ::kill(pid_t(pid), 0) != 0) {
            return nullptr;
        }
        auto server = std::unique_ptr<MkWebDavTestServer>(new MkWebDavTestServer(kind, directory));
        server->m_port = quint16(port);
        return server;
    }

    // Asks every server to stop at once, so their shutdowns overlap, and kills those still
    // running after 10 seconds.
    static void stopDetached(const QList<Kind> &kinds, const QString &directory)
    {
        QList<pid_t> stopping;
        for (const Kind kind : kinds) {
            const qint64 pid = readNumber(directory, kind, "pid");
            if (pid > 0 && ::kill(pid_t(pid), SIGTERM) == 0) {
                stopping.append(pid_t(pid));
            }
        }
        const auto running = [](pid_t pid) { return ::kill(pid, 0) == 0; };
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::any_of(stopping.cbegin(), stopping.cend(), running)
               && std::chrono::steady_clock::now() < deadline) {
            QThread::msleep(20);
        }
        for (const pid_t pid : stopping) {
            if (running(pid)) {
                ::kill(pid, SIGKILL);
            }
        }
    }

    ~MkWebDavTestServer()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(10000)) {
                m_process.kill();
                m_process.waitForFinished(5000);
            }
        }
    }
    MkWebDavTestServer(const MkWebDavTestServer &) = delete;
    MkWebDavTestServer &operator=(const MkWebDavTestServer &) = delete;

    quint16 port() const { return m_port; }
    // "http://127.0.0.1:<port>/<path>".
    QString url(const QString &path = {}) const
    {
        return QStringLiteral("http://127.0.0.1:%1/%2").arg(m_port).arg(path);
    }
    // The served folder on disk.
    QString dataPath(const QString &path = {}) const { return filePath(QStringLiteral("dav/") + path); }
    // A new empty folder below the served one; its URL ends with "/".
    QString makeFolder(const QString &name) const
    {
        QDir(dataPath()).mkpath(name);
        ::chmod(QFile::encodeName(dataPath(name)).constData(), 0777);
        return url(name + QLatin1Char('/'));
    }

private:
    MkWebDavTestServer(Kind kind, const QString &directory) : m_kind(kind), m_fixedDirectory(directory)
    {
        if (!directory.isEmpty()) {
            QDir().mkpath(directory);
        }
    }

    static QString programOf(Kind kind)
    {
        const QStringList system {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/bin")};
        switch (kind) {
        case Kind::apache:
            return QStandardPaths::findExecutable(QStringLiteral("apache2"), system);
        case Kind::nginx:
            // Without its DAV module nginx cannot list folders.
            return QFile::exists(QString::fromLatin1(kNginxDavModule))
                ? QStandardPaths::findExecutable(QStringLiteral("nginx"), system)
                : QString();
        case Kind::rclone:
            break;
        }
        return QStandardPaths::findExecutable(QStringLiteral("rclone"));
    }

    static QString folderNameOf(Kind kind) { return QString::fromLatin1(nameOf(kind)).toLower(); }

    static QString stateFile(const QString &directory, Kind kind, const char *what)
    {
        return directory + QLatin1Char('/') + folderNameOf(kind) + QLatin1Char('.') + QString::fromLatin1(what);
    }

    static qint64 readNumber(const QString &directory, Kind kind, const char *what)
    {
        QFile file(stateFile(directory, kind, what));
        return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed().toLongLong() : 0;
    }

    QString basePath() const
    {
        return m_fixedDirectory.isEmpty() ? m_directory.path() : m_fixedDirectory + QLatin1Char('/') + folderNameOf(m_kind);
    }
    QString filePath(const QString &name) const { return basePath() + QLatin1Char('/') + name; }

    static quint16 freePort()
    {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        return probe.serverPort();
    }

    void writeFile(const QString &name, const QByteArray &bytes)
    {
        QFile file(filePath(name));
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
            throw std::runtime_error("cannot write the WebDAV server configuration");
        }
    }

    void writeState(const char *what, const QByteArray &value) const
    {
        QFile file(stateFile(m_fixedDirectory, m_kind, what));
        if (!file.open(QIODevice::WriteOnly) || file.write(value) != value.size()) {
            throw std::runtime_error("cannot write the WebDAV server state");
        }
    }

    void launch(const QString &program, bool detached)
    {
        if (m_fixedDirectory.isEmpty() && !m_directory.isValid()) {
            throw std::runtime_error("no temporary folder for the WebDAV server");
        }
        QDir().mkpath(basePath());
        // Apache started by root hands its workers to "nobody", who must reach the files.
        ::chmod(QFile::encodeName(basePath()).constData(), 0755);
        for (const char *folder : {"dav", "lock", "body"}) {
            QDir(basePath()).mkpath(QString::fromLatin1(folder));
            ::chmod(QFile::encodeName(filePath(QString::fromLatin1(folder))).constData(), 0777);
        }
        m_port = freePort();
        QStringList arguments;
        if (m_kind == Kind::apache) {
            writeApacheConfiguration();
            arguments = {QStringLiteral("-f"), filePath(QStringLiteral("httpd.conf")),
                         QStringLiteral("-DFOREGROUND")};
        } else if (m_kind == Kind::nginx) {
            writeNginxConfiguration();
            // Its own prefix and configuration: never the system's service or its files.
            arguments = {QStringLiteral("-p"), basePath() + QLatin1Char('/'), QStringLiteral("-c"),
                         filePath(QStringLiteral("nginx.conf")), QStringLiteral("-e"),
                         filePath(QStringLiteral("error.log"))};
        } else {
            arguments = {QStringLiteral("serve"), QStringLiteral("webdav"), dataPath(),
                         QStringLiteral("--addr"), QStringLiteral("127.0.0.1:%1").arg(m_port),
                         QStringLiteral("--user"), QString::fromLatin1(kUser),
                         QStringLiteral("--pass"), QString::fromLatin1(kPassword),
                         QStringLiteral("--config"), filePath(QStringLiteral("rclone.conf"))};
        }
        qint64 pid = 0;
        if (detached) {
            QProcess process;
            process.setProgram(program);
            process.setArguments(arguments);
            process.setStandardOutputFile(QProcess::nullDevice());
            process.setStandardErrorFile(filePath(QStringLiteral("server.log")));
            if (!process.startDetached(&pid)) {
                throw std::runtime_error("the WebDAV server did not start");
            }
        } else {
            m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            m_process.setStandardOutputFile(QProcess::nullDevice());
            m_process.start(program, arguments);
            if (!m_process.waitForStarted(10000)) {
                throw std::runtime_error("the WebDAV server did not start");
            }
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            QTcpSocket socket;
            socket.connectToHost(QHostAddress::LocalHost, m_port);
            if (socket.waitForConnected(200)) {
                if (detached) {
                    writeState("pid", QByteArray::number(pid));
                    writeState("port", QByteArray::number(m_port));
                }
                return;
            }
            const bool ended = detached ? ::kill(pid_t(pid), 0) != 0 : m_process.state() == QProcess::NotRunning;
            if (ended) {
                break;
            }
            QThread::msleep(50);
        }
        throw std::runtime_error("the WebDAV server did not listen in time");
    }

    void writePasswordFile()
    {
        // htpasswd's SHA-1 form ("{SHA}" + base64), which Apache's authn_file and nginx read.
        const QByteArray digest =
            QCryptographicHash::hash(QByteArray(kPassword), QCryptographicHash::Sha1).toBase64();
        writeFile(QStringLiteral("htpasswd"), QByteArray(kUser) + ":{SHA}" + digest + "\n");
        ::chmod(QFile::encodeName(filePath(QStringLiteral("htpasswd"))).constData(), 0644);
    }

    void writeNginxConfiguration()
    {
        writePasswordFile();
        const QString root = basePath();
        QString configuration;
        configuration += QStringLiteral("load_module %1;\n").arg(QString::fromLatin1(kNginxDavModule));
        // One process in the foreground, which the test or the fixture stops by its id.
        configuration += QStringLiteral("daemon off;\nmaster_process off;\nworker_processes 1;\n");
        configuration += QStringLiteral("pid \"%1/nginx.pid\";\n").arg(root);
        if (::geteuid() == 0) {
            configuration += QStringLiteral("user root;\n");
        }
        configuration += QStringLiteral("events { worker_connections 256; }\nhttp {\n  access_log off;\n");
        for (const char *temporary : {"client_body", "proxy", "fastcgi", "uwsgi", "scgi"}) {
            configuration += QStringLiteral("  %1_temp_path \"%2/body/%1\";\n")
                                 .arg(QString::fromLatin1(temporary), root);
        }
        configuration += QStringLiteral("  client_max_body_size 0;\n  server {\n"
                                        "    listen 127.0.0.1:%1;\n    root \"%2/dav\";\n"
                                        "    location / {\n      auth_basic \"Mnemark test\";\n"
                                        "      auth_basic_user_file \"%2/htpasswd\";\n"
                                        "      dav_methods PUT DELETE MKCOL COPY MOVE;\n"
                                        "      dav_ext_methods PROPFIND OPTIONS;\n"
                                        "      dav_access user:rw group:rw all:rw;\n    }\n  }\n}\n")
                             .arg(m_port)
                             .arg(root);
        writeFile(QStringLiteral("nginx.conf"), configuration.toUtf8());
    }

    void writeApacheConfiguration()
    {
        writePasswordFile();
        const QString root = basePath();
        const QString modules = QStringLiteral("/usr/lib/apache2/modules/");
        QString configuration;
        configuration += QStringLiteral("ServerRoot \"%1\"\n").arg(root);
        configuration += QStringLiteral("Listen 127.0.0.1:%1\n").arg(m_port);
        configuration += QStringLiteral("PidFile \"%1/httpd.pid\"\n").arg(root);
        configuration += QStringLiteral("ErrorLog \"%1/error.log\"\nLogLevel warn\n").arg(root);
        configuration += QStringLiteral("ServerName 127.0.0.1\n");
        if (::geteuid() == 0) {
            configuration += QStringLiteral("User nobody\nGroup nogroup\n");
        }
        for (const char *module : {"mpm_event", "authn_core", "authn_file", "authz_core", "authz_user",
                                   "auth_basic", "dav", "dav_fs"}) {
            configuration += QStringLiteral("LoadModule %1_module %2mod_%1.so\n")
                                 .arg(QString::fromLatin1(module), modules);
        }
        configuration += QStringLiteral("DavLockDB \"%1/lock/DavLock\"\n").arg(root);
        configuration += QStringLiteral("DocumentRoot \"%1/dav\"\n").arg(root);
        configuration += QStringLiteral("<Directory \"%1/dav\">\n  Dav On\n  AuthType Basic\n"
                                        "  AuthName \"Mnemark test\"\n  AuthUserFile \"%1/htpasswd\"\n"
                                        "  Require valid-user\n</Directory>\n")
                             .arg(root);
        writeFile(QStringLiteral("httpd.conf"), configuration.toUtf8());
    }

    static constexpr const char *kNginxDavModule = "/usr/share/nginx/modules/ngx_http_dav_ext_module.so";

    Kind m_kind;
    // Set for the fixture's servers; else the server lives in m_directory.
    QString m_fixedDirectory;
    QTemporaryDir m_directory;
    QProcess m_process;
    quint16 m_port = 0;
};
