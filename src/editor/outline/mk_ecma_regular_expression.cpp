/*
 * Turns ECMAScript pattern text into PCRE2 text in one left-to-right pass and hands the result to
 * QRegularExpression; a separate function escapes plain text so that it matches literally. Some
 * escapes depend on groups that come later, so the constructor scans the whole source before
 * translate() runs. The pass then looks at one unit at a time and leaves escapes, classes and
 * groups to helpers that share the read position m_index. readCharacterEscape() only returns a
 * code point, because a class and the open pattern write it differently. Errors leave through
 * fail(), whether the pass or PCRE finds them.
 */
#include "editor/outline/mk_ecma_regular_expression.h"

#include "foundation/mk_exceptions.h"
#include "foundation/mk_text.h"

#include <QList>

#include <optional>

namespace {

[[noreturn]] void fail(const QString &reason)
{
    throw MkFormatException(QStringLiteral("Invalid regular expression: ") + reason);
}

bool isAsciiLetter(char16_t unit)
{
    return (unit >= u'a' && unit <= u'z') || (unit >= u'A' && unit <= u'Z');
}

bool isDigit(char16_t unit)
{
    return unit >= u'0' && unit <= u'9';
}

bool isOctalDigit(char16_t unit)
{
    return unit >= u'0' && unit <= u'7';
}

// Gives -1 for a unit that is no hexadecimal digit, so callers must test the sign before using the
// result; "b" and "B" both give 11.
int hexValue(char16_t unit)
{
    if (isDigit(unit)) {
        return unit - u'0';
    }
    if (unit >= u'a' && unit <= u'f') {
        return unit - u'a' + 10;
    }
    if (unit >= u'A' && unit <= u'F') {
        return unit - u'A' + 10;
    }
    return -1;
}

// The braces end the number, so a digit that follows in the pattern cannot be taken into it: a
// line feed becomes \x{a}.
QString codePointEscape(char32_t codePoint)
{
    return QStringLiteral("\\x{%1}").arg(uint(codePoint), 0, 16);
}

// ECMAScript's \s without its brackets, for use inside a character class.
QString whiteSpaceClassBody()
{
    // Cuts exactly one character at each end, so the constant has to stay a single bracketed
    // class.
    const QString spaceClass = QString::fromUtf16(kMkEcmaWhiteSpaceClass);
    return spaceClass.mid(1, spaceClass.size() - 2);
}

// One element of a character class before ranges are formed.
struct ClassItem
{
    enum class Kind {
        character, // a single code point
        hyphen,    // an unescaped "-", which may form a range
        escape,    // a class escape with its PCRE text (\d, \w, \s, ...)
        nonSpace,  // \S, which PCRE cannot express inside a class with ECMAScript's space set
    };
    // Decides which of the other two fields counts: codePoint is set for a character only and text
    // for an escape only. A hyphen keeps 0 there, which is why values are read through
    // characterValue().
    Kind kind;
    char32_t codePoint = 0;
    QString text;

    // A hyphen counts as a character so that it can also end a range: [+--] runs from "+" (0x2B)
    // to "-" (0x2D).
    bool isCharacter() const { return kind == Kind::character || kind == Kind::hyphen; }
    char32_t characterValue() const { return kind == Kind::hyphen ? U'-' : codePoint; }
};

// Rewrites ECMAScript source into PCRE2 source with the same meaning, refusing what ECMAScript
// refuses where PCRE would accept it with another meaning.
class Translator
{
public:
    // The count has to be complete before translation starts, since a back-reference may stand
    // before the group it names.
    explicit Translator(const QString &source) : m_source(source) { countGroups(); }

