// The codec computes brackets, destinations, underscore runs and closers once per line. This test
// reads random lines also with the plain algorithms, one scan per question, and expects the same
// nodes, matches and bare links.

#include "editor/mk_editor/document/markdown/mk_markdown_inline_codec.h"

#include "editor/mk_editor/document/mk_inline_node_description.h"
#include "foundation/mk_text.h"

#include <QRandomGenerator>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

using InlineCodec = MkMarkdownInlineCodec;

using Ranges = QList<std::pair<qsizetype, qsizetype>>;

// Declared ahead because ReferenceReader::read calls it, while its definition stands after the
// class.
QList<std::pair<qsizetype, qsizetype>> referenceBareLinks(const QString &text);

// An odd number of backslashes directly before `index`.
bool escapedAt(const QString &text, qsizetype index)
{
    // Pairs of backslashes cancel out: after one backslash a character is escaped, after two it is
    // not. The bound on the index stops the count at the start of the text.
    qsizetype backslashes = 0;
    while (index - backslashes > 0 && text.at(index - backslashes - 1) == u'\\') {
        ++backslashes;
    }
    return backslashes % 2 == 1;
}

// Spans between single delimiters, read straight from their rule: an unescaped delimiter opens,
// the next one closes and records the span when something lies between; delimiters inside
// `skipped` play no part.
Ranges plainDelimitedRanges(const QString &text, QChar delimiter, const Ranges &skipped = {})
{
    Ranges ranges;
    // -1 while no delimiter is open (a plain index keeps g++ 12's optimiser from a false
    // uninitialised warning on std::optional).
    qsizetype open = -1;
    for (qsizetype index = 0; index < text.size(); ++index) {
        // Ranges are half open, so a delimiter standing right at a skipped range's end takes part
        // again.
        if (text.at(index) != delimiter
            || std::any_of(skipped.cbegin(), skipped.cend(), [index](const auto &range) {
                   return range.first <= index && index < range.second;
               })) {
            continue;
        }
        // The escape test applies to the opener only. In "`a\`" the backslash does not stop the
        // last backtick from closing, which gives the range 0 to 4.
        if (open < 0) {
            if (!escapedAt(text, index)) {
                open = index;
            }
        } else {
            // Two adjacent delimiters use each other up without a range. In "``a`" the first two
            // cancel, the last one opens, and nothing is recorded.
            if (open + 1 < index) {
                ranges.append({open, index + 1});
            }
            open = -1;
        }
    }
    return ranges;
}

// Turns the codec's range objects into plain pairs so that both sides can be compared directly;
// the order is kept and therefore compared too.
Ranges asPairs(const auto &ranges)
{
    Ranges pairs;
    for (const auto &range : ranges) {
        pairs.append({range.start(), range.end()});
    }
    return pairs;
}

// The line read the slow way, straight from its rules, with none of the codec's scanners.
class ReferenceReader
{
public:
    // Members initialise in declaration order, so m_code must stay declared before m_math, which
    // reads it. A dollar sign inside code neither opens nor closes math: in "`$`$a$" code is 0 to
    // 3 and math is 3 to 6.
    explicit ReferenceReader(const QString &text)
        : m_text(text), m_code(plainDelimitedRanges(text, u'`')),
          m_math(plainDelimitedRanges(text, u'$', m_code))
    {
        m_protected = m_code + m_math;
    }

    const Ranges &codeRanges() const { return m_code; }
    const Ranges &mathRanges() const { return m_math; }

    // The end of the first protected range (code ranges, then math ranges) holding `index`.
    qsizetype protectedEnd(qsizetype index) const
    {
        // A math range may contain a code range, and the code range is then found first. In
        // "$`a`$" index 1 yields 4, and a caller that asks again at 4 gets 5, so scans still leave
        // both ranges.
        for (const auto &[start, end] : m_protected) {
            if (start <= index && index < end) {
                return end;
            }
        }
        return -1;
    }

    MkInlineTextSource textSource(qsizetype start, qsizetype end) const
    {
        // The callback receives a position relative to the cut piece, so start is added before the
        // lookup. A backslash inside code or math is literal and must not count as an escape.
        return MkInlineTextSource::fromMarkdown(m_text.mid(start, end - start),
                                                [&](qsizetype backslash) {
                                                    return protectedEnd(start + backslash) < 0;
                                                });
    }

