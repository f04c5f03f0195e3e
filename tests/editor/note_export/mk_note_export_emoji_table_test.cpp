/*
 * Checks that the emoji table is sorted by name and that the generator script, run under node,
 * accepts it with exit code 0.
 */
#include "editor/note_export/mk_note_export_emoji.h"
#include "support/mk_test_paths.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <cstring>

#include <gtest/gtest.h>

TEST(NoteExportEmojiTableTest, OrderedForLookup)
{
    const auto &table = mkNoteExportEmojiTable();
    ASSERT_GT(table.size(), 1500u);
    for (size_t index = 1; index < table.size(); ++index) {
        // Strictly less in byte order, so a duplicate name fails too.
        EXPECT_LT(std::strcmp(table[index - 1].name, table[index].name), 0) << table[index].name;
    }
}

TEST(NoteExportEmojiTableTest, CheckedInTableMatchesThePinnedGemoji)
{
    const QString node = QStandardPaths::findExecutable(QStringLiteral("node"));
    const QString tools = mkTestSourcePath(QStringLiteral("tools"));
    if (node.isEmpty() || !QFileInfo::exists(tools + QStringLiteral("/node_modules/gemoji"))) {
        GTEST_SKIP() << "scripts/setup installs node and the gemoji package";
    }
    QProcess check;
    check.setWorkingDirectory(tools);
    check.start(node, {QStringLiteral("note_export/mk_generate_emoji_table.mjs")});
    // Also false if node could not be started, and the assertion then stops before an exit code is
    // read.
    ASSERT_TRUE(check.waitForFinished(60000));
    EXPECT_EQ(check.exitCode(), 0) << check.readAllStandardError().toStdString();
}