    QString translate()
    {
        // True while the item just written is one that a quantifier may follow. It starts false
        // and turns false again after an anchor, "(", "|" or a quantifier, so "*a", "(*a)" and
        // "a|*" are refused.
        bool quantifiable = false;
        int depth = 0;
        while (!atEnd()) {
            const char16_t unit = peek();
            switch (unit) {
            case u'\\':
                quantifiable = translateEscape();
                break;
            case u'[':
                translateClass();
                quantifiable = true;
                break;
            case u'.':
                // The replacement has to be a single atom, because a quantifier may be written
                // directly after it.
                m_output += QString::fromUtf16(kMkEcmaDot);
                ++m_index;
                quantifiable = true;
                break;
            case u'$':
                // Without the m flag "$" is the end of the text; PCRE's also matches before a
                // final newline.
                m_output += QStringLiteral("\\z");
                ++m_index;
                quantifiable = false;
                break;
            case u'^':
                // PCRE's "^" matches only at the start of the text unless multiline mode is on, so
                // it can be copied.
                m_output += u'^';
                ++m_index;
                quantifiable = false;
                break;
            case u'(':
                translateGroupOpening();
                ++depth;
                quantifiable = false;
                break;
            case u')':
                if (depth == 0) {
                    fail(QStringLiteral("unmatched ')'"));
                }
                --depth;
                m_output += u')';
                ++m_index;
                quantifiable = true;
                break;
            case u'|':
                m_output += u'|';
                ++m_index;
                quantifiable = false;
                break;
            case u'*':
            case u'+':
            case u'?':
                if (!quantifiable) {
                    fail(QStringLiteral("nothing to repeat"));
                }
                m_output += QChar(unit);
                ++m_index;
                // The lazy "?" is taken here, before the flag is cleared. So "a+?" passes, while
                // the second "+" of "a++", which PCRE would read as possessive, finds nothing to
                // repeat.
                takeLazySuffix();
                quantifiable = false;
                break;
            case u'{':
                // Reading the quantifier before testing the flag lets a stray brace through: "{x"
                // is literal text even at the start, while "{2}" there is an error.
                if (const std::optional<QString> quantifier = readBraceQuantifier()) {
                    if (!quantifiable) {
                        fail(QStringLiteral("nothing to repeat"));
                    }
                    m_output += *quantifier;
                    takeLazySuffix();
                    quantifiable = false;
                } else {
                    // A brace that starts no quantifier is a literal in ECMAScript.
                    m_output += QStringLiteral("\\{");
                    ++m_index;
                    quantifiable = true;
                }
                break;
            default:
                appendLiteral(readCodePoint());
                quantifiable = true;
                break;
            }
        }
        // The ")" case refuses a surplus closing bracket at once, so only groups left open remain
        // to be caught here.
        if (depth > 0) {
            fail(QStringLiteral("missing ')'"));
        }
        return m_output;
    }

private:
    bool atEnd() const { return m_index >= m_source.size(); }
    // Gives 0 past the end. A source may hold that unit itself, so loops stop on atEnd() and not
    // on a zero.
    char16_t peek(qsizetype ahead = 0) const
    {
        const qsizetype at = m_index + ahead;
        return at < m_source.size() ? m_source.at(at).unicode() : char16_t(0);
    }
    bool hasAhead(qsizetype ahead) const { return m_index + ahead < m_source.size(); }

    // Capturing groups decide whether "\12" is a back-reference or an octal escape, and named
    // groups whether "\k" is a reference or the letter k.
    void countGroups()
    {
        bool inClass = false;
        for (qsizetype at = 0; at < m_source.size(); ++at) {
            const QChar unit = m_source.at(at);
            // The unit after a backslash is skipped, so "\(" opens no group and "\]" closes no
            // class.
            if (unit == u'\\') {
                ++at;
            } else if (inClass) {
                inClass = unit != u']';
            } else if (unit == u'[') {
                inClass = true;
                // "]" right after "[" or "[^" closes the class in ECMAScript.
                if (at + 1 < m_source.size() && m_source.at(at + 1) == u'^') {
                    ++at;
                }
                if (at + 1 < m_source.size() && m_source.at(at + 1) == u']') {
                    ++at;
                    inClass = false;
                }
            } else if (unit == u'(') {
                // "(" and "(?<name>" capture, while "(?:", "(?=", "(?!", "(?<=" and "(?<!" do not.
                // For "(a)(?:b)(?<n>c)" the count is 2 and named groups are present.
                const QStringView rest = QStringView(m_source).mid(at + 1);
                if (!rest.startsWith(u'?')) {
                    ++m_groupCount;
                } else if (rest.startsWith(u"?<") && !rest.startsWith(u"?<=")
                           && !rest.startsWith(u"?<!")) {
                    ++m_groupCount;
                    m_hasNamedGroups = true;
                }
            }
        }
    }

