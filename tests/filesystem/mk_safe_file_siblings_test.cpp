/*
 * Exercises safe file replacement against a real temporary folder, watching the temporary siblings
 * that a save writes beside its destination. The tests build sibling names by hand or leave one
 * behind through a failing platform, then check which destination each name leads to, what a
 * restore produces and which leftovers a later save clears. Saves run through the shared instance,
 * in the awaited and the blocking variant, or through a local MkSafeFileOperations when the rename
 * has to fail. Leftovers are judged by two things, the destination their name belongs to and
 * whether a writer still holds a lock on them.
 */
#include "filesystem/mk_safe_file_operations.h"

#include "filesystem/mk_file_test_support.h"
#include "foundation/mk_async.h"
#include "platform/file_replacement/mk_fake_file_replacement_platform.h"
#include "platform/file_replacement/mk_rename_file_replacement.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

// googletest builds a new fixture for each test, so every test starts with an empty folder, and
// QTemporaryDir deletes it with its contents when the fixture is destroyed.
class MkSafeFileSiblingsTest : public testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_folder.isValid()); }

    QString path(const QString &name) const { return m_folder.filePath(name); }

    QStringList temporarySiblings() const { return mkTemporarySiblingNames(m_folder.path()); }

    QTemporaryDir m_folder;
};

QString repeated(const QString &unit, int count)
{
    return unit.repeated(count);
}

// Legal names close to the 255-byte limit of ext4: the temporary sibling, about 41 bytes longer,
// must still fit.
TEST_F(MkSafeFileSiblingsTest, NamesNearTheFileSystemLimitCanBeCreatedAndReplaced)
{
    // Sizes count in UTF-8 bytes: 72 CJK characters of 3 bytes plus ".md" give 219, 84 give 255,
    // and 62 emoji of 4 bytes plus ".txt" give 252. With about 41 bytes added even the smallest,
    // 219, comes to 260, so each case needs a shortened sibling.
    const struct
    {
        const char *label;
        QString name;
    } cases[] = {
        {"72 CJK characters", repeated(QStringLiteral("\u7b14"), 72) + QStringLiteral(".md")},
        {"84 CJK characters, 255 bytes", repeated(QStringLiteral("\u7b14"), 84) + QStringLiteral(".md")},
        {"255 ASCII bytes", repeated(QStringLiteral("n"), 252) + QStringLiteral(".md")},
        {"emoji, never split", repeated(QStringLiteral("\U0001F4DD"), 62) + QStringLiteral(".txt")},
        {"no extension", repeated(QStringLiteral("x"), 250)},
    };
    for (const auto &example : cases) {
        SCOPED_TRACE(example.label);
        const QString file = path(example.name);
        // Guards the test data: a name that is itself too long would fail for a reason that has
        // nothing to do with siblings. The encoded size counts, as the limit is in bytes and not
        // in QChars.
        ASSERT_LE(QFile::encodeName(example.name).size(), 255);
        // The first call creates the file, the second replaces it, and the third replaces it again
        // through the blocking variant, so all three paths meet the long name.
        EXPECT_TRUE(mkWaitFor(MkSafeFileOperations::instance().replaceBytes(file, "first")));
        EXPECT_TRUE(mkWaitFor(MkSafeFileOperations::instance().replaceBytes(file, "second")));
        EXPECT_TRUE(MkSafeFileOperations::instance().replaceStringSync(file, QStringLiteral("third")));
        EXPECT_EQ(mkReadBytes(file), QByteArray("third"));
        EXPECT_TRUE(temporarySiblings().isEmpty());
        QFile::remove(file);
    }
}

