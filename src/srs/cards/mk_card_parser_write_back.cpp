// Writing reviews back into notes, locating a card's question and answer for the answer editor,
// applying that editor's edits, and replacing ids inside a line.
#include "srs/cards/mk_card_parser.h"

#include "editor/mk_editor/document/markdown/mk_markdown_asset_codec.h"
#include "editor/mk_editor/document/markdown/mk_markdown_inline_codec.h"
#include "editor/mk_editor/document/markdown/mk_markdown_inline_line_context.h"
#include "editor/mk_editor/document/model/inline/mk_inline_link_node.h"
#include "editor/mk_editor/document/model/inline/mk_inline_reference_link_node.h"
#include "editor/mk_editor/document/model/inline/mk_inline_text_node.h"
#include "foundation/mk_exceptions.h"
#include "foundation/mk_paths.h"
#include "foundation/mk_text.h"
#include "srs/cards/mk_srs_card_id.h"
#include "srs/cards/mk_srs_card_tag_codec.h"

#include <QFileInfo>

namespace {

// Counts refused writes only: a card that can't be found or an unreadable file ends the work at
// once, without another attempt.
constexpr int kWriteAttempts = 3;

// Two missing times count as equal, one missing time as a difference. Present times are compared
// as moments, so 14:00 at +02:00 equals 12:00 UTC.
bool sameDateTime(const std::optional<MkDateTime> &a, const std::optional<MkDateTime> &b)
{
    if (!a || !b) {
        return !a && !b;
    }
    return a->isAtSameMomentAs(*b);
}

// Coarser than sameDateTime: two times inside the same millisecond since the epoch are equal,
// whatever finer part they carry.
bool samePersistedMillisecond(const std::optional<MkDateTime> &a,
                              const std::optional<MkDateTime> &b)
{
    if (!a || !b) {
        return !a && !b;
    }
    return a->millisecondsSinceEpoch() == b->millisecondsSinceEpoch();
}

// The conflict check before a write. Id, model, state values, both times and the offset must all
// agree, so a review written by someone else since `expected` was read is detected instead of
// being overwritten.
bool samePersistedReviewState(const SrsCard &current, const SrsCard &expected)
{
    const ReviewSchedule &a = current.schedule();
    const ReviewSchedule &b = expected.schedule();
    return current.id() == expected.id() && a.model() == b.model()
        && CardParser::sameState(a.state(), b.state()) && sameDateTime(a.due(), b.due())
        && sameDateTime(a.reviewedAt(), b.reviewedAt()) && a.offset() == b.offset();
}

// Checks a card parsed back from a newly written link against the card that was meant to be
// written. Times are compared by millisecond only, and the schedule's offset is not compared here,
// unlike in samePersistedReviewState.
bool matchesSerializedReviewState(const SrsCard &parsed, const SrsCard &card)
{
    const ReviewSchedule &a = parsed.schedule();
    const ReviewSchedule &b = card.schedule();
    return parsed.id() == card.id() && a.model() == b.model()
        && CardParser::sameState(a.state(), b.state())
        && samePersistedMillisecond(a.due(), b.due())
        && samePersistedMillisecond(a.reviewedAt(), b.reviewedAt());
}

// Codes 9 to 13 are tab, line feed, vertical tab, form feed and carriage return; 32 is the space.
// Other Unicode spaces, such as the no-break space (160), count as part of a word.
bool isSourceWhitespace(QChar unit)
{
    const char16_t code = unit.unicode();
    return (code >= 9 && code <= 13) || code == 32;
}

bool isLineBreak(QChar unit)
{
    return unit == u'\n' || unit == u'\r';
}

// Walks back to just after the previous break, or to 0. An offset that already is a line start is
// returned unchanged.
qsizetype lineStartOf(const QString &text, qsizetype offset)
{
    qsizetype start = offset;
    while (start > 0 && !isLineBreak(text.at(start - 1))) {
        --start;
    }
    return start;
}

// Gives the offset of the break itself, or the text's size on a last line without one.
qsizetype lineEndOf(const QString &text, qsizetype offset)
{
    qsizetype end = offset;
    while (end < text.size() && !isLineBreak(text.at(end))) {
        ++end;
    }
    return end;
}

// The end of the line at `offset` including its "\r\n", "\n" or "\r".
qsizetype lineEndIncludingBreak(const QString &text, qsizetype offset)
{
    qsizetype end = lineEndOf(text, offset);
    if (end < text.size() && text.at(end) == u'\r') {
        ++end;
        if (end < text.size() && text.at(end) == u'\n') {
            ++end;
        }
    } else if (end < text.size()) {
        // lineEndOf stops only at a break or at the end of the text, so the unit skipped here is a
        // lone line feed.
        ++end;
    }
    return end;
}

// Counts "\r\n" as one break and a lone "\r" or "\n" as one each: "a\r\nb\rc\n" gives 3. Line
// numbers are shifted by these counts, so a pair counted twice would move cards too far.
qsizetype lineBreakCount(QStringView text)
{
    qsizetype count = 0;
    for (qsizetype index = 0; index < text.size(); ++index) {
        if (text.at(index) == u'\n') {
            ++count;
        } else if (text.at(index) == u'\r') {
            ++count;
            if (index + 1 < text.size() && text.at(index + 1) == u'\n') {
                // Steps over the line feed of a pair, which the carriage return has already
                // accounted for.
                ++index;
            }
        }
    }
    return count;
}

QString cutTrailingSourceWhitespace(const QString &text)
{
    qsizetype end = text.size();
    while (end > 0 && isSourceWhitespace(text.at(end - 1))) {
        --end;
    }
    return text.left(end);
}

// Both ranges are half-open, so touching is not overlapping: 3 to 5 and 5 to 8 give 5 < 5, which
// is false.
bool overlaps(qsizetype start, qsizetype end, qsizetype wordStart, qsizetype wordEnd)
{
    return start < wordEnd && wordStart < end;
}

// The schedule supplies neither the id nor the table flag, so both are set afterwards. The flag
// comes from the caller, which reads it from the existing link so that a review does not drop it.
SrsCardTagMetadata metadataFor(const SrsCard &card, bool hideAnswerTables)
{
    SrsCardTagMetadata metadata = SrsCardTagMetadata::fromSchedule(card.schedule());
    metadata.id = card.id();
    metadata.hideAnswerTables = hideAnswerTables;
    return metadata;
}

// Takes its strings by value because a coroutine can be suspended after the caller's own strings
// are gone. A false result makes the replacement report failure, and updateCardSnapshotInFile then
// reads the file again.
QCoro::Task<bool> sourceStillHolds(QString path, QString text)
{
    // Runs under the file's lease, right before the replacement.
    const QFileInfo info(path);
    if (!info.exists() || !info.isFile()) {
        co_return false;
    }
    co_return mkFileHoldsUtf8Of(path, text);
}

} // namespace

