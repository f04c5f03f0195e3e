/*
 * Exercises the merge of daily notes into a month note and the related append of text with media.
 * Sources are sorted by date, and each ends up as added, skipped because its day section exists,
 * or failed because it has no text. Added days get a level-2 date heading with their own headings
 * pushed below it. Asset blocks are pulled out of the texts, joined into a single block at the
 * end, and clashing ids are renamed along with their references.
 */
#include "editor/mk_editor/document/daily_notes/mk_daily_note_merge.h"

#include "editor/mk_editor/document/markdown/mk_markdown_asset_codec.h"

#include <gtest/gtest.h>

namespace {

const QString kMayMonth = QStringLiteral("2024-05");

// A nullopt text makes the merge list the date as failed, whereas an empty string is a valid empty
// day.
MkDailyNoteMergeSource dailySource(const char *date, const std::optional<QString> &markdown)
{
    return {QString::fromLatin1(date), markdown};
}

// Builds the block with the same codec the merge results are read with, so expected texts do not
// spell out its layout.
QString assetBlockOf(const QList<std::pair<QString, QString>> &assets)
{
    QList<std::shared_ptr<const MkAsset>> list;
    for (const auto &[id, uri] : assets) {
        list.append(std::make_shared<const MkAsset>(id, uri));
    }
    return MkMarkdownAssetCodec::buildAssetBlock(list);
}

// The body of the one day merged into a new month note, without the header.
QString mergedDayBody(const QString &dailyMarkdown)
{
    const MkDailyNoteMergeResult result = mkMergeDailyNotesIntoMonth(
        {}, {dailySource("2024-05-03", dailyMarkdown)}, false, kMayMonth);
    const QString prefix = QStringLiteral("# May 2024\n\n[toc]\n\n---\n\n## 2024-05-03");
    // EXPECT rather than ASSERT, because ASSERT returns without a value and so works only in
    // functions returning void.
    EXPECT_TRUE(result.markdown.startsWith(prefix)) << result.markdown.toStdString();
    QString rest = result.markdown.mid(prefix.size());
    // Drops the empty line after the heading. An empty day has just one newline there, which does
    // not match and is returned as "\n".
    return rest.startsWith(QLatin1String("\n\n")) ? rest.mid(2) : rest;
}

TEST(MkDailyNoteMergeTest, DaysOfANewMonthNoteStandThreeEmptyLinesApart)
{
    // Given in the wrong order: the merge sorts them.
    const QList<MkDailyNoteMergeSource> sources = {dailySource("2024-05-02", QStringLiteral("B")),
                                                   dailySource("2024-05-01", QStringLiteral("A"))};
    // The false says that no month note exists yet, which brings in the title made from "2024-05",
    // the [toc] line and the rule.
    const MkDailyNoteMergeResult result = mkMergeDailyNotesIntoMonth({}, sources, false, kMayMonth);
    EXPECT_EQ(result.markdown,
              QStringLiteral("# May 2024\n\n[toc]\n\n---\n\n## 2024-05-01\n\nA\n\n\n\n## 2024-05-02\n\nB\n"));
    EXPECT_EQ(result.addedDates, (QList<QString>{QStringLiteral("2024-05-01"), QStringLiteral("2024-05-02")}));
    EXPECT_TRUE(result.skippedDates.isEmpty());
    EXPECT_TRUE(result.failedDates.isEmpty());
    EXPECT_EQ(sources.first().date, QStringLiteral("2024-05-02"));
}

TEST(MkDailyNoteMergeTest, AnExistingMonthNoteGetsItsDaysOneEmptyLineApart)
{
    // With true the text is continued: no title or [toc] is added, and the surplus newlines after
    // "old" shrink to one empty line.
    const MkDailyNoteMergeResult result = mkMergeDailyNotesIntoMonth(
        QStringLiteral("# May\n\n## 2024-04-30\n\nold\n\n\n"),
        {dailySource("2024-05-01", QStringLiteral("A")), dailySource("2024-05-02", QStringLiteral("B"))},
        true, kMayMonth);
    EXPECT_EQ(result.markdown,
              QStringLiteral("# May\n\n## 2024-04-30\n\nold\n\n## 2024-05-01\n\nA\n\n## 2024-05-02\n\nB\n"));
    // An existing but empty month note starts with its first section.
    EXPECT_EQ(mkMergeDailyNotesIntoMonth({}, {dailySource("2024-05-01", QStringLiteral("A"))}, true,
                                         kMayMonth)
                  .markdown,
              QStringLiteral("## 2024-05-01\n\nA\n"));
}

TEST(MkDailyNoteMergeTest, AnEmptyDayGivesItsHeadingAlone)
{
    EXPECT_EQ(mergedDayBody(QString()), QStringLiteral("\n"));
    // A [toc] line is removed in any case and with spaces around it; what remains is blank and
    // counts as empty.
    EXPECT_EQ(mergedDayBody(QStringLiteral("\n  [TOC]  \n\n")), QStringLiteral("\n"));
}

TEST(MkDailyNoteMergeTest, ADaySectionAlreadyThereIsSkippedUnlessItIsFenced)
{
    // The closing "##" does not keep the first line from being a day heading. The second date
    // stands inside a code fence and is plain text, so that day is still missing.
    const QString month = QStringLiteral("# May 2024\n\n## 2024-05-03 ##\n\nold\n\n```\n## 2024-05-04\n```\n");
    // Of the four sources, 05-03 is found and skipped, the first 05-04 is added, 05-05 has no text
    // and fails, and the second 05-04 then meets the section just added.
    const MkDailyNoteMergeResult result = mkMergeDailyNotesIntoMonth(
        month,
        {dailySource("2024-05-03", QStringLiteral("new")), dailySource("2024-05-04", QStringLiteral("D")),
         dailySource("2024-05-05", std::nullopt), dailySource("2024-05-04", QStringLiteral("again"))},
        true, kMayMonth);
    EXPECT_EQ(result.addedDates, QList<QString>{QStringLiteral("2024-05-04")});
    // The same day given twice is added once and then found.
    EXPECT_EQ(result.skippedDates,
              (QList<QString>{QStringLiteral("2024-05-03"), QStringLiteral("2024-05-04")}));
    EXPECT_EQ(result.failedDates, QList<QString>{QStringLiteral("2024-05-05")});
    // The month text already ends in a newline after its fence, so one more makes the empty line.
    // The old text is otherwise untouched.
    EXPECT_EQ(result.markdown, month + QStringLiteral("\n## 2024-05-04\n\nD\n"));

    // A level-3 heading or more words after the date are no day section.
    for (const char *line : {"### 2024-05-03", "## 2024-05-03 notes", "##2024-05-03"}) {
        const MkDailyNoteMergeResult other = mkMergeDailyNotesIntoMonth(
            QString::fromLatin1(line) + u'\n', {dailySource("2024-05-03", QStringLiteral("x"))}, true,
            kMayMonth);
        // If such a line were taken for the day's section, the date would be skipped and the new
        // text lost from the result.
        EXPECT_EQ(other.addedDates.size(), 1) << line;
    }
}

TEST(MkDailyNoteMergeTest, HeadingsMoveBelowTheDayExceptInFencedCode)
{
    // Levels 1 and 2 both become 3, the first level below the day heading, while "####" is deep
    // enough already and "#word" is no heading. The fence of four backticks stays open past "```"
    // (too short), "~~~~" (another character) and "```` text" (words after it), so the [toc] and
    // headings up to the bare "````" are kept. The final "\r\n" comes out as "\n".
    const QString daily = QStringLiteral(
        "# Title\n## Part\n  # indented\n#### Deep\n#word\n[toc]\n"
        "````\n# fenced\n[toc]\n```\n~~~~\n```` text\n# still fenced\n````\n## after\r\n");
    EXPECT_EQ(mergedDayBody(daily),
              QStringLiteral("### Title\n### Part\n  ### indented\n#### Deep\n#word\n"
                             "````\n# fenced\n[toc]\n```\n~~~~\n```` text\n# still fenced\n````\n"
                             "### after\n"));
}

TEST(MkDailyNoteMergeTest, DifferentMediaUnderOneIdAreRenamedByDate)
{
    const QString first = QStringLiteral("![a](mk:image:abc)\n\n")
        + assetBlockOf({{QStringLiteral("image:abc"), QStringLiteral("data:image/png;base64,AAAA")}});
    // Uses the id of the first day for other data. The reference with "#w=20" and the one with
    // "?x" must both follow the rename and keep their endings; mk:card:1 has no asset and stays.
    // The entry image:unused is referred to nowhere and does not reach the merged block.
    const QString second = QStringLiteral("![b](mk:image:abc#w=20) and [c](mk:image:abc?x) mk:card:1\n\n")
        + assetBlockOf({{QStringLiteral("image:abc"), QStringLiteral("data:image/png;base64,BBBB")},
                        {QStringLiteral("image:unused"), QStringLiteral("data:image/png;base64,CCCC")}});
    // Takes the name the rename would try first, which forces a number onto it:
    // image:abc-2024-05-02-2.
    const QString month = QStringLiteral("# May\n\n")
        + assetBlockOf({{QStringLiteral("image:abc-2024-05-02"), QStringLiteral("data:image/png;base64,ZZZZ")}});
    const MkDailyNoteMergeResult result = mkMergeDailyNotesIntoMonth(
        month, {dailySource("2024-05-01", first), dailySource("2024-05-02", second)}, true, kMayMonth);

    const MkExtractedAssets merged = MkMarkdownAssetCodec::extractAssetBlock(result.markdown);
    EXPECT_EQ(merged.body,
              QStringLiteral("# May\n\n## 2024-05-01\n\n![a](mk:image:abc)\n\n## 2024-05-02\n\n"
                             "![b](mk:image:abc-2024-05-02-2#w=20) and [c](mk:image:abc-2024-05-02-2?x) "
                             "mk:card:1\n"));
    // The month's own entries come first, then those of the days in date order. The ZZZZ entry is
    // kept although no text refers to it.
    const QList<std::pair<QString, QString>> expected = {
        {QStringLiteral("image:abc-2024-05-02"), QStringLiteral("data:image/png;base64,ZZZZ")},
        {QStringLiteral("image:abc"), QStringLiteral("data:image/png;base64,AAAA")},
        {QStringLiteral("image:abc-2024-05-02-2"), QStringLiteral("data:image/png;base64,BBBB")}};
    EXPECT_EQ(merged.assets, expected);
    // The block has to be the last thing in the note, closed by a newline.
    EXPECT_TRUE(result.markdown.endsWith(QStringLiteral("-->\n")));

    // Without the taken key the second day's media go to "<id>-<date>".
    const MkDailyNoteMergeResult plain = mkMergeDailyNotesIntoMonth(
        {}, {dailySource("2024-05-01", first), dailySource("2024-05-02", second)}, false, kMayMonth);
    EXPECT_TRUE(plain.markdown.contains(QStringLiteral("(mk:image:abc-2024-05-02#w=20)")));
}

TEST(MkDailyNoteMergeTest, IdenticalMediaAddNothingToTheBlock)
{
    const QString uri = QStringLiteral("data:image/png;base64,AAAA");
    // Same id and same data on both sides: the day's reference needs no rename and the asset is
    // stored once.
    const QString block = assetBlockOf({{QStringLiteral("image:abc"), uri}});
    const QString month = QStringLiteral("# May\n\n## 2024-05-01\n\n![a](mk:image:abc)\n\n") + block + u'\n';
    const MkDailyNoteMergeResult result = mkMergeDailyNotesIntoMonth(
        month, {dailySource("2024-05-02", QStringLiteral("![b](mk:image:abc)\n\n") + block)}, true, kMayMonth);
    // The new day goes between the old text and the block, not after the block.
    EXPECT_EQ(result.markdown, QStringLiteral("# May\n\n## 2024-05-01\n\n![a](mk:image:abc)\n\n"
                                              "## 2024-05-02\n\n![b](mk:image:abc)\n\n")
                                   + block + u'\n');
}

} // namespace

