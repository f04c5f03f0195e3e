/*
 * Pins down how media are identified, stored and decoded. MkAssetStore derives an id from the
 * content and the kind of media, keeps assets in insertion order and finds them again by id or by
 * an "mk:" source. Its ways of storing differ in what happens to an id already taken: add and
 * addDataUri keep the old asset, put and setDataUri replace it. MkAsset holds its data URI as
 * given and decodes it when the bytes are asked for, so a malformed URI shows up at that point and
 * not on construction.
 */
#include "editor/mk_editor/document/assets/mk_asset_store.h"
#include "foundation/mk_exceptions.h"

#include <gtest/gtest.h>

namespace {

TEST(MkAssetStoreTest, AssetIdIsFnv1aWithKindPrefix)
{
    struct Case
    {
        QByteArray bytes;
        QString mimeType;
        QString id;
    };
    // The hash is the 32-bit FNV-1a, which is why empty input gives its start value 811c9dc5. For
    // the byte ff: 811c9dc5 xor ff is 811c9d3a, and times 01000193 modulo 2^32 that is 7a0b824e; a
    // sign-extended byte would flip the upper bits too. The prefix depends on the part before the
    // slash, whatever its case, so "imagery/x" gets none.
    const QList<Case> cases{
        {"", "application/pdf", "811c9dc5"},
        {"abc", "application/pdf", "1a47e90b"},
        {"abc", "image/png", "image:1a47e90b"},
        {"abc", "IMAGE/PNG", "image:1a47e90b"},
        {"abc", "audio/mp4", "audio:1a47e90b"},
        {"abc", "video/webm", "video:1a47e90b"},
        {"abc", "imagery/x", "1a47e90b"},
        // Bytes above 0x7f are hashed as unsigned bytes.
        {QByteArray("\xff", 1), "text/plain", "7a0b824e"},
    };
    for (const Case &testCase : cases) {
        EXPECT_EQ(MkAssetStore::assetIdFor(testCase.bytes, testCase.mimeType), testCase.id)
            << testCase.mimeType.toStdString();
    }
}

TEST(MkAssetStoreTest, AddKeepsFirstStoredAsset)
{
    MkAssetStore store;
    const QString png = store.add("abc", QStringLiteral("image/png"));
    EXPECT_EQ(store.add("abc", QStringLiteral("image/png")), png);
    // Same bytes and the same "image:" prefix give the same id, so the JPEG type is dropped and
    // the PNG asset stays.
    EXPECT_EQ(store.add("abc", QStringLiteral("image/jpeg")), png);
    EXPECT_EQ(store.size(), 1);
    EXPECT_EQ(store.asset(png)->dataUri(), QStringLiteral("data:image/png;base64,YWJj"));
    EXPECT_EQ(store.asset(png)->mimeType(), QStringLiteral("image/png"));

    const QString pdf = store.add("abc", QStringLiteral("application/pdf"));
    // A PDF has no kind prefix, so equal bytes still get a different id.
    EXPECT_NE(pdf, png);
    EXPECT_EQ(store.ids(), (QList<QString>{png, pdf}));

    const QString capitals = store.add("xyz", QStringLiteral("IMAGE/PNG"));
    EXPECT_TRUE(capitals.startsWith(QStringLiteral("image:")));
    // Case is ignored for the prefix only; the URI keeps the MIME type as it was passed in.
    EXPECT_TRUE(store.asset(capitals)->dataUri().startsWith(QStringLiteral("data:IMAGE/PNG;")));
}

TEST(MkAssetStoreTest, PutSetAndAddDataUri)
{
    MkAssetStore store;
    // put takes no MIME type here, and the asset gets the scratch JSON type.
    store.put(QStringLiteral("scratch-1"), "{}");
    EXPECT_EQ(store.asset(QStringLiteral("scratch-1"))->dataUri(),
              QStringLiteral("data:application/vnd.mnemark.scratch+json;base64,e30="));
    store.put(QStringLiteral("scratch-1"), "[]");
    EXPECT_EQ(store.asset(QStringLiteral("scratch-1"))->bytes(), QByteArray("[]"));

    store.addDataUri(QStringLiteral("a"), QStringLiteral("data:,first"));
    store.addDataUri(QStringLiteral("a"), QStringLiteral("data:,second"));
    EXPECT_EQ(store.asset(QStringLiteral("a"))->dataUri(), QStringLiteral("data:,first"));
    store.setDataUri(QStringLiteral("a"), QStringLiteral("data:,third"));
    EXPECT_EQ(store.asset(QStringLiteral("a"))->dataUri(), QStringLiteral("data:,third"));
    // Replacing the content of "a" left it in its place in the order and added no second entry.
    EXPECT_EQ(store.ids(), (QList<QString>{"scratch-1", "a"}));
    // Passing nullopt removes the asset together with its id.
    store.setDataUri(QStringLiteral("a"), std::nullopt);
    EXPECT_FALSE(store.contains(QStringLiteral("a")));
    EXPECT_EQ(store.ids(), (QList<QString>{"scratch-1"}));
}

TEST(MkAssetStoreTest, ResolveSourceTakesTheWholeRestAsId)
{
    MkAssetStore store;
    const QString id = store.add("abc", QStringLiteral("image/png"));
    EXPECT_NE(store.resolveSource(QStringLiteral("mk:") + id), nullptr);
    EXPECT_EQ(store.resolveSource(id), nullptr);
    // The fragment is taken as part of the id and so nothing is found; a caller has to cut it off
    // before the lookup.
    EXPECT_EQ(store.resolveSource(QStringLiteral("mk:") + id + QStringLiteral("#width=3")), nullptr);
    EXPECT_EQ(store.resolveSource(QStringLiteral("mk:image:00000000")), nullptr);

    // Unknown ids are left out of the result, which can thus be shorter than the list asked for.
    const auto assets = store.assetsForIds({QStringLiteral("missing"), id});
    ASSERT_EQ(assets.size(), 1);
    EXPECT_EQ(assets.first()->id(), id);
}

TEST(MkAssetTest, DataUriIsDecodedOnFirstUse)
{
    struct Case
    {
        QString dataUri;
        QString mimeType;
        QByteArray bytes;
    };
    // Without a type the result is text/plain, also when ";base64" follows directly. Parameters
    // such as charset are not part of mimeType, and data without ";base64" is percent-decoded:
    // "%C3%A9" becomes the two bytes c3 a9.
    const QList<Case> cases{
        {"data:image/png;base64,YWJj", "image/png", "abc"},
        {"data:,a%20b", "text/plain", "a b"},
        {"data:text/plain;charset=utf-8,%C3%A9", "text/plain", "\xc3\xa9"},
        {"data:;base64,YWJj", "text/plain", "abc"},
    };
    for (const Case &testCase : cases) {
        const MkAsset asset(QStringLiteral("id"), testCase.dataUri);
        EXPECT_EQ(asset.mimeType(), testCase.mimeType) << testCase.dataUri.toStdString();
        EXPECT_EQ(asset.bytes(), testCase.bytes) << testCase.dataUri.toStdString();
    }
}

TEST(MkAssetTest, MalformedDataUriFailsOnlyWhenRead)
{
    // In order: no data scheme, no comma before the data, characters outside base64, a type
    // without a slash, and a parameter without "=".
    for (const QString &dataUri :
         {QStringLiteral("not a uri"), QStringLiteral("data:image/png;base64"),
          QStringLiteral("data:image/png;base64,@@@"), QStringLiteral("data:png,x"),
          QStringLiteral("data:image/png;bad,x")}) {
        const MkAsset asset(QStringLiteral("id"), dataUri);
        // The text comes back unchanged even if it cannot be decoded, so storing and passing on an
        // asset does not depend on its being valid.
        EXPECT_EQ(asset.dataUri(), dataUri);
        EXPECT_THROW(asset.bytes(), MkFormatException) << dataUri.toStdString();
    }
}

} // namespace
