#pragma once

#include <QMutex>
#include <QMutexLocker>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <cstdio>

// Collects the warnings and errors that Qt's message handler receives while it lives (the
// program's catch helpers print what they log this way), and restores the previous handler.
class MkQtMessageCapture
{
public:
    MkQtMessageCapture() : m_previous(qInstallMessageHandler(&MkQtMessageCapture::handle))
    {
        QMutexLocker lock(&mutex());
        current() = this;
    }
    ~MkQtMessageCapture()
    {
        {
            QMutexLocker lock(&mutex());
            current() = nullptr;
        }
        qInstallMessageHandler(m_previous);
    }
    MkQtMessageCapture(const MkQtMessageCapture &) = delete;
    MkQtMessageCapture &operator=(const MkQtMessageCapture &) = delete;

    QStringList messages() const
    {
        QMutexLocker lock(&mutex());
        return m_messages;
    }
    // How many captured messages contain `text`.
    qsizetype countContaining(const QString &text) const
    {
        qsizetype count = 0;
        for (const QString &message : messages()) {
            if (message.contains(text))
                ++count;
        }
        return count;
    }

private:
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        if (type == QtDebugMsg || type == QtInfoMsg)
            return;
        QtMessageHandler previous = nullptr;
        {
            QMutexLocker lock(&mutex());
            if (current()) {
                current()->m_messages.append(message);
                previous = current()->m_previous;
            }
        }
        // The process ends after a fatal message: it must reach the log that says why.
        if (type == QtFatalMsg) {
            if (previous)
                previous(type, context, message);
            else
                std::fprintf(stderr, "%s\n", qPrintable(message));
        }
    }
    static QMutex &mutex()
    {
        static QMutex instance;
        return instance;
    }
    static MkQtMessageCapture *&current()
    {
        static MkQtMessageCapture *instance = nullptr;
        return instance;
    }

    QtMessageHandler m_previous;
    QStringList m_messages;
};