bool CardParser::sameState(const QList<double> &a, const QList<double> &b)
{
    // Comes first because the loop indexes `b` by the length of `a`.
    if (a.size() != b.size()) {
        return false;
    }
    for (qsizetype index = 0; index < a.size(); ++index) {
        // There is no tolerance: the smallest difference counts. Since a NaN differs even from
        // itself, a card whose stored state holds one can't pass samePersistedReviewState, and its
        // review is not written.
        if (!(a[index] == b[index])) {
            return false;
        }
    }
    return true;
}

// Works purely on the snapshot and touches no file. It finds the card, checks that it is
// unchanged, settles its id, then either migrates a legacy link or swaps the link text in place
// and shifts the later ranges.
std::optional<SrsCardSourceUpdate>
CardParser::updateCardInSnapshot(const SrsCardSourceSnapshot &snapshot, const SrsCard &updatedCard,
                                 const SrsCard &expectedCard, const MkClock &clock)
{
    if (snapshot.filePath != expectedCard.filePath()) {
        return std::nullopt;
    }
    qsizetype found = -1;
    for (qsizetype index = 0; index < snapshot.cards.size() && found < 0; ++index) {
        const SrsCard &card = snapshot.cards[index];
        // An expected card with an id is found by that id alone, so it may have moved to another
        // line. Without an id, both the line and the front must match, and a card pushed down by
        // new text above it is not found. The first match wins.
        const bool same = expectedCard.id() ? card.id() == expectedCard.id()
                                            : card.lineIndex() == expectedCard.lineIndex()
                                                  && card.front() == expectedCard.front();
        if (same) {
            found = index;
        }
    }
    // Cards and tag ranges are parallel lists: the range at an index belongs to the card at that
    // index.
    if (found < 0 || found >= snapshot.tagRanges.size()) {
        return std::nullopt;
    }
    const SrsCard &current = snapshot.cards[found];
    if (!samePersistedReviewState(current, expectedCard)) {
        return std::nullopt; // reviewed or edited elsewhere since the review began
    }

    const ReviewSchedule &updated = updatedCard.schedule();
    // Keeps the moment and changes only its representation: a due time of 14:00 at +02:00 becomes
    // 12:00 UTC. A missing time stays missing.
    const auto utc = [](const std::optional<MkDateTime> &time) {
        return time ? std::optional<MkDateTime>(time->toUtc()) : std::nullopt;
    };
    const ReviewSchedule schedule = updated.copyWith(std::nullopt, utc(updated.due()),
                                                     utc(updated.reviewedAt()));
    QString id;
    // The id in the note has precedence, so a differing id in the updated card can't rename it. An
    // id that is present but invalid is replaced like a missing one.
    if (SrsCardId::isValid(current.id())) {
        id = *current.id();
    } else if (SrsCardId::isValid(updatedCard.id())) {
        id = *updatedCard.id();
    } else {
        id = SrsCardId::initialAt(clock.now());
    }
    // Starts from the card in the note, not from `updatedCard`, so only the id and the schedule
    // come from the review.
    const SrsCard newCard = current.copyWith(id, schedule);

    const SrsCardTagSourceRange range = snapshot.tagRanges[found];
    // An empty or out-of-bounds range would make the slicing below cut the wrong text, so it ends
    // the update with nothing changed.
    if (range.start < 0 || range.start >= range.end || range.end > snapshot.text.size()) {
        return std::nullopt;
    }
    const QString linkText = snapshot.text.mid(range.start, range.end - range.start);
    const std::optional<SrsCardTagMatch> match = SrsCardTagCodec::matchQuestionLine(linkText);
    // The link must fill the slice from its first to its last character. Anything extra in the
    // slice would be lost when the whole range is replaced.
    if (!match || match->start != 0 || match->end != linkText.size()) {
        return std::nullopt;
    }
    const SrsCardTagMetadata metadata =
        metadataFor(newCard, SrsCardTagCodec::parseMetadata(*match).hideAnswerTables);

    // Migration is tried only when the schedule really changes. If only the id is new, the legacy
    // link keeps its form. A migration that returns none is no failure: the in-place rewrite below
    // then takes over.
    if (match->syntax == SrsCardTagSyntax::legacy && !(schedule == current.schedule())) {
        if (auto migrated =
                migrateLegacyCardAfterReview(snapshot, current, newCard, metadata, range)) {
            return migrated;
        }
    }

    // Without entries a legacy link keeps its form but takes the typed field order.
    const QString link = SrsCardTagCodec::formatLink(*match, metadata);
    // May be negative. If a link at 50 to 70 is replaced by 26 characters, delta is 6, and a later
    // range 100 to 120 becomes 106 to 126.
    const qsizetype delta = link.size() - (range.end - range.start);
    // Patched rather than parsed again: the other cards are carried over as they are, and only the
    // tag ranges need new offsets.
    SrsCardSourceSnapshot next {snapshot.filePath,
                                snapshot.text.left(range.start) + link
                                    + snapshot.text.mid(range.end),
                                snapshot.cards, snapshot.tagRanges};
    next.cards[found] = newCard;
    for (qsizetype index = 0; index < next.tagRanges.size(); ++index) {
        SrsCardTagSourceRange &other = next.tagRanges[index];
        if (index == found) {
            other.end = other.start + link.size();
        } else if (other.start >= range.end) {
            // Ranges before the link keep their offsets, since the text in front of it is
            // unchanged.
            other.start += delta;
            other.end += delta;
        }
    }
    return SrsCardSourceUpdate {std::move(next), newCard};
}

