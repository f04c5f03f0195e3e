/*
 * Checks reading and conditional writing of a local text file, where the revision of a document is
 * its whole text. The fixtures put exact bytes into a temporary folder, a backing reads them or
 * writes over them if they still match the expected text, and the tests compare status, snapshot
 * and the bytes left on disk. A changed, missing or undecodable file gives a status, while a
 * refused replacement is raised as an exception. The last tests compare document identities under
 * Windows and POSIX path rules without touching the disk.
 */
#include "editor/note_editor/backing/mk_local_document_backing.h"

#include "filesystem/mk_file_test_support.h"
#include "foundation/mk_async.h"
#include "platform/directory_watch/mk_fake_directory_watch_platform.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

#include <unistd.h>
#include <string>

namespace {

using ReadStatus = MkDocumentBackingReadStatus;
using WriteStatus = MkDocumentBackingWriteStatus;

class MkLocalDocumentBackingTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_folder.isValid());
        // Only names the file. A test that writes no bytes starts without the note.
        m_path = m_folder.filePath(QStringLiteral("note.md"));
    }

    // Each call gives a new backing that has seen no earlier read or write. Tests that depend on
    // what a backing saw before keep one in a variable.
    std::unique_ptr<MkLocalDocumentBacking> makeBacking(const QString &path) const
    {
        return std::make_unique<MkLocalDocumentBacking>(path, MkSafeFileOperations::instance(),
                                                        m_registry);
    }

    QTemporaryDir m_folder;
    QString m_path;
    MkFakeDirectoryWatchPlatform m_platform;
    // Mutable because the const makeBacking() passes it on as non-const. It is built from the
    // platform above and so has to follow it.
    mutable SharedDirectoryWatchRegistry m_registry {m_platform};
};

struct ReadCase
{
    // Becomes the end of the generated test's name, so it may hold only letters, digits and
    // underscores and has to be unique in its suite.
    const char *name;
    std::optional<QByteArray> bytes; // none: no file
    ReadStatus status;
    // None means that no snapshot may come back. An empty string demands a snapshot with empty
    // text, as for the file without bytes.
    std::optional<QString> text;
};

class MkLocalDocumentBackingReadTest : public MkLocalDocumentBackingTest,
                                       public testing::WithParamInterface<ReadCase>
{
};

TEST_P(MkLocalDocumentBackingReadTest, ReadGivesTheWholeTextAsSourceAndRevision)
{
    const ReadCase &read = GetParam();
    if (read.bytes) {
        mkWriteBytes(m_path, *read.bytes);
    }
    // The temporary backing lives until the end of this full expression, and the wait ends within
    // it, so the task does not outlive its backing.
    const MkDocumentBackingReadResult result = mkWaitFor(makeBacking(m_path)->read());
    EXPECT_EQ(result.status, read.status);
    if (read.text) {
        ASSERT_TRUE(result.snapshot);
        EXPECT_EQ(result.snapshot->source(), *read.text);
        EXPECT_EQ(result.snapshot->revision(), *read.text);
    } else {
        EXPECT_FALSE(result.snapshot);
    }
}