    qsizetype matchingBracket(qsizetype open) const
    {
        // Scans from the start of the line so that nesting is known when the wanted bracket is
        // reached. In "[a[b]" the only "]" pairs with index 2, so index 0 gets -1. An opener that
        // is escaped or lies in a protected range is never pushed and also gets -1.
        QList<qsizetype> stack;
        qsizetype index = 0;
        while (index < m_text.size()) {
            if (const qsizetype end = protectedEnd(index); end >= 0) {
                index = end;
                continue;
            }
            const QChar c = m_text.at(index);
            // Skipping two characters steps over the escaped one, so an escaped bracket neither
            // opens nor closes.
            if (c == u'\\') {
                index += 2;
                continue;
            }
            if (c == u'[') {
                // The short-circuit matters: takeLast needs a filled stack, and a "]" without an
                // opener is ignored. Any other "]" removes its opener even when that is not the
                // one asked for.
                stack.append(index);
            } else if (c == u']' && !stack.isEmpty() && stack.takeLast() == open) {
                return index;
            }
            ++index;
        }
        return -1;
    }

    qsizetype destinationEnd(qsizetype start) const
    {
        // Balanced parentheses belong to the destination. For "[a](b(c)d)" the scan starts at 4,
        // goes to depth 1 at index 5, returns to 0 at 7 and ends at 9. Code and math ranges are
        // not consulted here, unlike in matchingBracket.
        int depth = 0;
        for (qsizetype index = start; index < m_text.size(); ++index) {
            const QChar c = m_text.at(index);
            if (c == u'\\') {
                ++index;
            } else if (c == u'(') {
                ++depth;
            } else if (c == u')') {
                if (depth == 0) {
                    return index;
                }
                --depth;
            }
        }
        return -1;
    }

    qsizetype identifierEnd(qsizetype start) const
    {
        // Identifiers do not nest: an unescaped "[" ends the search without a match instead of
        // raising a depth.
        for (qsizetype index = start; index < m_text.size(); ++index) {
            const QChar c = m_text.at(index);
            if (c == u'\\') {
                ++index;
            } else if (c == u'[') {
                return -1;
            } else if (c == u']') {
                return index;
            }
        }
        return -1;
    }

    QString link(qsizetype i) const
    {
        // Matches are returned as "label|destination|end", with an empty string for no match. A
        // preceding "!" rules out a link because that bracket belongs to an image.
        if (i >= m_text.size() || m_text.at(i) != u'[' || (i > 0 && m_text.at(i - 1) == u'!')) {
            return {};
        }
        const qsizetype b = matchingBracket(i);
        if (b < 0 || b + 1 >= m_text.size() || m_text.at(b + 1) != u'(') {
            return {};
        }
        const qsizetype c = destinationEnd(b + 2);
        // The comparison catches -1 but lets an empty destination through: "[a]()" gives "a||5".
        if (c < b + 2) {
            return {};
        }
        return textSource(i + 1, b).markdown() + u'|' + m_text.mid(b + 2, c - b - 2) + u'|'
            + QString::number(c + 1);
    }

    QString reference(qsizetype i) const
    {
        // Same string format as link(), with the identifier in the middle: "[a][b]" gives "a|b|6".
        if (i >= m_text.size() || m_text.at(i) != u'[' || InlineCodec::isMarkdownCharacterEscaped(m_text, i)
            || (i > 0 && m_text.at(i - 1) == u'!')) {
            return {};
        }
        const qsizetype b = matchingBracket(i);
        if (b < 0 || b + 1 >= m_text.size() || m_text.at(b + 1) != u'[') {
            return {};
        }
        const qsizetype c = identifierEnd(b + 2);
        // A blank identifier is refused, whereas link() accepts an empty destination.
        if (c < 0 || mkIsBlank(m_text.mid(b + 2, c - b - 2))) {
            return {};
        }
        return textSource(i + 1, b).markdown() + u'|' + m_text.mid(b + 2, c - b - 2) + u'|'
            + QString::number(c + 1);
    }

