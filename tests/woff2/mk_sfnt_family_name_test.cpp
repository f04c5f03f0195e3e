/*
 * Checks that a font can be given a new family name without disturbing the rest of it, and that
 * fonts with a broken table directory are refused. Installed fonts go through renameSfntFamily;
 * the result is read back through Qt, through a small name table reader and table by table against
 * the original. Hand-built byte arrays go to checkSfntTableDirectory and again to the rename,
 * which must report the same message. The installed fonts have to exist at their fixed paths.
 */
#include "woff2/mk_woff_test_files.h"
#include "woff2/src/mk_sfnt_family_name.h"
#include "woff2/src/mk_woff_decoder_parts.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFontDatabase>
#include <QRawFont>
#include <QtEndian>

namespace {

QByteArray sfntFileBytes(const char *path)
{
    QFile file(QString::fromLatin1(path));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path;
    return file.readAll();
}

// The texts of the name records with the id, as Windows Unicode records spell them.
QStringList windowsNames(const QByteArray &font, quint16 nameId)
{
    const QByteArray table = readSfnt(font).tables.at(tagOf("name")).data;
    // The table starts with a 6-byte header, with the record count at offset 2 and the start of
    // the text storage at 4. Records of 12 bytes follow.
    const quint16 count = qFromBigEndian<quint16>(table.constData() + 2);
    const quint16 storage = qFromBigEndian<quint16>(table.constData() + 4);
    QStringList names;
    for (int index = 0; index < count; ++index) {
        const char *record = table.constData() + 6 + 12 * index;
        // Platform 3 is Windows. The language is not looked at, so a name present in several
        // languages gives several entries.
        if (qFromBigEndian<quint16>(record) != 3 || qFromBigEndian<quint16>(record + 6) != nameId) {
            continue;
        }
        const quint16 length = qFromBigEndian<quint16>(record + 8);
        const quint16 offset = qFromBigEndian<quint16>(record + 10);
        QString text;
        // The length counts bytes and the text is big-endian UTF-16, two bytes a unit. The bound
        // at + 1 keeps an odd last byte from being read as half a unit.
        for (int at = 0; at + 1 < length; at += 2) {
            text.append(QChar(qFromBigEndian<quint16>(table.constData() + storage + offset + at)));
        }
        names.append(text);
    }
    return names;
}

} // namespace

TEST(SfntFamilyNameTest, RenamedFontsKeepTheirStylesAndEveryOtherTable)
{
    for (const char *path : {"/usr/share/fonts/truetype/dejavu/DejaVuSerif-Bold.ttf",
                             "/usr/share/fonts/opentype/cantarell/Cantarell-Regular.otf"}) {
        const QByteArray original = sfntFileBytes(path);
        const MkSfntRenameResult result =
            renameSfntFamily(original, QStringLiteral("mkwf-0123456789abcdef"));
        ASSERT_TRUE(result.font) << qPrintable(result.error);
        // QRawFont reads the font straight from the bytes, so the names can be compared without
        // registering it with QFontDatabase.
        const QRawFont before(original, 12);
        const QRawFont after(*result.font, 12);
        ASSERT_TRUE(after.isValid()) << path;
        EXPECT_EQ(after.familyName(), u"mkwf-0123456789abcdef") << path;
        EXPECT_EQ(after.styleName(), before.styleName()) << path;
        EXPECT_EQ(after.weight(), before.weight()) << path;
        // Name 1 is the family, 16 the typographic family and 2 the style. Both family names must
        // appear in exactly one Windows record, while the style records stay as they were.
        EXPECT_EQ(windowsNames(*result.font, 1), QStringList {QStringLiteral("mkwf-0123456789abcdef")});
        EXPECT_EQ(windowsNames(*result.font, 16), QStringList {QStringLiteral("mkwf-0123456789abcdef")});
        EXPECT_EQ(windowsNames(*result.font, 2), windowsNames(original, 2));

        const SfntFont read = readSfnt(*result.font);
        const SfntFont source = readSfnt(original);
        for (const auto &[tag, table] : source.tables) {
            if (tag != tagOf("name") && tag != tagOf("head")) {
                EXPECT_EQ(read.tables.at(tag).data, table.data) << path << " " << tag;
            }
            // The checksum of head is taken with its checkSumAdjustment, bytes 8 to 11, set to
            // zero. That field depends on the sum of the whole file and can't be part of its own
            // input.
            EXPECT_EQ(read.tables.at(tag).checksum,
                      mk_woff::sfntChecksum(tag == tagOf("head")
                                                ? read.tables.at(tag).data.left(8)
                                                      + QByteArray(4, '\0')
                                                      + read.tables.at(tag).data.mid(12)
                                                : read.tables.at(tag).data));
        }
        // With the adjustment in place, the 32-bit sum over the whole file comes to this fixed
        // number of the sfnt format.
        EXPECT_EQ(mk_woff::sfntChecksum(*result.font), 0xB1B0AFBAu) << path;
    }
}

