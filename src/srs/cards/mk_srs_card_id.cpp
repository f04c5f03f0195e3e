/*
 * Builds and checks card ids as text. Numbers are written in base 36 with lower-case letters, the
 * alphabet the patterns accept.
 */
#include "srs/cards/mk_srs_card_id.h"

#include <QRegularExpression>

namespace {

const QRegularExpression &digitsBasePattern()
{
    // The pattern ends in \z because $ would also match before a final line break.
    static const QRegularExpression pattern(QStringLiteral("^[0-9]+\\z"));
    return pattern;
}

const QRegularExpression &timeBasePattern()
{
    static const QRegularExpression pattern(QStringLiteral("^[0-9a-z]{8,}\\z"));
    return pattern;
}

const QRegularExpression &counterPattern()
{
    static const QRegularExpression pattern(QStringLiteral("^[0-9a-z]+\\z"));
    return pattern;
}

} // namespace

QString SrsCardId::initialAt(const MkDateTime &time)
{
    return QString::number(time.millisecondsSinceEpoch(), 36);
}

QString SrsCardId::allocateChild(const QString &baseId, QSet<QString> &usedIds)
{
    // Counter 10 gives ".a". Inserting the result lets repeated calls with one set return
    // different ids.
    for (qint64 counter = 0;; ++counter) {
        QString candidate = baseId + u'.' + QString::number(counter, 36);
        if (!usedIds.contains(candidate)) {
            usedIds.insert(candidate);
            return candidate;
        }
    }
}

bool SrsCardId::isValid(const std::optional<QString> &id)
{
    if (!id || id->isEmpty()) {
        return false;
    }
    // The split keeps empty pieces, so "lqu5m2o0." ends in an empty counter, which fails the
    // pattern below.
    const QStringList pieces = id->split(u'.');
    const QString &base = pieces.first();
    if (!digitsBasePattern().match(base).hasMatch() && !timeBasePattern().match(base).hasMatch()) {
        return false;
    }
    for (qsizetype index = 1; index < pieces.size(); ++index) {
        if (!counterPattern().match(pieces[index]).hasMatch()) {
            return false;
        }
    }
    return true;
}
