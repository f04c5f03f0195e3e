/*
 * Reads daily notes as strict UTF-8 and answers what is asked before a write or a move: whether a
 * file still holds a given text and whether a path is free.
 */
#include "workspace/actions/mk_daily_note_files.h"

#include "foundation/mk_exceptions.h"
#include "foundation/mk_text.h"

#include <QFile>
#include <QFileInfo>

QString mkReadDailyNoteText(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw MkFileSystemException(QStringLiteral("Could not read daily note"), path,
                                    file.errorString());
    }
    const QByteArray bytes = file.readAll();
    // readAll() returns the bytes it got even after an error, so without this check a partial text
    // could pass as the whole note.
    if (file.error() != QFileDevice::NoError) {
        throw MkFileSystemException(QStringLiteral("Could not read daily note"), path,
                                    file.errorString());
    }
    std::optional<QString> text = mkDecodeUtf8Strict(bytes);
    if (!text) {
        throw MkFileSystemException(QStringLiteral("Daily note is not valid UTF-8"), path);
    }
    return *std::move(text);
}

bool mkDailyNoteStillReads(const QString &path, const QString &text)
{
    try {
        return mkReadDailyNoteText(path) == text;
    } catch (const MkFileSystemException &) {
        return false;
    }
}

bool mkDailyNoteEntryExists(const QString &path)
{
    const QFileInfo info(path);
    // exists() follows links and is false for a dangling one; isSymLink() catches that case.
    return info.exists() || info.isSymLink();
}
