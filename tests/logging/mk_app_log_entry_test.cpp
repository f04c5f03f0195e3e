#include "logging/mk_app_log_entry.h"

#include <gtest/gtest.h>

namespace {

MkAppLogEntryHeader header(int microsecond)
{
    MkAppLogEntryHeader result;
    result.time = *MkDateTime::local(2024, 3, 5, 7, 8, 9, 123, microsecond);
    result.processId = 4242;
    result.sessionId = QStringLiteral("1092-0a1b2c3d4e5f");
    result.uptimeMilliseconds = 1500;
    return result;
}

TEST(AppLogEntry, FormatsTheLinesInOrderAndLeavesOutEmptyParts)
{
    struct Case
    {
        std::optional<QString> details;
        std::optional<QString> error;
        std::optional<QString> stack;
        int microsecond;
        const char *expectedTail;
        const char *expectedTime;
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt, std::nullopt, 0, "", "2024-03-05T07:08:09.123"},
        {QString(), QString(), QString(), 0, "", "2024-03-05T07:08:09.123"},
        {QStringLiteral("path=a.md"), QStringLiteral("Disk full"),
         QStringLiteral("#0 main\n#1 start"), 456,
         "details: path=a.md\nerror: Disk full\nstack:\n#0 main\n#1 start\n",
         "2024-03-05T07:08:09.123456"},
        {std::nullopt, QStringLiteral("E"), QStringLiteral("#0 main\n"), 0,
         "error: E\nstack:\n#0 main\n", "2024-03-05T07:08:09.123"},
    };
    for (const Case &example : cases) {
        MkAppLogEntry entry;
        entry.area = QStringLiteral("search sync");
        entry.message = QStringLiteral("Could not index note");
        entry.details = example.details;
        entry.error = example.error;
        entry.stackTrace = example.stack;
        const QByteArray expected = QByteArray("---\ntime: ") + example.expectedTime
                                    + "\npid: 4242\nsession: 1092-0a1b2c3d4e5f\nuptimeMs: 1500\n"
                                      "level: ERROR\narea: search sync\n"
                                      "message: Could not index note\n"
                                    + example.expectedTail;
        EXPECT_EQ(mkFormatAppLogEntry(header(example.microsecond), entry), expected);
    }
}

TEST(AppLogEntry, MessageRoundTripKeepsNoneApartFromText)
{
    MkAppLogEntry entry;
    entry.area = QStringLiteral("app");
    entry.message = QStringLiteral("m");
    entry.details = QStringLiteral("d");
    const QVariantMap message = entry.toMessage();
    EXPECT_EQ(message.value(QStringLiteral("type")).toString(), QStringLiteral("entry"));
    EXPECT_EQ(message.value(QStringLiteral("level")).toString(), QStringLiteral("ERROR"));
    EXPECT_TRUE(MkAppLogEntry::flushRequested(message));

    const MkAppLogEntry back = MkAppLogEntry::fromMessage(message);
    EXPECT_EQ(back.details, std::optional<QString>(QStringLiteral("d")));
    EXPECT_EQ(back.error, std::nullopt);
    EXPECT_EQ(back.stackTrace, std::nullopt);

    const MkAppLogEntry sparse = MkAppLogEntry::fromMessage({{QStringLiteral("type"), QStringLiteral("entry")}});
    EXPECT_EQ(sparse.level, QStringLiteral("ERROR"));
    EXPECT_EQ(sparse.area, QString());
    EXPECT_EQ(sparse.message, QString());
}

} // namespace
