#pragma once

#include <QString>

// File steps of the daily-note actions, run under the leases the actions hold.

// The note's text; MkFileSystemException when it cannot be read or is not valid UTF-8, so a note
// in another encoding is never rewritten.
QString mkReadDailyNoteText(const QString &path);
// Whether the file still holds exactly `text`; false when it cannot be read.
bool mkDailyNoteStillReads(const QString &path, const QString &text);
// Whether anything (a file, a folder, a link, even a dangling one) is at the path.
bool mkDailyNoteEntryExists(const QString &path);
