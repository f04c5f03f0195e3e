/*
 * Runs font-face rules through the font registry and checks what gets loaded, under which name,
 * and which message a refused rule leaves. Rules are built directly, with fonts packed into base64
 * data URLs, and registerFonts is waited for before a result is read. Some tests give the registry
 * a recording loader to see the exact bytes handed over; others use the Qt loader and ask
 * QFontDatabase or its process-wide counters. Those counters outlast a single test, so
 * expectations are set against values read just before. The fixture skips its tests when a
 * reference conversion tool is not installed.
 */
#include "foundation/mk_async.h"
#include "woff2/mk_woff_reference_tools.h"
#include "woff2/mk_woff_test_files.h"
#include "woff2/src/mk_font_registry.h"
#include "woff2/src/mk_sfnt_family_name.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFontDatabase>
#include <QHash>
#include <QRawFont>
#include <QTemporaryDir>
#include <QtEndian>

namespace {

// The two files cover both outline kinds: DejaVu has TrueType outlines, Cantarell is an OpenType
// font with CFF outlines. They are read from fixed system paths, so the fonts must be installed
// there.
const QString kSerif = QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf");
const QString kCantarell =
    QStringLiteral("/usr/share/fonts/opentype/cantarell/Cantarell-Regular.otf");

// A file that can't be opened fails the test but still returns, with an empty array, since ASSERT
// can't be used in a function with a result.
QByteArray registryFontBytes(const QString &path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << qPrintable(path);
    return file.readAll();
}

QString fontDataUrl(const char *mediaType, const QByteArray &bytes)
{
    return QStringLiteral("data:") + QLatin1String(mediaType) + QStringLiteral(";base64,")
           + QString::fromLatin1(bytes.toBase64());
}

CssFontFaceRule fontFaceRuleFor(const QString &family, const std::optional<QString> &src,
                     const std::optional<QString> &format = std::nullopt)
{
    // Weight and style keep the defaults of the type, so rules made here for one family differ in
    // source and format alone.
    CssFontFaceRule made;
    made.fontFamily = family;
    made.src = src;
    made.format = format;
    return made;
}

// A loader that keeps what it is given and refuses nothing.
class RecordingFontLoader : public MkWebFontLoader
{
public:
    std::optional<QString> load(const QString &family, const QList<QByteArray> &fonts) override
    {
        families.append(family);
        loaded.append(fonts);
        // An empty optional means the fonts were accepted; a text would be the reason for a
        // refusal.
        return std::nullopt;
    }

