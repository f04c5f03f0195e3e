#pragma once

#include "support/mk_test_paths.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <memory>

// The npm s3rver on a free 127.0.0.1 port with the bucket "notes" and its default credentials
// (S3RVER / S3RVER), data in a temporary folder; stopped when the object goes.
class S3rverProcess
{
public:
    static QString accessKeyId() { return QStringLiteral("S3RVER"); }
    static QString secretAccessKey() { return QStringLiteral("S3RVER"); }

    // Empty on success, else why it could not start.
    QString start()
    {
        const QString node = QStandardPaths::findExecutable(QStringLiteral("node"));
        const QString script = mkTestSourcePath(QStringLiteral("tools/node_modules/s3rver/bin/s3rver.js"));
        if (node.isEmpty() || !QFile::exists(script)) {
            return QStringLiteral("node or tools/node_modules/s3rver is missing; scripts/setup installs them");
        }
        if (!m_data.isValid()) {
            return QStringLiteral("no temporary folder");
        }
        m_process.setProgram(node);
        m_process.setArguments({script, QStringLiteral("-d"), m_data.path(), QStringLiteral("-a"),
                                QStringLiteral("127.0.0.1"), QStringLiteral("-p"), QStringLiteral("0"),
                                QStringLiteral("--silent"), QStringLiteral("--no-vhost-buckets"),
                                QStringLiteral("--configure-bucket"), QStringLiteral("notes")});
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start();
        if (!m_process.waitForStarted(10'000)) {
            return QStringLiteral("s3rver did not start");
        }
        static const QRegularExpression listening(QStringLiteral("listening on 127\\.0\\.0\\.1:(\\d+)"));
        QElapsedTimer waited;
        waited.start();
        QByteArray output;
        while (waited.elapsed() < 30'000) {
            m_process.waitForReadyRead(200);
            output += m_process.readAll();
            const QRegularExpressionMatch match = listening.match(QString::fromUtf8(output));
            if (match.hasMatch()) {
                m_port = match.captured(1).toUShort();
                return {};
            }
            if (m_process.state() == QProcess::NotRunning) {
                break;
            }
        }
        return QStringLiteral("s3rver did not listen: ") + QString::fromUtf8(output);
    }

    ~S3rverProcess()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(5000)) {
                m_process.kill();
                m_process.waitForFinished(5000);
            }
        }
    }

    QString endpoint() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_port); }
    quint16 port() const { return m_port; }

private:
    QTemporaryDir m_data;
    QProcess m_process;
    quint16 m_port = 0;
};
