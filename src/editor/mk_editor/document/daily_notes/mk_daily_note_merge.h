#pragma once

#include <QList>
#include <QString>

#include <optional>

// One daily note given to the month merge: its date key and its text, none when it could not be
// read.
struct MkDailyNoteMergeSource
{
    QString date;
    std::optional<QString> markdown;
};

// The month note's whole new text and what became of each day, every list in date order: added
// as a new section, skipped because its section was already there, failed for a missing text.
struct MkDailyNoteMergeResult
{
    QString markdown;
    QList<QString> addedDates;
    QList<QString> skippedDates;
    QList<QString> failedDates;
};

// Merges a month's daily notes (in any order) into the text of its month note (empty when the
// note does not exist yet): each day not yet there becomes a level-2 section of its date with the
// note's headings moved below it, and the media the day references join the month's asset block,
// renamed where the month holds other data under the same id. Pure; touches no file.
MkDailyNoteMergeResult mkMergeDailyNotesIntoMonth(const QString &monthMarkdown,
                                                  const QList<MkDailyNoteMergeSource> &sources,
                                                  bool monthExists, const QString &monthKey);

// Appends Markdown taken from another note to a daily note's text (mkAppendMarkdown on its body)
// and keeps the daily note's asset block last: the media that the added text references from
// `sourceAssets` (the other note's block) join the block, renamed by `date` as in the month merge
// where the daily note holds other data under the same id, so every added reference resolves.
// A text with neither block nor referenced media gets mkAppendMarkdown alone.
QString mkAppendMarkdownWithAssets(const QString &noteText, const QString &markdown,
                                   const QList<std::pair<QString, QString>> &sourceAssets,
                                   const QString &date);