TEST_F(MkSafeFileSiblingsTest, ShortenedSiblingOfALongNameIsStillRecognisedAndRestored)
{
    // 80 characters of 3 bytes plus ".md" make 243 bytes, which leaves no room for the sibling's
    // extra 41 or so and forces a shortened stem.
    const QString name = repeated(QStringLiteral("\u7b14"), 80) + QStringLiteral(".md");
    const QString file = path(name);
    mkWriteBytes(file, "old", 0640);
    MkFakeFileReplacementPlatform failing;
    failing.failAlwaysWith(5); // the complete new content stays behind as the recovery file
    const MkSafeFileOperations operations(MkCrossProcessLeaseService::instance(), failing);

    EXPECT_THROW(mkWaitFor(operations.replaceBytes(file, "new")), MkFileSystemException);

    const QStringList left = temporarySiblings();
    ASSERT_EQ(left.size(), 1);
    const QString sibling = left.first();
    EXPECT_LE(QFile::encodeName(sibling).size(), 255);
    EXPECT_TRUE(sibling.endsWith(QStringLiteral(".tmp")));
    EXPECT_TRUE(mkIsSaveTemporaryOf(sibling, name));
    // One character more gives a name with the same beginning and the same extension, so matching
    // the visible parts of a shortened stem is not enough to tell the two apart.
    EXPECT_FALSE(mkIsSaveTemporaryOf(sibling, repeated(QStringLiteral("\u7b14"), 81) + QStringLiteral(".md")));
    // The full name cannot be read off the shortened sibling. It is found here while the
    // destination still exists in the folder, which it does because the failed replacement left it
    // in place.
    EXPECT_EQ(mkSaveTemporaryDestinationPath(path(sibling)), file);

    // Restoring goes through the shared instance, since the local one would fail its replacement
    // again. The destination's 0640 mode has to survive both the failed save and the restore.
    mkWaitFor(MkSafeFileOperations::instance().restoreTemporaryFile(path(sibling)));
    EXPECT_EQ(mkReadBytes(file), QByteArray("new"));
    EXPECT_EQ(mkStatOf(file).st_mode & 07777, 0640u);
    EXPECT_TRUE(temporarySiblings().isEmpty());
}

TEST(MkSaveTemporaryStemTest, ShortensOnlyWhatWouldPassTheLimitAndKeepsTheExtension)
{
    const QString shortName = QStringLiteral("a.md");
    // 4 bytes plus about 41 stay far below 255, so the name comes back unchanged.
    EXPECT_EQ(mkSaveTemporaryStem(shortName, 255), shortName);

    const QString longName = QStringLiteral("meeting notes of the whole long week.md");
    // The name has 39 bytes, and with about 41 more it would reach 80, past the limit of 64 passed
    // here. The small limit lets a readable name trigger the shortening.
    const QString stem = mkSaveTemporaryStem(longName, 64);
    EXPECT_NE(stem, longName);
    EXPECT_TRUE(stem.startsWith(QStringLiteral("meeting")));
    EXPECT_TRUE(stem.endsWith(QStringLiteral(".md")));
    EXPECT_EQ(mkSaveTemporaryStem(longName, 64), stem) << "every process must form the same stem";
    const QString sibling = u'.' + stem + QStringLiteral(".mnemark_1_2_0.tmp");
    EXPECT_TRUE(mkIsSaveTemporaryOf(sibling, longName));
    // This name also starts with "meeting" and ends with ".md", yet it must not claim the other
    // note's sibling.
    EXPECT_FALSE(mkIsSaveTemporaryOf(sibling, QStringLiteral("meeting notes of another week.md")));
    // A name that merely looks shortened is still its own destination.
    EXPECT_TRUE(mkIsSaveTemporaryOf(QStringLiteral(".x~0123abcd.md.mnemark_1_2_0.tmp"),
                                    QStringLiteral("x~0123abcd.md")));
}

TEST_F(MkSafeFileSiblingsTest, ShortenedSiblingWithoutItsDestinationRestoresUnderTheStem)
{
    // 243 bytes, so the stem is shortened. No file with the long name is written, which leaves
    // nothing to match the stem against, and the stem itself becomes the destination.
    const QString longName = repeated(QStringLiteral("q"), 240) + QStringLiteral(".md");
    const QString stem = mkSaveTemporaryStem(longName, 255);
    const QString sibling = path(u'.' + stem + QStringLiteral(".mnemark_1_2_0.tmp"));
    mkWriteBytes(sibling, "unsaved");

    EXPECT_EQ(mkSaveTemporaryDestinationPath(sibling), path(stem));
    mkWaitFor(MkSafeFileOperations::instance().restoreTemporaryFile(sibling));
    EXPECT_EQ(mkReadBytes(path(stem)), QByteArray("unsaved"));
}

