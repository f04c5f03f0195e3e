/*
 * Decides which paragraphs of plain text are headings by trying an ordered list of rules until one
 * matches. replaceRules() turns simple patterns into anchored expressions, compiles the list and
 * puts it in force only when every rule has passed. The paragraph overloads hand id and text to
 * the id-based headingOf(), which answers from the cache or asks match(). Cached answers belong to
 * the rules in force, so a change of rules has to empty the cache.
 */
#include "editor/outline/mk_txt_outline.h"

#include "editor/mk_editor/document/model/blocks/mk_paragraph_node.h"
#include "editor/outline/mk_ecma_regular_expression.h"
#include "foundation/mk_exceptions.h"
#include "foundation/mk_text.h"

namespace {

// A simple pattern as an ECMAScript expression over the whole line: "{*}" and "{?}" capture the
// heading text, "*" and "?" match without capturing, a backslash makes * ? { } \ literal.
QString simplePatternSource(const QString &pattern)
{
    QString source = QStringLiteral("^");
    QString literal;
    int capturedWildcards = 0;
    // Ordinary characters gather in the literal until a wildcard or the end, then go out escaped;
    // flushing later would put them behind the wildcard they precede.
    auto flushLiteral = [&]() {
        source += mkEscapeEcmaRegularExpression(literal);
        literal.clear();
    };
    auto addCapture = [&](const QString &group) {
        if (++capturedWildcards > 1) {
            throw MkFormatException(
                QStringLiteral("Simple patterns can contain at most one captured wildcard."));
        }
        flushLiteral();
        source += group;
    };
    static const QString escapable = QStringLiteral("*?{}\\");
    for (qsizetype index = 0; index < pattern.size(); ++index) {
        const QChar unit = pattern.at(index);
        const QStringView rest = QStringView(pattern).mid(index);
        // A backslash before any other character, or at the very end, stays an ordinary backslash:
        // a\b stands for just that text, while \* stands for a star.
        const bool escapes = unit == u'\\' && index + 1 < pattern.size()
                             && escapable.contains(pattern.at(index + 1));
        if (escapes) {
            literal += pattern.at(index + 1);
            ++index;
        } else if (rest.startsWith(u"{*}")) {
            addCapture(QStringLiteral("(.*?)"));
            index += 2;
        } else if (rest.startsWith(u"{?}")) {
            addCapture(QStringLiteral("(.)"));
            index += 2;
        } else if (unit == u'*') {
            flushLiteral();
            source += QStringLiteral(".*?");
        } else if (unit == u'?') {
            flushLiteral();
            source += u'.';
        } else {
            literal += unit;
        }
    }
    flushLiteral();
    // The two anchors force a lazy capture to reach the end of the line, so "# {*}" takes all of
    // "Intro" from "# Intro".
    return source + u'$';
}

QRegularExpression compileRule(const QString &pattern, MkOutlinePatternSyntax syntax)
{
    const QString source =
        syntax == MkOutlinePatternSyntax::simple ? simplePatternSource(pattern) : pattern;
    return mkCompileEcmaRegularExpression(source, /*ignoreCase=*/true);
}

} // namespace

MkTxtOutline::MkTxtOutline(const std::optional<QList<MkOutlineRule>> &rules)
{
    if (const std::optional<QString> error = replaceRules(rules.value_or(defaultRules()))) {
        throw MkArgumentException(*error);
    }
}

QList<MkOutlineRule> MkTxtOutline::defaultRules()
{
    using Syntax = MkOutlinePatternSyntax;
    // "# {*}" wants a blank after the first #, so "## Notes" falls through to the level 2 rule.
    // "chapter *" captures nothing, so "Chapter 2" keeps its whole line as heading text.
    return {
        MkOutlineRule(QStringLiteral("# {*}"), 1, Syntax::simple),
        MkOutlineRule(QStringLiteral("## {*}"), 2, Syntax::simple),
        MkOutlineRule(QStringLiteral("### {*}"), 3, Syntax::simple),
        MkOutlineRule(QStringLiteral("chapter *"), 1, Syntax::simple),
        MkOutlineRule(QStringLiteral("chap. *"), 1, Syntax::simple),
        MkOutlineRule(QString::fromUtf16(
                          u"^\\s*第[零一二三四五六七八九十百千万〇0-9]+[章节回卷]\\s*(.*?)\\s*$"),
                      1, Syntax::regex),
    };
}