TEST(SfntFamilyNameTest, LocalisedAndPlatformNamesOfTheFamilyAreAllReplaced)
{
    // Every family-naming record goes, in whatever platform and language it was written.
    const QByteArray original =
        sfntFileBytes("/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf");
    const MkSfntRenameResult result = renameSfntFamily(original, QStringLiteral("mkwf-x"));
    ASSERT_TRUE(result.font);
    // This finds names stored with one byte per character, as Macintosh records do. The second
    // search looks for the two-byte form.
    EXPECT_FALSE(result.font->contains("DejaVu Serif"));
    const QString utf16 = QStringLiteral("DejaVu Serif");
    QByteArray wide;
    for (const QChar character : utf16) {
        // ASCII characters have a zero high byte in big-endian UTF-16.
        wide.append('\0');
        wide.append(char(character.unicode()));
    }
    const QByteArray name = readSfnt(*result.font).tables.at(tagOf("name")).data;
    EXPECT_FALSE(name.contains(wide));
}

TEST(SfntFamilyNameTest, UnsafeDirectoriesAreRefused)
{
    struct Case
    {
        QByteArray font;
        const char *error;
    };
    // The header announces two records, but the file ends after its 12 bytes, so the directory
    // itself lies outside.
    QByteArray shortDirectory(12, '\0');
    qToBigEndian<quint32>(kTrueType, shortDirectory.data());
    qToBigEndian<quint16>(2, shortDirectory.data() + 4);
    QByteArray collection(64, '\0');
    qToBigEndian<quint32>(0x74746366, collection.data());
    qToBigEndian<quint16>(1, collection.data() + 4);
    // Two records make the directory end at 12 + 32 = 44. The first table is fixed at 44 to 52;
    // the arguments place the second one and set the file size.
    const auto withRecord = [](quint32 offset, quint32 length, qsizetype size) {
        QByteArray font(size, '\0');
        qToBigEndian<quint32>(kTrueType, font.data());
        qToBigEndian<quint16>(2, font.data() + 4);
        qToBigEndian<quint32>(tagOf("aaaa"), font.data() + 12);
        qToBigEndian<quint32>(44, font.data() + 20);
        qToBigEndian<quint32>(8, font.data() + 24);
        qToBigEndian<quint32>(tagOf("bbbb"), font.data() + 28);
        qToBigEndian<quint32>(offset, font.data() + 36);
        qToBigEndian<quint32>(length, font.data() + 40);
        return font;
    };
    // The length 0xFFFFFFF0 added to 52 would wrap to 36 in 32 bits and look valid, so the sum
    // must be taken in a wider type. 60 + 8 = 68 passes the end at 64. Offset 48 lies within the
    // first table, and 40 lies within the directory.
    const Case cases[] = {
        {shortDirectory, "table record outside the font"},
        {withRecord(52, 0xFFFFFFF0u, 64), "table record outside the font"},
        {withRecord(60, 8, 64), "table record outside the font"},
        {withRecord(48, 8, 64), "overlapping table records"},
        {withRecord(40, 4, 64), "overlapping table records"},
        {collection, "the font data could not be read"},
        {QByteArray("OTTO"), "the font data could not be read"},
    };
    for (const Case &testCase : cases) {
        EXPECT_EQ(checkSfntTableDirectory(testCase.font), QLatin1String(testCase.error))
            << testCase.error;
        // The rename makes the same check itself, so a caller who skips the check gets the same
        // refusal and no font.
        const MkSfntRenameResult result = renameSfntFamily(testCase.font, QStringLiteral("x"));
        EXPECT_FALSE(result.font);
        EXPECT_EQ(result.error, QLatin1String(testCase.error));
    }
    // An empty message means the directory is accepted. Tables may touch, as 52 follows directly
    // on the first one, and an empty table may sit at the very end of the file.
    EXPECT_EQ(checkSfntTableDirectory(withRecord(52, 8, 64)), QString());
    EXPECT_EQ(checkSfntTableDirectory(withRecord(56, 0, 56)), QString());
}