    // Joins a surrogate pair into one code point, so that a character beyond U+FFFF can be one
    // class item or range end. A surrogate without its partner is returned as it is.
    char32_t readCodePoint()
    {
        const char16_t unit = peek();
        ++m_index;
        if (QChar::isHighSurrogate(unit) && QChar::isLowSurrogate(peek())) {
            const char16_t low = peek();
            ++m_index;
            return QChar::surrogateToUcs4(unit, low);
        }
        return unit;
    }

    void appendLiteral(char32_t codePoint)
    {
        if (codePoint < 0x20 || codePoint == 0x7F) {
            m_output += codePointEscape(codePoint);
        } else if (codePoint < 0x80) {
            const auto ascii = char16_t(codePoint);
            // A backslash before ASCII punctuation is always a literal in PCRE.
            if (!isAsciiLetter(ascii) && !isDigit(ascii) && ascii != u' ') {
                m_output += u'\\';
            }
            m_output += QChar(ascii);
        } else {
            m_output += QString::fromUcs4(&codePoint, 1);
        }
    }

    void takeLazySuffix()
    {
        if (peek() == u'?' && !atEnd()) {
            m_output += u'?';
            ++m_index;
        }
    }

    // "{n}", "{n,}" or "{n,m}" at the current brace; none (and nothing consumed) otherwise.
    std::optional<QString> readBraceQuantifier()
    {
        qsizetype at = m_index + 1;
        auto readNumber = [&]() -> std::optional<qint64> {
            const qsizetype start = at;
            qint64 value = 0;
            while (at < m_source.size() && isDigit(m_source.at(at).unicode())) {
                // The cap keeps a long run of digits from overflowing. It only affects the
                // comparison of the bounds, because the quantifier is copied from the source text.
                value = std::min<qint64>(value * 10 + (m_source.at(at).unicode() - u'0'),
                                         qint64(1) << 40);
                ++at;
            }
            return at > start ? std::optional<qint64>(value) : std::nullopt;
        };
        // ECMAScript needs the lower bound, so "{,5}" is literal text; m_index has not moved yet,
        // and translate() can still read the brace as a character.
        const std::optional<qint64> minimum = readNumber();
        if (!minimum) {
            return std::nullopt;
        }
        // "{3}" keeps 3 as both bounds, "{3,}" replaces the upper one with none, and "{3,2}" is
        // refused below.
        std::optional<qint64> maximum = minimum;
        if (at < m_source.size() && m_source.at(at) == u',') {
            ++at;
            maximum = readNumber(); // none: no upper bound
        }
        if (at >= m_source.size() || m_source.at(at) != u'}') {
            return std::nullopt;
        }
        if (maximum && *maximum < *minimum) {
            fail(QStringLiteral("numbers out of order in {} quantifier"));
        }
        const QString text = m_source.mid(m_index, at + 1 - m_index);
        m_index = at + 1;
        return text;
    }

    void translateGroupOpening()
    {
        ++m_index; // (
        if (peek() != u'?' || atEnd()) {
            m_output += u'(';
            return;
        }
        // m_index stands on the "?", so this is the unit that tells the kinds of group apart.
        // PCRE's own forms, such as "(?i)" or "(?>", match no case and end in the error at the
        // bottom.
        const char16_t kind = peek(1);
        if (kind == u':' || kind == u'=' || kind == u'!') {
            m_output += QStringLiteral("(?") + QChar(kind);
            m_index += 2;
            return;
        }
        if (kind == u'<') {
            // Lookbehinds must be told apart before a name is looked for, since both begin with
            // "(?<".
            const char16_t next = peek(2);
            if (next == u'=' || next == u'!') {
                m_output += QStringLiteral("(?<") + QChar(next);
                m_index += 3;
                return;
            }
            // The name starts two units after the "?", so a ">" found right there means an empty
            // name, and -1 means that none is closed. Both fail the test below.
            const qsizetype close = m_source.indexOf(u'>', m_index + 2);
            if (close > m_index + 2) {
                m_output += m_source.mid(m_index - 1, close + 1 - (m_index - 1));
                m_index = close + 1;
                return;
            }
            fail(QStringLiteral("invalid capture group name"));
        }
        fail(QStringLiteral("invalid group"));
    }

