/*
 * Checks that two processes can write to one cloud state file at the same time without losing a
 * file or a write-log entry. The parent test creates the state, starts this same binary again as a
 * child and waits for the child's ready file before both run createFiles on the same path. The
 * child hands back its results in a text file, since the two processes share no memory. The parent
 * then joins both lists and compares them with what a fresh provider reads from the state file.
 */
#include "cloud/runtime/mk_in_memory_cloud_provider.h"
#include "foundation/mk_async.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

const QString kRootId = QString::fromLatin1(MkInMemoryCloudProvider::kRootItemId);
constexpr int kFilesPerProcess = 200;

struct CreateOutcome
{
    // Id and eTag of every file the process was told it created.
    QList<std::pair<QString, QString>> created;
    int conflicts = 0;
};

// Even files take a name that the other process also tries in another letter case; odd files a
// name of this process alone.
CreateOutcome createFiles(const QString &statePath, const QString &tag, bool upperCase)
{
    MkInMemoryCloudProviderOptions options;
    options.statePath = statePath;
    // Waited outside the transaction, so the two processes' calls interleave.
    options.latency = std::chrono::milliseconds(1);
    MkInMemoryCloudProvider provider(options);
    provider.attachSession({QStringLiteral("t"), MkClock::system().now().addSeconds(3600)});
    CreateOutcome outcome;
    for (int index = 0; index < kFilesPerProcess; ++index) {
        // For index 4 the parent tries "shared-4.md" and the child "SHARED-4.MD", which must
        // collide. For index 5 they try "parent-5.md" and "CHILD-5.MD", which must not.
        QString name = index % 2 == 0 ? QStringLiteral("shared-%1.md").arg(index)
                                      : QStringLiteral("%1-%2.md").arg(tag).arg(index);
        if (upperCase) {
            name = name.toUpper();
        }
        try {
            const MkCloudProviderItem item = mkWaitFor(provider.createFile(
                name.toUtf8(), QStringLiteral("text/markdown"), name, kRootId));
            outcome.created.append({item.id, item.eTag.value_or(QString())});
        } catch (const MkCloudProviderException &error) {
            // Losing the race for a shared name is the one expected error. Anything else is thrown
            // on and fails the test, in the child through its exit code.
            if (error.kind() != MkCloudProviderErrorKind::nameConflict) {
                throw;
            }
            ++outcome.conflicts;
        }
    }
    return outcome;
}

// Run by the parent test as a child process of this test binary.
TEST(MkInMemoryCloudProviderProcessTest, DISABLED_ChildCreatesFiles)
{
    const QString directory = qEnvironmentVariable("MK_IN_MEMORY_CLOUD_DIRECTORY");
    ASSERT_FALSE(directory.isEmpty());
    // The parent polls for this file, so it must appear before the first createFile call for the
    // two loops to overlap.
    QFile ready(directory + QStringLiteral("/ready"));
    ASSERT_TRUE(ready.open(QIODevice::WriteOnly));
    ready.close();
    const CreateOutcome outcome =
        createFiles(directory + QStringLiteral("/cloud.sqlite"), QStringLiteral("child"), true);
    QFile output(directory + QStringLiteral("/child-created"));
    ASSERT_TRUE(output.open(QIODevice::WriteOnly));
    for (const auto &[id, eTag] : outcome.created) {
        output.write((id + QLatin1Char(' ') + eTag + QLatin1Char('\n')).toUtf8());
    }
}

TEST(MkInMemoryCloudProviderProcessTest, TwoProcessesCreatingFilesInOneCloudLoseNothing)
{
    QTemporaryDir directory;
    ASSERT_TRUE(directory.isValid());
    const QString statePath = directory.filePath(QStringLiteral("cloud.sqlite"));
    {
        // The cloud exists before either process starts writing.
        const MkInMemoryCloudProvider creator(MkInMemoryCloudProviderOptions {.statePath = statePath});
    }

    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("MK_IN_MEMORY_CLOUD_DIRECTORY"), directory.path());
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_also_run_disabled_tests"),
                 QStringLiteral("--gtest_filter=MkInMemoryCloudProviderProcessTest.DISABLED_ChildCreatesFiles")});
    ASSERT_TRUE(child.waitForStarted(10000));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return QFile::exists(directory.filePath(QStringLiteral("ready"))); }, 30000));
    const CreateOutcome parent = createFiles(statePath, QStringLiteral("parent"), false);
    // The parent's own waits run the event loop, which may already have seen the child end.
    ASSERT_TRUE(QTest::qWaitFor([&] { return child.state() == QProcess::NotRunning; }, 60000));
    ASSERT_EQ(child.exitStatus(), QProcess::NormalExit);
    ASSERT_EQ(child.exitCode(), 0);

    QFile output(directory.filePath(QStringLiteral("child-created")));
    ASSERT_TRUE(output.open(QIODevice::ReadOnly));
    QList<std::pair<QString, QString>> created = parent.created;
    // The child ends each line with a newline, so the last piece of the split is empty, has one
    // field and is skipped.
    for (const QByteArray &line : output.readAll().split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() == 2) {
            created.append({QString::fromUtf8(fields[0]), QString::fromUtf8(fields[1])});
        }
    }

    MkInMemoryCloudProvider cloud(MkInMemoryCloudProviderOptions {.statePath = statePath});
    // The first item is none of the created files and would make the count one too high.
    const QList<MkCloudProviderItem> items = cloud.allItems().mid(1);
    // Every shared name went to exactly one process, every own name was created.
    EXPECT_EQ(created.size(), kFilesPerProcess / 2 * 3);
    EXPECT_EQ(items.size(), created.size());
    QSet<QString> foldedNames;
    QSet<QString> ids;
    for (const MkCloudProviderItem &item : items) {
        foldedNames.insert(item.name.toCaseFolded());
        ids.insert(item.id);
    }
    // Case folding would merge "shared-4.md" and "SHARED-4.MD", so a smaller set means that both
    // were stored.
    EXPECT_EQ(foldedNames.size(), items.size());
    QSet<QString> eTags;
    for (const auto &[id, eTag] : created) {
        EXPECT_TRUE(ids.contains(id)) << id.toStdString();
        eTags.insert(eTag);
    }
    EXPECT_EQ(eTags.size(), created.size());
    QSet<QString> writtenETags;
    for (const MkInMemoryCloudWrite &write : cloud.writeLog()) {
        writtenETags.insert(write.newETag);
    }
    // Comparing sets in both directions catches a log entry lost by one process as well as a write
    // that neither process was told about.
    EXPECT_EQ(writtenETags, eTags);
}

} // namespace
