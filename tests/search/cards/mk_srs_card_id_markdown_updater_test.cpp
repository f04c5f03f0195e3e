/*
 * Checks the text side of an id change and the ordering of card occurrences, on plain strings and
 * card values with no notes on disk. A planned change names a zero-based line, an old id and a
 * front, and the updater applies it only while that line still holds such a card; otherwise the
 * text comes back unchanged. The occurrence tests fix the order of `compareSrsCardOccurrences` and
 * show that `isSameSrsCardOccurrence` is stricter than a comparison result of 0.
 */
#include "search/cards/mk_srs_card_id_markdown_updater.h"
#include "search/cards/mk_srs_card_occurrence.h"

#include <gtest/gtest.h>

namespace {

const QString kLink = QStringLiteral("[Q](mk:card:id=lqu5m2o0,model=6.0)");
const QString kChild = QStringLiteral("[Q](mk:card:id=lqu5m2o0.0,model=6.0)");

// The defaults fit `kLink`, so a case overrides only the one value that should stop the change.
SrsCardIdChange change(qsizetype line, const QString &front = QStringLiteral("Q"),
                       const QString &oldId = QStringLiteral("lqu5m2o0"))
{
    return SrsCardIdChange{line, oldId, QStringLiteral("lqu5m2o0.0"), front};
}

TEST(SrsCardIdMarkdownUpdaterTest, ChangesApplyOnlyWhileTheLineHoldsThePlannedCard)
{
    struct Case
    {
        const char *name;
        QString text;
        SrsCardIdChange change;
        QString expected;
    };
    const QString text = "intro\n\n" + kLink + "\nanswer";
    const QList<Case> cases{
        {"matching", text, change(2), "intro\n\n" + kChild + "\nanswer"},
        {"other front", text, change(2, "Other"), text},
        {"other id", text, change(2, "Q", "lqu5m2o9"), text},
        {"no card on the line", text, change(1), text},
        {"negative line", text, change(-1), text},
        {"past the end", text, change(9), text},
        {"lone CR endings stay CR", "a\r\r" + kLink + "\r", change(2), "a\r\r" + kChild + "\r"},
    };
    const SrsCardIdMarkdownUpdater updater;
    for (const Case &entry : cases) {
        const SrsCardIdMarkdownUpdateResult result =
            updater.apply({entry.change}, entry.text, "n.md");
        EXPECT_EQ(result.text, entry.expected) << entry.name;
        // A case that expects its text back also expects no applied id, so the table needs no
        // separate column for it.
        EXPECT_EQ(result.appliedIds.values(),
                  entry.text == entry.expected ? QStringList{} : QStringList{"lqu5m2o0.0"})
            << entry.name;
    }
}

TEST(SrsCardIdMarkdownUpdaterTest, ATextWithoutWrittenIdsKeepsItsMixedEndings)
{
    // The front `Other` does not match, so nothing is written and the CRLF, LF and CR endings all
    // stay.
    const QString text = "a\r\nb\n" + kLink + "\r";
    const SrsCardIdMarkdownUpdateResult result =
        SrsCardIdMarkdownUpdater().apply({change(2, "Other")}, text, "n.md");
    EXPECT_EQ(result.text, text);
}

TEST(SrsCardOccurrenceTest, OrderIsPathWithSlashesThenLineFrontAndHeading)
{
    auto at = [](const QString &path, qsizetype line, const QString &front,
                 std::optional<QString> heading = std::nullopt) {
        return SrsCard(QStringLiteral("x"), path, front, {}, line, std::move(heading), 1, false,
                       false, {});
    };
    EXPECT_LT(compareSrsCardOccurrences(at("B/x.md", 9, "Q"), at("a/x.md", 0, "Q")), 0);
    EXPECT_EQ(compareSrsCardOccurrences(at("a\\x.md", 1, "Q"), at("a/x.md", 1, "Q")), 0);
    // Lines compare as numbers, 2 before 10, and outrank the fronts, which alone would give the
    // opposite order.
    EXPECT_LT(compareSrsCardOccurrences(at("a.md", 2, "Q"), at("a.md", 10, "A")), 0);
    EXPECT_GT(compareSrsCardOccurrences(at("a.md", 2, "b"), at("a.md", 2, "B")), 0);
    // A missing heading sorts like an empty one.
    EXPECT_EQ(compareSrsCardOccurrences(at("a.md", 2, "Q"), at("a.md", 2, "Q", "")), 0);
    EXPECT_LT(compareSrsCardOccurrences(at("a.md", 2, "Q"), at("a.md", 2, "Q", "H")), 0);
    // The same position but a different heading is another occurrence.
    EXPECT_FALSE(isSameSrsCardOccurrence(at("a.md", 2, "Q"), at("a.md", 2, "Q", "")));
    EXPECT_TRUE(isSameSrsCardOccurrence(at("a.md", 2, "Q", "H"), at("a.md", 2, "Q", "H")));
}

} // namespace
