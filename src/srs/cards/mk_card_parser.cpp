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

#include <array>

namespace {

QString ecmaSpace()
{
    return QString::fromUtf16(kMkEcmaWhiteSpaceClass);
}


const QRegularExpression &openingFencePattern()
{
    static const QRegularExpression pattern(QStringLiteral("^```([^`]*)\\z"));
    return pattern;
}

const QRegularExpression &headingPattern()
{
    static const QRegularExpression pattern(
        QStringLiteral("^%1{0,3}(#{1,6})%1+").arg(ecmaSpace()));
    return pattern;
}

const QRegularExpression &closingHeadingSequencePattern()
{
    static const QRegularExpression pattern(QStringLiteral("%1+#{1,6}%1*\\z").arg(ecmaSpace()));
    return pattern;
}

const QRegularExpression &trailingBracketPattern()
{
    static const QRegularExpression pattern(
        QStringLiteral("%1*\\[[^\\]]*\\]%1*\\z").arg(ecmaSpace()));
    return pattern;
}

const QRegularExpression &frontMarkerPatterns(int which)
{
    static const std::array<QRegularExpression, 3> patterns = {
        QRegularExpression(QStringLiteral("^#{1,6}%1+").arg(ecmaSpace())),
        QRegularExpression(QStringLiteral("^[-*+]%1+").arg(ecmaSpace())),
        QRegularExpression(QStringLiteral("^\\d+\\.%1+").arg(ecmaSpace())),
    };
    return patterns[which];
}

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

ReviewSchedule scheduleOf(const SrsCardTagMatch &match, const SrsCardTagMetadata &metadata)
{
    if (match.syntax == SrsCardTagSyntax::legacy) {
        return LegacyReviewScheduleCodec::decode(metadata);
    }
    return ReviewSchedule(metadata.model, metadata.due, metadata.at, metadata.offset,
                          metadata.state.value_or(QList<double>()));
}

} // namespace

QList<CardParser::SourceLine> CardParser::sourceLines(const QString &body)
{
    QList<SourceLine> lines;
    qsizetype start = 0;
    const qsizetype length = body.size();
    for (qsizetype index = 0; index < length; ++index) {
        const QChar unit = body.at(index);
        if (unit != u'\n' && unit != u'\r') {
            continue;
        }
        lines.append({start, index, body.mid(start, index - start)});
        if (unit == u'\r' && index + 1 < length && body.at(index + 1) == u'\n') {
            ++index;
        }
        start = index + 1;
    }
    lines.append({start, length, body.mid(start)});
    return lines;
}

QList<bool> CardParser::fencedLines(const QStringList &lines)
{
    QList<bool> fenced(lines.size(), false);
    qsizetype index = 0;
    while (index < lines.size()) {
        if (openingFencePattern().match(lines[index]).hasMatch()) {
            const std::optional<qsizetype> closing =
                MkMarkdownCodeBlockCodec::findClosingFenceIndex(lines, index + 1);
            if (closing) {
                for (qsizetype fencedIndex = index; fencedIndex <= *closing; ++fencedIndex) {
                    fenced[fencedIndex] = true;
                }
                index = *closing + 1;
                continue;
            }
        }
        ++index; // an opener that is never closed fences nothing
    }
    return fenced;
}

int CardParser::headingLevel(const QString &line)
{
    const QRegularExpressionMatch match = headingPattern().match(line);
    return match.hasMatch() ? static_cast<int>(match.capturedLength(1)) : 0;
}

CardParser::LineFacts CardParser::lineFactsOf(const QList<SourceLine> &lines)
{
    QStringList texts;
    texts.reserve(lines.size());
    for (const SourceLine &line : lines) {
        texts.append(line.text);
    }
    return lineFacts(texts);
}

CardParser::LineFacts CardParser::lineFacts(const QStringList &lines)
{
    LineFacts facts;
    facts.lines = lines;
    facts.fenced = fencedLines(lines);
    facts.cardMatches.reserve(lines.size());
    facts.headingLevels.reserve(lines.size());
    for (qsizetype index = 0; index < lines.size(); ++index) {
        if (facts.fenced[index]) {
            facts.cardMatches.append(std::nullopt);
            facts.headingLevels.append(0);
        } else {
            facts.cardMatches.append(SrsCardTagCodec::matchQuestionLine(lines[index]));
            facts.headingLevels.append(headingLevel(lines[index]));
        }
    }
    return facts;
}

bool CardParser::LineFacts::isBlank(qsizetype index) const
{
    return mkIsBlank(lines[index]);
}

bool CardParser::LineFacts::isLegacyAtStart(qsizetype index) const
{
    const std::optional<SrsCardTagMatch> &match = cardMatches[index];
    return match && match->syntax == SrsCardTagSyntax::legacy
        && mkIsBlank(lines[index].left(match->start));
}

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

QString CardParser::questionLineSource(const QString &line, const SrsCardTagMatch &match)
{
    if (match.syntax == SrsCardTagSyntax::legacy) {
        return line.left(match.start);
    }
    return line.left(match.start) + match.label + line.mid(match.end);
}