    QStringList families;
    // One entry per call of load, holding the fonts that were passed together for one family. It
    // runs parallel to families.
    QList<QList<QByteArray>> loaded;
};

// An sfnt whose records point where the test says, over a file of `size` bytes.
QByteArray sfntWithRecords(const QList<std::pair<quint32, quint32>> &offsetsAndLengths,
                           qsizetype size)
{
    // The header takes 12 bytes, with the table count at offset 4, and 16-byte records follow.
    // Within a record the tag is at 0, the offset at 8 and the length at 12. The checksum at 4
    // stays zero, as do the table contents. The caller must give a size that holds the directory,
    // as the writes are not checked against it.
    QByteArray font(size, '\0');
    qToBigEndian<quint32>(kTrueType, font.data());
    qToBigEndian<quint16>(quint16(offsetsAndLengths.size()), font.data() + 4);
    for (qsizetype index = 0; index < offsetsAndLengths.size(); ++index) {
        char *record = font.data() + 12 + 16 * index;
        // Adding the index changes the last letter, giving aaaa, aaab and so on: distinct tags in
        // ascending order.
        qToBigEndian<quint32>(tagOf("aaaa") + quint32(index), record);
        qToBigEndian<quint32>(offsetsAndLengths.at(index).first, record + 8);
        qToBigEndian<quint32>(offsetsAndLengths.at(index).second, record + 12);
    }
    return font;
}

// Gives each test a fresh temporary folder and a fresh recording loader. Tests that need the real
// toolkit simply don't pass the loader to their registry.
class WoffFontRegistryTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // GTEST_SKIP in SetUp also keeps the test body from running, so the bodies may rely on the
        // tools being there.
        if (const QString tool = missingReferenceTool(); !tool.isEmpty()) {
            GTEST_SKIP() << qPrintable(tool) << " is not installed";
        }
        ASSERT_TRUE(folder.isValid());
    }

    // Converted once for the whole suite: woff2_compress takes seconds for a full font.
    QByteArray woff2Of(const QString &path)
    {
        // The cache is static because googletest builds a new fixture object for each test; a
        // plain member would be lost in between.
        static QHash<QString, QByteArray> converted;
        if (const auto found = converted.constFind(path); found != converted.cend()) {
            return *found;
        }
        QString error;
        const std::optional<MkConvertedFont> font =
            convertWithReferenceTools(path, MkReferenceFormat::woff2, folder.path(), error);
        EXPECT_TRUE(font) << qPrintable(error);
        // A failed conversion is not cached, so a later call tries again instead of being handed
        // an empty font.
        if (!font) {
            return {};
        }
        converted.insert(path, font->compressed);
        return font->compressed;
    }

    QStringList errorsOf(const QList<CssFontFaceRule> &rules, QStringList *registered = nullptr)
    {
        // Every call uses a new registry but the same loader. Errors and families therefore belong
        // to this call, while the loader's records add up over the test.
        WoffFontRegistry registry(loader);
        mkWaitFor(registry.registerFonts(rules));
        if (registered) {
            *registered = registry.registeredFontFamilies();
        }
        return registry.errors();
    }

    QTemporaryDir folder;
    // Shared ownership keeps the recorded fonts readable after the registry that used them is
    // gone.
    std::shared_ptr<RecordingFontLoader> loader = std::make_shared<RecordingFontLoader>();
};

} // namespace

TEST_F(WoffFontRegistryTest, AWoff2DataUrlLoadsBesideARefusedWebAddress)
{
    const QString family = QStringLiteral("A");
    // Without a loader argument the registry loads into the Qt font database, which the checks
    // below query.
    WoffFontRegistry registry;
    mkWaitFor(registry.registerFonts(
        {fontFaceRuleFor(family, fontDataUrl("font/woff2", woff2Of(kSerif))),
         fontFaceRuleFor(family, QStringLiteral("https://example.com/a.woff2"), QStringLiteral("woff2"))}));
    // The refused second rule leaves its message but does not undo the family, since one usable
    // source is enough to register it.
    EXPECT_TRUE(registry.isRegistered(family));
    EXPECT_EQ(registry.registeredFontFamilies(), QStringList {family});
    EXPECT_EQ(registry.errors(), QStringList {QStringLiteral("Font \"A\": External URLs not supported")});
    // The toolkit knows the family only by its private name, which names the DejaVu outlines.
    const std::optional<QString> loaded = registry.loadedFamilyName(family);
    ASSERT_TRUE(loaded);
    EXPECT_TRUE(loaded->startsWith(QLatin1String("mkwf-")));
    // The prefix mkwf- takes 5 characters, which leaves 16 for the part that tells fonts apart.
    EXPECT_EQ(loaded->size(), 21);
    EXPECT_TRUE(QFontDatabase::families().contains(*loaded));
    EXPECT_FALSE(QFontDatabase::families().contains(family));
}

TEST_F(WoffFontRegistryTest, APlainOpenTypeFontReachesTheLoaderUndecoded)
{
    const QByteArray original = registryFontBytes(kCantarell);
    QStringList registered;
    EXPECT_TRUE(errorsOf({fontFaceRuleFor(QStringLiteral("A"), fontDataUrl("font/otf", original))}, &registered)
                    .isEmpty());
    EXPECT_EQ(registered, QStringList {QStringLiteral("A")});
    ASSERT_EQ(loader->loaded.size(), 1);
    ASSERT_EQ(loader->loaded.first().size(), 1);
    // Only the names differ: every other table is the file's own.
    const SfntFont before = readSfnt(original);
    const SfntFont after = readSfnt(loader->loaded.first().first());
    EXPECT_EQ(after.flavor, before.flavor);
    ASSERT_EQ(after.tables.size(), before.tables.size());
    for (const auto &[tag, table] : before.tables) {
        // The name table is rewritten with the private family, and head holds a checksum
        // adjustment over the whole file, so these two may differ from the original.
        if (tag != tagOf("name") && tag != tagOf("head")) {
            EXPECT_EQ(after.tables.at(tag).data, table.data) << tag;
        }
    }
}

