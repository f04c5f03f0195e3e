#pragma once

#include "foundation/mk_paths.h"
#include "foundation/mk_time.h"
#include "srs/cards/mk_srs_card.h"

#include <QList>
#include <QString>

class MkSqliteDatabase;
class MkSqliteStatement;
class SrsReviewEventStore;

struct SrsCardFileStat
{
    QString filePath;
    int totalCount = 0;
    int dueCount = 0;

    bool operator==(const SrsCardFileStat &) const = default;
};

struct SrsCardCacheStats
{
    int totalCount = 0;
    int dueCount = 0;

    bool operator==(const SrsCardCacheStats &) const = default;
};

// A card id that two or more cards use, with those cards in file and line order.
struct SrsCardIdCollision
{
    QString cardId;
    QList<SrsCard> occurrences;
};

// The srs_cards table, rebuilt from a note's card links whenever the note is indexed, and
// every card query of the program. While replacing a file's cards it records the review each
// link carries, so the history learns of reviews that reached the workspace only in notes.
class SrsCardIndexStore
{
public:
    SrsCardIndexStore(MkSqliteDatabase &database, SrsReviewEventStore &reviews,
                      const MkClock &clock = MkClock::system(),
                      const MkPathRules &rules = MkPathRules::host());

    // Nothing happens for a file without an entry row. `withinTransaction` wraps the writes in
    // one immediate transaction; a caller that holds one passes false.
    void replaceSrsCardsForFile(const QList<SrsCard> &cards, const QString &path,
                                const QString &rootPath, bool withinTransaction = true);
    void deleteForFile(const QString &relativePath);
    void clear();

    // By file path and line; cards of the older models come back due at most 60 days after
    // their last review.
    QList<SrsCard> loadAllSrsCards();
    // The due cards: new ones first, then by effective due, path and line.
    QList<SrsCard> loadDueSrsCards();
    QList<SrsCardFileStat> loadSrsCardFiles();
    SrsCardCacheStats loadSrsCardStats();
    // By id; ids that are empty or absent never collide.
    QList<SrsCardIdCollision> loadSrsCardIdCollisions();
    bool hasSrsCardIdCollisionForFile(const QString &relativePath);

    static SrsCard srsCardFromRow(const MkSqliteStatement &row);

private:
    struct DueRule;
    DueRule dueRule() const;
    QList<SrsCard> loadCards(const QString &sql, const DueRule *rule);
    void importReviewEventFromCardTag(const SrsCard &card, const QString &searchPath);
    void writeCards(const QList<SrsCard> &cards, qint64 entryId, const QString &searchPath);

    MkSqliteDatabase &m_database;
    SrsReviewEventStore &m_reviews;
    const MkClock &m_clock;
    const MkPathRules &m_rules;
};
