/*
 * Turns stylesheet text into rules and selector text into a structure that can be matched, and
 * writes that structure back as text. parseSelectorRules() blanks out at-rule blocks, cuts the
 * rest at braces and makes a rule for each comma-separated selector, with the declarations shared
 * between them. A rule keeps its selector as text until parsedSelector() has parseCssSelector()
 * read it, compound by compound from the left, with helpers that take a start position and return
 * the one after what they consumed. The name and operator tables are indexed by enum value, so
 * their order must follow the enums.
 */
#include "pictavia/src/animation/css/mk_css_selectors.h"

#include "foundation/mk_text.h"

#include <QRegularExpression>

#include <array>
#include <utility>

namespace {

// Used in both directions: parsePseudoClass() casts an index to the enum, and
// CssSimpleSelector::toString() looks up a name by enum value. Index 5, "first-child", is the same
// value that toString(CssPseudoClass) names firstChild.
constexpr std::array<const char *, 13> kPseudoClassNames = {
    "hover",      "active",    "focus", "visited",       "link",         "first-child", "last-child",
    "only-child", "empty",     "root",  "first-of-type", "last-of-type", "only-of-type"};
// Bound to the order of CssNthType in the same way, by parseNthType() and
// CssNthPseudoClass::toString().
constexpr std::array<const char *, 4> kNthNames = {"nth-child", "nth-last-child", "nth-of-type",
                                                   "nth-last-of-type"};

QString enumText(const char *enumeration, const char *value)
{
    return QLatin1String(enumeration) + QLatin1Char('.') + QLatin1String(value);
}

// A name starts with an ASCII letter, "_" or any code unit from 128 (each half of a surrogate
// pair included); a backslash is no escape and ends a name.
bool isNameStart(QChar character)
{
    const char16_t unit = character.unicode();
    return (unit >= u'A' && unit <= u'Z') || (unit >= u'a' && unit <= u'z') || unit == u'_'
           || unit >= 128;
}

bool isNameChar(QChar character)
{
    const char16_t unit = character.unicode();
    return isNameStart(character) || (unit >= u'0' && unit <= u'9') || unit == u'-';
}

qsizetype skipWhitespace(QStringView text, qsizetype position)
{
    // Skips only space, tab, line feed and carriage return, a smaller set than that of
    // isCssWhiteSpace(). A position at or past the end comes back unchanged, so callers need no
    // check beforehand.
    while (position < text.size()) {
        const char16_t unit = text.at(position).unicode();
        if (unit != u' ' && unit != u'\t' && unit != u'\n' && unit != u'\r') {
            break;
        }
        ++position;
    }
    return position;
}

// The run of name characters from the position (a digit or hyphen may come first).
std::pair<QString, qsizetype> parseIdent(QStringView text, qsizetype start)
{
    qsizetype end = start;
    // If no name character stands at start, the text is empty and the position is start itself;
    // callers recognise a missing name by the empty text.
    while (end < text.size() && isNameChar(text.at(end))) {
        ++end;
    }
    return {text.sliced(start, end - start).toString(), end};
}

qsizetype pastNextClosingBracket(QStringView text, qsizetype position)
{
    // With no bracket left, the rest of the text counts as consumed, which ends the caller's loop.
    const qsizetype bracket = text.indexOf(u']', position);
    return bracket < 0 ? text.size() : bracket + 1;
}

std::optional<CssPseudoClass> parsePseudoClass(const QString &name)
{
    for (size_t index = 0; index < kPseudoClassNames.size(); ++index) {
        // The comparison is exact; parseSimpleSelector() lower-cases the name first, so ":HOVER"
        // is found as well.
        if (name == QLatin1String(kPseudoClassNames[index])) {
            return CssPseudoClass(index);
        }
    }
    return std::nullopt;
}

std::optional<CssNthType> parseNthType(const QString &name)
{
    for (size_t index = 0; index < kNthNames.size(); ++index) {
        if (name == QLatin1String(kNthNames[index])) {
            return CssNthType(index);
        }
    }
    return std::nullopt;
}

std::pair<std::optional<CssAttributeSelector>, qsizetype> parseAttributeSelector(QStringView text,
                                                                                qsizetype start)
{
    // The "[" itself is at start. Whether or not the selector can be read, the returned position
    // lies past the bracketed part, or at the end of the text, so parseSimpleSelector() can go on
    // from there.
    qsizetype position = skipWhitespace(text, start + 1);
    auto [name, afterName] = parseIdent(text, position);
    if (name.isEmpty()) {
        return {std::nullopt, pastNextClosingBracket(text, afterName)};
    }
    position = skipWhitespace(text, afterName);
    CssAttributeSelector selector;
    selector.name = name;
    // "[x]" ends here, without a value and with match left at its default.
    if (position >= text.size() || text.at(position) == u']') {
        return {selector, position < text.size() ? position + 1 : position};
    }
    const QChar operatorCharacter = text.at(position);
    if (operatorCharacter == u'=') {
        selector.match = CssAttributeMatch::exact;
        ++position;
    } else if (position + 1 < text.size() && text.at(position + 1) == u'=') {
        switch (operatorCharacter.unicode()) {
        case u'~': selector.match = CssAttributeMatch::includes; break;
        case u'|': selector.match = CssAttributeMatch::dashPrefix; break;
        case u'^': selector.match = CssAttributeMatch::prefix; break;
        case u'$': selector.match = CssAttributeMatch::suffix; break;
        case u'*': selector.match = CssAttributeMatch::substring; break;
        default: selector.match = CssAttributeMatch::exact; break;
        }
        position += 2;
    } else {
        // Neither "=" nor a two-character operator follows the name, as in "[x y]", so the part is
        // passed over up to its bracket.
        return {std::nullopt, pastNextClosingBracket(text, position)};
    }
    position = skipWhitespace(text, position);
    if (position < text.size() && (text.at(position) == u'"' || text.at(position) == u'\'')) {
        const QChar quote = text.at(position);
        qsizetype end = position + 1;
        while (end < text.size() && text.at(end) != quote) {
            // A backslash takes the next character with it, so an escaped quote does not end the
            // value. The backslash itself stays in the value.
            end += text.at(end) == u'\\' ? 2 : 1;
        }
        // A backslash as the last character carries end past the text: with a size of 10 and the
        // backslash at 9, end becomes 11 and is brought back to 10, or the slice below would reach
        // too far.
        end = std::min(end, text.size());
        selector.value = text.sliced(position + 1, end - position - 1).toString();
        position = end < text.size() ? end + 1 : end;
    } else {
        auto [value, afterValue] = parseIdent(text, position);
        selector.value = value;
        position = afterValue;
    }
    position = skipWhitespace(text, position);
    // After an unquoted value the letter must stand apart, because a name would take it in: "[x=ab
    // i]" sets the flag, while "[x=abi]" looks for abi. After a quoted value no space is needed.
    if (position < text.size() && (text.at(position) == u'i' || text.at(position) == u'I')) {
        selector.caseInsensitive = true;
        position = skipWhitespace(text, position + 1);
    }
    // Whatever still stands before the bracket is passed over.
    return {selector, pastNextClosingBracket(text, position)};
}

struct CompoundResult
{
    // Empty when nothing could be read; position is then the start that was passed in.
    std::optional<CssSimpleSelector> compound;
    qsizetype position;
};

// One compound from the position. `tooDeep` is set when negations nest past the limit; every
// enclosing compound then reads as unreadable, so the recursion stays bounded.
CompoundResult parseSimpleSelector(QStringView text, qsizetype start, int notDepth, bool &tooDeep)
{
    CssSimpleSelector compound;
    qsizetype position = start;
    // A tag or "*" can only come first; what follows in the compound starts with "#", ".", "[" or
    // ":".
    if (position < text.size() && text.at(position) == u'*') {
        compound.tagName = QStringLiteral("*");
        ++position;
    } else if (position < text.size() && isNameStart(text.at(position))) {
        auto [tag, afterTag] = parseIdent(text, position);
        compound.tagName = tag;
        position = afterTag;
    }
    // Each pass moves position on by at least one character, so the loop ends. A character that
    // cannot continue the compound, such as white space, a combinator or the ")" of an enclosing
    // :not, is left to the caller.
    while (position < text.size()) {
        const QChar character = text.at(position);
        if (character == u'#' || character == u'.') {
            auto [name, afterName] = parseIdent(text, position + 1);
            if (!name.isEmpty()) {
                if (character == u'#') {
                    compound.id = name;
                } else {
                    compound.classes.append(name);
                }
            }
            position = afterName;
        } else if (character == u'[') {
            auto [attribute, afterAttribute] = parseAttributeSelector(text, position);
            if (attribute) {
                compound.attributeSelectors.append(*attribute);
            }
            position = afterAttribute;
        } else if (character == u':' && position + 1 < text.size() && text.at(position + 1) == u':') {
            position = parseIdent(text, position + 2).second;
        } else if (character == u':') {
            auto [rawName, afterName] = parseIdent(text, position + 1);
            const QString name = rawName.toLower();
            position = afterName;
            const bool functional = position < text.size() && text.at(position) == u'(';
            if (functional && name == u"not") {
                if (notDepth + 1 > CssParser::kMaxNotDepth) {
                    tooDeep = true;
                    return {std::nullopt, start};
                }
                // The argument is one compound, read by the same function one level deeper. For
                // "rect:not(.a)", inner holds .a and its position is that of the ")".
                const CompoundResult inner =
                    parseSimpleSelector(text, skipWhitespace(text, position + 1), notDepth + 1, tooDeep);
                // Tested before inner.compound, since an unreadable argument and one nested too
                // deep both come back empty, but only the second gives up the whole compound.
                if (tooDeep) {
                    return {std::nullopt, start};
                }
                if (inner.compound) {
                    compound.notSelectors.append(*inner.compound);
                }
                position = skipWhitespace(text, inner.position);
                if (position < text.size() && text.at(position) == u')') {
                    ++position;
                }
            } else if (functional) {
                // Finds the ")" that closes the argument, counting nested pairs, so that its
                // contents are not read as further parts of the compound. For ":nth-child(2n+1)"
                // the argument is "2n+1". Without a closing bracket it runs to the end of the
                // text.
                qsizetype end = position + 1;
                int depth = 1;
                for (; end < text.size(); ++end) {
                    if (text.at(end) == u'(') {
                        ++depth;
                    } else if (text.at(end) == u')' && --depth == 0) {
                        break;
                    }
                }
                const QString argument =
                    mkTrim(text.sliced(position + 1, end - position - 1).toString());
                position = end < text.size() ? end + 1 : end;
                // Only the nth names lead to something stored here; an argument that
                // CssNthPseudoClass::parse() refuses adds nothing.
                if (const std::optional<CssNthType> nthType = parseNthType(name)) {
                    if (auto nth = CssNthPseudoClass::parse(*nthType, argument)) {
                        compound.nthPseudoClasses.append(*nth);
                    }
                }
            } else if (const std::optional<CssPseudoClass> pseudoClass = parsePseudoClass(name)) {
                compound.pseudoClasses.append(*pseudoClass);
            }
        } else {
            break;
        }
    }
    if (!compound.tagName && !compound.id && compound.classes.isEmpty()
        && compound.attributeSelectors.isEmpty() && compound.pseudoClasses.isEmpty()
        && compound.nthPseudoClasses.isEmpty() && compound.notSelectors.isEmpty()) {
        // An empty compound is reported as none, so parseCssSelector() stops instead of trying
        // again at the same place.
        return {std::nullopt, start};
    }
    return {std::move(compound), position};
}

QString quotedOrNull(const std::optional<QString> &value)
{
    return value ? *value : QString();
}

} // namespace