// Tells whether wrapping this word in a link label could break or change Markdown. The word is
// examined alone first, then against the constructs of its whole line, since a piece of a longer
// construct can look plain by itself. True makes the caller use the fixed label "card" instead.
bool CardParser::wordIsStructuredMarkdown(const QString &text, qsizetype wordStart,
                                          qsizetype wordEnd)
{
    const QString word = text.mid(wordStart, wordEnd - wordStart);
    const QList<MkNode::Ptr> nodes = MkMarkdownInlineCodec::parseParagraphInlineNodes(word);
    // A plain word parses to a single node; none or several mean that something in it was read as
    // markup.
    if (nodes.size() != 1) {
        return true;
    }
    // Links and reference links are text nodes too.
    const auto *textNode = dynamic_cast<const MkInlineTextNode *>(nodes.first().get());
    if (!textNode || textNode->isBold() || textNode->isItalic() || textNode->isCode()
        || textNode->isStrikethrough() || textNode->isHighlight()) {
        return true;
    }
    // From here offsets are relative to the line. In "`a b`" the last word is "b`" at 3 to 5,
    // plain on its own, but the code range 0 to 5 overlaps it.
    const qsizetype lineStart = lineStartOf(text, wordStart);
    const QString line = text.mid(lineStart, lineEndOf(text, wordStart) - lineStart);
    const qsizetype start = wordStart - lineStart;
    const qsizetype end = wordEnd - lineStart;
    const QList<MkMarkdownInlineCodeRange> codeRanges = MkMarkdownInlineCodec::inlineCodeRanges(line);
    for (const auto &code : codeRanges) {
        if (overlaps(code.start(), code.end(), start, end)) {
            return true;
        }
    }
    for (const auto &math : MkMarkdownInlineCodec::inlineMathRanges(line, codeRanges)) {
        if (overlaps(math.start(), math.end(), start, end)) {
            return true;
        }
    }
    const MkMarkdownInlineLineContext context(line);
    // A construct may start well before the word and contain spaces, as in a link labelled "New
    // York", so each offset of the line is tried as a start.
    for (qsizetype offset = 0; offset < line.size(); ++offset) {
        if (const auto image = MkMarkdownInlineCodec::matchInlineImageMarkdown(context, offset);
            image && overlaps(image->start, image->end, start, end)) {
            return true;
        }
        if (const auto link = MkMarkdownInlineCodec::matchInlineLinkMarkdown(context, offset);
            link && overlaps(link->start, link->end, start, end)) {
            return true;
        }
        if (const auto reference =
                MkMarkdownInlineCodec::matchInlineReferenceLinkMarkdown(context, offset);
            reference && overlaps(reference->start, reference->end, start, end)) {
            return true;
        }
    }
    return false;
}