    QString image(qsizetype i) const
    {
        // The index is that of the "!", so the bracket to pair is one further on: "![x](y)" gives
        // "x|y|7".
        if (i + 1 >= m_text.size() || m_text.at(i) != u'!' || m_text.at(i + 1) != u'[') {
            return {};
        }
        const qsizetype b = matchingBracket(i + 1);
        if (b < 0 || b + 1 >= m_text.size() || m_text.at(b + 1) != u'(') {
            return {};
        }
        const qsizetype e = destinationEnd(b + 2);
        // The test is stricter than in link(): an image with an empty source is no match.
        if (e <= b + 2) {
            return {};
        }
        return m_text.mid(i + 2, b - i - 2) + u'|' + m_text.mid(b + 2, e - b - 2) + u'|'
            + QString::number(e + 1);
    }

    static bool isWord(QChar c) { return c.isLetterOrNumber(); }

    std::pair<qsizetype, qsizetype> underscoreRun(qsizetype from, qsizetype to) const
    {
        // Widens the given span in both directions over adjoining underscores, because a run is
        // judged as a whole by what surrounds it, wherever in the run the caller started.
        while (from > 0 && m_text.at(from - 1) == u'_') {
            --from;
        }
        while (to < m_text.size() && m_text.at(to) == u'_') {
            ++to;
        }
        return {from, to};
    }

    bool insideWord(std::pair<qsizetype, qsizetype> run) const
    {
        // A run at the start or end of the line is not inside a word. The size checks come first
        // and also keep both lookups in bounds.
        return run.first > 0 && run.second < m_text.size() && isWord(m_text.at(run.first - 1))
            && isWord(m_text.at(run.second));
    }

    QString marker(qsizetype i) const
    {
        // Longer asterisk markers stand before their own prefixes; otherwise "***" would be taken
        // as "*".
        for (const char *candidate : {"==", "~~", "***", "**", "*"}) {
            if (QStringView(m_text).mid(i).startsWith(QLatin1String(candidate))) {
                return QString::fromLatin1(candidate);
            }
        }
        // An underscore run between letters or digits, as in "a_b", opens nothing. Asterisks have
        // no such restriction.
        if (m_text.at(i) != u'_' || insideWord(underscoreRun(i, i + 1))) {
            return {};
        }
        for (const char *candidate : {"___", "__", "_"}) {
            if (QStringView(m_text).mid(i).startsWith(QLatin1String(candidate))) {
                return QString::fromLatin1(candidate);
            }
        }
        return {};
    }

    qsizetype emphasisEnd(qsizetype start, const QString &marker) const
    {
        // Finds the closing marker after the opener or returns -1. For "_a_b_" the underscore at 2
        // lies between two letters, so the search resumes at 3 and returns 4, making the text
        // "a_b".
        qsizetype from = start + marker.size();
        while (true) {
            const qsizetype h = m_text.indexOf(marker, from);
            if (h < 0) {
                return -1;
            }
            // A marker inside code or math cannot close, so the search resumes behind that range.
            if (const qsizetype end = protectedEnd(h); end >= 0) {
                from = end;
                continue;
            }
            if (InlineCodec::isMarkdownCharacterEscaped(m_text, h)) {
                // Moves on by one character, not by the marker's length, so an overlapping hit is
                // still found: in "*a\**" the asterisk at 3 is escaped and the one at 4 closes.
                from = h + 1;
                continue;
            }
            if (!marker.startsWith(u'_')) {
                return h;
            }
            // The run may be longer than the marker, so its outer neighbours decide. When it is
            // inside a word the whole run is skipped.
            const auto run = underscoreRun(h, h + marker.size());
            if (run.first == 0 || run.second == m_text.size() || !isWord(m_text.at(run.first - 1))
                || !isWord(m_text.at(run.second))) {
                return h;
            }
            from = run.second;
        }
    }

    bool special(qsizetype i) const
    {
        // Tells read() where a plain piece must stop so that the next construct gets its turn. A
        // construct whose opening is missing from this list would be swallowed by the text before
        // it. A single "~" or "=" does not stop a piece.
        const QStringView rest = QStringView(m_text).mid(i);
        for (const char *candidate : {"![", "[", "$", "**", "*", "~~", "==", "`", "\\"}) {
            if (rest.startsWith(QLatin1String(candidate))) {
                return true;
            }
        }
        return m_text.at(i) == u'_' && !insideWord(underscoreRun(i, i + 1));
    }

