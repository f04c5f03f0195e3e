#pragma once

#include "foundation/mk_time.h"

#include <QByteArray>
#include <QString>
#include <QVariantMap>

#include <optional>

// One entry of the shared log: what a caller reports, and how the writer lays it out in the
// file. The interface side sends it to the writer as an entry message (a map with "type"
// "entry"), so nothing but this small map is built on the caller's thread.
struct MkAppLogEntry
{
    static inline const QString kErrorLevel = QStringLiteral("ERROR");
    static inline const QString kInfoLevel = QStringLiteral("INFO");

    QString level = kErrorLevel;
    QString area;
    QString message;
    std::optional<QString> details;
    std::optional<QString> error;
    std::optional<QString> stackTrace;

    QVariantMap toMessage(bool flush = true) const;
    // A missing level reads as "ERROR", a missing area or message as empty text.
    static MkAppLogEntry fromMessage(const QVariantMap &message);
    static bool flushRequested(const QVariantMap &message);
};

// The lines that the writer puts in front of every entry.
struct MkAppLogEntryHeader
{
    MkDateTime time;
    qint64 processId = 0;
    QString sessionId;
    qint64 uptimeMilliseconds = 0;
};

// The entry as UTF-8 lines, each ended by a line feed, starting with "---". Details, error and
// stack lines appear only when their text is not empty; the stack follows "stack:" as it is.
QByteArray mkFormatAppLogEntry(const MkAppLogEntryHeader &header, const MkAppLogEntry &entry);