// Builds the text with a typed link, parses it again and accepts it only if the card reads as
// before. Any doubt gives none, and updateCardInSnapshot then rewrites the legacy link in place,
// so a refusal never loses the review.
std::optional<SrsCardSourceUpdate> CardParser::migrateLegacyCardAfterReview(
    const SrsCardSourceSnapshot &snapshot, const SrsCard &currentCard, const SrsCard &newCard,
    const SrsCardTagMetadata &metadata, const SrsCardTagSourceRange &tagRange)
{
    const QString &text = snapshot.text;
    const std::optional<CardReviewSourceRange> located =
        locateReviewSourceRange(text, currentCard.lineIndex());
    if (!located) {
        return std::nullopt;
    }
    // The question of a legacy card ends at its link, so it can include the spaces or line breaks
    // in front of it. They are cut to find the real last word.
    qsizetype questionEnd = located->questionEnd;
    while (questionEnd > located->questionStart && isSourceWhitespace(text.at(questionEnd - 1))) {
        --questionEnd;
    }
    // With no question text there is no word that could carry the link.
    if (questionEnd == located->questionStart) {
        return std::nullopt;
    }
    const qsizetype wordEnd = questionEnd;
    // Walks back to the whitespace before the last word, but not past the question's start. For
    // "What is Rome" at offset 0, wordEnd is 12 and wordStart is 8.
    qsizetype wordStart = wordEnd;
    while (wordStart > located->questionStart && !isSourceWhitespace(text.at(wordStart - 1))) {
        --wordStart;
    }
    const bool structured = wordIsStructuredMarkdown(text, wordStart, wordEnd);
    const QString label = structured ? QStringLiteral("card")
                                     : text.mid(wordStart, wordEnd - wordStart);
    // This link is not yet in any text, so its offsets are 0; the label and the typed syntax are
    // what matter.
    const SrsCardTagMatch typed {0, 0, label, QStringLiteral("mk:card"), SrsCardTagSyntax::typed};
    const QString link = SrsCardTagCodec::formatLink(typed, metadata);

    const qsizetype tagLineStart = lineStartOf(text, tagRange.start);
    // Only blanks before the link on its line mean that the link stands alone and the question is
    // on earlier lines.
    const bool questionAbove = mkIsBlank(text.mid(tagLineStart, tagRange.start - tagLineStart));
    QString newText;
    qsizetype linkStart = 0;
    if (questionAbove) {
        // The legacy link's line goes; the question lies above it, so offsets before stay.
        const QString withoutLinkLine =
            text.left(tagLineStart) + text.mid(lineEndIncludingBreak(text, tagRange.start));
        // A structured word stays untouched and the link follows it after one space, hence the
        // start at questionEnd + 1. Otherwise the word itself becomes the label, and "What is
        // Rome" keeps "What is " with the link starting at 8.
        if (structured) {
            newText = withoutLinkLine.left(questionEnd) + u' ' + link
                    + withoutLinkLine.mid(questionEnd);
            linkStart = questionEnd + 1;
        } else {
            newText = withoutLinkLine.left(wordStart) + link + withoutLinkLine.mid(wordEnd);
            linkStart = wordStart;
        }
    } else if (structured) {
        newText = text.left(tagRange.start) + link + text.mid(tagRange.end);
        linkStart = tagRange.start;
    } else {
        // Replaces everything from the last word to the end of the legacy link, including the
        // whitespace between them, because the word now is the label.
        newText = text.left(wordStart) + link + text.mid(tagRange.end);
        linkStart = wordStart;
    }

    // Parsed in full, unlike the in-place path, because removing a line can shift the line index
    // of later cards.
    SrsCardSourceSnapshot next = parseSnapshot(newText, snapshot.filePath);
    qsizetype found = -1;
    for (qsizetype index = 0; index < next.tagRanges.size(); ++index) {
        // The new link is recognised by its exact start. If the parser sees no card there, the
        // text is not usable.
        if (next.tagRanges[index].start == linkStart) {
            found = index;
            break;
        }
    }
    if (found < 0) {
        return std::nullopt;
    }
    const SrsCard &parsed = next.cards[found];

    // Nothing but the link may have changed: the question reads the same with the link shown as
    // its label, and every other field of the card is as before.
    const std::optional<CardReviewSourceRange> newRange =
        locateReviewSourceRange(newText, parsed.lineIndex());
    // The link must lie wholly inside the new question; otherwise the slices below would get
    // negative lengths.
    if (!newRange || newRange->questionStart > linkStart
        || newRange->questionEnd < linkStart + link.size()) {
        return std::nullopt;
    }
    const QString newQuestion =
        newText.mid(newRange->questionStart, linkStart - newRange->questionStart) + label
        + newText.mid(linkStart + link.size(), newRange->questionEnd - linkStart - link.size());
    QString oldQuestion = cutTrailingSourceWhitespace(
        text.mid(located->questionStart, located->questionEnd - located->questionStart));
    // Only a single space before the label passes. "Q" followed by two spaces and the link reads
    // "Q  card", which differs from "Q card", so such a card keeps its legacy link.
    if (structured) {
        oldQuestion += QStringLiteral(" card");
    }
    // The front is not compared for a structured word, because the added label "card" changes it
    // on purpose. The table flag and the schedule are compared with the new card, everything else
    // with the old one.
    const bool same = cutTrailingSourceWhitespace(newQuestion) == oldQuestion
                   && (structured || parsed.front() == currentCard.front())
                   && parsed.back() == currentCard.back()
                   && parsed.heading() == currentCard.heading()
                   && parsed.questionLineCount() == currentCard.questionLineCount()
                   && parsed.hasQuestionMedia() == currentCard.hasQuestionMedia()
                   && parsed.hideAnswerTables() == newCard.hideAnswerTables()
                   && matchesSerializedReviewState(parsed, newCard);
    if (!same) {
        return std::nullopt;
    }
    SrsCard card = parsed;
    return SrsCardSourceUpdate {std::move(next), std::move(card)};
}