// Holds the lock that a writer holds on its temporary sibling while it works.
class HeldSibling
{
public:
    // Read access is enough for flock. The lock belongs to this open file description, so a second
    // open of the same file conflicts with it even within this process. O_CLOEXEC keeps a started
    // program from inheriting the descriptor and prolonging the lock.
    explicit HeldSibling(const QString &path)
        : m_descriptor(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC))
    {
        EXPECT_GE(m_descriptor, 0);
        // LOCK_NB turns an unexpected holder into a failed check instead of a test that hangs.
        EXPECT_EQ(::flock(m_descriptor, LOCK_EX | LOCK_NB), 0);
    }
    // Closing the sole descriptor releases the lock.
    ~HeldSibling() { ::close(m_descriptor); }

private:
    int m_descriptor;
};

TEST_F(MkSafeFileSiblingsTest, SuccessfulReplacementRemovesOnlyItsOwnSiblingsWhoseWritersAreGone)
{
    const QString note = path(QStringLiteral("a.md"));
    mkWriteBytes(note, "old");
    const QString longName = repeated(QStringLiteral("\u7b14"), 80) + QStringLiteral(".md");
    // Both names belong to a.md and nobody locks them, so a successful save of a.md has to remove
    // them. Their differing numbers show that leftovers of several writers go at once.
    const QStringList stale {QStringLiteral(".a.md.mnemark_11_100_0.tmp"),
                             QStringLiteral(".a.md.mnemark_12_200_7.tmp")};
    const QStringList kept {
        QStringLiteral(".a.md.mnemark_13_300_0.tmp"),  // its writer still holds it
        QStringLiteral(".b.md.mnemark_11_100_0.tmp"),  // another destination's
        QStringLiteral(".aa.md.mnemark_11_100_0.tmp"), // another destination's
        u'.' + mkSaveTemporaryStem(longName, 255) + QStringLiteral(".mnemark_1_2_0.tmp"),
        QStringLiteral("a.md.mnemark_11_100_0.tmp"),   // not a sibling name at all
    };
    for (const QString &name : stale + kept) {
        mkWriteBytes(path(name), "left over");
    }
    // Locks the first entry of the kept list, so that entry must stay first. The object lives to
    // the end of the test and thus covers both rounds of the loop.
    const HeldSibling live(path(kept.first()));

    for (const bool synchronous : {false, true}) {
        if (synchronous) {
            EXPECT_TRUE(MkSafeFileOperations::instance().replaceStringSync(note, QStringLiteral("new")));
        } else {
            EXPECT_TRUE(mkWaitFor(MkSafeFileOperations::instance().replaceBytes(note, "new")));
        }
        // Comparing the whole folder catches a wrongly deleted file as well as a leftover. List
        // equality depends on order, hence the sort.
        QStringList expected = kept;
        expected.append(QStringLiteral("a.md"));
        expected.sort();
        EXPECT_EQ(mkFolderEntries(m_folder.path()), expected);
        for (const QString &name : stale) {
            mkWriteBytes(path(name), "left over"); // again for the blocking variant
        }
    }
}

// A new file's folder is not listed; what a killed first save left goes with the next save.
TEST_F(MkSafeFileSiblingsTest, StaleSiblingsOfANewFileGoWithItsNextReplacement)
{
    const QString stale = QStringLiteral(".a.md.mnemark_11_100_0.tmp");
    for (const bool synchronous : {false, true}) {
        const QString note = path(QStringLiteral("a.md"));
        // Removing the note makes the first save of each round a creation again, also in the
        // second round, where the previous one left a file.
        QFile::remove(note);
        mkWriteBytes(path(stale), "left over");
        const auto replace = [&](const QByteArray &bytes) {
            if (synchronous) {
                EXPECT_TRUE(MkSafeFileOperations::instance().replaceStringSync(
                    note, QString::fromUtf8(bytes)));
            } else {
                EXPECT_TRUE(mkWaitFor(MkSafeFileOperations::instance().replaceBytes(note, bytes)));
            }
        };

        replace("first");
        EXPECT_EQ(mkReadBytes(note), QByteArray("first"));
        // Creating the note leaves the leftover alone; the second save, which finds an existing
        // destination, clears it.
        EXPECT_EQ(temporarySiblings(), QStringList {stale});

        replace("second");
        EXPECT_EQ(mkReadBytes(note), QByteArray("second"));
        EXPECT_TRUE(temporarySiblings().isEmpty());
    }
}

