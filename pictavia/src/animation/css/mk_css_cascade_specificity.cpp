/*
 * Weighs a selector by three counts: ids, then classes with attributes and pseudo-classes, then
 * types with pseudo-elements. calculate() cuts the text into compounds and adds up their counts;
 * it works on the raw text, so it also serves rules whose selector does not parse. The result is
 * ordered by compareTo(), and its hash is made from the same three counts.
 */
#include "pictavia/src/animation/css/mk_css_cascade.h"

#include "foundation/mk_text.h"

#include <QRegularExpression>

namespace {

int compareInts(int left, int right)
{
    return left < right ? -1 : (left > right ? 1 : 0);
}

} // namespace

int CssSpecificity::compareTo(const CssSpecificity &other) const
{
    // The first count that differs decides, without any carry: (1, 0, 0) ranks above (0, 12, 0).
    if (m_idCount != other.m_idCount) {
        return compareInts(m_idCount, other.m_idCount);
    }
    if (m_classCount != other.m_classCount) {
        return compareInts(m_classCount, other.m_classCount);
    }
    return compareInts(m_typeCount, other.m_typeCount);
}

QString CssSpecificity::toString() const
{
    return QStringLiteral("CssSpecificity(0, %1, %2, %3)").arg(m_idCount).arg(m_classCount).arg(m_typeCount);
}

size_t qHash(const CssSpecificity &specificity, size_t seed)
{
    return qHashMulti(seed, specificity.idCount(), specificity.classCount(), specificity.typeCount());
}

QStringList CssSpecificityCalculator::splitByCombinators(const QString &selectorText)
{
    const QString space = QString::fromUtf16(kMkEcmaWhiteSpaceClass);
    // White space around a combinator belongs to the separator, so "g > rect .a" gives g, rect and
    // .a without empty pieces.
    static const QRegularExpression combinator(
        QStringLiteral("%1*(?:[>+~]|%1)%1*").arg(space));
    return selectorText.split(combinator, Qt::SkipEmptyParts);
}

namespace {

bool cssSpecificityIsNameStart(QChar character)
{
    const char16_t code = character.unicode();
    return (code >= u'a' && code <= u'z') || (code >= u'A' && code <= u'Z');
}

bool cssSpecificityIsNameCharacter(QChar character)
{
    return cssSpecificityIsNameStart(character) || character == u'-';
}

// The ids, classes and types of one compound's text, counted as the patterns "#", ".",
// "\[[^\]]+\]", "(?<!:):[a-zA-Z-]+", "::[a-zA-Z-]+" and a leading letter would count them.
void cssSpecificityCountPiece(QStringView piece, int &ids, int &classes, int &types)
{
    // The piece must not be empty, as its first character is read at the end.
    // "rect#a.b[x=y]:hover::before" gives 1 id, 3 classes (b, the attribute and hover) and 2 types
    // (rect and before).
    const qsizetype size = piece.size();
    ids += int(piece.count(u'#'));
    classes += int(piece.count(u'.'));
    // Attribute selectors: a "[" with at least one character before the next "]".
    for (qsizetype at = 0; at < size; ++at) {
        if (piece[at] != u'[' || at + 1 >= size || piece[at + 1] == u']') {
            continue;
        }
        const qsizetype close = piece.indexOf(u']', at + 2);
        if (close < 0) {
            // No "]" remains, so no later "[" can be closed either.
            break;
        }
        ++classes;
        at = close;
    }
    // Pseudo-classes: a colon after anything but a colon, followed by a name character.
    for (qsizetype at = 0; at < size; ++at) {
        if (piece[at] == u':' && (at == 0 || piece[at - 1] != u':') && at + 1 < size
            && cssSpecificityIsNameCharacter(piece[at + 1])) {
            ++classes;
            // Leaves at on the last character of the name; the outer loop then steps past it.
            for (++at; at + 1 < size && cssSpecificityIsNameCharacter(piece[at + 1]); ++at) {
            }
        }
    }
    // Pseudo-elements: two colons followed by a name character.
    for (qsizetype at = 0; at + 2 < size; ++at) {
        if (piece[at] == u':' && piece[at + 1] == u':' && cssSpecificityIsNameCharacter(piece[at + 2])) {
            ++types;
            for (at += 2; at + 1 < size && cssSpecificityIsNameCharacter(piece[at + 1]); ++at) {
            }
        }
    }
    types += cssSpecificityIsNameStart(piece[0]) ? 1 : 0;
}

} // namespace

CssSpecificity CssSpecificityCalculator::calculate(const QString &selectorText)
{
    int ids = 0;
    int classes = 0;
    int types = 0;
    // The compounds are the runs between white space and the combinators ">", "+" and "~".
    const QStringView text(selectorText);
    qsizetype start = -1;
    for (qsizetype at = 0; at <= text.size(); ++at) {
        // The step past the end acts as a space, so a compound at the end of the text is counted
        // too.
        const char16_t code = at < text.size() ? text[at].unicode() : u' ';
        const bool separates = isCssWhiteSpace(code) || code == u'>' || code == u'+' || code == u'~';
        if (!separates && start < 0) {
            start = at;
        } else if (separates && start >= 0) {
            const QStringView piece = text.sliced(start, at - start);
            // A bare "*" weighs nothing: "svg > g.a *" comes to (0, 1, 2).
            if (piece != u"*") {
                cssSpecificityCountPiece(piece, ids, classes, types);
            }
            start = -1;
        }
    }
    return CssSpecificity(ids, classes, types);
}