// A full parse and update per call; callers that already hold a snapshot avoid the parse with
// updateCardInSnapshot.
std::optional<SrsCardMarkdownUpdate>
CardParser::updateCardInMarkdown(const QString &text, const SrsCard &updatedCard,
                                 const SrsCard &expectedCard, const MkClock &clock)
{
    const std::optional<SrsCardSourceUpdate> update = updateCardInSnapshot(
        parseSnapshot(text, expectedCard.filePath()), updatedCard, expectedCard, clock);
    if (!update) {
        return std::nullopt;
    }
    return SrsCardMarkdownUpdate {update->snapshot.text, update->card};
}

// Each attempt computes the update from one text and lets the replacement succeed only while the
// file still holds that text. This makes read, change and write act as one step without holding
// the lease while parsing.
QCoro::Task<std::optional<SrsCardSourceUpdate>>
CardParser::updateCardSnapshotInFile(SrsCard updatedCard, SrsCard expectedCard,
                                     std::optional<SrsCardSourceSnapshot> snapshot,
                                     std::optional<QString> rootPath, const MkClock &clock,
                                     SourceReplacer replaceBytes)
{
    std::optional<QString> path = updatedCard.filePath();
    if (rootPath) {
        // Card paths come from index rows and peers: a review never writes outside the root.
        path = MkPathRules::host().safeJoinRelativePath(*rootPath, updatedCard.filePath());
    }
    // An unset path, from a join that was refused, ends here before the file system is asked about
    // it.
    if (!path || !QFileInfo(*path).isFile()) {
        co_return std::nullopt;
    }
    // A snapshot of another file would fail in updateCardInSnapshot and end the review; dropping
    // it makes the loop read the right file.
    if (snapshot && snapshot->filePath != expectedCard.filePath()) {
        snapshot.reset();
    }
    if (!replaceBytes) {
        replaceBytes = [](QString file, QByteArray bytes, MkVerifyBeforeReplace verify) {
            return MkSafeFileOperations::instance().replaceBytes(std::move(file), std::move(bytes),
                                                                 std::move(verify));
        };
    }
    for (int attempt = 1; attempt <= kWriteAttempts; ++attempt) {
        // The given snapshot can serve the first attempt only, as it is dropped after a refused
        // write.
        if (!snapshot) {
            const std::optional<QString> text = readUtf8File(*path);
            if (!text) {
                co_return std::nullopt;
            }
            snapshot = parseSnapshot(*text, expectedCard.filePath());
        }
        std::optional<SrsCardSourceUpdate> update =
            updateCardInSnapshot(*snapshot, updatedCard, expectedCard, clock);
        // Not retried: the text was read, but the card is gone or has been reviewed elsewhere.
        // After a refused write this also catches a competing review of the same card.
        if (!update) {
            co_return std::nullopt;
        }
        const QString file = *path;
        const QString readText = snapshot->text;
        // Captures its own copies of the path and the text, so the check does not depend on the
        // snapshot variable. It compares with the text that was read, not with the updated one.
        MkVerifyBeforeReplace verify = [file, readText] {
            return sourceStillHolds(file, readText);
        };
        QByteArray bytes = update->snapshot.text.toUtf8();
        const bool replaced = co_await replaceBytes(file, std::move(bytes), std::move(verify));
        if (replaced) {
            co_return update;
        }
        snapshot.reset(); // changed meanwhile: read it again
    }
    throw MkFileSystemException(
        QString::fromLatin1("The card source kept changing while its metadata was saved"), *path);
}

