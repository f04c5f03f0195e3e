#include "editor/outline/mk_ecma_regular_expression.h"

#include "foundation/mk_exceptions.h"

#include <gtest/gtest.h>

namespace {

bool matches(const QString &source, const QString &text, bool ignoreCase = false)
{
    return mkCompileEcmaRegularExpression(source, ignoreCase).match(text).hasMatch();
}

} // namespace

TEST(MkEcmaRegularExpressionTest, MatchesWhatEcmaScriptMatches)
{
    const struct {
        const char16_t *source;
        const char16_t *text;
        bool expected;
    } cases[] = {
        // "$" is the end of the text, not the place before a final newline.
        {u"a$", u"a\n", false},
        {u"a$", u"a", true},
        // "." stops at every ECMAScript line terminator.
        {u"^a.b$", u"a\u2028b", false},
        {u"^a.b$", u"a\u00E9b", true},
        // \s holds Unicode spaces and U+FEFF; \S is everything else, also inside classes.
        {u"^\\s+$", u"\u3000\uFEFF\u00A0", true},
        {u"^\\s$", u"\u200B", false},
        {u"^\\S$", u"\u3000", false},
        {u"^[\\S]$", u"x", true},
        {u"^[\\S]$", u"\u3000", false},
        {u"^[a\\S]$", u"\u3000", false},
        {u"^[^a\\S]$", u"\u3000", true},
        {u"^[^ \\S]$", u" ", false},
        {u"^[\\s\\S]$", u"\n", true},
        {u"^[\\s\\d]+$", u"\u30001 2", true},
        // \v is the vertical tab alone, not PCRE's vertical-space class.
        {u"^\\v$", u"\u000B", true},
        {u"^\\v$", u"\n", false},
        // \d and \w stay ASCII.
        {u"^\\d$", u"\u0663", false},
        {u"^\\w$", u"\u00E9", false},
        // Identity escapes of letters PCRE would read as something else.
        {u"^\\A\\z\\Q$", u"AzQ", true},
        {u"^\\p{L}$", u"p{L}", true},
        // Stray braces and brackets are literals.
        {u"^a{,2}$", u"a{,2}", true},
        {u"^a{2}$", u"aa", true},
        {u"^}]$", u"}]", true},
        // Web-compatible escapes.
        {u"^\\x41\\u0042\\cJ$", u"AB\n", true},
        {u"^\\x4$", u"x4", true},
        {u"^\\uD83D\\uDE00$", u"\U0001F600", true},
        {u"^\\101$", u"A", true},
        {u"^(a)\\1$", u"aa", true},
        {u"^(a)\\2$", u"a\u0002", true},
        {u"^\\8$", u"8", true},
        // Classes: "]" first closes, "[^]" is anything, "-" beside a class escape is literal.
        {u"^a[]$", u"a", false},
        {u"^[^]$", u"\n", true},
        {u"^[\\d-z]+$", u"1-z", true},
        {u"^[\\d-z]$", u"y", false},
        {u"^[a-c]+$", u"abc", true},
        {u"^[a\\-c]$", u"b", false},
        {u"^[[:a]+$", u"[:a", true},
        {u"^[\\b]$", u"\b", true},
        // Named groups and references; "\k" without named groups is the letter k.
        {u"^(?<x>a)\\k<x>$", u"aa", true},
        {u"^\\k$", u"k", true},
        {u"(?<=a)b", u"ab", true},
        {u"^(?:ab)+?$", u"abab", true},
    };
    for (const auto &testCase : cases) {
        const QString source = QString::fromUtf16(testCase.source);
        const QString text = QString::fromUtf16(testCase.text);
        EXPECT_EQ(matches(source, text), testCase.expected)
            << source.toStdString() << " on " << text.toStdString();
    }
}

TEST(MkEcmaRegularExpressionTest, NulEscapeMatchesNul)
{
    EXPECT_TRUE(matches(QStringLiteral("^\\0$"), QString(QChar(0))));
}

TEST(MkEcmaRegularExpressionTest, IgnoreCaseFoldsLetters)
{
    EXPECT_TRUE(matches(QStringLiteral("^part \\d+$"), QStringLiteral("PART 12"), true));
    EXPECT_FALSE(matches(QStringLiteral("^part$"), QStringLiteral("PART"), false));
    EXPECT_TRUE(matches(QString::fromUtf16(u"^\u00E9t\u00E9$"),
                        QString::fromUtf16(u"\u00C9T\u00C9"), true));
}

TEST(MkEcmaRegularExpressionTest, RefusesWhatEcmaScriptRefuses)
{
    for (const char *source : {"(", "a)", "[a", "a\\", "*a", "a**", "a*+", "a{2}{3}", "(?i)a",
                               "(?>a)", "(?#x)", "a{3,2}", "[z-a]", "^*", "\\uD800", "(?<>a)"}) {
        EXPECT_THROW(mkCompileEcmaRegularExpression(QString::fromUtf8(source), false),
                     MkFormatException)
            << source;
    }
    try {
        mkCompileEcmaRegularExpression(QStringLiteral("(a"), false);
        FAIL();
    } catch (const MkFormatException &error) {
        EXPECT_TRUE(error.message().startsWith(QStringLiteral("Invalid regular expression: ")))
            << error.message().toStdString();
    }
}

TEST(MkEcmaRegularExpressionTest, EscapedTextMatchesItselfOnly)
{
    const QString text = QStringLiteral("a.b*c?(d)[e]{f}|g\\h^$/+");
    const QString source = QStringLiteral("^") + mkEscapeEcmaRegularExpression(text) + u'$';
    EXPECT_TRUE(matches(source, text));
    EXPECT_FALSE(matches(source, QStringLiteral("aXb*c?(d)[e]{f}|g\\h^$/+")));
}
