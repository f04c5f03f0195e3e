#pragma once

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>

#include <chrono>
#include <memory>
#include <stdexcept>

#include <sys/stat.h>
#include <unistd.h>

// Real WebDAV servers for the provider tests: Apache with mod_dav_fs behind Basic authentication,
// and rclone's WebDAV server, each on a free loopback port, configured in a temporary folder and
// stopped when the object goes. Both serve the folder "dav" of that temporary folder; tests make
// their own workspace folders below it.
class MkWebDavTestServer
{
public:
    enum class Kind
    {
        apache,
        rclone,
    };

    static constexpr const char *kUser = "alice";
    static constexpr const char *kPassword = "app pass:word";

    // Null when the server program is not installed (scripts/setup installs both).
    static std::unique_ptr<MkWebDavTestServer> start(Kind kind)
    {
        const QString program = kind == Kind::apache
            ? QStandardPaths::findExecutable(QStringLiteral("apache2"),
                                             {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/bin")})
            : QStandardPaths::findExecutable(QStringLiteral("rclone"));
        if (program.isEmpty()) {
            return nullptr;
        }
        auto server = std::unique_ptr<MkWebDavTestServer>(new MkWebDavTestServer(kind));
        server->launch(program);
        return server;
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
    QString dataPath(const QString &path = {}) const { return m_directory.filePath(QStringLiteral("dav/") + path); }
    // A new empty folder below the served one; its URL ends with "/".
    QString makeFolder(const QString &name) const
    {
        QDir(dataPath()).mkpath(name);
        ::chmod(QFile::encodeName(dataPath(name)).constData(), 0777);
        return url(name + QLatin1Char('/'));
    }

private:
    explicit MkWebDavTestServer(Kind kind) : m_kind(kind) {}

    static quint16 freePort()
    {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        return probe.serverPort();
    }

    void writeFile(const QString &name, const QByteArray &bytes)
    {
        QFile file(m_directory.filePath(name));
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
            throw std::runtime_error("cannot write the WebDAV server configuration");
        }
    }

    void launch(const QString &program)
    {
        if (!m_directory.isValid()) {
            throw std::runtime_error("no temporary folder for the WebDAV server");
        }
        // Apache started by root hands its workers to "nobody", who must reach the files.
        ::chmod(QFile::encodeName(m_directory.path()).constData(), 0755);
        QDir(m_directory.path()).mkpath(QStringLiteral("dav"));
        QDir(m_directory.path()).mkpath(QStringLiteral("lock"));
        for (const char *folder : {"dav", "lock"}) {
            ::chmod(QFile::encodeName(m_directory.filePath(QString::fromLatin1(folder))).constData(),
                    0777);
        }
        m_port = freePort();
        QStringList arguments;
        if (m_kind == Kind::apache) {
            writeApacheConfiguration();
            arguments = {QStringLiteral("-f"), m_directory.filePath(QStringLiteral("httpd.conf")),
                         QStringLiteral("-DFOREGROUND")};
        } else {
            arguments = {QStringLiteral("serve"), QStringLiteral("webdav"), dataPath(),
                         QStringLiteral("--addr"), QStringLiteral("127.0.0.1:%1").arg(m_port),
                         QStringLiteral("--user"), QString::fromLatin1(kUser),
                         QStringLiteral("--pass"), QString::fromLatin1(kPassword),
                         QStringLiteral("--config"), m_directory.filePath(QStringLiteral("rclone.conf"))};
        }
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.setStandardOutputFile(QProcess::nullDevice());
        m_process.start(program, arguments);
        if (!m_process.waitForStarted(10000)) {
            throw std::runtime_error("the WebDAV server did not start");
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            QTcpSocket socket;
            socket.connectToHost(QHostAddress::LocalHost, m_port);
            if (socket.waitForConnected(200)) {
                return;
            }
            if (m_process.state() == QProcess::NotRunning) {
                break;
            }
            QThread::msleep(50);
        }
        throw std::runtime_error("the WebDAV server did not listen in time");
    }

    void writeApacheConfiguration()
    {
        // htpasswd's SHA-1 form ("{SHA}" + base64), which Apache's authn_file reads.
        const QByteArray digest =
            QCryptographicHash::hash(QByteArray(kPassword), QCryptographicHash::Sha1).toBase64();
        writeFile(QStringLiteral("htpasswd"), QByteArray(kUser) + ":{SHA}" + digest + "\n");
        ::chmod(QFile::encodeName(m_directory.filePath(QStringLiteral("htpasswd"))).constData(), 0644);
        const QString root = m_directory.path();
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

    Kind m_kind;
    QTemporaryDir m_directory;
    QProcess m_process;
    quint16 m_port = 0;
};
