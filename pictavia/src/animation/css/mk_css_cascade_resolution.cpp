#include "pictavia/src/animation/css/mk_css_cascade.h"

#include "pictavia/src/animation/mk_svg_dom.h"
#include "foundation/mk_text.h"

#include <QRegularExpression>

#include <cstdint>

namespace {

QString stripImportant(const QString &value)
{
    static const QRegularExpression important(
        QStringLiteral("%1*!important%1*\\z").arg(QString::fromUtf16(kMkEcmaWhiteSpaceClass)),
        QRegularExpression::CaseInsensitiveOption);
    QString text = value;
    return text.remove(important);
}

// The painter asks with names that are already trimmed and lower-case; those need no copy.
bool isLowerCaseName(const QString &property)
{
    for (const QChar character : property) {
        const char16_t code = character.unicode();
        if (!((code >= u'a' && code <= u'z') || code == u'-' || (code >= u'0' && code <= u'9'))) {
            return false;
        }
    }
    return !property.isEmpty();
}

} // namespace

int CssResolvedValue::compareCascade(const CssResolvedValue &other) const
{
    if (isImportant != other.isImportant) {
        return isImportant ? 1 : -1;
    }
    const int bySpecificity = specificity.compareTo(other.specificity);
    if (bySpecificity != 0) {
        return bySpecificity;
    }
    return sourceOrder < other.sourceOrder ? -1 : (sourceOrder > other.sourceOrder ? 1 : 0);
}

std::optional<QString> CssCascadeResolver::resolveFromStyleRulesOnly(const SvgNode &node,
                                                                     const QString &property)
{
    // Pictures without a style sheet ask for every property of every ancestor.
    if (m_rules->isEmpty()) {
        return std::nullopt;
    }
    const int number = propertyNumber(property);
    // The winner depends only on the matched rules, so each entry ranks a property once; the
    // node finds its entry by pointer while its tag, id and class stay the same.
    MatchEntry &entry = matchEntry(node);
    if (entry.winners.size() <= number) {
        entry.winners.resize(m_propertyNames.size());
    }
    RankedValue &slot = entry.winners[number];
    if (!slot.ranked) {
        slot.value = winningValue(entry.matched, m_propertyNames.at(number));
        slot.ranked = true;
    }
    return slot.value;
}

int CssCascadeResolver::propertyNumber(const QString &property)
{
    const auto address = reinterpret_cast<std::uintptr_t>(property.constData());
    // Literals lie a few bytes apart: a multiplicative hash spreads them over the slots.
    NumberedBuffer &slot = m_numbersByBuffer[((address >> 3) * 0x9E3779B97F4A7C15ULL) >> 56];
    if (slot.number >= 0 && slot.property.constData() == property.constData()
        && slot.property.size() == property.size()) {
        return slot.number;
    }
    const int number = numberOfName(property);
    slot = {property, number};
    return number;
}

int CssCascadeResolver::numberOfName(const QString &property)
{
    const auto known = m_propertyNumbers.constFind(property);
    if (known != m_propertyNumbers.constEnd()) {
        return *known;
    }
    const QString name = isLowerCaseName(property) ? property : mkTrim(property).toLower();
    int number = m_propertyNumbers.value(name, -1);
    if (number < 0) {
        number = int(m_propertyNames.size());
        m_propertyNames.append(name);
        m_propertyNumbers.insert(name, number);
    }
    m_propertyNumbers.insert(property, number);
    return number;
}

std::optional<QString> CssCascadeResolver::winningValue(const QList<MatchedRule> &matched,
                                                        const QString &name) const
{
    std::optional<CssResolvedValue> winner;
    for (qsizetype index = 0; index < matched.size(); ++index) {
        const QString *declared = matched.at(index).rule->declarations().find(name);
        if (!declared) {
            continue;
        }
        // Most values hold no "!" at all and skip the pattern.
        const bool mayBeImportant = declared->contains(QLatin1Char('!'));
        CssResolvedValue candidate{mkTrim(mayBeImportant ? stripImportant(*declared) : *declared),
                                   matched.at(index).specificity, int(index),
                                   mayBeImportant && declared->contains(QLatin1String("!important"))};
        if (candidate.text.isEmpty()) {
            continue;
        }
        if (!winner || winner->compareCascade(candidate) < 0) {
            winner = std::move(candidate);
        }
    }
    return winner ? std::optional<QString>(winner->text) : std::nullopt;
}