// Offsets are counted in the note body with the asset block taken off. Migration applies them to
// the whole text, which relies on the body starting at offset 0.
std::optional<CardReviewSourceRange> CardParser::locateReviewSourceRange(const QString &text,
                                                                        qsizetype lineIndex)
{
    const QString body = MkMarkdownAssetCodec::extractAssetBlock(text).body;
    const QList<SourceLine> lines = sourceLines(body);
    // Checked before the line facts are built, as these are indexed by line without a bounds
    // check.
    if (lineIndex < 0 || lineIndex >= lines.size()) {
        return std::nullopt;
    }
    return reviewSourceRangeOf(lines, lineFactsOf(body, lines), lineIndex);
}

SrsCardReviewSourceParse CardParser::parseReviewSource(const QString &text,
                                                       const QString &filePath,
                                                       const ReviewLinePicker &pickLine)
{
    const QString body = MkMarkdownAssetCodec::extractAssetBlock(text).body;
    const QList<SourceLine> lines = sourceLines(body);
    // The facts hold views into `body`, so `body` must stay alive and unchanged until the last use
    // below.
    const LineFacts facts = lineFactsOf(body, lines);
    SrsCardReviewSourceParse parsed{snapshotOf(text, filePath, lines, facts), std::nullopt};
    // The picker runs after the snapshot is complete and sees its cards. A line outside the body
    // is treated like no choice.
    const std::optional<qsizetype> line = pickLine(parsed.snapshot.cards);
    if (line && *line >= 0 && *line < lines.size()) {
        parsed.range = reviewSourceRangeOf(lines, facts, *line);
    }
    return parsed;
}