    // Returns whether the escape is an atom that a quantifier may follow.
    bool translateEscape()
    {
        ++m_index; // backslash
        if (atEnd()) {
            fail(QStringLiteral("\\ at end of pattern"));
        }
        const char16_t unit = peek();
        switch (unit) {
        case u'b':
        case u'B':
            // A word boundary has no width, so it is written out but reported as something that
            // cannot be repeated.
            m_output += u'\\';
            m_output += QChar(unit);
            ++m_index;
            return false;
        case u'd':
        case u'D':
        case u'w':
        case u'W':
        case u'f':
        case u'n':
        case u'r':
        case u't':
            // These mean the same in both syntaxes. \d and \w stay limited to ASCII because the
            // expression is compiled without QRegularExpression's Unicode properties option.
            m_output += u'\\';
            m_output += QChar(unit);
            ++m_index;
            return true;
        case u's':
            m_output += QString::fromUtf16(kMkEcmaWhiteSpaceClass);
            ++m_index;
            return true;
        case u'S':
            m_output += QStringLiteral("[^") + whiteSpaceClassBody() + u']';
            ++m_index;
            return true;
        case u'k':
            // Without a named group "\k" is just the letter k, which the character escape at the
            // end of this method writes.
            if (m_hasNamedGroups) {
                const qsizetype close = m_source.indexOf(u'>', m_index);
                // The closing ">" must be at least three units after the k, which leaves room for
                // "<" and one character of the name; a missing ">" gives -1 and fails the same
                // test.
                if (peek(1) != u'<' || close < m_index + 3) {
                    fail(QStringLiteral("invalid named reference"));
                }
                m_output += u'\\' + m_source.mid(m_index, close + 1 - m_index);
                m_index = close + 1;
                return true;
            }
            break;
        default:
            break;
        }
        // "\0" can name no group and goes straight to the octal reading.
        if (isDigit(unit) && unit != u'0') {
            const qsizetype start = m_index;
            qint64 number = 0;
            qsizetype at = m_index;
            while (at < m_source.size() && isDigit(m_source.at(at).unicode())) {
                number = std::min<qint64>(number * 10 + (m_source.at(at).unicode() - u'0'),
                                          qint64(1) << 40);
                ++at;
            }
            // The whole run of digits is one number. With one group "\1" becomes \g{1}, whose
            // braces keep a following digit apart, while "\10" is more than the count and is read
            // as octal 10, a backspace (8).
            if (number <= m_groupCount) {
                m_output += QStringLiteral("\\g{%1}").arg(number);
                m_index = at;
                return true;
            }
            m_index = start;
        }
        appendLiteral(readCharacterEscape());
        return true;
    }

    // The code point of an escape that stands for one character; the web-compatible forms of
    // ECMAScript: legacy octal, "\c" and "\x"/"\u" without digits, identity escapes.
    char32_t readCharacterEscape()
    {
        const char16_t unit = peek();
        switch (unit) {
        case u'b': // only reached inside a class
            ++m_index;
            return 0x08;
        case u'f':
            ++m_index;
            return 0x0C;
        case u'n':
            ++m_index;
            return 0x0A;
        case u'r':
            ++m_index;
            return 0x0D;
        case u't':
            ++m_index;
            return 0x09;
        case u'v':
            // PCRE's \v is a class of vertical space; ECMAScript's is the vertical tab alone.
            ++m_index;
            return 0x0B;
        case u'c':
            if (isAsciiLetter(peek(1)) && hasAhead(1)) {
                const char16_t letter = peek(1);
                m_index += 2;
                // Control letters ignore case: "J" is 74 and "j" is 106, and both leave 10, the
                // line feed.
                return letter % 32;
            }
            // "\c" before anything else is a backslash; the c is read next as itself.
            return U'\\';
        case u'x':
            // Both digits are needed: "\x41" gives 4 * 16 + 1 = 65, the letter A, while "\x4G"
            // gives a plain x and leaves "4G" to be read as ordinary text.
            if (hasAhead(2) && hexValue(peek(1)) >= 0 && hexValue(peek(2)) >= 0) {
                const char32_t value = char32_t(hexValue(peek(1)) * 16 + hexValue(peek(2)));
                m_index += 3;
                return value;
            }
            ++m_index;
            return U'x';
        case u'u':
            return readUnicodeEscape();
        default:
            break;
        }
        if (isOctalDigit(unit)) {
            char32_t value = unit - u'0';
            ++m_index;
            if (isOctalDigit(peek()) && !atEnd()) {
                value = value * 8 + (peek() - u'0');
                ++m_index;
                // A third digit is taken only after a first digit of 0 to 3, which keeps the value
                // within 255. "\101" gives 65, whereas "\477" stops at octal 47 (39) and leaves
                // the 7 as a literal.
                if (unit <= u'3' && isOctalDigit(peek()) && !atEnd()) {
                    value = value * 8 + (peek() - u'0');
                    ++m_index;
                }
            }
            return value;
        }
        // An escape with no meaning of its own stands for the character itself, so "\." gives "."
        // and "\8" gives "8".
        return readCodePoint();
    }