QString toString(CssCombinator value)
{
    // Looked up by enum value without a range check, here and in the overloads below, so a new
    // enumerator needs its name at the same place in the table.
    static constexpr std::array<const char *, 5> names = {"none", "descendant", "child",
                                                          "adjacentSibling", "generalSibling"};
    return enumText("CssCombinator", names[size_t(value)]);
}

QString toString(CssPseudoClass value)
{
    static constexpr std::array<const char *, 13> names = {
        "hover",     "active", "focus",       "visited",    "link",      "firstChild", "lastChild",
        "onlyChild", "empty",  "root",        "firstOfType", "lastOfType", "onlyOfType"};
    return enumText("CssPseudoClass", names[size_t(value)]);
}

QString toString(CssNthType value)
{
    static constexpr std::array<const char *, 4> names = {"nthChild", "nthLastChild", "nthOfType",
                                                          "nthLastOfType"};
    return enumText("CssNthType", names[size_t(value)]);
}

QString toString(CssAttributeMatch value)
{
    static constexpr std::array<const char *, 7> names = {
        "exists", "exact", "includes", "dashPrefix", "prefix", "suffix", "substring"};
    return enumText("CssAttributeMatch", names[size_t(value)]);
}

QString CssAttributeSelector::toString() const
{
    // The presence form has neither operator nor value, so it is written apart; the empty first
    // entry of operators only keeps the others at their enum values.
    if (match == CssAttributeMatch::exists) {
        return QLatin1Char('[') + name + QLatin1Char(']');
    }
    static constexpr std::array<const char *, 7> operators = {"", "=", "~=", "|=", "^=", "$=", "*="};
    // The value is written as stored. As the parser keeps backslashes, a quote that was escaped
    // inside double quotes comes out escaped again.
    return QLatin1Char('[') + name + QLatin1String(operators[size_t(match)]) + QLatin1Char('"')
           + quotedOrNull(value) + QLatin1Char('"')
           + (caseInsensitive ? QStringLiteral(" i") : QString()) + QLatin1Char(']');
}