std::optional<QString> MkTxtOutline::replaceRules(const QList<MkOutlineRule> &rules)
{
    // Filled aside, so that a return on a bad rule leaves the rules in force and their cached
    // answers as they were.
    QList<CompiledRule> compiled;
    QList<MkOutlineRule> normalised;
    compiled.reserve(rules.size());
    normalised.reserve(rules.size());
    for (qsizetype index = 0; index < rules.size(); ++index) {
        const MkOutlineRule &rule = rules.at(index);
        const QString number = QString::number(index + 1);
        if (rule.level() < 1 || rule.level() > 6) {
            return QStringLiteral("Rule ") + number
                   + QStringLiteral(" must use a heading level from 1 to 6.");
        }
        const QString pattern = mkTrim(rule.pattern());
        if (pattern.isEmpty()) {
            return QStringLiteral("Rule ") + number + QStringLiteral(" must have a pattern.");
        }
        QRegularExpression expression;
        try {
            expression = compileRule(pattern, rule.syntax());
        } catch (const MkFormatException &error) {
            return QStringLiteral("Rule ") + number + QStringLiteral(": ") + error.message();
        }
        MkOutlineRule normalisedRule(pattern, rule.level(), rule.syntax());
        normalised.append(normalisedRule);
        compiled.append({std::move(normalisedRule), std::move(expression)});
    }
    m_compiledRules = std::move(compiled);
    m_rules = std::move(normalised);
    // headingOf() compares only the text, so without this an unchanged paragraph would keep the
    // old rules' answer.
    m_cache.clear();
    return std::nullopt;
}

std::optional<MkOutlineHeading> MkTxtOutline::headingOf(const QString &nodeId,
                                                        const QString &text) const
{
    const auto cached = m_cache.constFind(nodeId);
    // An entry without a heading is an answer too and spares running the rules again on body text.
    if (cached != m_cache.constEnd() && cached->text == text) {
        return cached->heading;
    }
    std::optional<MkOutlineHeading> heading = match(text);
    m_cache.insert(nodeId, {text, heading});
    return heading;
}

std::optional<int> MkTxtOutline::headingLevelOf(const QString &nodeId, const QString &text) const
{
    const std::optional<MkOutlineHeading> heading = headingOf(nodeId, text);
    return heading ? std::optional<int>(heading->level()) : std::nullopt;
}

std::optional<MkOutlineHeading> MkTxtOutline::match(const QString &text) const
{
    for (const CompiledRule &compiled : m_compiledRules) {
        const QRegularExpressionMatch found = compiled.expression.match(text);
        if (!found.hasMatch()) {
            continue;
        }
        QString headingText;
        // The first group with more than blanks gives the text; groups that took no part read as
        // empty and are passed over.
        for (int group = 1; group <= found.lastCapturedIndex() && headingText.isEmpty(); ++group) {
            headingText = mkTrim(found.captured(group));
        }
        if (headingText.isEmpty()) {
            // Without a usable group the matched part serves instead, so "第3章" with no title after
            // it becomes its own heading text.
            headingText = mkTrim(found.captured(0));
        }
        if (headingText.isEmpty()) {
            // A match can be empty, as for the regex ^(?=Part) on "Part One"; the whole paragraph
            // is used then.
            headingText = mkTrim(text);
        }
        if (headingText.isEmpty()) {
            // Only a blank paragraph gets here, for example an empty one matched by the simple
            // pattern *.
            headingText = mkUntitledHeadingText();
        }
        return MkOutlineHeading(compiled.rule.level(), headingText);
    }
    return std::nullopt;
}

std::optional<MkOutlineHeading> MkTxtOutline::headingOf(const MkParagraphNode &paragraph) const
{
    return headingOf(paragraph.id(), paragraph.text());
}

std::optional<int> MkTxtOutline::headingLevelOf(const MkParagraphNode &paragraph) const
{
    return headingLevelOf(paragraph.id(), paragraph.text());
}