    std::optional<char16_t> readHexUnit(qsizetype at) const
    {
        // All four digits must lie inside the source; a shorter rest is reported as none and not
        // read in part.
        if (at + 4 > m_source.size()) {
            return std::nullopt;
        }
        int value = 0;
        for (qsizetype offset = 0; offset < 4; ++offset) {
            const int digit = hexValue(m_source.at(at + offset).unicode());
            if (digit < 0) {
                return std::nullopt;
            }
            value = value * 16 + digit;
        }
        return char16_t(value);
    }

    char32_t readUnicodeEscape()
    {
        const std::optional<char16_t> unit = readHexUnit(m_index + 1);
        if (!unit) {
            ++m_index;
            return U'u';
        }
        m_index += 5;
        if (QChar::isHighSurrogate(*unit) && peek() == u'\\' && peek(1) == u'u') {
            const std::optional<char16_t> low = readHexUnit(m_index + 2);
            if (low && QChar::isLowSurrogate(*low)) {
                m_index += 6;
                return QChar::surrogateToUcs4(*unit, *low);
            }
        }
        // Reached by a low surrogate, or by a high one with no low surrogate escape after it.
        if (QChar::isSurrogate(*unit)) {
            fail(QStringLiteral("lone surrogate escapes are not supported"));
        }
        return *unit;
    }

    // Differs from translateEscape() because a class has no back-references or word boundaries:
    // "\1" is octal here and "\b" a backspace.
    ClassItem readClassEscape()
    {
        ++m_index; // backslash
        if (atEnd()) {
            fail(QStringLiteral("\\ at end of pattern"));
        }
        const char16_t unit = peek();
        switch (unit) {
        case u'd':
        case u'D':
        case u'w':
        case u'W':
            ++m_index;
            return {ClassItem::Kind::escape, 0, QStringLiteral("\\") + QChar(unit)};
        case u's':
            ++m_index;
            return {ClassItem::Kind::escape, 0, whiteSpaceClassBody()};
        case u'S':
            ++m_index;
            return {ClassItem::Kind::nonSpace, 0, {}};
        case u'8':
        case u'9':
            ++m_index;
            return {ClassItem::Kind::character, unit, {}};
        default:
            return {ClassItem::Kind::character, readCharacterEscape(), {}};
        }
    }