// The program's white space (ECMAScript's \s), tested without a regular expression since class
// texts are split for every node the cascade visits.
bool isCssWhiteSpace(char16_t character)
{
    switch (character) {
    case u'\t': case u'\n': case u'\v': case u'\f': case u'\r': case u' ': case 0x00A0: case 0x1680:
    case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000: case 0xFEFF:
        return true;
    default:
        // U+2000 to U+200A are taken as a range; U+200B lies just outside it and counts as text.
        return character >= 0x2000 && character <= 0x200A;
    }
}

QStringList cssSplitAtWhiteSpace(const QString &text)
{
    QStringList pieces;
    qsizetype start = -1;
    // Runs one step past the last character, where the end of the text counts as a space and
    // closes a word still open. No piece is empty: "  a  b" gives a and b, and an empty text gives
    // none.
    for (qsizetype at = 0; at <= text.size(); ++at) {
        const bool isSpace = at == text.size() || isCssWhiteSpace(text.at(at).unicode());
        if (isSpace && start >= 0) {
            pieces.append(text.mid(start, at - start));
            start = -1;
        } else if (!isSpace && start < 0) {
            start = at;
        }
    }
    return pieces;
}

QVarLengthArray<QStringView, 8> cssWordsOf(QStringView text)
{
    // Splits just like cssSplitAtWhiteSpace(), and the two have to stay alike. The pieces here are
    // views, so the text must outlive them, and up to eight fit without a heap allocation.
    QVarLengthArray<QStringView, 8> pieces;
    qsizetype start = -1;
    for (qsizetype at = 0; at <= text.size(); ++at) {
        const bool isSpace = at == text.size() || isCssWhiteSpace(text.at(at).unicode());
        if (isSpace && start >= 0) {
            pieces.append(text.sliced(start, at - start));
            start = -1;
        } else if (!isSpace && start < 0) {
            start = at;
        }
    }
    return pieces;
}