// Expects a line index already checked against `lines`, and `facts` made from those same lines.
std::optional<CardReviewSourceRange>
CardParser::reviewSourceRangeOf(const QList<SourceLine> &lines, const LineFacts &facts,
                                qsizetype lineIndex)
{
    const SrsCardTagMatch *match = facts.cardMatch(lineIndex);
    if (facts.isFenced(lineIndex) || !match) {
        return std::nullopt;
    }
    const SourceLine &cardLine = lines[lineIndex];
    CardReviewSourceRange range;
    range.questionStart = lines[questionStartLineIndex(facts, lineIndex)].start;
    // A typed link is part of the question, a legacy link is not. For a card line at 40 to 70 with
    // its link matched at 5, the question ends at 70 when typed and at 45 when legacy.
    range.questionEnd = match->syntax == SrsCardTagSyntax::typed ? cardLine.end
                                                                 : cardLine.start + match->start;
    if (const std::optional<AnswerLines> answer = answerLines(facts, lineIndex)) {
        range.answerStart = lines[answer->first].start;
        range.answerEnd = lines[answer->last].end;
    } else {
        // An empty answer is a zero-length range at the end of the card line, so answerEnd still
        // marks where the card's text stops.
        range.answerStart = cardLine.end;
        range.answerEnd = cardLine.end;
    }
    return range;
}