// 0xC3 needs a continuation byte from 0x80 to 0xBF, which 0x28 is not, and 0xE2 0x82 lacks the
// third byte of its sequence. Reading such bytes with replacement characters would change the note
// on the next save. In these literals a hex escape swallows every hex digit after it, so the
// letter following \xBF must not be one from a to f.
INSTANTIATE_TEST_SUITE_P(
    Files, MkLocalDocumentBackingReadTest,
    testing::Values(
        ReadCase {"Text", QByteArray("# A\n\xC3\xA4"), ReadStatus::available,
                  QStringLiteral("# A\n") + QChar(0xE4)},
        ReadCase {"Empty", QByteArray(), ReadStatus::available, QString()},
        ReadCase {"MarkStaysInTheText", QByteArray("\xEF\xBB\xBFx"), ReadStatus::available,
                  QChar(0xFEFF) + QStringLiteral("x")},
        ReadCase {"NotUtf8", QByteArray("\xC3\x28"), ReadStatus::unavailable, std::nullopt},
        ReadCase {"CutOffSequence", QByteArray("ok\xE2\x82"), ReadStatus::unavailable,
                  std::nullopt},
        ReadCase {"NoFile", std::nullopt, ReadStatus::missing, std::nullopt}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(MkLocalDocumentBackingTest, FolderOrUnreadableFileReadsAsMissing)
{
    // A path that exists but can't be read as a file counts as missing; unavailable stands for
    // content that is not text.
    EXPECT_EQ(mkWaitFor(makeBacking(m_folder.path())->read()).status, ReadStatus::missing);
    mkWriteBytes(m_path, "secret", 0000);
    if (::geteuid() != 0) { // root reads any file
        EXPECT_EQ(mkWaitFor(makeBacking(m_path)->read()).status, ReadStatus::missing);
    }
}

struct WriteCase
{
    const char *name;
    std::optional<QByteArray> before; // none: no file
    QString expectedRevision;
    QString text;
    WriteStatus status;
    // What the file holds after the call: the new text after a save, the other writer's text on a
    // conflict, none if there is no valid text.
    std::optional<QString> snapshot;
    std::optional<QByteArray> after; // none: still no file
};

class MkLocalDocumentBackingWriteTest : public MkLocalDocumentBackingTest,
                                        public testing::WithParamInterface<WriteCase>
{
};

TEST_P(MkLocalDocumentBackingWriteTest, WritesOnlyOverTheExpectedText)
{
    const WriteCase &write = GetParam();
    if (write.before) {
        mkWriteBytes(m_path, *write.before);
    }
    const MkDocumentBackingWriteResult result =
        mkWaitFor(makeBacking(m_path)->writeIfCurrent(write.expectedRevision, write.text));

    EXPECT_EQ(result.status, write.status);
    if (write.snapshot) {
        ASSERT_TRUE(result.snapshot);
        EXPECT_EQ(result.snapshot->source(), *write.snapshot);
        EXPECT_EQ(result.snapshot->revision(), *write.snapshot);
    } else {
        EXPECT_FALSE(result.snapshot);
    }
    if (write.after) {
        EXPECT_EQ(mkReadBytes(m_path), *write.after);
    } else {
        EXPECT_FALSE(QFileInfo::exists(m_path)); // never recreated
    }
    // Holds for every outcome: neither a save nor a refusal may leave a temporary file beside the
    // note.
    EXPECT_EQ(mkTemporarySiblingNames(m_folder.path()), QStringList());
}

// In ChangedByAnotherWriter the caller expects "old" but the disk holds "theirs", so nothing is
// written and "theirs" comes back. A deleted note is missing and not a conflict with empty text,
// whereas an existing empty file matches a null QString and can be saved over.
INSTANTIATE_TEST_SUITE_P(
    Files, MkLocalDocumentBackingWriteTest,
    testing::Values(
        WriteCase {"Unchanged", QByteArray("old"), QStringLiteral("old"), QStringLiteral("new"),
                   WriteStatus::saved, QStringLiteral("new"), QByteArray("new")},
        WriteCase {"ChangedByAnotherWriter", QByteArray("theirs"), QStringLiteral("old"),
                   QStringLiteral("new"), WriteStatus::conflict, QStringLiteral("theirs"),
                   QByteArray("theirs")},
        WriteCase {"Deleted", std::nullopt, QStringLiteral("old"), QStringLiteral("new"),
                   WriteStatus::missing, std::nullopt, std::nullopt},
        WriteCase {"NotUtf8", QByteArray("\xC3\x28"), QStringLiteral("old"),
                   QStringLiteral("new"), WriteStatus::unavailable, std::nullopt,
                   QByteArray("\xC3\x28")},
        WriteCase {"EmptyFile", QByteArray(), QString(), QStringLiteral("first"),
                   WriteStatus::saved, QStringLiteral("first"), QByteArray("first")},
        // The mark read into the text is written back, so the note keeps its bytes.
        WriteCase {"MarkKept", QByteArray("\xEF\xBB\xBFold"), QChar(0xFEFF) + QStringLiteral("old"),
                   QChar(0xFEFF) + QStringLiteral("new"), WriteStatus::saved,
                   QChar(0xFEFF) + QStringLiteral("new"), QByteArray("\xEF\xBB\xBFnew")},
        // A mark is a character like any other: without it the text differs.
        WriteCase {"MarkCounts", QByteArray("\xEF\xBB\xBFold"), QStringLiteral("old"),
                   QStringLiteral("new"), WriteStatus::conflict,
                   QChar(0xFEFF) + QStringLiteral("old"), QByteArray("\xEF\xBB\xBFold")}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(MkLocalDocumentBackingTest, SavedSnapshotIsWhatTheDiskReadsBackForTextWithoutUtf8Form)
{
    mkWriteBytes(m_path, "old");
    const auto backing = makeBacking(m_path);
    // A lone surrogate has no UTF-8 form, so encoding puts something else in its place. If the
    // save returned this string as the revision, it would never match the disk and the next write
    // would be refused as a conflict.
    const QString unpaired = QStringLiteral("a") + QChar(0xD800) + QStringLiteral("b");
    const MkDocumentBackingWriteResult result =
        mkWaitFor(backing->writeIfCurrent(QStringLiteral("old"), unpaired));
    ASSERT_EQ(result.status, WriteStatus::saved);
    const MkDocumentBackingReadResult reread = mkWaitFor(backing->read());
    ASSERT_TRUE(reread.snapshot);
    EXPECT_EQ(result.snapshot->revision(), reread.snapshot->revision());
    EXPECT_NE(result.snapshot->revision(), unpaired);
}

TEST_F(MkLocalDocumentBackingTest, LargeNoteIsComparedWholeAcrossPieceBoundaries)
{
    // Surrogate pairs and three-byte characters everywhere, so the pieces of the comparison end
    // inside pairs and multi-byte forms.
    QString accepted;
    // One round adds 5 UTF-16 units and 9 UTF-8 bytes (1 + 1 + 4 + 3). The loop ends after 60,000
    // rounds with 300,000 units, which make 540,000 bytes.
    while (accepted.size() < 300'000) {
        accepted += QString::fromUtf16(u"ab\U0001F600\u20AC");
    }
    const QByteArray bytes = accepted.toUtf8();
    const auto backing = makeBacking(m_path);
    // Dropping 1 byte leaves 0xE2 0x82 at the end, which does not decode; dropping 3 leaves valid
    // but shorter text. The replaced byte is at 540,000 / 18 * 9 = 270,000, a multiple of 9 and so
    // the start of a round.
    const struct
    {
        QByteArray disk;
        WriteStatus status;
    } cases[] = {
        {bytes, WriteStatus::saved},
        {bytes + "x", WriteStatus::conflict},
        {bytes.chopped(1), WriteStatus::unavailable}, // a cut-off character is not text
        {bytes.chopped(3), WriteStatus::conflict}, // the last character gone
        {QByteArray(bytes).replace(bytes.size() / 18 * 9, 1, "Z"), WriteStatus::conflict}, // an "a"
    };
    for (const auto &item : cases) {
        // Written anew for each case, because a save leaves only "new" on disk.
        mkWriteBytes(m_path, item.disk);
        const MkDocumentBackingWriteResult result =
            mkWaitFor(backing->writeIfCurrent(accepted, QStringLiteral("new")));
        EXPECT_EQ(result.status, item.status) << item.disk.size();
        EXPECT_EQ(mkReadBytes(m_path),
                  item.status == WriteStatus::saved ? QByteArray("new") : item.disk);
    }
}

TEST_F(MkLocalDocumentBackingTest, VersionReadOrWrittenLastIsRecognisedOnlyByItsExactBytes)
{
    // Larger than several compared pieces; every change below keeps the file's size.
    QString text;
    // A line takes 9 UTF-16 units and 13 UTF-8 bytes (5 + 3 + 4 + 1), hence the offset of 13 from
    // the end below. Offset 3 is the "e" of the first line.
    while (text.size() < 200'000) {
        text += QString::fromUtf16(u"line \u20AC\U0001F600\n");
    }
    const QByteArray bytes = text.toUtf8();
    QByteArray changedLate = bytes;
    changedLate[bytes.size() - 13] = 'X'; // the last line's "l"
    QByteArray changedEarly = bytes;
    changedEarly[3] = 'X';
    const auto backing = makeBacking(m_path);

    mkWriteBytes(m_path, bytes);
    ASSERT_EQ(mkWaitFor(backing->read()).snapshot->revision(), text);
    // One change is in the last line and one in the first, so a comparison of the size, or of one
    // end alone, would miss at least one of them.
    for (const QByteArray &outside : {changedLate, changedEarly}) {
        mkWriteBytes(m_path, outside);
        const MkDocumentBackingReadResult reread = mkWaitFor(backing->read());
        ASSERT_TRUE(reread.snapshot);
        EXPECT_EQ(reread.snapshot->revision(), QString::fromUtf8(outside));
        // The version read before is not written over, though the last read knew another.
        mkWriteBytes(m_path, outside);
        EXPECT_EQ(mkWaitFor(backing->writeIfCurrent(text, QStringLiteral("mine"))).status,
                  WriteStatus::conflict);
        EXPECT_EQ(mkReadBytes(m_path), outside);
    }

    // The same bytes written again by someone else are still the version.
    mkWriteBytes(m_path, bytes);
    EXPECT_EQ(mkWaitFor(backing->read()).snapshot->revision(), text);
    const QString mine = text + QStringLiteral("mine");
    ASSERT_EQ(mkWaitFor(backing->writeIfCurrent(text, mine)).status, WriteStatus::saved);
    EXPECT_EQ(mkWaitFor(backing->read()).snapshot->revision(), mine);

    // After its own write a change of one byte, or of the length, is another version.
    QByteArray mineChanged = mine.toUtf8();
    mineChanged[mineChanged.size() - 4] = 'Y'; // "mine" becomes "Yine"
    for (const QByteArray &outside : {mineChanged, mine.toUtf8() + "!"}) {
        mkWriteBytes(m_path, outside);
        const MkDocumentBackingWriteResult refused =
            mkWaitFor(backing->writeIfCurrent(mine, QStringLiteral("again")));
        EXPECT_EQ(refused.status, WriteStatus::conflict);
        ASSERT_TRUE(refused.snapshot);
        EXPECT_EQ(refused.snapshot->revision(), QString::fromUtf8(outside));
        EXPECT_EQ(mkReadBytes(m_path), outside);
    }
    // Putting the exact bytes back makes the revision valid again, although the backing has just
    // met two others: the content decides, not whether the file was touched.
    mkWriteBytes(m_path, mine.toUtf8());
    EXPECT_EQ(mkWaitFor(backing->writeIfCurrent(mine, QStringLiteral("again"))).status,
              WriteStatus::saved);
    EXPECT_EQ(mkReadBytes(m_path), QByteArray("again"));
    QFile::remove(m_path);
    EXPECT_EQ(mkWaitFor(backing->read()).status, ReadStatus::missing);
}

TEST_F(MkLocalDocumentBackingTest, ReplacementErrorsReachTheCallerAndKeepTheFile)
{
    const QString link = m_folder.filePath(QStringLiteral("link.md"));
    mkWriteBytes(m_path, "old");
    ASSERT_TRUE(QFile::link(m_path, link));
    try {
        // The link leads to a file with the expected text, so the comparison can't be what
        // refuses. The replacement step does, which keeps the link from being replaced by a plain
        // file.
        mkWaitFor(makeBacking(link)->writeIfCurrent(QStringLiteral("old"), QStringLiteral("new")));
        ADD_FAILURE() << "no error for a symbolic link";
    } catch (const MkFileSystemException &error) {
        EXPECT_TRUE(error.message().contains(QStringLiteral("Refusing to replace a symbolic link")))
            << error.message().toStdString();
    }
    EXPECT_EQ(mkReadBytes(m_path), QByteArray("old"));
    EXPECT_EQ(mkTemporarySiblingNames(m_folder.path()), QStringList());
}

TEST_F(MkLocalDocumentBackingTest, PathIsAbsoluteAndNormalisedAndNamesTheFile)
{
    const QString current = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(m_folder.path()));
    // Resolved while the temporary folder is the current one, but checked after the old one is
    // restored, so the path has to become absolute on construction. No folder "sub" exists, so
    // "sub/.." has to be removed from the path's text alone.
    const auto backing = makeBacking(QStringLiteral("./sub/..//note.md"));
    QDir::setCurrent(current);
    EXPECT_EQ(backing->path(), m_path);
    EXPECT_EQ(backing->displayName(), QStringLiteral("note.md"));
    // True although the file was never created, so it doesn't tell whether the note exists.
    EXPECT_TRUE(backing->canWrite());
    EXPECT_EQ(backing->identity(), makeBacking(m_folder.path() + QStringLiteral("/note.md"))->identity());
}

struct IdentityCase
{
    const char *name;
    MkPathStyle style;
    QString first;
    QString second;
    bool same;
};

class MkDocumentIdentityTest : public testing::TestWithParam<IdentityCase>
{
};

TEST_P(MkDocumentIdentityTest, IdentitiesAreEqualExactlyForOneFile)
{
    const IdentityCase &identity = GetParam();
    // Style and current folder are passed in, so Windows rules can be checked on any machine. The
    // folder matters only to relative paths: "a.md" becomes "/work/a.md".
    const MkPathRules rules(identity.style, [&] {
        return identity.style == MkPathStyle::windows ? QStringLiteral("C:\\Work")
                                                      : QStringLiteral("/work");
    });
    EXPECT_EQ(MkLocalDocumentBacking::identityForPath(identity.first, rules)
                  == MkLocalDocumentBacking::identityForPath(identity.second, rules),
              identity.same);
}

// Under Windows rules "notes\a.md" is joined to "C:\Work", and case and kind of separator are then
// ignored. POSIX paths keep case in folder and file names, while ".", "x/.." and a doubled slash
// vanish, so "/n/./x/../a.md" and "//n/a.md" both come to "/n/a.md".
INSTANTIATE_TEST_SUITE_P(
    Paths, MkDocumentIdentityTest,
    testing::Values(
        IdentityCase {"WindowsIgnoresCaseAndSeparators", MkPathStyle::windows,
                      QStringLiteral("C:\\Notes\\A.md"), QStringLiteral("c:/notes/a.md"), true},
        IdentityCase {"WindowsRelativeToCurrentFolder", MkPathStyle::windows,
                      QStringLiteral("notes\\a.md"), QStringLiteral("C:\\work\\Notes\\A.md"), true},
        IdentityCase {"WindowsOtherFile", MkPathStyle::windows, QStringLiteral("C:\\Notes\\A.md"),
                      QStringLiteral("C:\\Notes\\B.md"), false},
        IdentityCase {"LinuxKeepsCase", MkPathStyle::posix, QStringLiteral("/n/A.md"),
                      QStringLiteral("/n/a.md"), false},
        IdentityCase {"LinuxFolderCaseCounts", MkPathStyle::posix, QStringLiteral("/Notes/a.md"),
                      QStringLiteral("/notes/a.md"), false},
        IdentityCase {"LinuxNormalises", MkPathStyle::posix, QStringLiteral("/n/./x/../a.md"),
                      QStringLiteral("//n/a.md"), true},
        IdentityCase {"LinuxRelativeToCurrentFolder", MkPathStyle::posix, QStringLiteral("a.md"),
                      QStringLiteral("/work/a.md"), true}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