bool CssAttributeSelector::matches(const std::optional<QString> &actual) const
{
    // Comes first because presence needs no value; the other kinds need both sides and fail if one
    // is missing.
    if (match == CssAttributeMatch::exists) {
        return actual.has_value();
    }
    if (!actual || !value) {
        return false;
    }
    // Both sides are lower-cased, or a capital letter in the selector could not match.
    const QString text = caseInsensitive ? actual->toLower() : *actual;
    const QString expected = caseInsensitive ? value->toLower() : *value;
    switch (match) {
    case CssAttributeMatch::exists:
        return true;
    case CssAttributeMatch::exact:
        return text == expected;
    case CssAttributeMatch::includes:
        // Compares whole words: "ab" is not found in "abc d". An expected text that is empty or
        // contains white space never matches, since no piece is like that.
        return cssSplitAtWhiteSpace(text).contains(expected);
    case CssAttributeMatch::dashPrefix:
        // "en" takes "en" and "en-US" but not "english"; the added hyphen makes the difference.
        return text == expected || text.startsWith(expected + QLatin1Char('-'));
    case CssAttributeMatch::prefix:
        return text.startsWith(expected);
    case CssAttributeMatch::suffix:
        return text.endsWith(expected);
    case CssAttributeMatch::substring:
        return text.contains(expected);
    }
    return false;
}

