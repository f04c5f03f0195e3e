/*
 * Turns a Markdown note into review cards. The text is cut into line ranges, then one pass gathers
 * facts per line: fenced or not, heading level, card link. parseFacts walks the card lines in
 * order and uses those facts to find each card's question above, its answer below and its nearest
 * heading. snapshotOf adds where each card's link lies in the text. The facts hold views, so the
 * text they were made from must outlive them, and line indexes mean the same line in the ranges,
 * facts and cards.
 */
#include "srs/cards/mk_card_parser.h"

#include "editor/mk_editor/document/markdown/mk_markdown_lines.h"

#include "editor/mk_editor/document/markdown/mk_markdown_asset_codec.h"
#include "editor/mk_editor/document/markdown/mk_markdown_code_block_codec.h"
#include "editor/mk_editor/document/markdown/mk_markdown_inline_codec.h"
#include "editor/mk_editor/document/model/inline/mk_inline_image_node.h"
#include "editor/mk_editor/document/model/inline/mk_inline_math_node.h"
#include "editor/mk_editor/document/model/mk_text_node.h"
#include "foundation/mk_exceptions.h"
#include "foundation/mk_text.h"
#include "srs/cards/mk_srs_card_tag_codec.h"
#include "srs/scheduling/mk_legacy_review_schedule_codec.h"

#include <QFile>
#include <QRegularExpression>

#include <algorithm>
#include <array>

