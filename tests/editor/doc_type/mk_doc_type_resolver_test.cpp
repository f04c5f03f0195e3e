/*
 * Tests how a document type is chosen for a local file, for a logical name with an optional MIME
 * type and for a bare source text, and when the resolver gives none. The fixture writes real files
 * into a temporary directory and waits for the asynchronous read, so its tests cover sampling,
 * UTF-8 decoding and the choice of type in one pass. The parameterised suites call the resolver
 * directly and need no file. The tests share the resolver from MkDocTypes, except the last, which
 * constructs its own.
 */
#include "editor/doc_type/mk_doc_type_resolver.h"
#include "editor/doc_type/mk_doc_types.h"
#include "foundation/mk_async.h"
#include "foundation/mk_exceptions.h"
#include "l10n/mk_qstring_printer.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class DocTypeResolverTest : public ::testing::Test
{
protected:
    // Returns the path and not an open file: the QFile closes at the end of the scope, which
    // flushes the bytes before a test reads them back.
    QString write(const QString &name, const QByteArray &bytes)
    {
        const QString path = m_directory.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    // Blocks until the asynchronous read has ended, so a test can check the result in its next
    // statement.
    static std::optional<MkResolvedSourceFile> read(const QString &path)
    {
        return mkWaitFor(MkDocTypes::resolver().resolveAndReadLocalPath(path));
    }

    // Turns a refused file into the text "none", so a refusal and a wrong type both show up in one
    // comparison and no empty optional is dereferenced.
    static QString typeOf(const std::optional<MkResolvedSourceFile> &file)
    {
        return file ? file->docType->id() : QStringLiteral("none");
    }

private:
    // Deleted with its contents along with the fixture. Each test gets a new fixture, so equal
    // file names in two tests do not meet.
    QTemporaryDir m_directory;
};

TEST_F(DocTypeResolverTest, AnEmptyFileIsTextAndMarkdownWhenItsNameSaysSo)
{
    // An empty file gives a result with empty text, not none. The name "empty" has no extension
    // and falls back to txt, while empty.md goes by its extension.
    const auto plain = read(write(QStringLiteral("empty"), {}));
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->docType->id(), QStringLiteral("txt"));
    EXPECT_EQ(plain->sourceText, QString());
    EXPECT_EQ(typeOf(read(write(QStringLiteral("empty.md"), {}))), QStringLiteral("md"));
}

TEST_F(DocTypeResolverTest, AZeroByteInTheSampleRefusesTheFileOneAfterItDoesNot)
{
    // Byte 50 lies inside the sample of 8,192 bytes and byte 8,500 lies behind it, so only the
    // first file meets the zero-byte check.
    QByteArray early(100, 'a');
    early[50] = '\0';
    EXPECT_FALSE(read(write(QStringLiteral("early.txt"), early)));
    QByteArray late(9000, 'a');
    late[8500] = '\0';
    const auto file = read(write(QStringLiteral("late.txt"), late));
    ASSERT_TRUE(file);
    // The full 9,000 characters show that the zero byte was decoded like the rest and did not end
    // the text.
    EXPECT_EQ(file->sourceText.size(), 9000);
}