// The replacement stands for everything from questionStart to answerEnd. The card is found again
// by its id, or, if it has none, by a candidate parsed from the replacement alone. A result
// without a card is valid and means that the edit left no single match.
SrsCardSourceEditResult CardParser::prepareReviewSourceEdit(const SrsCard &card,
                                                            const SrsCardSourceEdit &edit)
{
    const CardReviewSourceRange &range = edit.range;
    if (range.questionStart < 0 || range.questionStart > range.answerEnd
        || range.answerEnd > edit.source.size()) {
        throw MkStateException(QStringLiteral("The review-card source range is no longer valid."));
    }
    std::optional<QString> id = card.id();
    std::optional<SrsCard> candidate;
    // Counted only for a card without id: in a huge note the scan of the prefix is not free.
    qsizetype prefixLines = 0;
    if (!id) {
        prefixLines = lineBreakCount(QStringView(edit.source).first(range.questionStart));
        const QList<SrsCard> replacementCards =
            parseMarkdown(edit.replacement, card.filePath());
        for (const SrsCard &replacementCard : replacementCards) {
            if (replacementCard.lineIndex() == card.lineIndex() - prefixLines) {
                candidate = replacementCard;
                break;
            }
        }
        // Added or removed question lines move the card line, so the position can miss. A sole
        // card in the replacement is still unambiguous.
        if (!candidate && replacementCards.size() == 1) {
            candidate = replacementCards.first();
        }
        if (candidate) {
            // The edit may have brought in an id; the search in the whole text then uses it
            // instead of position and front.
            id = candidate->id();
        }
    }

    SrsCardSourceEditResult result;
    result.edit = edit;
    result.editedCard = card;
    const QStringView source(edit.source);
    if (edit.joined) {
        // Compared, not trusted: what is written must be this edit and nothing else.
        const QStringView joined(*edit.joined);
        const qsizetype tail = source.size() - range.answerEnd;
        // The size comes first because the views below may only be sliced within their length.
        // Then the prefix, the replacement and the tail are compared in turn.
        if (joined.size() != range.questionStart + edit.replacement.size() + tail
            || joined.first(range.questionStart) != source.first(range.questionStart)
            || joined.sliced(range.questionStart, edit.replacement.size()) != edit.replacement
            || joined.last(tail) != source.last(tail)) {
            throw MkStateException(
                QStringLiteral("The edited review-card text does not match its source."));
        }
        result.text = *edit.joined;
    } else {
        // Built in place: the pieces of a huge note are copied once, not once per concatenation.
        result.text.reserve(range.questionStart + edit.replacement.size()
                            + (source.size() - range.answerEnd));
        result.text.append(source.first(range.questionStart))
            .append(edit.replacement)
            .append(source.sliced(range.answerEnd));
    }
    SrsCardReviewSourceParse parsed =
        parseReviewSource(result.text, card.filePath(), [&](const QList<SrsCard> &cards) {
            QList<SrsCard> matches;
            for (const SrsCard &newCard : cards) {
                // An id is searched in the whole note, not just in the edited part. Otherwise the
                // candidate's line is moved back to note lines by adding prefixLines, and the
                // front must agree too.
                if (id && !id->isEmpty()) {
                    if (newCard.id() == id) {
                        matches.append(newCard);
                    }
                } else if (candidate
                           && newCard.lineIndex() == candidate->lineIndex() + prefixLines
                           && newCard.front() == candidate->front()) {
                    matches.append(newCard);
                }
            }
            // Two cards with the same id are ambiguous, so neither is taken. The chosen card is
            // stored here, and its line tells parseReviewSource which range to compute.
            if (matches.size() == 1) {
                result.card = matches.first();
                return std::optional<qsizetype>(matches.first().lineIndex());
            }
            return std::optional<qsizetype>();
        });
    if (result.card) {
        result.range = parsed.range;
        if (!result.range) {
            throw MkStateException(QStringLiteral("The retained review card source is inconsistent."));
        }
    }
    result.snapshot = std::move(parsed.snapshot);
    // Breaks in the replacement minus breaks in the replaced text: changing "Q\nA" to "Q\nA\nB"
    // gives 2 - 1 = 1. Negative when lines were removed.
    result.lineDelta = lineBreakCount(edit.replacement)
                     - lineBreakCount(QStringView(edit.source)
                                          .sliced(range.questionStart,
                                                  range.answerEnd - range.questionStart));
    return result;
}

// Updates a cached list without parsing again. Positions are compared with the card as it was
// before the edit, so `cards` must still hold the old line indexes.
QList<SrsCard> CardParser::applyReviewSourceEditToCards(const QList<SrsCard> &cards,
                                                        const SrsCardSourceEditResult &result)
{
    const SrsCard &edited = result.editedCard;
    QList<SrsCard> updated;
    updated.reserve(cards.size());
    bool replaced = false;
    for (const SrsCard &card : cards) {
        const bool sameFile = card.filePath() == edited.filePath();
        // Only the first match is replaced. The id is required to agree only when the edited card
        // had one.
        if (!replaced && sameFile && card.lineIndex() == edited.lineIndex()
            && (!edited.id() || card.id() == edited.id())) {
            // When the edit left no card to find, the old entry stays in the list.
            updated.append(result.card.value_or(card));
            replaced = true;
        } else if (sameFile && card.lineIndex() > edited.lineIndex()) {
            updated.append(card.copyWith(std::nullopt, std::nullopt,
                                         card.lineIndex() + result.lineDelta));
        } else {
            updated.append(card);
        }
    }
    if (!replaced) {
        throw MkStateException(QStringLiteral("The edited review card is absent from the card cache."));
    }
    return updated;
}

// The link's metadata is read, given the new id and formatted again, so the schedule stays and the
// text on both sides of the link is kept as it was.
QString CardParser::replaceCardIdInLine(const QString &line, const QString &newId)
{
    const std::optional<SrsCardTagMatch> match = SrsCardTagCodec::matchQuestionLine(line);
    if (!match) {
        return line;
    }
    SrsCardTagMetadata metadata = SrsCardTagCodec::parseMetadata(*match);
    metadata.id = newId;
    return line.left(match->start) + SrsCardTagCodec::formatLink(*match, metadata)
         + line.mid(match->end);
}