namespace {

// Spliced into the patterns below in place of %1 and followed there by quantifiers, so it must
// stay a single character class.
QString ecmaSpace()
{
    return QString::fromUtf16(kMkEcmaWhiteSpaceClass);
}


// Matches the same prefix that headingLevel recognises by hand. headingForLine tests with one and
// strips with the other, so a change to either needs the same change in both.
const QRegularExpression &headingPattern()
{
    static const QRegularExpression pattern(
        QStringLiteral("^%1{0,3}(#{1,6})%1+").arg(ecmaSpace()));
    return pattern;
}

// White space is required before the hashes: "Title ##" loses them, while "About C#" keeps its
// own.
const QRegularExpression &closingHeadingSequencePattern()
{
    static const QRegularExpression pattern(QStringLiteral("%1+#{1,6}%1*\\z").arg(ecmaSpace()));
    return pattern;
}

// Takes off one bracketed group at the very end, with the space around it: "Topic [x]" becomes
// "Topic".
const QRegularExpression &trailingBracketPattern()
{
    static const QRegularExpression pattern(
        QStringLiteral("%1*\\[[^\\]]*\\]%1*\\z").arg(ecmaSpace()));
    return pattern;
}

// which must be 0, 1 or 2: heading, bullet or numbered marker, in the order frontDisplayText
// strips them.
const QRegularExpression &frontMarkerPatterns(int which)
{
    static const std::array<QRegularExpression, 3> patterns = {
        QRegularExpression(QStringLiteral("^#{1,6}%1+").arg(ecmaSpace())),
        QRegularExpression(QStringLiteral("^[-*+]%1+").arg(ecmaSpace())),
        QRegularExpression(QStringLiteral("^\\d+\\.%1+").arg(ecmaSpace())),
    };
    return patterns[which];
}

// Finds an image with a non-empty target or the opening of a media tag in either case. The word
// boundary keeps a longer name such as "<videos" from matching.
const QRegularExpression &questionMediaPattern()
{
    static const QRegularExpression pattern(
        QStringLiteral("!\\[[^\\]]*\\]\\([^)]+\\)|<(?:img|picture|video|audio|iframe)\\b"),
        QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

QString removeFirst(const QString &text, const QRegularExpression &pattern)
{
    const QRegularExpressionMatch match = pattern.match(text);
    return match.hasMatch() ? text.left(match.capturedStart()) + text.mid(match.capturedEnd())
                            : text;
}

// A legacy tag needs its metadata decoded into a schedule; the other syntax carries the schedule's
// fields directly, and a missing state becomes an empty list.
ReviewSchedule scheduleOf(const SrsCardTagMatch &match, const SrsCardTagMetadata &metadata)
{
    if (match.syntax == SrsCardTagSyntax::legacy) {
        return LegacyReviewScheduleCodec::decode(metadata);
    }
    return ReviewSchedule(metadata.model, metadata.due, metadata.at, metadata.offset,
                          metadata.state.value_or(QList<double>()));
}

} // namespace

// Ranges leave out the line break, and "\n", "\r" and "\r\n" each count as one. "a\r\nb" gives {0,
// 1} and {3, 4}. An empty body gives the single line {0, 0}, and a body ending in a break gets a
// last empty line, so the result is never empty.
QList<CardParser::SourceLine> CardParser::sourceLines(QStringView body)
{
    QList<SourceLine> lines;
    const char16_t *const data = body.utf16();
    const qsizetype length = body.size();
    qsizetype start = 0;
    while (true) {
        qsizetype end = start;
        // Most units lie above '\r': one comparison each in the common case.
        while (end < length && (data[end] > u'\r' || (data[end] != u'\n' && data[end] != u'\r'))) {
            ++end;
        }
        lines.append({start, end});
        if (end == length) {
            return lines;
        }
        start = end + 1;
        if (data[end] == u'\r' && start < length && data[start] == u'\n') {
            ++start;
        }
    }
}

// Gives one flag per line, with the opening and closing fence lines flagged too. The callers rely
// on this to ignore headings, links and blank lines inside code.
QList<quint8> CardParser::fencedLines(const QList<QStringView> &lines)
{
    // An opening fence is "```" and then anything without a backtick.
    const auto isOpeningFence = [](QStringView line) {
        return line.startsWith(u"```") && line.indexOf(u'`', 3) < 0;
    };
    QList<quint8> fenced(lines.size(), 0);
    qsizetype index = 0;
    while (index < lines.size()) {
        if (isOpeningFence(lines[index])) {
            qsizetype closing = index + 1;
            while (closing < lines.size()
                   && !MkMarkdownCodeBlockCodec::isClosingFenceLine(lines[closing])) {
                ++closing;
            }
            if (closing < lines.size()) {
                std::fill(fenced.begin() + index, fenced.begin() + closing + 1, quint8(1));
                // Scanning resumes after the closing fence, so that line is not taken for a new
                // opener.
                index = closing + 1;
                continue;
            }
            // An opener that is never closed fences nothing, nor does any later one.
            break;
        }
        ++index;
    }
    return fenced;
}

int CardParser::headingLevel(QStringView line)
{
    // The heading pattern's start, "^\s{0,3}(#{1,6})\s+", without a regular expression: every
    // line of a note passes here. The pattern's space class is the program's white space.
    const auto isSpace = [](QChar unit) { return mkIsWhiteSpace(unit.unicode()); };
    const qsizetype length = line.size();
    qsizetype index = 0;
    // At most three spaces are skipped; a fourth stops the hash count at zero and the line is no
    // heading.
    while (index < 3 && index < length && isSpace(line[index])) {
        ++index;
    }
    const qsizetype hashes = index;
    // Counting goes up to seven so that "#######" is seen as one too many and refused, not read as
    // level 6.
    while (index < length && index - hashes < 7 && line[index] == u'#') {
        ++index;
    }
    const qsizetype level = index - hashes;
    // The space after the hashes is required: "## Verbs" gives 2, while "#tag" and a bare "##"
    // give 0.
    if (level < 1 || level > 6 || index >= length || !isSpace(line[index])) {
        return 0;
    }
    return static_cast<int>(level);
}

// The views point into body, which must stay alive and unchanged as long as the returned facts are
// used.
CardParser::LineFacts CardParser::lineFactsOf(QStringView body, const QList<SourceLine> &lines)
{
    QList<QStringView> views;
    views.reserve(lines.size());
    for (const SourceLine &line : lines) {
        views.append(body.sliced(line.start, line.end - line.start));
    }
    return lineFacts(std::move(views));
}

CardParser::LineFacts CardParser::lineFacts(QList<QStringView> lines)
{
    LineFacts facts;
    facts.fenced = fencedLines(lines);
    facts.headingLevels = QList<quint8>(lines.size(), 0);
    for (qsizetype index = 0; index < lines.size(); ++index) {
        // A fenced line keeps level 0 and gets no card match, so code that looks like a heading or
        // a card is plain content to the rest of the parser.
        if (facts.fenced[index]) {
            continue;
        }
        const QStringView line = lines[index];
        facts.headingLevels[index] = static_cast<quint8>(headingLevel(line));
        // Checked first so that only a line that may hold a link is copied into a QString for the
        // full match.
        if (SrsCardTagCodec::mayHoldCardLink(line)) {
            if (std::optional<SrsCardTagMatch> match =
                    SrsCardTagCodec::matchQuestionLine(line.toString())) {
                facts.cardMatches.insert(index, std::move(*match));
            }
        }
    }
    facts.lines = std::move(lines);
    return facts;
}

// The pointer leads into the hash of these facts and lasts only as long as they do. Null means the
// line makes no card.
const SrsCardTagMatch *CardParser::LineFacts::cardMatch(qsizetype index) const
{
    const auto found = cardMatches.constFind(index);
    return found == cardMatches.cend() ? nullptr : &found.value();
}

bool CardParser::LineFacts::isBlank(qsizetype index) const
{
    return mkIsBlank(lines[index]);
}

// True for a legacy link with nothing but white space before it. Such a line has no question text
// of its own, so the question is sought above it.
bool CardParser::LineFacts::isLegacyAtStart(qsizetype index) const
{
    const SrsCardTagMatch *match = cardMatch(index);
    return match && match->syntax == SrsCardTagSyntax::legacy
        && mkIsBlank(lines[index].first(match->start));
}

QString CardParser::LineFacts::join(qsizetype first, qsizetype last) const
{
    qsizetype length = last - first;
    for (qsizetype index = first; index <= last; ++index) {
        length += lines[index].size();
    }
    QString text;
    text.reserve(length);
    for (qsizetype index = first; index <= last; ++index) {
        if (index > first) {
            text += u'\n';
        }
        text += lines[index];
    }
    return text;
}

// The steps depend on their order, since two of the patterns are anchored at the end. When no card
// link matches, "## Verbs [x] ##" loses its prefix, then the closing hashes, which leaves the
// bracket last and removable, and gives "Verbs". A heading with no text left gives nullopt, just
// like a line that is no heading.
std::optional<QString> CardParser::headingForLine(const QString &line)
{
    if (headingLevel(line) == 0) {
        return std::nullopt;
    }
    QString text = removeFirst(line, headingPattern());
    text = removeFirst(text, closingHeadingSequencePattern());
    if (const auto match = SrsCardTagCodec::matchQuestionLine(text)) {
        text = mkTrimRight(questionLineSource(text, *match));
    }
    text = mkTrim(removeFirst(text, trailingBracketPattern()));
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

// A legacy link and everything after it is dropped. The other syntax puts the link's label in its
// place and keeps the text on both sides.
QString CardParser::questionLineSource(QStringView line, const SrsCardTagMatch &match)
{
    if (match.syntax == SrsCardTagSyntax::legacy) {
        return line.first(match.start).toString();
    }
    QString source;
    source.reserve(line.size() - (match.end - match.start) + match.label.size());
    source += line.first(match.start);
    source += match.label;
    source += line.sliced(match.end);
    return source;
}

qsizetype CardParser::questionStartLineIndex(const LineFacts &facts, qsizetype cardLine)
{
    // In the ordinary case the question is the paragraph that ends on the card line: it starts
    // just after the nearest blank line, card or heading. Fenced lines are no boundary, so a blank
    // line inside a code block does not cut the question.
    if (!facts.isLegacyAtStart(cardLine)) {
        for (qsizetype index = cardLine - 1; index >= 0; --index) {
            if (!facts.isFenced(index)
                && (facts.isBlank(index) || facts.isCardLine(index) || facts.isHeading(index))) {
                return index + 1;
            }
        }
        return 0;
    }
    // The link stands alone: its question is the text above it, up to three blank lines.
    qsizetype start = cardLine;
    int blankRun = 0;
    bool metQuestionLine = false;
    for (qsizetype index = cardLine - 1; index >= 0; --index) {
        if (!facts.isFenced(index)) {
            if (facts.isBlank(index)) {
                // Two blank lines in a row are stepped over and the third ends the search. start
                // moves only on content, so blank lines above the question are not taken in.
                if (++blankRun >= 3) {
                    break;
                }
                continue;
            }
            if (facts.isCardLine(index)) {
                break;
            }
            // Once question text has been met, a heading above it ends the search and stays out of
            // the question.
            if (facts.isHeading(index)) {
                if (!metQuestionLine) {
                    start = index; // a heading right above is itself the question
                }
                break;
            }
        }
        start = index;
        metQuestionLine = true;
        blankRun = 0;
    }
    return start;
}

std::optional<CardParser::AnswerLines> CardParser::answerLines(const LineFacts &facts,
                                                               qsizetype cardLine)
{
    qsizetype index = cardLine + 1;
    while (index < facts.size() && !facts.isFenced(index) && facts.isBlank(index)) {
        ++index;
    }
    if (index >= facts.size() || facts.isCardLine(index) || facts.isHeading(index)) {
        return std::nullopt;
    }
    AnswerLines answer {index, index};
    int blankRun = 0;
    for (; index < facts.size(); ++index) {
        if (!facts.isFenced(index)) {
            if (facts.isBlank(index)) {
                if (++blankRun >= 3) {
                    break;
                }
                continue;
            }
            if (facts.isCardLine(index) || facts.isHeading(index)) {
                break;
            }
        }
        blankRun = 0;
        // A blank line inside a fence resets the run but does not move the end. The closing fence
        // is not blank, so the whole block still falls within the answer.
        if (!facts.isBlank(index)) {
            answer.last = index;
        }
    }
    return answer;
}

// Only the first line of the question is shown. Each marker is removed at most once and in a fixed
// order: "## - 1. Term" becomes "Term", but "1. - Term" keeps its dash because bullets are tried
// before numbers.
QString CardParser::frontDisplayText(const QString &questionSource)
{
    QString line = mkTrim(mkMarkdownLines(questionSource).first());
    for (int which = 0; which < 3; ++which) {
        line = removeFirst(line, frontMarkerPatterns(which));
    }
    line = mkTrim(line);
    QString display;
    // Images add their alt text and formulas their TeX source; a node of another kind adds
    // nothing.
    for (const MkNode::Ptr &node : MkMarkdownInlineCodec::parseParagraphInlineNodes(line)) {
        if (const auto *image = dynamic_cast<const MkInlineImageNode *>(node.get())) {
            display += image->alt();
        } else if (const auto *math = dynamic_cast<const MkInlineMathNode *>(node.get())) {
            display += math->tex();
        } else if (const auto *text = dynamic_cast<const MkTextNode *>(node.get())) {
            display += text->text();
        }
    }
    return mkTrim(display);
}

// The pattern runs over the whole source first, and inline parsing, needed to recognise formulas,
// is left for sources it does not match.
bool CardParser::hasQuestionMedia(const QString &questionSource)
{
    if (questionMediaPattern().match(questionSource).hasMatch()) {
        return true;
    }
    for (const QString &line : mkMarkdownLines(questionSource)) {
        for (const MkNode::Ptr &node : MkMarkdownInlineCodec::parseParagraphInlineNodes(line)) {
            if (dynamic_cast<const MkInlineMathNode *>(node.get())) {
                return true;
            }
        }
    }
    return false;
}

QList<SrsCard> CardParser::parseLines(const QStringList &lines, const QString &filePath)
{
    QList<QStringView> views;
    views.reserve(lines.size());
    for (const QString &line : lines) {
        views.append(line);
    }
    return parseFacts(lineFacts(std::move(views)), filePath);
}

QList<SrsCard> CardParser::parseFacts(const LineFacts &facts, const QString &filePath)
{
    // The nearest heading of each level, 1 to 6: its line, and its text once a card asked.
    struct NearestHeading
    {
        // -1 means no heading of this level is in force. read is kept apart from text because a
        // heading that was read may still have no text.
        qsizetype line = -1;
        bool read = false;
        std::optional<QString> text;
    };
    // Indexed by level, so slot 0 stays unused.
    std::array<NearestHeading, 7> headings;
    const auto recordHeading = [&headings, &facts](qsizetype index) {
        const int level = facts.headingLevels[index];
        if (level == 0) {
            return;
        }
        headings[level] = NearestHeading {index, false, std::nullopt};
        // A new heading closes the deeper sections: after "# A", "## B", "# C", a card no longer
        // lies under B.
        for (int deeper = level + 1; deeper <= 6; ++deeper) {
            headings[deeper] = NearestHeading {};
        }
    };
    const auto headingText = [&headings, &facts](int level) -> const std::optional<QString> & {
        NearestHeading &heading = headings[level];
        if (!heading.read && heading.line >= 0) {
            heading.text = headingForLine(facts.lines[heading.line].toString());
            heading.read = true;
        }
        return heading.text;
    };

    // Only card lines make cards, and the headings above them are all they need of the rest.
    QList<qsizetype> cardLines = facts.cardMatches.keys();
    // Hash keys come in no fixed order. Sorting puts the cards in note order and lets recorded
    // move only forward, so each heading is recorded once.
    std::sort(cardLines.begin(), cardLines.end());
    QList<SrsCard> cards;
    cards.reserve(cardLines.size());
    qsizetype recorded = 0; // the lines before it have had their headings recorded
    for (const qsizetype index : cardLines) {
        for (; recorded < index; ++recorded) {
            recordHeading(recorded);
        }
        const SrsCardTagMatch &match = *facts.cardMatch(index);
        const bool legacyAtStart = facts.isLegacyAtStart(index);
        const qsizetype questionStart = questionStartLineIndex(facts, index);

        int ownLevel = facts.headingLevels[index];
        // When a lone legacy link has a heading as its question, that heading cannot also be the
        // card's context, so its level counts as the card's own.
        if (ownLevel == 0 && legacyAtStart && questionStart < index
            && !facts.isFenced(questionStart)) {
            ownLevel = facts.headingLevels[questionStart];
        }
        std::optional<QString> heading;
        // Only shallower levels qualify: a card on a level 3 heading looks at 2, then 1, and one
        // on a level 1 heading gets none. A card without its own level starts at 6. A heading
        // without text is passed over for a shallower one.
        for (int level = ownLevel > 0 ? ownLevel - 1 : 6; level >= 1 && !heading; --level) {
            heading = headingText(level);
        }

        QString questionSource;
        if (questionStart < index) {
            questionSource = facts.join(questionStart, index - 1) + u'\n';
        }
        questionSource += questionLineSource(facts.lines[index], match);

        QString back;
        if (const std::optional<AnswerLines> answer = answerLines(facts, index)) {
            back = facts.join(answer->first, answer->last);
        }

        int questionLineCount = 0;
        for (qsizetype line = questionStart; line <= index; ++line) {
            // Counts the question lines that hold something. The line of a lone legacy link is
            // left out, as its question stands above it.
            if (!(line == index && legacyAtStart) && !facts.isBlank(line)) {
                ++questionLineCount;
            }
        }

        const SrsCardTagMetadata metadata = SrsCardTagCodec::parseMetadata(match);
        cards.append(SrsCard(metadata.id, filePath, frontDisplayText(questionSource), back, index,
                             heading, questionLineCount, hasQuestionMedia(questionSource),
                             metadata.hideAnswerTables, scheduleOf(match, metadata)));
        // Recorded only after the card is built, so a card written on a heading is not its own
        // context, while later cards can have that heading as theirs.
        recordHeading(index);
        recorded = index + 1;
    }
    return cards;
}

SrsCardSourceSnapshot CardParser::parseSnapshot(const QString &text, const QString &filePath)
{
    // The body is a prefix of the text, so offsets into it are offsets into the text.
    const QString body = MkMarkdownAssetCodec::extractAssetBlock(text).body;
    const QList<SourceLine> source = sourceLines(body);
    return snapshotOf(text, filePath, source, lineFactsOf(body, source));
}

// source and facts must come from the same body, and that body must be the start of text, or the
// ranges point at the wrong characters. tagRanges runs parallel to the cards.
SrsCardSourceSnapshot CardParser::snapshotOf(const QString &text, const QString &filePath,
                                             const QList<SourceLine> &source,
                                             const LineFacts &facts)
{
    SrsCardSourceSnapshot snapshot {filePath, text, parseFacts(facts, filePath), {}};
    snapshot.tagRanges.reserve(snapshot.cards.size());
    for (const SrsCard &card : snapshot.cards) {
        const SourceLine &line = source[card.lineIndex()];
        const SrsCardTagMatch *match = facts.cardMatch(card.lineIndex());
        if (!match) {
            throw MkStateException(
                QStringLiteral("A parsed card tag could not be located in its source."));
        }
        // Match offsets count from the start of the line: a match at 5 to 17 on a line starting at
        // 40 becomes 45 to 57.
        snapshot.tagRanges.append({line.start + match->start, line.start + match->end});
    }
    return snapshot;
}

QList<SrsCard> CardParser::parseMarkdown(const QString &text, const QString &filePath)
{
    return parseSnapshot(text, filePath).cards;
}

// A file that gives no text yields an empty list, the same as a note without cards; a caller that
// must tell them apart should call readUtf8File itself.
QList<SrsCard> CardParser::parseFile(const QString &path)
{
    const std::optional<QString> text = readUtf8File(path);
    return text ? parseMarkdown(*text, path) : QList<SrsCard>();
}

std::optional<QString> CardParser::readUtf8File(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    const QByteArray bytes = file.readAll();
    // readAll returns whatever it got before a failure, so without this check a half-read note
    // would pass for the whole one.
    if (file.error() != QFileDevice::NoError) {
        return std::nullopt;
    }
    // A byte-order mark stays in the text, so offsets and a rewrite keep every byte.
    return mkDecodeUtf8Strict(bytes);
}