qsizetype CardParser::questionStartLineIndex(const LineFacts &facts, qsizetype cardLine)
{
    if (!facts.isLegacyAtStart(cardLine)) {
        for (qsizetype index = cardLine - 1; index >= 0; --index) {
            if (!facts.fenced[index]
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
        if (!facts.fenced[index]) {
            if (facts.isBlank(index)) {
                if (++blankRun >= 3) {
                    break;
                }
                continue;
            }
            if (facts.isCardLine(index)) {
                break;
            }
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
    while (index < facts.size() && !facts.fenced[index] && facts.isBlank(index)) {
        ++index;
    }
    if (index >= facts.size() || facts.isCardLine(index) || facts.isHeading(index)) {
        return std::nullopt;
    }
    AnswerLines answer {index, index};
    int blankRun = 0;
    for (; index < facts.size(); ++index) {
        if (!facts.fenced[index]) {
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
        if (!facts.isBlank(index)) {
            answer.last = index;
        }
    }
    return answer;
}

QString CardParser::frontDisplayText(const QString &questionSource)
{
    QString line = mkTrim(mkMarkdownLines(questionSource).first());
    for (int which = 0; which < 3; ++which) {
        line = removeFirst(line, frontMarkerPatterns(which));
    }
    line = mkTrim(line);
    QString display;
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
    const LineFacts facts = lineFacts(lines);
    // The nearest heading text of each level, 1 to 6.
    std::array<std::optional<QString>, 7> headings;
    const auto recordHeading = [&headings, &facts](qsizetype index) {
        const int level = facts.headingLevels[index];
        if (level == 0) {
            return;
        }
        headings[level] = headingForLine(facts.lines[index]);
        for (int deeper = level + 1; deeper <= 6; ++deeper) {
            headings[deeper].reset();
        }
    };

    QList<SrsCard> cards;
    for (qsizetype index = 0; index < facts.size(); ++index) {
        if (facts.fenced[index]) {
            continue;
        }
        const std::optional<SrsCardTagMatch> &match = facts.cardMatches[index];
        if (!match) {
            recordHeading(index);
            continue;
        }
        const bool legacyAtStart = facts.isLegacyAtStart(index);
        const qsizetype questionStart = questionStartLineIndex(facts, index);

        int ownLevel = facts.headingLevels[index];
        if (ownLevel == 0 && legacyAtStart && questionStart < index
            && !facts.fenced[questionStart]) {
            ownLevel = facts.headingLevels[questionStart];
        }
        std::optional<QString> heading;
        for (int level = ownLevel > 0 ? ownLevel - 1 : 6; level >= 1 && !heading; --level) {
            heading = headings[level];
        }

        QStringList questionLines = lines.mid(questionStart, index - questionStart);
        questionLines.append(questionLineSource(lines[index], *match));
        const QString questionSource = questionLines.join(u'\n');

        QString back;
        if (const std::optional<AnswerLines> answer = answerLines(facts, index)) {
            back = lines.mid(answer->first, answer->last - answer->first + 1).join(u'\n');
        }

        int questionLineCount = 0;
        for (qsizetype line = questionStart; line <= index; ++line) {
            if (!(line == index && legacyAtStart) && !mkIsBlank(lines[line])) {
                ++questionLineCount;
            }
        }

        const SrsCardTagMetadata metadata = SrsCardTagCodec::parseMetadata(*match);
        cards.append(SrsCard(metadata.id, filePath, frontDisplayText(questionSource), back, index,
                             heading, questionLineCount, hasQuestionMedia(questionSource),
                             metadata.hideAnswerTables, scheduleOf(*match, metadata)));
        recordHeading(index);
    }
    return cards;
}

SrsCardSourceSnapshot CardParser::parseSnapshot(const QString &text, const QString &filePath)
{
    // The body is a prefix of the text, so offsets into it are offsets into the text.
    const QString body = MkMarkdownAssetCodec::extractAssetBlock(text).body;
    const QList<SourceLine> source = sourceLines(body);
    QStringList lines;
    lines.reserve(source.size());
    for (const SourceLine &line : source) {
        lines.append(line.text);
    }
    SrsCardSourceSnapshot snapshot {filePath, text, parseLines(lines, filePath), {}};
    for (const SrsCard &card : snapshot.cards) {
        const SourceLine &line = source[card.lineIndex()];
        const std::optional<SrsCardTagMatch> match = SrsCardTagCodec::matchQuestionLine(line.text);
        if (!match) {
            throw MkStateException(
                QStringLiteral("A parsed card tag could not be located in its source."));
        }
        snapshot.tagRanges.append({line.start + match->start, line.start + match->end});
    }
    return snapshot;
}

QList<SrsCard> CardParser::parseMarkdown(const QString &text, const QString &filePath)
{
    return parseSnapshot(text, filePath).cards;
}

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
    if (file.error() != QFileDevice::NoError) {
        return std::nullopt;
    }
    // A byte-order mark stays in the text, so offsets and a rewrite keep every byte.
    return mkDecodeUtf8Strict(bytes);
}