    void translateClass()
    {
        ++m_index; // [
        bool negated = false;
        if (peek() == u'^' && !atEnd()) {
            negated = true;
            ++m_index;
        }
        // Items are gathered first and joined afterwards, because whether a hyphen forms a range
        // depends on the items on both sides of it.
        QList<ClassItem> items;
        while (true) {
            if (atEnd()) {
                fail(QStringLiteral("missing terminating ] for character class"));
            }
            const char16_t unit = peek();
            // This test also holds for the first unit, so "[]" and "[^]" end with no items;
            // countGroups() has to follow the same rule, or it would miscount the groups after
            // them.
            if (unit == u']') {
                ++m_index;
                break;
            }
            if (unit == u'\\') {
                items.append(readClassEscape());
            } else if (unit == u'-') {
                ++m_index;
                items.append({ClassItem::Kind::hyphen, 0, {}});
            } else {
                items.append({ClassItem::Kind::character, readCodePoint(), {}});
            }
        }

        // Every character is written as \x{...}, so nothing in it is special to PCRE; a hyphen
        // next to a class escape is a literal in ECMAScript but an error in PCRE.
        QString body;
        bool hasNonSpace = false;
        auto appendItem = [&](const ClassItem &item) {
            if (item.kind == ClassItem::Kind::nonSpace) {
                // Only noted here, since a negated set cannot be written into the body; it is
                // combined with the body after the loop.
                hasNonSpace = true;
            } else if (item.kind == ClassItem::Kind::escape) {
                body += item.text;
            } else {
                body += codePointEscape(item.characterValue());
            }
        };
        for (qsizetype at = 0; at < items.size(); ++at) {
            const ClassItem &item = items.at(at);
            // A range needs an item on each side of the hyphen, so in "[a-]" and "[-a]" the hyphen
            // is a literal.
            const bool rangeFollows = at + 2 < items.size()
                                      && items.at(at + 1).kind == ClassItem::Kind::hyphen;
            if (!rangeFollows) {
                appendItem(item);
                continue;
            }
            const ClassItem &last = items.at(at + 2);
            // "[a-f\d]" becomes [\x{61}-\x{66}\d]. With a class escape on either side there is no
            // range, so "[\w-a]" becomes [\w\x{2d}\x{61}].
            if (item.isCharacter() && last.isCharacter()) {
                if (item.characterValue() > last.characterValue()) {
                    fail(QStringLiteral("range out of order in character class"));
                }
                body += codePointEscape(item.characterValue()) + u'-'
                        + codePointEscape(last.characterValue());
            } else {
                appendItem(item);
                body += codePointEscape(U'-');
                appendItem(last);
            }
            // Together with the loop's own step this passes all three items, so an end point
            // cannot begin another range: "[a-c-e]" is the range a to c, then a hyphen and an e.
            at += 2;
        }

        const QString space = whiteSpaceClassBody();
        if (hasNonSpace) {
            // [A\S] is A or a non-space; [^A\S] is a space that is not in A.
            if (!negated) {
                // The alternatives sit in a non-capturing group, so that a following quantifier
                // covers the whole class and the group numbers stay as they were.
                m_output += body.isEmpty()
                                ? QStringLiteral("[^") + space + u']'
                                : QStringLiteral("(?:[") + body + QStringLiteral("]|[^") + space
                                      + QStringLiteral("])");
            } else {
                // The lookahead consumes nothing; it rules out the characters of A before the
                // space class takes one.
                m_output += body.isEmpty() ? u'[' + space + u']'
                                           : QStringLiteral("(?:(?![") + body
                                                 + QStringLiteral("])[") + space
                                                 + QStringLiteral("])");
            }
        } else if (body.isEmpty()) {
            // [] matches nothing, [^] any character including line breaks.
            m_output += negated ? QStringLiteral("(?s:.)") : QStringLiteral("(?!)");
        } else {
            m_output += (negated ? QStringLiteral("[^") : QStringLiteral("[")) + body + u']';
        }
    }

    // Held by reference, so the source must outlive the translator.
    const QString &m_source;
    // Counts UTF-16 units, not characters. A helper starts on the first unit of its construct and
    // leaves this on the next unit to be read.
    qsizetype m_index = 0;
    QString m_output;
    int m_groupCount = 0;
    bool m_hasNamedGroups = false;
};

} // namespace

QRegularExpression mkCompileEcmaRegularExpression(const QString &source, bool ignoreCase)
{
    const QString pattern = Translator(source).translate();
    QRegularExpression expression(pattern, ignoreCase ? QRegularExpression::CaseInsensitiveOption
                                                      : QRegularExpression::NoPatternOption);
    // Catches what the translator lets through and PCRE refuses, such as a lookbehind of unbounded
    // length or a repeated group name, and reports it with the same exception and prefix.
    if (!expression.isValid()) {
        fail(expression.errorString());
    }
    return expression;
}

// "a.b" becomes "a\.b". The hyphen is not escaped, so the result is meant for the open pattern and
// not for the inside of a character class.
QString mkEscapeEcmaRegularExpression(const QString &text)
{
    static const QString special = QStringLiteral("\\^$.*+?()[]{}|/");
    QString escaped;
    escaped.reserve(text.size());
    for (const QChar unit : text) {
        if (special.contains(unit)) {
            escaped += u'\\';
        }
        escaped += unit;
    }
    return escaped;
}
