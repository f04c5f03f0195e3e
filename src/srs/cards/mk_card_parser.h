#pragma once

#include "srs/cards/mk_srs_card.h"
#include "srs/cards/mk_srs_card_source_snapshot.h"
#include "srs/cards/mk_srs_card_tag_match.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// Finds the flashcards of a note. A card line is a line whose card link
// SrsCardTagCodec::matchQuestionLine finds; its question runs from the lines above it to the
// card line, its answer is the Markdown below it, and fenced code blocks never hold cards or
// headings. Static members only; no state between calls.
class CardParser
{
public:
    CardParser() = delete;

    static QList<SrsCard> parseMarkdown(const QString &text, const QString &filePath);
    // Raises MkStateException only on an internal inconsistency.
    static SrsCardSourceSnapshot parseSnapshot(const QString &text, const QString &filePath);
    // Empty when the file is missing or cannot be read or decoded as UTF-8. Reads synchronously.
    static QList<SrsCard> parseFile(const QString &path);
    static QList<SrsCard> parseLines(const QStringList &lines, const QString &filePath);

    // The lines of a text, split at CR LF, LF or CR. Other parsers of note lines (todos) use it.
    static QStringList markdownLines(const QString &text);

private:
    // One line of a text: offsets of its start and of its end before the line break.
    struct SourceLine
    {
        qsizetype start = 0;
        qsizetype end = 0;
        QString text;
    };

    // What the passes over a note's lines know of each line.
    struct LineFacts
    {
        QStringList lines;
        QList<bool> fenced;
        QList<std::optional<SrsCardTagMatch>> cardMatches; // none for fenced lines
        QList<int> headingLevels;                           // 0: no heading, or fenced

        bool isCardLine(qsizetype index) const { return cardMatches[index].has_value(); }
        bool isHeading(qsizetype index) const { return headingLevels[index] > 0; }
        bool isBlank(qsizetype index) const;
        bool isLegacyAtStart(qsizetype index) const;
        qsizetype size() const { return lines.size(); }
    };

    // The last line of an answer and its first, or none for an empty answer.
    struct AnswerLines
    {
        qsizetype first = 0;
        qsizetype last = 0;
    };

    static QList<SourceLine> sourceLines(const QString &body);
    static LineFacts lineFacts(const QStringList &lines);
    static QList<bool> fencedLines(const QStringList &lines);
    static int headingLevel(const QString &line);
    static std::optional<QString> headingForLine(const QString &line);
    static QString questionLineSource(const QString &line, const SrsCardTagMatch &match);
    static qsizetype questionStartLineIndex(const LineFacts &facts, qsizetype cardLine);
    static std::optional<AnswerLines> answerLines(const LineFacts &facts, qsizetype cardLine);
    static QString frontDisplayText(const QString &questionSource);
    static bool hasQuestionMedia(const QString &questionSource);
};