TEST_F(DocTypeResolverTest, ASampleEndingInsideACharacterIsCutAndTheFileDecodedWhole)
{
    // With 8,190 the character fills bytes 8,190 to 8,192 and two of its bytes are in the sample;
    // with 8,191 only one is. A sample decoded strictly up to its end would make both valid files
    // look like broken UTF-8.
    for (const int before : {8190, 8191}) {
        // A three-byte character starting here, so byte 8,192 falls inside it.
        QByteArray bytes(before, 'a');
        bytes.append("\xE2\x82\xAC");
        bytes.append(QByteArray(10'000 - bytes.size(), 'b'));
        const auto file = read(write(QStringLiteral("euro%1.txt").arg(before), bytes));
        ASSERT_TRUE(file) << before;
        EXPECT_EQ(file->sourceText.at(before), QChar(0x20AC));
        // Three bytes become one UTF-16 unit, so 10,000 bytes give 9,998 characters.
        EXPECT_EQ(file->sourceText.size(), 10'000 - 2);
    }
}

TEST_F(DocTypeResolverTest, InvalidUtf8AfterTheSampleRefusesTheFile)
{
    // 0xFF does not occur in valid UTF-8. At offset 8,800 it is behind the sample, so a valid
    // sample is not enough: decoding the whole file has to succeed too.
    QByteArray bytes(9000, 'a');
    bytes[8800] = '\xFF';
    EXPECT_FALSE(read(write(QStringLiteral("bad.txt"), bytes)));
}

TEST_F(DocTypeResolverTest, AMissingFileGivesNone)
{
    EXPECT_FALSE(read(QStringLiteral("/nonexistent/dir/file.md")));
}

struct DensityCase
{
    const char *name;
    QString text;
    // True when the resolver has to give no type for the text.
    bool binary;
};

// Overwrites every seventh character from index 0 on, so the length stays the same. The last
// index, (controls - 1) * 7, must be below the length: 11 controls end at index 70.
QString textWithControls(qsizetype length, qsizetype controls, QChar control)
{
    QString text(length, QLatin1Char('x'));
    for (qsizetype index = 0; index < controls; ++index) {
        text[index * 7] = control;
    }
    return text;
}

class ControlDensityTest : public ::testing::TestWithParam<DensityCase>
{
};

TEST_P(ControlDensityTest, DecidesTextOrBinary)
{
    const DensityCase &density = GetParam();
    // The name a.txt is a text name, so a missing result here comes from the content.
    const auto resolved =
        MkDocTypes::resolver().resolveSourceText(density.text, QStringLiteral("a.txt"));
    EXPECT_EQ(!resolved, density.binary);
}

// A long text may hold one control in a hundred: 10 in 1,000 pass, 11 do not. A short text may
// hold none, so 1 in 100 is refused although the share is the same. The last case has 65 code
// points but 129 UTF-16 units; counting units would make it a long text with less than one percent
// of controls, and it would pass.
INSTANTIATE_TEST_SUITE_P(
    Texts, ControlDensityTest,
    ::testing::Values(
        DensityCase{"OneVerticalTabInAShortText", textWithControls(100, 1, QChar(11)), true},
        DensityCase{"AllowedControlsInAShortText",
                    QStringLiteral("a\tb\rc\fd\be\x1B f\n") + QString(80, QLatin1Char('x')),
                    false},
        DensityCase{"TenControlsInAThousand", textWithControls(1000, 10, QChar(1)), false},
        DensityCase{"ElevenControlsInAThousand", textWithControls(1000, 11, QChar(1)), true},
        DensityCase{"DeleteCounts", textWithControls(1000, 11, QChar(127)), true},
        // A surrogate pair is one code point: 64 pairs stay below 128 code points.
        DensityCase{"SurrogatePairsCountOnce",
                    QString::fromUcs4(U"\U0001F600").repeated(64) + QChar(1), true}));

struct NameCase
{
    const char *name;
    std::optional<QString> mimeType;
    const char *type; // "none" when not a potential text file
};

class LogicalFileTest : public ::testing::TestWithParam<NameCase>
{
};

TEST_P(LogicalFileTest, ResolvesByNameAndMimeType)
{
    const NameCase &file = GetParam();
    const auto type =
        MkDocTypes::resolver().resolveLogicalFile(QString::fromUtf8(file.name), file.mimeType);
    EXPECT_EQ(type ? type->id() : QStringLiteral("none"), QString::fromUtf8(file.type))
        << file.name;
    // The yes-or-no answer has to agree with the resolved type, or a caller that filters by one
    // and opens by the other would offer files it can't open.
    EXPECT_EQ(MkDocTypes::resolver().isPotentialTextFileName(QString::fromUtf8(file.name),
                                                             file.mimeType),
              type != nullptr);
}

// A text MIME type wins over the extension of data.bin, and its charset parameter does not matter.
// application/octet-stream leaves the choice to the name, while application/zip refuses even
// script.py. README has neither an extension nor a MIME type here, so it gives none.
INSTANTIATE_TEST_SUITE_P(
    Names, LogicalFileTest,
    ::testing::Values(NameCase{"Dockerfile", std::nullopt, "txt"},
                      NameCase{".gitignore", std::nullopt, "txt"},
                      NameCase{".env", std::nullopt, "txt"},
                      NameCase{"src/main.CPP", std::nullopt, "txt"},
                      NameCase{"data.bin", QStringLiteral("text/plain; charset=utf-8"), "txt"},
                      NameCase{"notes.md", QStringLiteral("application/octet-stream"), "md"},
                      NameCase{"drawing", QStringLiteral("image/svg+xml"), "txt"},
                      NameCase{"feed", QStringLiteral("application/atom+xml"), "txt"},
                      NameCase{"photo.png", QStringLiteral("image/png"), "none"},
                      NameCase{"script.py", QStringLiteral("application/zip"), "none"},
                      NameCase{"README", std::nullopt, "none"}));

// The logical lookup above gives none for the same name. A local file has content to judge by, so
// it opens.
TEST_F(DocTypeResolverTest, ALocalReadmeWithoutExtensionOpensAsPlainText)
{
    const auto file = read(write(QStringLiteral("README"), "hello"));
    ASSERT_TRUE(file);
    EXPECT_EQ(file->docType->id(), QStringLiteral("txt"));
    EXPECT_EQ(file->sourceText, QStringLiteral("hello"));
}

TEST_F(DocTypeResolverTest, TheLogicalNameAndMimeTypeChooseTheTypeOfALocalFile)
{
    // The name on disk has no extension, so md has to come from the logical name and MIME type
    // passed along with the path.
    const QString path = write(QStringLiteral("cache-1234"), "# Title");
    const auto file = mkWaitFor(MkDocTypes::resolver().resolveAndReadLocalPath(
        path, QStringLiteral("Title.md"), QStringLiteral("text/markdown")));
    EXPECT_EQ(typeOf(file), QStringLiteral("md"));
}

TEST_F(DocTypeResolverTest, AFileAboveTheSizeLimitGivesNoneWithoutBeingRead)
{
    const QString path = write(QStringLiteral("huge.txt"), "start");
    QFile file(path);
    // ReadWrite keeps the bytes already written, where WriteOnly alone would truncate the file.
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    // A sparse file: the size is above the limit without writing 256 MiB.
    ASSERT_TRUE(file.resize(MkDocTypeResolver::kMaximumFileSize + 1));
    file.close();
    EXPECT_FALSE(read(path));
}

TEST(DocTypeResolverConstructionTest, AnInvalidTextExtensionIsRefused)
{
    // Without its spaces the entry is a lone dot with no extension behind it. The constructor
    // throws, so no resolver comes into being with such an entry.
    EXPECT_THROW(MkDocTypeResolver(MkDocTypes::registry(), MkDocTypes::text(),
                                   QList<QString>{QStringLiteral(" . ")}),
                 MkArgumentException);
}

} // namespace