TEST_F(WoffFontRegistryTest, RefusedRulesLeaveTheirMessages)
{
    const QByteArray woff2 = woff2Of(kSerif);
    // The flavor number spells ttcf in ASCII, the signature of a font collection. The table's
    // content doesn't matter for the refusal.
    const QByteArray collection = woff2File(0x74746366, {Woff2Table(tagOf("cmap"), "abcd")});
    struct Case
    {
        CssFontFaceRule rule;
        const char *message;
    };
    // The hint is judged before the data: embedded-opentype is refused although the bytes are good
    // WOFF2. The last three rows break the table directory. With two records it ends at 12 + 32 =
    // 44, and the table at 44 to 52 runs into the one starting at 48. With one record it ends at
    // 28: a table of 28 + 40 = 68 bytes exceeds the 48 of the file, and one at offset 4 lies over
    // the header, which is reported as an overlap.
    const Case cases[] = {
        {fontFaceRuleFor(QStringLiteral("A"), fontDataUrl("font/ttf", woff2), QStringLiteral("embedded-opentype")),
         "Font \"A\": Unsupported format embedded-opentype"},
        {fontFaceRuleFor(QStringLiteral("A"), fontDataUrl("font/x-unknown", woff2)),
         "Font \"A\": Unsupported format unknown"},
        {fontFaceRuleFor(QStringLiteral("A"), QStringLiteral("data:font/woff2,%77%4F%46%32")),
         "Font \"A\": Failed to decode data URL"},
        {fontFaceRuleFor(QStringLiteral("A"), QStringLiteral("data:font/woff2;base64,@@@@")),
         "Font \"A\": Failed to decode data URL"},
        {fontFaceRuleFor(QStringLiteral("A"), fontDataUrl("font/woff2", collection)),
         "Font \"A\": WOFF2 font is a TTC collection (not supported)"},
        {fontFaceRuleFor(QStringLiteral("A"), fontDataUrl("font/woff2", woff2.left(woff2.size() / 2))),
         "Font \"A\": Malformed WOFF data"},
        {fontFaceRuleFor(QStringLiteral("A"), std::nullopt), "Font \"A\": External URLs not supported"},
        {fontFaceRuleFor(QStringLiteral("A"), QStringLiteral("DATA:font/woff2;base64,AAAA")),
         "Font \"A\": External URLs not supported"},
        {fontFaceRuleFor(QStringLiteral("A"), fontDataUrl("font/ttf", sfntWithRecords({{44, 8}, {48, 8}}, 64))),
         "Font \"A\": Error loading font: overlapping table records"},
        {fontFaceRuleFor(QStringLiteral("A"), fontDataUrl("font/ttf", sfntWithRecords({{28, 40}}, 48))),
         "Font \"A\": Error loading font: table record outside the font"},
        {fontFaceRuleFor(QStringLiteral("A"), fontDataUrl("font/ttf", sfntWithRecords({{4, 8}}, 48))),
         "Font \"A\": Error loading font: overlapping table records"},
    };
    // The rows share the fixture's loader, so the check after the loop covers them all.
    for (const Case &testCase : cases) {
        QStringList registered;
        EXPECT_EQ(errorsOf({testCase.rule}, &registered),
                  QStringList {QString::fromUtf8(testCase.message)})
            << testCase.message;
        EXPECT_TRUE(registered.isEmpty()) << testCase.message;
    }
    // Nothing refused before loading reached the loader.
    EXPECT_TRUE(loader->loaded.isEmpty());
}

