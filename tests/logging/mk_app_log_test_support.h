/*
 * Lets the logging tests run a child copy of the test binary and turn a written log back into
 * entries they can compare. The usual path is to read the file's bytes, parse them strictly, and
 * then check single fields or just the list of messages. A file that cannot be opened gives empty
 * bytes, and empty bytes parse as a valid log without entries, so a missing log shows up as an
 * empty list and not as a parse failure.
 */
#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QList>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

// Starts this test binary again to run one (disabled) child test, with the given variables set
// in its environment; its standard error goes to ours.
inline void mkStartLogTestChild(QProcess &child, const char *test,
                                const QList<std::pair<const char *, QString>> &variables)
{
    // Starting from the inherited environment keeps what the child needs to load and run; a given
    // variable replaces an inherited one of the same name.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const auto &[name, value] : variables) {
        environment.insert(QString::fromLatin1(name), value);
    }
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // GoogleTest skips disabled tests unless told otherwise, and the filter limits the run to the
    // one named. The call does not wait, so the caller has to wait for the child and check its
    // exit.
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_also_run_disabled_tests"),
                 QStringLiteral("--gtest_filter=") + QString::fromLatin1(test)});
}

// One entry read back from a log file.
struct ParsedLogEntry
{
    QString time;
    qint64 pid = 0;
    QString session;
    qint64 uptimeMs = 0;
    QString level;
    QString area;
    QString message;
    // The optional fields tell a line that was not written from one written with an empty value.
    std::optional<QString> details;
    std::optional<QString> error;
    std::optional<QString> stack;
};

inline QByteArray readLogFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return file.readAll();
}

// Reads a whole log strictly: every entry must be complete and in the writer's line order.
// `problem` names the first deviation; none is returned then.
inline std::optional<QList<ParsedLogEntry>> parseLogEntries(const QByteArray &bytes,
                                                            QString *problem = nullptr)
{
    const auto fail = [problem](const QString &text) {
        if (problem) {
            *problem = text;
        }
        return std::nullopt;
    };
    const QString text = QString::fromUtf8(bytes);
    if (text.isEmpty()) {
        return QList<ParsedLogEntry>{};
    }
    // The closing line feed checked here makes the last piece of the split below empty, so
    // removing it loses no text.
    if (!text.startsWith(QLatin1String("---\n")) || !text.endsWith(u'\n')) {
        return fail(QStringLiteral("log does not start with an entry or ends inside a line"));
    }
    QStringList lines = text.split(u'\n');
    lines.removeLast(); // After the final line feed.
    // Accepts milliseconds or microseconds, that is three or six decimals, and no zone suffix.
    static const QRegularExpression timePattern(
        QStringLiteral("\\A\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}\\.\\d{3}(\\d{3})?\\z"));
    static const QRegularExpression sessionPattern(QStringLiteral("\\A[0-9a-f]+-[0-9a-f]{12}\\z"));
    QList<ParsedLogEntry> entries;
    qsizetype index = 0;
    // Moves on only when the prefix matches; otherwise the position and the value stay as they
    // were, which lets optional lines be probed without losing them.
    const auto take = [&](const QString &prefix, QString &value) {
        if (index >= lines.size() || !lines.at(index).startsWith(prefix)) {
            return false;
        }
        value = lines.at(index++).mid(prefix.size());
        return true;
    };
    while (index < lines.size()) {
        // The index has already moved past the line, so it equals the line's number counted from
        // one.
        if (lines.at(index++) != QLatin1String("---")) {
            return fail(QStringLiteral("line %1 should start an entry").arg(index));
        }
        ParsedLogEntry entry;
        QString pid;
        QString uptime;
        // The checks run left to right and stop at the first failure, which is what enforces the
        // order of the header lines.
        if (!take(QStringLiteral("time: "), entry.time) || !timePattern.match(entry.time).hasMatch()
            || !take(QStringLiteral("pid: "), pid) || !take(QStringLiteral("session: "), entry.session)
            || !sessionPattern.match(entry.session).hasMatch()
            || !take(QStringLiteral("uptimeMs: "), uptime)
            || !take(QStringLiteral("level: "), entry.level)
            || !take(QStringLiteral("area: "), entry.area)
            || !take(QStringLiteral("message: "), entry.message)) {
            return fail(QStringLiteral("entry header broken near line %1").arg(index + 1));
        }
        bool pidOk = false;
        bool uptimeOk = false;
        entry.pid = pid.toLongLong(&pidOk);
        entry.uptimeMs = uptime.toLongLong(&uptimeOk);
        if (!pidOk || !uptimeOk) {
            return fail(QStringLiteral("pid or uptime not a number near line %1").arg(index));
        }
        QString value;
        if (take(QStringLiteral("details: "), value)) {
            entry.details = value;
        }
        if (take(QStringLiteral("error: "), value)) {
            entry.error = value;
        }
        // The stack comes last because it has no end mark of its own: everything up to the next
        // separator or the end of the log belongs to it.
        if (index < lines.size() && lines.at(index) == QLatin1String("stack:")) {
            ++index;
            QStringList stack;
            while (index < lines.size() && lines.at(index) != QLatin1String("---")) {
                stack.append(lines.at(index++));
            }
            entry.stack = stack.join(u'\n');
        }
        // Catches repeated or misplaced lines, for example details written after error.
        if (index < lines.size() && lines.at(index) != QLatin1String("---")) {
            return fail(QStringLiteral("unexpected line %1: %2").arg(QString::number(index + 1), lines.at(index)));
        }
        entries.append(entry);
    }
    return entries;
}

inline QStringList logMessages(const QList<ParsedLogEntry> &entries)
{
    QStringList messages;
    for (const ParsedLogEntry &entry : entries) {
        messages.append(entry.message);
    }
    return messages;
}
