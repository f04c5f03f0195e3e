/*
 * Checks the link between dates and note file names in both directions. Parsing accepts a real
 * calendar date followed by " log.md" and yields its month and day keys; the builders make the
 * padded key from a date and the file name from a key.
 */
#include "editor/mk_editor/document/daily_notes/mk_daily_note_names.h"

#include <gtest/gtest.h>

namespace {

struct DailyNoteNameCase
{
    const char *name;
    std::optional<MkDailyNoteFileDate> expected;
};

TEST(MkDailyNoteNamesTest, OnlyNamesOfCalendarDatesAreDailyNotes)
{
    const MkDailyNoteFileDate may3{QStringLiteral("2024-05"), QStringLiteral("2024-05-03")};
    // February 29 passes for 2024 and fails for 2023, since only the first is a leap year. The
    // ending may be in any case, but nothing may follow it, not even a newline, which a regular
    // expression ending in "$" could let through.
    const DailyNoteNameCase cases[] = {
        {"2024-05-03 log.md", may3},
        {"2024-05-03 Log.MD", may3},
        {"2024-02-29 log.md",
         MkDailyNoteFileDate{QStringLiteral("2024-02"), QStringLiteral("2024-02-29")}},
        {"2024-02-30 log.md", std::nullopt},
        {"2023-02-29 log.md", std::nullopt},
        {"2024-13-01 log.md", std::nullopt},
        {"2024-00-10 log.md", std::nullopt},
        {"2024-05-00 log.md", std::nullopt},
        {"2024-5-3 log.md", std::nullopt},
        {"2024-05-03 log.md.bak", std::nullopt},
        {"2024-05-03 log.md\n", std::nullopt},
        {"2024-05-03log.md", std::nullopt},
        {"2024-05 log.md", std::nullopt},
        {"notes.md", std::nullopt},
    };
    for (const DailyNoteNameCase &c : cases) {
        EXPECT_EQ(mkParseDailyNoteFileName(QString::fromUtf8(c.name)), c.expected) << c.name;
    }
}

TEST(MkDailyNoteNamesTest, DateKeysArePaddedAndNameTheirNotes)
{
    EXPECT_EQ(mkDailyNoteDateKey({2024, 5, 3}), QStringLiteral("2024-05-03"));
    // Padding the year to four digits keeps the key in the fixed yyyy-mm-dd form: 987 becomes
    // "0987".
    EXPECT_EQ(mkDailyNoteDateKey({987, 11, 30}), QStringLiteral("0987-11-30"));
    EXPECT_EQ(mkDailyNoteFileName(QStringLiteral("2024-05-03")), QStringLiteral("2024-05-03 log.md"));
    // A month key gives the name of the month note, which the parser above rejects as a daily
    // note.
    EXPECT_EQ(mkDailyNoteFileName(QStringLiteral("2024-05")), QStringLiteral("2024-05 log.md"));
}

} // namespace