namespace {

TEST(MkDailyNoteMergeTest, AppendedTextBringsItsMediaIntoTheBlockThatStaysLast)
{
    const QString oldUri = QStringLiteral("data:image/png;base64,AAAA");
    const QString newUri = QStringLiteral("data:image/png;base64,BBBB");
    const QString daily = QStringLiteral("a\n\n![x](mk:image:p)\n\n")
        + assetBlockOf({{QStringLiteral("image:p"), oldUri}}) + u'\n';
    // The id image:p clashes with other data in the note, while image:q is not used by the
    // appended text.
    const QList<std::pair<QString, QString>> source = {{QStringLiteral("image:p"), newUri},
                                                       {QStringLiteral("image:q"), oldUri}};
    const QString text = mkAppendMarkdownWithAssets(daily, QStringLiteral("![y](mk:image:p)"), source,
                                                    QStringLiteral("2024-05-03"));
    // The reference is renamed with the given date, the new entry follows the old one, and image:q
    // is left out. The text lands before the block, so the block still ends the note.
    EXPECT_EQ(text, QStringLiteral("a\n\n![x](mk:image:p)\n\n![y](mk:image:p-2024-05-03)\n\n")
                        + assetBlockOf({{QStringLiteral("image:p"), oldUri},
                                        {QStringLiteral("image:p-2024-05-03"), newUri}})
                        + u'\n');
    // Without a block or media the text is appended as it is.
    EXPECT_EQ(mkAppendMarkdownWithAssets(QStringLiteral("a"), QStringLiteral("b"), source,
                                         QStringLiteral("2024-05-03")),
              QStringLiteral("a\n\nb\n"));
}

} // namespace
