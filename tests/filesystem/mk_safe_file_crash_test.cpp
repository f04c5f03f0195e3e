#include "filesystem/mk_safe_file_operations.h"

#include "coordination/mk_cross_process_lease_service.h"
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
#include <memory>
#include <vector>

namespace {

// Set in the child process: the folder whose files it replaces until it is killed.
constexpr const char *kChildFolderVariable = "MK_SAFE_FILE_CRASH_FOLDER";
constexpr const char *kChildRoundVariable = "MK_SAFE_FILE_CRASH_ROUND";
constexpr const char *kChildReadyLine = "mk-safe-file-crash-child-ready";
constexpr int kFileCount = 6;
constexpr int kWritersPerRound = 3;
constexpr qsizetype kMinimumReplacements = 1000;
constexpr int kMaximumRounds = 400;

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

// Each child reports every replacement it completed, and a pass line once it has replaced every
// file, on its standard output.
constexpr const char *kReplacedLine = "replaced";
constexpr const char *kPassLine = "pass";

[[noreturn]] void replaceUntilKilled(const QString &folder, qint64 firstRound)
{
    std::printf("%s\n", kChildReadyLine);
    std::fflush(stdout);
    const MkSafeFileOperations &operations = MkSafeFileOperations::instance();
    for (qint64 round = firstRound;; ++round) {
        for (int file = 0; file < kFileCount; ++file) {
            const QByteArray bytes = contentFor(file, round);
            // The writers contend for the same leases; on a loaded machine one may wait longer
            // than the lease's time-out, which fails that save cleanly, so it is tried again.
            for (;;) {
                try {
                    // Both the awaitable and the blocking path are exercised.
                    if (round % 2 == 0) {
                        mkWaitFor(operations.replaceBytes(fileOf(folder, file), bytes));
                    } else {
                        operations.replaceStringSync(fileOf(folder, file),
                                                     QString::fromLatin1(bytes));
                    }
                    break;
                } catch (const MkCrossProcessLeaseTimeoutException &) {
                }
            }
            std::printf("%s\n", kReplacedLine);
            std::fflush(stdout);
        }
        std::printf("%s\n", kPassLine);
        std::fflush(stdout);
    }
}

QStringList leftoverSiblings(const QString &folder)
{
    QStringList result;
    for (const QString &name : mkTemporarySiblingNames(folder)) {
        result.append(folder + u'/' + name);
    }
    return result;
}

struct Child
{
    std::unique_ptr<QProcess> process;
    QByteArray output;
};

qsizetype countLines(const QByteArray &output, const char *line)
{
    return output.count(QByteArray(line) + '\n');
}

// Several writers replace the same files at once and are all killed at a random moment, again
// and again over more than a thousand replacements. Each kill may leave the sibling its writer
// was working on, but the next successful replacement of that file removes it, so leftovers
// never pile up: after each round there is at most one per killed writer.
TEST(MkSafeFileCrashTest, DestinationsStayWholeWhenTheWritersAreKilled)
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

    qsizetype replacements = 0;
    qsizetype mostLeftovers = 0;
    QStringList leftovers;
    int rounds = 0;
    while ((replacements < kMinimumReplacements || leftovers.isEmpty()) && rounds < kMaximumRounds) {
        ++rounds;
        std::vector<Child> children(kWritersPerRound);
        for (int index = 0; index < kWritersPerRound; ++index) {
            auto &child = children[static_cast<size_t>(index)];
            child.process = std::make_unique<QProcess>();
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(QString::fromLatin1(kChildFolderVariable), folder);
            environment.insert(QString::fromLatin1(kChildRoundVariable),
                               QString::number((rounds * kWritersPerRound + index) * 1'000'000LL));
            child.process->setProcessEnvironment(environment);
            child.process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
            child.process->start(QCoreApplication::applicationFilePath(),
                                 {QStringLiteral("--gtest_filter=MkSafeFileCrashTest."
                                                 "DestinationsStayWholeWhenTheWritersAreKilled")});
            ASSERT_TRUE(child.process->waitForStarted(10'000));
        }
        // Every writer completes a pass first, which removes what the last round left behind.
        for (Child &child : children) {
            while (!child.output.contains(QByteArray(kPassLine) + '\n')) {
                ASSERT_TRUE(child.process->waitForReadyRead(30'000))
                    << "a child never passed; state " << int(child.process->state()) << ", exit "
                    << child.process->exitCode() << ", output:\n"
                    << (child.output + child.process->readAllStandardOutput()).toStdString();
                child.output += child.process->readAllStandardOutput();
            }
        }
        QThread::usleep(random.bounded(0, 40'000));
        for (Child &child : children) {
            child.process->kill();
        }
        for (Child &child : children) {
            ASSERT_TRUE(child.process->waitForFinished(10'000));
            child.output += child.process->readAllStandardOutput();
            replacements += countLines(child.output, kReplacedLine);
        }

        for (int file = 0; file < kFileCount; ++file) {
            const QString path = fileOf(folder, file);
            ASSERT_TRUE(QFileInfo::exists(path)) << "round " << rounds << ": file " << file;
            EXPECT_TRUE(isWholeContentOf(mkReadBytes(path), file))
                << "round " << rounds << ": file " << file << " holds a mixture";
            EXPECT_EQ(mkStatOf(path).st_mode & 07777, 0640u) << "round " << rounds;
        }
        leftovers = leftoverSiblings(folder);
        mostLeftovers = qMax(mostLeftovers, leftovers.size());
        EXPECT_LE(leftovers.size(), kWritersPerRound)
            << "round " << rounds << " left " << leftovers.join(u' ').toStdString();
    }

    std::printf("%d rounds of %d writers: %lld replacements, at most %lld temporary siblings\n",
                rounds, kWritersPerRound, static_cast<long long>(replacements),
                static_cast<long long>(mostLeftovers));
    EXPECT_GE(replacements, kMinimumReplacements);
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

    // The next save of each file clears what the last kills left.
    for (int file = 0; file < kFileCount; ++file) {
        EXPECT_TRUE(mkWaitFor(MkSafeFileOperations::instance().replaceBytes(
            fileOf(folder, file), contentFor(file, 1))));
    }
    EXPECT_TRUE(leftoverSiblings(folder).isEmpty());
}

} // namespace
