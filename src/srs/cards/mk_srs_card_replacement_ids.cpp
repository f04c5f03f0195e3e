/*
 * Works in two passes: it gathers the valid ids in use, then gives new ones, so an early card
 * cannot take the id of a later card.
 */
#include "srs/cards/mk_srs_card_replacement_ids.h"

#include "srs/cards/mk_srs_card_id.h"

#include <QSet>

QMap<qsizetype, QString>
replacementSrsCardIds(const QList<SrsCard> &cards, const QStringList &reservedIds,
                      const std::function<bool(const SrsCard &)> &shouldAssign,
                      const MkClock &clock)
{
    QSet<QString> usedIds;
    for (const SrsCard &card : cards) {
        if (SrsCardId::isValid(card.id())) {
            usedIds.insert(*card.id());
        }
    }
    for (const QString &id : reservedIds) {
        if (SrsCardId::isValid(id)) {
            usedIds.insert(id);
        }
    }
    QMap<qsizetype, QString> assigned;
    for (qsizetype index = 0; index < cards.size(); ++index) {
        const SrsCard &card = cards[index];
        // An empty shouldAssign accepts every card that lacks a valid id.
        if (SrsCardId::isValid(card.id()) || (shouldAssign && !shouldAssign(card))) {
            continue;
        }
        qint64 milliseconds = clock.now().toUtc().millisecondsSinceEpoch();
        QString id = QString::number(milliseconds, 36);
        // Two cards handled in the same millisecond t get t and t + 1, because the first id is
        // already in usedIds.
        while (usedIds.contains(id)) {
            id = QString::number(++milliseconds, 36);
        }
        usedIds.insert(id);
        assigned.insert(index, id);
    }
    return assigned;
}