TEST_F(MkSafeFileSiblingsTest, ALinkNamedLikeASiblingIsNeverFollowedOrRemoved)
{
    const QString note = path(QStringLiteral("a.md"));
    const QString elsewhere = path(QStringLiteral("elsewhere.md"));
    mkWriteBytes(elsewhere, "keep me");
    const QString link = path(QStringLiteral(".a.md.mnemark_1_2_0.tmp"));
    // The link's name fits a leftover of a.md exactly, so only its being a link can spare it.
    // Following it would reach elsewhere.md, whose content is checked below.
    ASSERT_TRUE(QFile::link(elsewhere, link));

    EXPECT_TRUE(mkWaitFor(MkSafeFileOperations::instance().replaceBytes(note, "new")));

    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(mkReadBytes(elsewhere), QByteArray("keep me"));
}

TEST_F(MkSafeFileSiblingsTest, CreatedFileTakesTheGivenPermissionsAndAnExistingOneKeepsItsOwn)
{
    const QString created = path(QStringLiteral("backup.bak"));
    const QFileDevice::Permissions ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    EXPECT_TRUE(mkWaitFor(MkSafeFileOperations::instance().replaceBytes(created, "x", {}, ownerOnly)));
    // The mask 07777 drops the file type bits from st_mode. Owner read and write give 0600, the
    // mode passed in.
    EXPECT_EQ(mkStatOf(created).st_mode & 07777, 0600u);

    const QString existing = path(QStringLiteral("existing.md"));
    mkWriteBytes(existing, "old", 0644);
    // The same owner-only permissions are passed, but the file exists with 0644 and that mode
    // wins.
    EXPECT_TRUE(mkWaitFor(MkSafeFileOperations::instance().replaceBytes(existing, "y", {}, ownerOnly)));
    EXPECT_EQ(mkStatOf(existing).st_mode & 07777, 0644u);
}

// A rename that fails the way rename(2) fails on this system: the temporary file has vanished.
class VanishingRename : public MkFileReplacementPlatform
{
public:
    std::optional<MkFileReplacementFailure> replace(const QString &replacedPath,
                                                    const QString &replacementPath) const override
    {
        // With the source gone, the real rename fails with ENOENT, so the error comes from the
        // system and not from a made-up code.
        QFile::remove(replacementPath);
        return m_rename.replace(replacedPath, replacementPath);
    }
    bool isSharingViolation(int code) const override { return m_rename.isSharingViolation(code); }

private:
    MkRenameFileReplacement m_rename;
};

TEST_F(MkSafeFileSiblingsTest, FailedRenameReportsTheSystemsReason)
{
    const QString note = path(QStringLiteral("a.md"));
    mkWriteBytes(note, "old");
    const VanishingRename platform;
    const MkSafeFileOperations operations(MkCrossProcessLeaseService::instance(), platform);

    // EXPECT_THROW would not give access to the message, so the exception is caught by hand, and
    // ADD_FAILURE covers the case where nothing is raised.
    try {
        mkWaitFor(operations.replaceBytes(note, "new"));
        ADD_FAILURE() << "the replacement must fail";
    } catch (const MkFileSystemException &error) {
        // The list after "recovery file(s):" is empty because the temporary file was deleted
        // before the rename.
        EXPECT_EQ(error.message(),
                  QStringLiteral("Safe replacement failed; recovery file(s): ; cause: Could not "
                                 "move temporary file onto destination: ")
                      + QString::fromLocal8Bit(std::strerror(ENOENT)));
        EXPECT_FALSE(error.message().contains(QStringLiteral("Windows")));
    }
    EXPECT_EQ(mkReadBytes(note), QByteArray("old"));
}

} // namespace