TEST_F(WoffFontRegistryTest, BytesTheToolkitRefusesLeaveTheLoadingMessage)
{
    // A sound directory over a table that is no font.
    WoffFontRegistry registry;
    // The directory ends at 12 + 16 = 28 and the table fills 28 to 44, exactly to the end of the
    // file. It passes the range and overlap checks, so the refusal has to come from a later step.
    mkWaitFor(registry.registerFonts(
        {fontFaceRuleFor(QStringLiteral("A"), fontDataUrl("font/ttf", sfntWithRecords({{28, 16}}, 44)))}));
    EXPECT_EQ(registry.errors(),
              QStringList {QStringLiteral(
                  "Font \"A\": Error loading font: the font data could not be read")});
    EXPECT_FALSE(registry.isRegistered(QStringLiteral("A")));
}

TEST_F(WoffFontRegistryTest, QuotedAndBareNamesAreOneFamilyLoadedOnce)
{
    const QString src = fontDataUrl("font/woff2", woff2Of(kSerif));
    // The three spellings normalise to the same name A. They are collected into one family and
    // passed to the loader in one call with three fonts, even though the bytes are equal.
    const QList<CssFontFaceRule> rules = {fontFaceRuleFor(QStringLiteral("'A'"), src),
                                          fontFaceRuleFor(QStringLiteral("\"A\""), src),
                                          fontFaceRuleFor(QStringLiteral(" A "), src)};
    WoffFontRegistry registry(loader);
    mkWaitFor(registry.registerFonts(rules));
    EXPECT_EQ(registry.registeredFontFamilies(), QStringList {QStringLiteral("A")});
    ASSERT_EQ(loader->loaded.size(), 1);
    EXPECT_EQ(loader->loaded.first().size(), 3);

    // A family that is already registered is skipped: no second load, no message and no repeated
    // entry in the list.
    mkWaitFor(registry.registerFonts(rules));
    EXPECT_EQ(loader->loaded.size(), 1);
    EXPECT_TRUE(registry.errors().isEmpty());
    EXPECT_EQ(registry.registeredFontFamilies(), QStringList {QStringLiteral("A")});
    // The query normalises its argument as registration does, but it compares letters by case.
    EXPECT_TRUE(registry.isRegistered(QStringLiteral("'A'")));
    EXPECT_FALSE(registry.isRegistered(QStringLiteral("a")));
}

TEST_F(WoffFontRegistryTest, AFailedFamilyIsTriedAgainAndItsMessagesAccumulate)
{
    const QList<CssFontFaceRule> rules = {
        fontFaceRuleFor(QStringLiteral("A"), QStringLiteral("data:font/woff2;base64,!!"))};
    WoffFontRegistry registry(loader);
    mkWaitFor(registry.registerFonts(rules));
    // Only a successful family is remembered. The failed one is decoded again and adds its message
    // a second time; errors are not cleared between calls.
    mkWaitFor(registry.registerFonts(rules));
    EXPECT_EQ(registry.errors().size(), 2);
    EXPECT_TRUE(registry.registeredFontFamilies().isEmpty());
}

TEST_F(WoffFontRegistryTest, EqualFontsLoadOnceForTheWholeProcess)
{
    const QString src = fontDataUrl("font/woff2", woff2Of(kSerif));
    WoffFontRegistry first;
    mkWaitFor(first.registerFonts({fontFaceRuleFor(QStringLiteral("Once"), src)}));
    ASSERT_TRUE(first.isRegistered(QStringLiteral("Once")));
    // Read after the first registration, because another test in this process may have loaded the
    // same font already. What matters is that the second registry doesn't raise the count.
    const int count = MkQtWebFontLoader::loadedFontCount();
    WoffFontRegistry second;
    mkWaitFor(second.registerFonts({fontFaceRuleFor(QStringLiteral("Other"), src)}));
    EXPECT_TRUE(second.isRegistered(QStringLiteral("Other")));
    EXPECT_EQ(MkQtWebFontLoader::loadedFontCount(), count);
    // The families Once and Other get the same private name, so that name does not depend on the
    // name in the CSS.
    EXPECT_EQ(second.loadedFamilyName(QStringLiteral("Other")),
              first.loadedFamilyName(QStringLiteral("Once")));
    // Each registry knows only its own family names.
    EXPECT_FALSE(second.isRegistered(QStringLiteral("Once")));
}

