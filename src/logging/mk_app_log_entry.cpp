/*
 * Carries a log entry across the port as a variant map and lays it out as text on the other side.
 * toMessage and fromMessage must agree on the key names, as a key that differs is silently read as
 * missing. Absent optional texts travel as null variants and come back as absent; the formatter
 * then skips them.
 */
#include "logging/mk_app_log_entry.h"

namespace {

std::optional<QString> optionalText(const QVariantMap &message, const QString &key)
{
    const QVariant value = message.value(key);
    // A missing key gives an invalid variant, which is null too, so missing, null and non-text
    // values all end up as nullopt.
    if (value.isNull() || !value.canConvert<QString>()) {
        return std::nullopt;
    }
    return value.toString();
}

QVariant variantOf(const std::optional<QString> &text)
{
    return text ? QVariant(*text) : QVariant();
}

} // namespace

QVariantMap MkAppLogEntry::toMessage(bool flush) const
{
    return QVariantMap{
        {QStringLiteral("type"), QStringLiteral("entry")},
        {QStringLiteral("level"), level},
        {QStringLiteral("area"), area},
        {QStringLiteral("message"), message},
        {QStringLiteral("details"), variantOf(details)},
        {QStringLiteral("error"), variantOf(error)},
        {QStringLiteral("stackTrace"), variantOf(stackTrace)},
        {QStringLiteral("flush"), flush},
    };
}

MkAppLogEntry MkAppLogEntry::fromMessage(const QVariantMap &message)
{
    MkAppLogEntry entry;
    // Defaults apply only to an absent value, so a damaged message still yields an entry that can
    // be written, at error level.
    entry.level = optionalText(message, QStringLiteral("level")).value_or(kErrorLevel);
    entry.area = optionalText(message, QStringLiteral("area")).value_or(QString());
    entry.message = optionalText(message, QStringLiteral("message")).value_or(QString());
    entry.details = optionalText(message, QStringLiteral("details"));
    entry.error = optionalText(message, QStringLiteral("error"));
    entry.stackTrace = optionalText(message, QStringLiteral("stackTrace"));
    return entry;
}

bool MkAppLogEntry::flushRequested(const QVariantMap &message)
{
    // A message without the key reads as false, although toMessage asks for a flush by default.
    return message.value(QStringLiteral("flush")).toBool();
}

QByteArray mkFormatAppLogEntry(const MkAppLogEntryHeader &header, const MkAppLogEntry &entry)
{
    QString text;
    text += QStringLiteral("---\n");
    // Written in local time, whatever zone the header's time is in.
    text += QStringLiteral("time: ") + header.time.toLocal().toIso8601String() + u'\n';
    text += QStringLiteral("pid: ") + QString::number(header.processId) + u'\n';
    text += QStringLiteral("session: ") + header.sessionId + u'\n';
    text += QStringLiteral("uptimeMs: ") + QString::number(header.uptimeMilliseconds) + u'\n';
    text += QStringLiteral("level: ") + entry.level + u'\n';
    text += QStringLiteral("area: ") + entry.area + u'\n';
    text += QStringLiteral("message: ") + entry.message + u'\n';
    if (entry.details && !entry.details->isEmpty()) {
        text += QStringLiteral("details: ") + *entry.details + u'\n';
    }
    if (entry.error && !entry.error->isEmpty()) {
        text += QStringLiteral("error: ") + *entry.error + u'\n';
    }
    if (entry.stackTrace && !entry.stackTrace->isEmpty()) {
        // The trace goes on lines of its own below the label, unlike the one-line fields above. As
        // it is not empty here, the check below sees the trace's last character and not the
        // label's line feed.
        text += QStringLiteral("stack:\n") + *entry.stackTrace;
        // Traces usually end with a line feed already; a second one would leave a blank line.
        if (!text.endsWith(u'\n')) {
            text += u'\n';
        }
    }
    return text.toUtf8();
}
