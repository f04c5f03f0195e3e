/*
 * Runs the generator script under node and compares its standard output with the header in the
 * source tree. The checks before that end the test early, so the comparison is reached only after
 * a normal exit with code 0.
 */
#include "support/mk_test_paths.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QStandardPaths>

// The committed header must be exactly what the generator prints with the pinned package.
TEST(MkGeneratedColorSchemes, CommittedHeaderEqualsGeneratorOutput)
{
    const QString source = mkTestSourcePath();
    const QString node = QStandardPaths::findExecutable(QStringLiteral("node"));
    ASSERT_FALSE(node.isEmpty()) << "node is not installed; scripts/setup installs it";
    ASSERT_TRUE(QFile::exists(source + QStringLiteral("/tools/node_modules/@material/material-color-utilities")))
        << "tools/node_modules is missing; scripts/setup installs it";

    QProcess generator;
    generator.start(node, {source + QStringLiteral("/tools/mk_generate_color_schemes.mjs")});
    ASSERT_TRUE(generator.waitForFinished(60000));
    ASSERT_EQ(generator.exitStatus(), QProcess::NormalExit);
    ASSERT_EQ(generator.exitCode(), 0) << generator.readAllStandardError().toStdString();
    const QByteArray generated = generator.readAllStandardOutput();

    QFile committed(source + QStringLiteral("/src/theme/mk_generated_color_schemes.h"));
    ASSERT_TRUE(committed.open(QIODevice::ReadOnly));
    // The file is opened without text mode, so line endings count: a checkout that turns LF into
    // CR LF would fail here.
    EXPECT_EQ(committed.readAll().toStdString(), generated.toStdString());
}