    // The nodes as descriptions, plain pieces joined.
    QString read() const
    {
        // At each position the constructs are tried in a fixed order: escape, bare link, image,
        // link, reference, math, code, emphasis, then plain text. The order decides which reading
        // wins, so moving a step changes the expected nodes.
        const Ranges bareLinks = referenceBareLinks(m_text);
        QStringList nodes;
        std::optional<MkInlineTextSource> plain;
        // Neighbouring plain pieces are merged and held back until another node arrives, because a
        // split text run would show up as a difference in the description.
        const auto addPlain = [&](const MkInlineTextSource &source) {
            plain = plain ? plain->append(source) : source;
        };
        const auto flush = [&] {
            if (plain) {
                nodes.append(mkDescribeInlineNode(MkInlineTextNode(
                    QString(), plain->text(), {.textSource = *plain})));
                plain.reset();
            }
        };
        const auto add = [&](const QString &node) {
            // Pending text must be written before the new node to keep the order of the line.
            flush();
            nodes.append(node);
        };
        const qsizetype n = m_text.size();
        qsizetype i = 0;
        while (i < n) {
            // The pair goes in as one plain piece, so the escaped character is not tried as an
            // opening on the next pass.
            if (m_text.at(i) == u'\\' && i + 1 < n && mkIsEscapableMarkdownCharacter(m_text.at(i + 1))
                && protectedEnd(i) < 0) {
                addPlain(textSource(i, i + 2));
                i += 2;
                continue;
            }
            bool inBareLink = false;
            for (const auto &[start, end] : bareLinks) {
                if (start <= i && i < end) {
                    addPlain(textSource(i, end));
                    i = end;
                    inBareLink = true;
                    break;
                }
            }
            if (inBareLink) {
                continue;
            }
            if (const QString expected = image(i); !expected.isEmpty()) {
                // The size parameters are read by the codec; where the image ends is checked.
                const auto found = InlineCodec::matchInlineImageMarkdown(m_text, i);
                // The end is read from the right, as the last field, so a bar in an earlier field
                // could not shift it.
                EXPECT_TRUE(found && QString::number(found->end) == expected.section(u'|', -1))
                    << m_text.toStdString();
                // The expectation above does not stop the function, so this return prevents
                // reading an empty optional.
                if (!found) {
                    return {};
                }
                // The source decides the node type; the ".mp3" piece in the random lines is there
                // to reach the media case.
                const auto kind = mediaKindForSource(found->source);
                add(kind ? mkDescribeInlineNode(MkInlineMediaNode(QString(), found->source,
                                                                  found->alt, found->width,
                                                                  found->height, *kind))
                         : mkDescribeInlineNode(MkInlineImageNode(QString(), found->source,
                                                                  found->alt, found->width,
                                                                  found->height)));
                i = found->end;
                continue;
            }
            if (const QString found = link(i); !found.isEmpty()) {
                // The label is rebuilt as a text source, since the string form has lost its escape
                // information. The other fields are taken from the right, and none of the random
                // pieces contains a bar.
                const QStringList parts = found.split(u'|');
                const MkInlineTextSource label = textSource(i + 1, matchingBracket(i));
                const QString url = found.section(u'|', -2, -2);
                // The fourth argument is true only when both the label and the URL are non-empty.
                add(mkDescribeInlineNode(MkInlineLinkNode(QString(), label.text(), url,
                                                          !label.text().isEmpty() && !url.isEmpty(),
                                                          {.textSource = label})));
                i = parts.last().toLongLong();
                continue;
            }
            if (const QString found = reference(i); !found.isEmpty()) {
                const MkInlineTextSource label = textSource(i + 1, matchingBracket(i));
                add(mkDescribeInlineNode(MkInlineReferenceLinkNode(
                    QString(), label.text(), found.section(u'|', -2, -2), {.textSource = label})));
                i = found.section(u'|', -1).toLongLong();
                continue;
            }
            // The flag limits a pass to one range node, as the index has already moved when the
            // code loop runs. The inner text leaves out both delimiters: a range of 0 to 3 yields
            // one character.
            bool atRange = false;
            for (const auto &[start, end] : m_math) {
                if (start == i) {
                    add(QStringLiteral("math[") + m_text.mid(i + 1, end - i - 2) + u']');
                    i = end;
                    atRange = true;
                    break;
                }
            }
            for (const auto &[start, end] : m_code) {
                if (!atRange && start == i) {
                    add(QStringLiteral("C\"") + m_text.mid(i + 1, end - i - 2) + u'"');
                    i = end;
                    atRange = true;
                    break;
                }
            }
            if (atRange) {
                continue;
            }
            if (const QString m = marker(i); !m.isEmpty()) {
                const qsizetype b = emphasisEnd(i, m);
                // The strict comparison refuses empty emphasis, so "====" stays text. After a
                // refusal only a plain piece is consumed and a shorter marker may match later:
                // "**a*" reads as a plain "*" followed by an italic "a".
                if (b > i + m.size()) {
                    // Marker length sets the style: one character is italic, two bold, three both.
                    // The tilde and equals markers also have two characters and must be excluded
                    // here.
                    const bool emphasis = m != u"~~" && m != u"==";
                    const MkInlineTextSource source = textSource(i + m.size(), b);
                    add(mkDescribeInlineNode(MkInlineTextNode(
                        QString(), source.text(),
                        {.emphasisMarkerFamily = m.startsWith(u'_')
                             ? MkInlineEmphasisMarkerFamily::underscore
                             : MkInlineEmphasisMarkerFamily::asterisk,
                         .isBold = emphasis && m.size() >= 2,
                         .isHighlight = m == u"==",
                         .isItalic = emphasis && (m.size() == 1 || m.size() == 3),
                         .isStrikethrough = m == u"~~",
                         .textSource = source})));
                    i = b + m.size();
                    continue;
                }
            }
            // Starting one further on guarantees progress when the current character looked
            // special but opened nothing.
            qsizetype next = i + 1;
            while (next < n && !special(next)) {
                ++next;
            }
            addPlain(textSource(i, next));
            i = next;
        }
        // An empty line still has one node, an empty text run. Random lines can be empty, so this
        // case is compared with the codec too.
        if (nodes.isEmpty() && !plain) {
            addPlain(MkInlineTextSource::plain(QString()));
        }
        flush();
        return nodes.join(QStringLiteral(" + "));
    }

private:
    QString m_text;
    Ranges m_code;
    Ranges m_math;
    // Code ranges come first, then math ranges; protectedEnd returns the first hit in this order.
    Ranges m_protected;
};

