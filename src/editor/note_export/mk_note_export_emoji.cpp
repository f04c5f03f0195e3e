/*
 * Turns colon-delimited shortcodes in text into emoji. The replacement looks up each candidate
 * name and copies the stretches between hits unchanged. The lookup is a binary search, so the
 * table must stay sorted by the bytes of its names.
 */
#include "editor/note_export/mk_note_export_emoji.h"

#include <QRegularExpression>

#include <algorithm>
#include <cstring>

std::optional<QString> mkNoteExportEmojiFor(QStringView name)
{
    const QByteArray key = name.toUtf8();
    const auto &table = mkNoteExportEmojiTable();
    const auto found = std::lower_bound(
        table.begin(), table.end(), key, [](const MkNoteExportEmoji &entry, const QByteArray &k) {
            return std::strcmp(entry.name, k.constData()) < 0;
        });
    // The search gives the first entry not below the key, so an unknown name lands on a larger one
    // or the end.
    if (found == table.end() || key != found->name) {
        return std::nullopt;
    }
    return QString::fromUtf8(found->emoji);
}

QString mkReplaceNoteExportEmojiShortcodes(const QString &text)
{
    if (!text.contains(QLatin1Char(':'))) {
        return text;
    }
    static const QRegularExpression shortcode(QStringLiteral(":([a-z0-9_+-]+):"));
    QString result;
    qsizetype copied = 0;
    qsizetype searchFrom = 0;
    while (true) {
        const QRegularExpressionMatch match = shortcode.match(text, searchFrom);
        if (!match.hasMatch()) {
            break;
        }
        const auto emoji = mkNoteExportEmojiFor(match.capturedView(1));
        if (!emoji) {
            // The closing colon may open the next shortcode ("a:b:smile:").
            searchFrom = match.capturedEnd(1);
            continue;
        }
        // For "a:b:smile:" the failed "b" leaves copied at 0, so "a:b" is copied here before the
        // emoji.
        result += QStringView(text).sliced(copied, match.capturedStart(0) - copied);
        result += *emoji;
        copied = match.capturedEnd(0);
        searchFrom = copied;
    }
    // A match ends past index 0, so zero means nothing was replaced.
    if (copied == 0) {
        return text;
    }
    result += QStringView(text).sliced(copied);
    return result;
}
