#pragma once

#include "foundation/mk_time.h"

#include <QString>

#include <optional>

// Daily notes are "<YYYY-MM-DD> log.md" in the folder "daily" under a workspace's root; a month
// note is "<YYYY-MM> log.md" beside them. Date and month keys are plain strings whose ordinary
// order is the chronological one.

inline const QString kMkDailyNoteFolderName = QStringLiteral("daily");

// The date and month key of a daily note, with the digits as its file name writes them.
struct MkDailyNoteFileDate
{
    QString monthKey;
    QString date;

    bool operator==(const MkDailyNoteFileDate &) const = default;
};

// The date of a daily note's file name (without folder), or none for any other name. The name is
// matched without regard to case, and the date must exist in the calendar (no 30 February).
std::optional<MkDailyNoteFileDate> mkParseDailyNoteFileName(const QString &fileName);

// "2024-05-03": the year padded to four digits, month and day to two.
QString mkDailyNoteDateKey(const MkCalendarDate &date);
// "2024-05-03 log.md" for a date key, "2024-05 log.md" for a month key.
QString mkDailyNoteFileName(const QString &key);