// Bare links by the two whole patterns, matched one after the other.
QList<std::pair<qsizetype, qsizetype>> referenceBareLinks(const QString &text)
{
    // Matches only the beginning of an address; the loop below finds its end by hand.
    static const QRegularExpression web(QStringLiteral("\\b(?:https?://|www\\.)"));
    static const QRegularExpression email(QStringLiteral(
        "\\b[A-Za-z0-9.!#$%&'*+/=?^_`{|}~-]+@[A-Za-z0-9-]+(?:\\.[A-Za-z0-9-]+)+\\b"));
    const QString stops = QStringLiteral("\"')]}\u00a0\u2026\u2028\u2029\u202f\u205f\u3000\u3001"
                                         "\u3002\u3009\u300b\u300d\u300f\u3011\u3015\u3017\u3019"
                                         "\u301b\uff01\uff02\uff07\uff09\uff0c\uff1a\uff1b\uff1f"
                                         "\uff3d\uff5d");
    const QString trailing = QStringLiteral("!\"'),.:;?]}");
    QList<std::pair<qsizetype, qsizetype>> found;
    const auto overlapsFound = [&](qsizetype start, qsizetype end) {
        for (const auto &[otherStart, otherEnd] : found) {
            // Ranges are half open, so two that merely touch do not overlap.
            if (start < otherEnd && otherStart < end) {
                return true;
            }
        }
        return false;
    };
    for (auto matches = web.globalMatch(text); matches.hasNext();) {
        const auto match = matches.next();
        qsizetype end = match.capturedEnd();
        while (end < text.size() && text.at(end).unicode() > 0x20 && !stops.contains(text.at(end))
               && !(text.at(end).unicode() >= 0x2000 && text.at(end).unicode() <= 0x200a)) {
            ++end;
        }
        while (end > match.capturedStart() && trailing.contains(text.at(end - 1))) {
            --end;
        }
        if (end > match.capturedEnd() && !overlapsFound(match.capturedStart(), end)) {
            found.append({match.capturedStart(), end});
        }
    }
    for (auto matches = email.globalMatch(text); matches.hasNext();) {
        const auto match = matches.next();
        qsizetype end = match.capturedEnd();
        while (end > match.capturedStart() && trailing.contains(text.at(end - 1))) {
            --end;
        }
        if (end > match.capturedStart() && !overlapsFound(match.capturedStart(), end)) {
            found.append({match.capturedStart(), end});
        }
    }
    // Web links were collected before mail addresses, so sorting restores line order, which the
    // list comparison depends on.
    std::stable_sort(found.begin(), found.end());
    return found;
}

