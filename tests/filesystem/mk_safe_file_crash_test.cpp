#include "filesystem/mk_safe_file_operations.h"

#include "filesystem/mk_file_test_support.h"
#include "foundation/mk_async.h"

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace {

// Set in the child process: the folder whose files it replaces until it is killed.
constexpr const char *kChildFolderVariable = "MK_SAFE_FILE_CRASH_FOLDER";
constexpr const char *kChildRoundVariable = "MK_SAFE_FILE_CRASH_ROUND";
constexpr const char *kChildReadyLine = "mk-safe-file-crash-child-ready";
constexpr int kFileCount = 6;
constexpr int kMinimumKills = 20;
constexpr int kMaximumKills = 60;

QString fileOf(const QString &folder, int index)
{
    return folder + QStringLiteral("/note-%1.md").arg(index);
}

// Self-describing content: a header naming the file and round, then a body whose length varies
// up to a few hundred kilobytes, so a kill often lands in the middle of writing it.
QByteArray contentFor(int file, qint64 round)
{
    const qint64 bodyLength = 16 + (file * 7919 + round * 104'729) % 300'000;
    QByteArray bytes = "file " + QByteArray::number(file) + " round " + QByteArray::number(round)
                       + " body " + QByteArray::number(bodyLength) + '\n';
    const qsizetype headerLength = bytes.size();
    bytes.resize(headerLength + bodyLength);
    for (qint64 index = 0; index < bodyLength; ++index) {
        bytes[headerLength + index] = static_cast<char>('a' + (file + round + index) % 26);
    }
    return bytes;
}

// Whether `bytes` is the complete content of some round of file `file`.
bool isWholeContentOf(const QByteArray &bytes, int file)
{
    static const QRegularExpression header(
        QStringLiteral("\\Afile ([0-9]+) round ([0-9]+) body [0-9]+\n"));
    const QRegularExpressionMatch match = header.match(QString::fromLatin1(bytes.left(80)));
    if (!match.hasMatch() || match.captured(1).toInt() != file) {
        return false;
    }
    return bytes == contentFor(file, match.captured(2).toLongLong());
}

[[noreturn]] void replaceUntilKilled(const QString &folder, qint64 firstRound)
{
    std::printf("%s\n", kChildReadyLine);
    std::fflush(stdout);
    const MkSafeFileOperations &operations = MkSafeFileOperations::instance();
    for (qint64 round = firstRound;; ++round) {
        for (int file = 0; file < kFileCount; ++file) {
            const QByteArray bytes = contentFor(file, round);
            // Both the awaitable and the blocking path are exercised.
            if (round % 2 == 0) {
                mkWaitFor(operations.replaceBytes(fileOf(folder, file), bytes));
            } else {
                operations.replaceStringSync(fileOf(folder, file), QString::fromLatin1(bytes));
            }
        }
    }
}

QStringList leftoverSiblings(const QString &folder)
{
    QStringList result;
    for (const QString &name : mkFolderEntries(folder)) {
        if (mkSaveTemporaryDestinationPath(folder + u'/' + name)) {
            result.append(folder + u'/' + name);
        }
    }
    return result;
}

TEST(MkSafeFileCrashTest, DestinationsStayWholeWhenTheWriterIsKilled)
{
    if (qEnvironmentVariableIsSet(kChildFolderVariable)) {
        replaceUntilKilled(qEnvironmentVariable(kChildFolderVariable),
                           qEnvironmentVariable(kChildRoundVariable).toLongLong());
    }

    QTemporaryDir scratch;
    ASSERT_TRUE(scratch.isValid());
    const QString folder = scratch.path();
    for (int file = 0; file < kFileCount; ++file) {
        mkWriteBytes(fileOf(folder, file), contentFor(file, 0), 0640);
    }
    const quint32 seed = QRandomGenerator::global()->generate();
    QRandomGenerator random(seed);
    SCOPED_TRACE(testing::Message() << "random seed " << seed);

    int kills = 0;
    while (kills < kMinimumKills || (leftoverSiblings(folder).isEmpty() && kills < kMaximumKills)) {
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(kChildFolderVariable), folder);
        environment.insert(QString::fromLatin1(kChildRoundVariable),
                           QString::number((kills + 1) * 1'000'000));
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_filter=MkSafeFileCrashTest."
                                    "DestinationsStayWholeWhenTheWriterIsKilled")});
        ASSERT_TRUE(child.waitForStarted(10'000));
        QByteArray output;
        while (!output.contains(kChildReadyLine)) {
            ASSERT_TRUE(child.waitForReadyRead(10'000)) << "the child never got ready";
            output += child.readAllStandardOutput();
        }
        QThread::usleep(random.bounded(1'000, 40'000));
        child.kill();
        ASSERT_TRUE(child.waitForFinished(10'000));
        ++kills;

        for (int file = 0; file < kFileCount; ++file) {
            const QString path = fileOf(folder, file);
            ASSERT_TRUE(QFileInfo::exists(path)) << "kill " << kills << ": file " << file;
            EXPECT_TRUE(isWholeContentOf(mkReadBytes(path), file))
                << "kill " << kills << ": file " << file << " holds a mixture";
            EXPECT_EQ(mkStatOf(path).st_mode & 07777, 0640u) << "kill " << kills;
        }
    }

    const QStringList leftovers = leftoverSiblings(folder);
    std::printf("%d kills left %lld temporary siblings\n", kills,
                static_cast<long long>(leftovers.size()));
    ASSERT_FALSE(leftovers.isEmpty()) << "no kill landed between writing and moving";
    for (const QString &sibling : leftovers) {
        const std::optional<QString> destination = mkSaveTemporaryDestinationPath(sibling);
        ASSERT_TRUE(destination);
        const QString name = QFileInfo(*destination).fileName();
        EXPECT_TRUE(name.startsWith(QStringLiteral("note-")) && name.endsWith(QStringLiteral(".md")))
            << sibling.toStdString();
        EXPECT_TRUE(QFileInfo::exists(*destination));
    }
    const QString sibling = leftovers.first();
    const QByteArray siblingBytes = mkReadBytes(sibling);
    const QString destination = *mkSaveTemporaryDestinationPath(sibling);

    mkWaitFor(MkSafeFileOperations::instance().restoreTemporaryFile(sibling));

    EXPECT_EQ(mkReadBytes(destination), siblingBytes);
    EXPECT_FALSE(QFileInfo::exists(sibling));
    EXPECT_EQ(mkStatOf(destination).st_mode & 07777, 0640u);
}

} // namespace