TEST(WoffFontRegistryDataUrlTest, DecodesBase64PayloadsOnly)
{
    struct Case
    {
        const char *src;
        std::optional<QByteArray> bytes;
    };
    // An empty payload is valid and gives empty bytes, which differs from nullopt for a failure. A
    // url() wrapper and quotes are taken off, and the word base64 may be in upper case. A missing
    // marker, comma or data: prefix fails, and so does a space inside the payload.
    const Case cases[] = {
        {"data:font/woff2;base64,d09GMg==", QByteArray("wOF2")},
        {"url( 'data:font/ttf;BASE64,d09GMg==' )", QByteArray("wOF2")},
        {"\"data:font/ttf;base64,\"", QByteArray()},
        {"data:font/ttf,d09GMg==", std::nullopt},
        {"data:font/ttf;base64", std::nullopt},
        {"font/ttf;base64,d09GMg==", std::nullopt},
        {"data:font/ttf;base64,d09G Mg==", std::nullopt},
    };
    for (const Case &testCase : cases) {
        EXPECT_EQ(WoffFontRegistry::decodeDataUrl(QString::fromUtf8(testCase.src)), testCase.bytes)
            << testCase.src;
    }
}

TEST(WoffFontRegistryDataUrlTest, FamilyNamesLoseEntitiesAndOnePairOfQuotes)
{
    // Entities turn into quotes first, then one pair is removed and the spaces inside it are
    // trimmed too. A single quote character has no partner and stays.
    EXPECT_EQ(WoffFontRegistry::normalizeFontFamily(QStringLiteral(" &quot; A &quot; ")), u"A");
    EXPECT_EQ(WoffFontRegistry::normalizeFontFamily(QStringLiteral("'\"A\"'")), u"\"A\"");
    EXPECT_EQ(WoffFontRegistry::normalizeFontFamily(QStringLiteral("\"")), u"\"");
    EXPECT_EQ(WoffFontRegistry::normalizeFontFamily(QStringLiteral("Sans")), u"Sans");
}

TEST(MkQtWebFontLoaderCapsTest, FamiliesPastTheCountOrByteCapAreRefused)
{
    struct Case
    {
        const char *file;
        int fontRoom;
        qint64 byteRoom;
        bool loads;
    };
    // Each row uses a different font file, because a font loaded before would be reused and would
    // not test the caps. The first row leaves no room for another font, the second leaves room for
    // one font but only 100 bytes, and the third leaves room for both.
    const Case cases[] = {
        {"DejaVuSans-ExtraLight.ttf", 0, 1LL << 30, false},
        {"DejaVuSansCondensed.ttf", 1, 100, false},
        {"DejaVuSans-Oblique.ttf", 1, 1LL << 30, true},
    };
    for (const Case &testCase : cases) {
        // The caps are absolute limits on totals for the whole process, so they are built from the
        // current totals plus the room wanted. The totals are read anew in each round because a
        // loaded font raises them.
        const int fonts = MkQtWebFontLoader::loadedFontCount();
        const qint64 bytes = MkQtWebFontLoader::loadedFontBytes();
        WoffFontRegistry registry(
            std::make_shared<MkQtWebFontLoader>(fonts + testCase.fontRoom, bytes + testCase.byteRoom));
        const QByteArray font =
            registryFontBytes(QStringLiteral("/usr/share/fonts/truetype/dejavu/") + QLatin1String(testCase.file));
        mkWaitFor(registry.registerFonts({fontFaceRuleFor(QStringLiteral("Capped"), fontDataUrl("font/ttf", font))}));
        EXPECT_EQ(registry.isRegistered(QStringLiteral("Capped")), testCase.loads) << testCase.file;
        // A refused font must leave both totals as they were, or it would use up room for later
        // fonts.
        EXPECT_EQ(MkQtWebFontLoader::loadedFontCount(), fonts + (testCase.loads ? 1 : 0)) << testCase.file;
        EXPECT_EQ(MkQtWebFontLoader::loadedFontBytes() > bytes, testCase.loads) << testCase.file;
        EXPECT_EQ(registry.errors().isEmpty(), testCase.loads) << testCase.file;
    }
}