QString randomLine(QRandomGenerator &random)
{
    // Single delimiters make nested, unclosed and adjacent marks likely, while the longer pieces
    // form addresses, image sizes and media sources that single characters would rarely produce.
    static const QStringList pieces{
        QStringLiteral("a"),  QStringLiteral("b"),   QStringLiteral(" "),  QStringLiteral("_"),
        QStringLiteral("*"),  QStringLiteral("~"),   QStringLiteral("="),  QStringLiteral("["),
        QStringLiteral("]"),  QStringLiteral("("),   QStringLiteral(")"),  QStringLiteral("!"),
        QStringLiteral("`"),  QStringLiteral("$"),   QStringLiteral("\\"), QStringLiteral("#"),
        QStringLiteral("."),  QStringLiteral("@"),   QStringLiteral("x.y"), QStringLiteral("www."),
        QStringLiteral("http://"), QStringLiteral("1"), QStringLiteral("\u00e9"), QStringLiteral("-"),
        QStringLiteral("width=2"), QStringLiteral("&"), QStringLiteral(".mp3")};
    QString line;
    // The upper bound is exclusive, so a line has 0 to 23 pieces and may be empty.
    const int count = random.bounded(0, 24);
    for (int index = 0; index < count; ++index) {
        line += pieces.at(random.bounded(pieces.size()));
    }
    return line;
}

TEST(MkMarkdownInlineReferenceTest, RandomLinesReadAsByTheirRules)
{
    // A fixed seed yields the same lines on each run, so a failure can be repeated.
    QRandomGenerator random(20261215);
    for (int round = 0; round < 6000; ++round) {
        const QString line = randomLine(random);
        const ReferenceReader reference(line);
        // The code ranges are needed as input for the math ranges, so they are computed and
        // checked first.
        const auto codes = InlineCodec::inlineCodeRanges(line);
        ASSERT_EQ(asPairs(codes), reference.codeRanges()) << line.toStdString();
        ASSERT_EQ(asPairs(InlineCodec::inlineMathRanges(line, codes)), reference.mathRanges())
            << line.toStdString();
        // Compares the whole parse; the checks around it cover single rules and help to locate a
        // difference. The assertions end the test at the first bad line, which is printed.
        ASSERT_EQ(mkDescribeInlineNodes(InlineCodec::parseParagraphInlineNodes(line)).toStdString(),
                  reference.read().toStdString())
            << line.toStdString();
        // One context serves all offsets of the line, so an answer that depended on earlier
        // queries would show up as a mismatch.
        const MkMarkdownInlineLineContext context(line);
        for (qsizetype offset = 0; offset < line.size(); ++offset) {
            // Offsets without a bracket are asked as well. Both sides use the same joined form, in
            // which a match always contains bars and cannot be confused with the empty string for
            // no match.
            const auto link = InlineCodec::matchInlineLinkMarkdown(context, offset);
            ASSERT_EQ(link ? link->labelSource.markdown() + u'|' + link->destination + u'|'
                                 + QString::number(link->end)
                           : QString(),
                      reference.link(offset))
                << line.toStdString() << " at " << offset;
            const auto identifier = InlineCodec::matchInlineReferenceLinkMarkdown(context, offset);
            ASSERT_EQ(identifier ? identifier->labelSource.markdown() + u'|' + identifier->identifier
                                       + u'|' + QString::number(identifier->end)
                                 : QString(),
                      reference.reference(offset))
                << line.toStdString() << " at " << offset;
        }
        QList<std::pair<qsizetype, qsizetype>> bareLinks;
        for (const auto &range : detectBareLinkRanges(line)) {
            bareLinks.append({range.start(), range.end()});
        }
        ASSERT_EQ(bareLinks, referenceBareLinks(line)) << line.toStdString();
    }
}

} // namespace
