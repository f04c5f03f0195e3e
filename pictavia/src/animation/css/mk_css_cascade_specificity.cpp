#include "pictavia/src/animation/css/mk_css_cascade.h"

#include "foundation/mk_text.h"

#include <QRegularExpression>

namespace {

int compareInts(int left, int right)
{
    return left < right ? -1 : (left > right ? 1 : 0);
}

int countMatches(const QRegularExpression &pattern, const QString &text)
{
    int count = 0;
    QRegularExpressionMatchIterator matches = pattern.globalMatch(text);
    while (matches.hasNext()) {
        matches.next();
        ++count;
    }
    return count;
}

} // namespace

int CssSpecificity::compareTo(const CssSpecificity &other) const
{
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
    static const QRegularExpression combinator(
        QStringLiteral("%1*(?:[>+~]|%1)%1*").arg(space));
    return selectorText.split(combinator, Qt::SkipEmptyParts);
}

CssSpecificity CssSpecificityCalculator::calculate(const QString &selectorText)
{
    const QString text = mkTrim(selectorText);
    if (text.isEmpty()) {
        return {};
    }
    static const QRegularExpression attribute(QStringLiteral("\\[[^\\]]+\\]"));
    static const QRegularExpression pseudoClass(QStringLiteral("(?<!:):[a-zA-Z-]+"));
    static const QRegularExpression pseudoElement(QStringLiteral("::[a-zA-Z-]+"));
    static const QRegularExpression typeName(QStringLiteral("\\A[a-zA-Z]"));
    int ids = 0;
    int classes = 0;
    int types = 0;
    for (const QString &piece : splitByCombinators(text)) {
        if (piece == u"*") {
            continue;
        }
        ids += int(piece.count(QLatin1Char('#')));
        classes += int(piece.count(QLatin1Char('.'))) + countMatches(attribute, piece)
                   + countMatches(pseudoClass, piece);
        types += countMatches(pseudoElement, piece) + (typeName.match(piece).hasMatch() ? 1 : 0);
    }
    return CssSpecificity(ids, classes, types);
}