std::optional<CssNthPseudoClass> CssNthPseudoClass::parse(CssNthType type, const QString &argument)
{
    // Lower-cased first, so "ODD" and "2N+1" read like "odd" and "2n+1". The step and offset
    // stored are the a and b of an+b.
    const QString text = mkTrim(argument).toLower();
    if (text == u"odd") {
        return CssNthPseudoClass{type, 2, 1};
    }
    if (text == u"even") {
        return CssNthPseudoClass{type, 2, 0};
    }
    // Groups 1 and 2 hold the two parts of an+b, group 3 a plain number. "2n+1" gives "2" and
    // "+1", "-n+3" gives "-" and "+3", "n" gives an empty first group, and "5" fills group 3
    // alone.
    static const QRegularExpression pattern(
        QStringLiteral("\\A(?:(-?\\d*)n([+-]\\d+)?|([+-]?\\d+))\\z"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    bool ok = false;
    if (match.hasCaptured(3)) {
        const qint64 offset = match.captured(3).toLongLong(&ok);
        // A step of 0 marks a fixed position, so "5" is stored as 0n+5. A number too large for 64
        // bits becomes 0, which matches nothing because positions start at 1.
        return CssNthPseudoClass{type, 0, ok ? offset : 0};
    }
    const QString stepText = match.captured(1);
    qint64 step = 1;
    // A lone "-" and an empty step stand for -1 and 1, and toLongLong() would read neither. A step
    // that overflows falls back to 1, an offset that overflows to 0.
    if (stepText == u"-") {
        step = -1;
    } else if (!stepText.isEmpty()) {
        step = stepText.toLongLong(&ok);
        step = ok ? step : 1;
    }
    qint64 offset = 0;
    if (match.hasCaptured(2)) {
        offset = match.captured(2).toLongLong(&ok);
        offset = ok ? offset : 0;
    }
    return CssNthPseudoClass{type, step, offset};
}

QString CssNthPseudoClass::toString() const
{
    QString argument;
    if (step == 0) {
        argument = QString::number(offset);
    } else {
        // A negative offset brings its own sign, so only the others get a "+": "2n-1", but "2n+0".
        argument = QString::number(step) + QLatin1Char('n') + (offset >= 0 ? QStringLiteral("+") : QString())
                   + QString::number(offset);
    }
    return QLatin1Char(':') + QLatin1String(kNthNames[size_t(nthType)]) + QLatin1Char('(') + argument
           + QLatin1Char(')');
}

QString CssSimpleSelector::toString() const
{
    // Conditions are written by kind, not in the order they were read: ".a#b" prints as "#b.a".
    QString text;
    if (tagName) {
        text += *tagName;
    }
    if (id) {
        text += QLatin1Char('#') + *id;
    }
    for (const QString &className : classes) {
        text += QLatin1Char('.') + className;
    }
    for (const CssAttributeSelector &attribute : attributeSelectors) {
        text += attribute.toString();
    }
    for (CssPseudoClass pseudoClass : pseudoClasses) {
        text += QLatin1Char(':') + QLatin1String(kPseudoClassNames[size_t(pseudoClass)]);
    }
    for (const CssNthPseudoClass &nth : nthPseudoClasses) {
        text += nth.toString();
    }
    for (const CssSimpleSelector &negation : notSelectors) {
        text += QStringLiteral(":not(") + negation.toString() + QLatin1Char(')');
    }
    return text.isEmpty() ? QStringLiteral("*") : text;
}

QString CssSelectorPart::toString() const
{
    // The separator goes in front because a part holds the combinator to its left neighbour; a
    // first part with none adds nothing.
    static constexpr std::array<const char *, 5> combinators = {"", " ", " > ", " + ", " ~ "};
    return QLatin1String(combinators[size_t(combinator)]) + compound.toString();
}

QString CssSelector::toString() const
{
    QString text;
    for (const CssSelectorPart &part : parts) {
        text += part.toString();
    }
    return text;
}

CssSelectorRule::CssSelectorRule(QString selectorText,
                                 std::shared_ptr<const CssDeclarations> declarations)
    : m_selectorText(std::move(selectorText)), m_declarations(std::move(declarations))
{
}

std::shared_ptr<const CssSelector> CssSelectorRule::parsedSelector() const
{
    // Parsed on the first call and kept, so this const method writes a member. Text that does not
    // parse leaves it null, and the next call tries again. The shared pointer lets a holder such
    // as the rule index keep the selector beyond the life of the rule.
    if (!m_parsedSelector) {
        if (std::optional<CssSelector> selector = CssParser::parseCssSelector(m_selectorText)) {
            m_parsedSelector = std::make_shared<const CssSelector>(std::move(*selector));
        }
    }
    return m_parsedSelector;
}

bool CssSelectorRule::isIdSelector() const
{
    // Tests the first character only; targetId() then takes everything after it.
    return m_selectorText.startsWith(u'#');
}

std::optional<QString> CssSelectorRule::targetId() const
{
    return isIdSelector() ? std::optional<QString>(mkTrim(m_selectorText.mid(1))) : std::nullopt;
}

bool CssSelectorRule::isClassSelector() const
{
    // The space test rules out texts such as ".a rect", whose subject is not the class.
    return m_selectorText.startsWith(u'.') && !m_selectorText.contains(u' ');
}

std::optional<QString> CssSelectorRule::targetClass() const
{
    return isClassSelector() ? std::optional<QString>(mkTrim(m_selectorText.mid(1))) : std::nullopt;
}

QString CssParser::stripAtRuleBlocks(const QString &text)
{
    QString output;
    output.reserve(text.size());
    qsizetype position = 0;
    while (true) {
        const qsizetype at = text.indexOf(u'@', position);
        if (at < 0) {
            output += QStringView(text).sliced(position);
            break;
        }
        output += QStringView(text).sliced(position, at - position);
        const qsizetype brace = text.indexOf(u'{', at);
        if (brace < 0) {
            break;
        }
        qsizetype end = brace + 1;
        // Counts nested braces, so the rules inside the block go with it. In "@media
        // p{b{x:2}}c{x:3}" the depth runs 1, 2, 1, 0 and the scan ends just before c. A block that
        // is never closed runs to the end of the text.
        for (int depth = 1; end < text.size() && depth > 0; ++end) {
            if (text.at(end) == u'{') {
                ++depth;
            } else if (text.at(end) == u'}') {
                --depth;
            }
        }
        // Writes as many spaces as characters taken out, so what follows the block keeps its
        // position.
        output += QString(end - at, u' ');
        position = end;
    }
    return output;
}

CssDeclarations CssParser::parseProperties(QStringView block)
{
    CssDeclarations declarations;
    for (QStringView piece : block.tokenize(u';')) {
        const QString declaration = mkTrim(piece.toString());
        // The first colon divides name from value and later ones stay in the value:
        // "fill:url(a:b)" gives fill and url(a:b).
        const qsizetype colon = declaration.indexOf(u':');
        if (declaration.isEmpty() || colon < 0) {
            continue;
        }
        const QString name = mkTrim(declaration.left(colon));
        const QString value = mkTrim(declaration.mid(colon + 1));
        if (!name.isEmpty() && !value.isEmpty()) {
            declarations.insertOrAssign(name, value);
        }
    }
    return declarations;
}

QList<CssSelectorRule> CssParser::parseSelectorRules(const QString &text)
{
    // Has to come first: the loop below pairs a "{" with the very next "}" and does not follow
    // nesting.
    const QString stripped = stripAtRuleBlocks(text);
    QList<CssSelectorRule> rules;
    qsizetype position = 0;
    while (true) {
        const qsizetype open = stripped.indexOf(u'{', position);
        if (open < 0) {
            break;
        }
        const qsizetype close = stripped.indexOf(u'}', open + 1);
        if (close < 0) {
            break;
        }
        const QString selectorText = mkTrim(stripped.mid(position, open - position));
        // Moved on before the checks that skip a block; otherwise a skipped block would be found
        // again without end.
        position = close + 1;
        if (selectorText.isEmpty() || selectorText.startsWith(u'@')) {
            continue;
        }
        QStringList selectors;
        for (QStringView piece : QStringView(selectorText).tokenize(u',')) {
            const QString selector = mkTrim(piece.toString());
            if (!selector.isEmpty()) {
                selectors.append(selector);
            }
        }
        CssDeclarations declarations =
            parseProperties(QStringView(stripped).sliced(open + 1, close - open - 1));
        // A block without a usable declaration produces no rules, however many selectors it has.
        if (declarations.isEmpty()) {
            continue;
        }
        // "a, b {fill:red}" gives two rules that point at this one object; it is const because a
        // change through one would show in the other.
        const auto shared = std::make_shared<const CssDeclarations>(std::move(declarations));
        for (const QString &selector : selectors) {
            rules.append(CssSelectorRule(selector, shared));
        }
    }
    return rules;
}

std::optional<CssSelector> CssParser::parseCssSelector(const QString &text)
{
    const QString trimmed = mkTrim(text);
    if (trimmed.isEmpty()) {
        return std::nullopt;
    }
    const QStringView view(trimmed);
    CssSelector selector;
    qsizetype position = 0;
    bool tooDeep = false;
    while (position < view.size()) {
        // Whether white space was skipped is what tells a descendant combinator from two compounds
        // that touch.
        const qsizetype afterWhitespace = skipWhitespace(view, position);
        const bool skipped = afterWhitespace > position;
        position = afterWhitespace;
        if (position >= view.size()) {
            break;
        }
        CssCombinator combinator = CssCombinator::none;
        switch (view.at(position).unicode()) {
        case u'>': combinator = CssCombinator::child; break;
        case u'+': combinator = CssCombinator::adjacentSibling; break;
        case u'~': combinator = CssCombinator::generalSibling; break;
        default:
            // White space counts as a combinator only after a first compound and when no ">", "+"
            // or "~" follows it. "g > rect .a" gives g with none, rect with child and .a with
            // descendant.
            combinator = skipped && !selector.parts.isEmpty() ? CssCombinator::descendant
                                                              : CssCombinator::none;
            break;
        }
        if (combinator == CssCombinator::child || combinator == CssCombinator::adjacentSibling
            || combinator == CssCombinator::generalSibling) {
            position = skipWhitespace(view, position + 1);
        }
        if (position >= view.size()) {
            break;
        }
        CompoundResult result = parseSimpleSelector(view, position, 0, tooDeep);
        if (!result.compound) {
            break;
        }
        selector.parts.append(CssSelectorPart{std::move(*result.compound), combinator});
        position = result.position;
    }
    if (selector.parts.isEmpty()) {
        // An empty result makes buildRuleIndex() fall back on textSelectorOf() for the rule.
        return std::nullopt;
    }
    return selector;
}
