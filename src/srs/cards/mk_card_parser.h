#pragma once

#include "filesystem/mk_safe_file_operations.h"
#include "foundation/mk_time.h"
#include "srs/cards/mk_card_review_source_edit.h"
#include "srs/cards/mk_srs_card.h"
#include "srs/cards/mk_srs_card_source_snapshot.h"
#include "srs/cards/mk_srs_card_source_update.h"
#include "srs/cards/mk_srs_card_tag_match.h"
#include "srs/cards/mk_srs_card_tag_metadata.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <QCoroTask>

#include <functional>
#include <optional>

// Finds the flashcards of a note and writes reviews back into their links. A card line is a line whose card link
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

    // Writing reviews back. `expectedCard` is the card as the review started from it,
    // `updatedCard` carries the new schedule. None, and nothing written, when the card cannot be
    // found, its persisted schedule changed meanwhile, or its link range no longer holds exactly
    // one link. A card without a valid id gets one: the updated card's, else a base id from the
    // clock. A legacy link becomes a typed one when that provably changes nothing else.
    static std::optional<SrsCardSourceUpdate>
    updateCardInSnapshot(const SrsCardSourceSnapshot &snapshot, const SrsCard &updatedCard,
                         const SrsCard &expectedCard, const MkClock &clock = MkClock::system());
    static std::optional<SrsCardMarkdownUpdate>
    updateCardInMarkdown(const QString &text, const SrsCard &updatedCard,
                         const SrsCard &expectedCard, const MkClock &clock = MkClock::system());

    // Replaces the file's bytes, verifying under the file's lease that it still holds the text
    // read; the default is MkSafeFileOperations::instance().replaceBytes.
    using SourceReplacer =
        std::function<QCoro::Task<bool>(QString file, QByteArray bytes, MkVerifyBeforeReplace)>;
    // The review written into the card's file: `updatedCard.filePath`, or, with a root, that
    // workspace-relative path inside the root (a path that leaves the root gives none and touches
    // nothing). A given snapshot saves the first read when it is of the expected card's file. Up
    // to three attempts when the file changes between read and write; the third refusal raises
    // MkFileSystemException "The card source kept changing while its metadata was saved". A
    // missing or unreadable file (invalid UTF-8 included) gives none. `clock` must outlive the
    // task.
    static QCoro::Task<std::optional<SrsCardSourceUpdate>>
    updateCardSnapshotInFile(SrsCard updatedCard, SrsCard expectedCard,
                             std::optional<SrsCardSourceSnapshot> snapshot,
                             std::optional<QString> rootPath,
                             const MkClock &clock = MkClock::system(),
                             SourceReplacer replaceBytes = {});

    // The question and answer of the card on that line of the note body; none when the line is
    // outside the body, fenced or no card line.
    static std::optional<CardReviewSourceRange> locateReviewSourceRange(const QString &text,
                                                                        qsizetype lineIndex);
    // The note's snapshot and the range of the card on the line `pickLine` chooses from its
    // cards (none: no range), from one pass over the text: a huge note is parsed once.
    using ReviewLinePicker = std::function<std::optional<qsizetype>(const QList<SrsCard> &cards)>;
    static SrsCardReviewSourceParse parseReviewSource(const QString &text, const QString &filePath,
                                                      const ReviewLinePicker &pickLine);
    // Applies an answer-editor edit and finds the card again in the new text. Raises
    // MkStateException for a range that does not fit the source, and for a joined text that is
    // not the source with the replacement in place.
    static SrsCardSourceEditResult prepareReviewSourceEdit(const SrsCard &card,
                                                           const SrsCardSourceEdit &edit);
    // The edited card replaced and the file's later cards moved by the edit's line delta. Raises
    // MkStateException when the edited card is not in the list.
    static QList<SrsCard> applyReviewSourceEditToCards(const QList<SrsCard> &cards,
                                                       const SrsCardSourceEditResult &result);
    // The line with its card link carrying the new id; unchanged without a card link.
    static QString replaceCardIdInLine(const QString &line, const QString &newId);
    // Equal length and every value numerically equal; a NaN is never equal.
    static bool sameState(const QList<double> &a, const QList<double> &b);
    // A note's whole text; none when the file cannot be read or is not valid UTF-8. A byte-order
    // mark is kept. Reads synchronously.
    static std::optional<QString> readUtf8File(const QString &path);

private:
    // One line of a text: offsets of its start and of its end before the line break.
    struct SourceLine
    {
        qsizetype start = 0;
        qsizetype end = 0;
    };

    // What the passes over a note's lines know of each line. The lines are views into the text
    // or list the facts were made from, which must outlive them; a huge note is thus neither
    // copied line by line nor given a record per line beyond a few bytes.
    struct LineFacts
    {
        QList<QStringView> lines;
        QList<quint8> fenced;
        QList<quint8> headingLevels;                 // 0: no heading, or fenced
        QHash<qsizetype, SrsCardTagMatch> cardMatches; // the card lines only, never fenced

        bool isFenced(qsizetype index) const { return fenced[index] != 0; }
        bool isCardLine(qsizetype index) const { return cardMatches.contains(index); }
        const SrsCardTagMatch *cardMatch(qsizetype index) const;
        bool isHeading(qsizetype index) const { return headingLevels[index] > 0; }
        bool isBlank(qsizetype index) const;
        bool isLegacyAtStart(qsizetype index) const;
        qsizetype size() const { return lines.size(); }
        // The lines from `first` to `last`, joined with line feeds.
        QString join(qsizetype first, qsizetype last) const;
    };

    // The last line of an answer and its first, or none for an empty answer.
    struct AnswerLines
    {
        qsizetype first = 0;
        qsizetype last = 0;
    };

    static QList<SourceLine> sourceLines(QStringView body);
    static LineFacts lineFacts(QList<QStringView> lines);
    static LineFacts lineFactsOf(QStringView body, const QList<SourceLine> &lines);
    static QList<quint8> fencedLines(const QList<QStringView> &lines);
    static int headingLevel(QStringView line);
    static std::optional<QString> headingForLine(const QString &line);
    static QString questionLineSource(QStringView line, const SrsCardTagMatch &match);
    static qsizetype questionStartLineIndex(const LineFacts &facts, qsizetype cardLine);
    static std::optional<AnswerLines> answerLines(const LineFacts &facts, qsizetype cardLine);
    static QString frontDisplayText(const QString &questionSource);
    static bool hasQuestionMedia(const QString &questionSource);
    static QList<SrsCard> parseFacts(const LineFacts &facts, const QString &filePath);
    static SrsCardSourceSnapshot snapshotOf(const QString &text, const QString &filePath,
                                            const QList<SourceLine> &lines,
                                            const LineFacts &facts);
    static std::optional<CardReviewSourceRange>
    reviewSourceRangeOf(const QList<SourceLine> &lines, const LineFacts &facts,
                        qsizetype lineIndex);

    static std::optional<SrsCardSourceUpdate>
    migrateLegacyCardAfterReview(const SrsCardSourceSnapshot &snapshot, const SrsCard &currentCard,
                                 const SrsCard &newCard, const SrsCardTagMetadata &metadata,
                                 const SrsCardTagSourceRange &tagRange);
    static bool wordIsStructuredMarkdown(const QString &text, qsizetype wordStart,
                                         qsizetype wordEnd);
};
