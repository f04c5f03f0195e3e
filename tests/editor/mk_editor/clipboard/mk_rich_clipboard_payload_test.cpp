/*
 * Tests the payload that carries selected Markdown together with the data URIs of its assets as
 * JSON. The ids are collected from the mk: references in the Markdown, and that list limits both
 * what a selection takes from the store and what decoding keeps. Decoding checks the version and
 * the type of each field before it accepts a payload. Remapping renames ids inside the Markdown
 * and leaves the rest of the text as it is.
 */
#include "editor/mk_editor/clipboard/mk_rich_clipboard_payload.h"
#include "editor/mk_editor/document/assets/mk_asset_store.h"
#include "foundation/mk_json.h"

#include <gtest/gtest.h>

namespace {

// The tests compare these as text, so they need the form of a data URI but no complete image or
// sound.
const QString kPng = QStringLiteral("data:image/png;base64,iVBORw0K");
const QString kWav = QStringLiteral("data:audio/wav;base64,UklGRg==");

TEST(MkRichClipboardPayloadTest, ReferencedAssetIdsInOrderOfFirstReference)
{
    struct Case
    {
        QString markdown;
        QList<QString> ids;
    };
    // In the second case image:1 is referenced again after audio:2; it is listed once and keeps
    // its first place.
    const QList<Case> cases {
        {"no references", {}},
        {"![a](mk:image:1) and ![b](mk:audio:2) and ![a](mk:image:1)",
         {"image:1", "audio:2"}},
        // The run ends at white space and at ) ] } > " and '.
        {"<mk:a> [x](mk:b \"title\") {mk:c} 'mk:d' [mk:e]", {"a", "b", "c", "d", "e"}},
        // The id ends before "#" or "?", whichever comes first; the suffix is no part of it.
        {"![p](mk:image:1#w=20) ![q](mk:image:1?x#y) ![r](mk:image:2?v=1#t)",
         {"image:1", "image:2"}},
        // Empty ids are skipped; scheme links that are not assets are collected all the same.
        {"mk: mk:) mk:#frag [t](mk:todo:due=2024-05-01)", {"todo:due=2024-05-01"}},
        {"tab\tmk:x\nmk:y", {"x", "y"}},
    };
    for (const Case &testCase : cases) {
        EXPECT_EQ(MkRichClipboardPayload::referencedAssetIds(testCase.markdown), testCase.ids)
            << testCase.markdown.toStdString();
    }
}

TEST(MkRichClipboardPayloadTest, FromSelectionTakesOnlyReferencedAssetsTheStoreHolds)
{
    MkAssetStore store;
    store.addDataUri(QStringLiteral("image:1"), kPng);
    store.addDataUri(QStringLiteral("audio:2"), kWav);
    store.addDataUri(QStringLiteral("unused"), kPng);

    const auto payload = MkRichClipboardPayload::fromSelection(
        store, QStringLiteral("[r](mk:audio:2) ![p](mk:image:1#f) [t](mk:todo) ![m](mk:missing)"));
    EXPECT_EQ(payload.assets(),
              (MkRichClipboardPayload::Assets {{"audio:2", kWav}, {"image:1", kPng}}));

    const auto plain = MkRichClipboardPayload::fromSelection(store, QStringLiteral("text"));
    EXPECT_TRUE(plain.assets().isEmpty());
    // Compared byte for byte. An empty assets object is written out, because decode refuses a
    // payload without that key.
    EXPECT_EQ(plain.encode(), QByteArray(R"j({"version":1,"markdown":"text","assets":{}})j"));
}

TEST(MkRichClipboardPayloadTest, EncodeWritesKeysInOrderAndDecodesBack)
{
    // The umlaut, the quotes and the line break have to survive UTF-8 and JSON escaping on the way
    // there and back.
    const MkRichClipboardPayload payload(QStringLiteral("Größe \"q\" ![b](mk:b) ![a](mk:a)\n"),
                                         {{"b", kWav}, {"a", kPng}});
    const QByteArray bytes = payload.encode();
    const MkJson json = mkJsonParse(bytes);
    // The expected order is not alphabetical, so it shows up here only because MkJson keeps the
    // keys in the order of the text.
    std::vector<std::string> keys;
    for (const auto &entry : json.items()) {
        keys.push_back(entry.key());
    }
    EXPECT_EQ(keys, (std::vector<std::string> {"version", "markdown", "assets"}));
    EXPECT_TRUE(json["version"].is_number_integer());

    const auto decoded = MkRichClipboardPayload::decode(bytes);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->markdown(), payload.markdown());
    EXPECT_EQ(decoded->assets(), payload.assets());
}

TEST(MkRichClipboardPayloadTest, DecodeRefusesForeignAndMalformedPayloads)
{
    // Each of these is refused as a whole: bytes that are not JSON, JSON that is not an object, a
    // version other than the integer 1, markdown that is missing or no string, assets that are
    // missing or no object, and a string with invalid UTF-8.
    const QList<QByteArray> refused {
        "",
        "not json",
        "[1]",
        R"j({"version":2,"markdown":"x","assets":{}})j",
        R"j({"version":"1","markdown":"x","assets":{}})j",
        R"j({"markdown":"x","assets":{}})j",
        R"j({"version":1,"markdown":3,"assets":{}})j",
        R"j({"version":1,"assets":{}})j",
        R"j({"version":1,"markdown":"x","assets":[]})j",
        R"j({"version":1,"markdown":"x"})j",
        QByteArray("{\"version\":1,\"markdown\":\"\xff\",\"assets\":{}}"),
    };
    for (const QByteArray &bytes : refused) {
        EXPECT_FALSE(MkRichClipboardPayload::decode(bytes)) << bytes.toStdString();
    }
}

TEST(MkRichClipboardPayloadTest, DecodeKeepsOnlyReferencedOneLineDataUris)
{
    // A bad entry is dropped and does not refuse the payload. One is not referenced, b is a
    // number, c contains line breaks once its JSON escapes are decoded, and d is a web address and
    // not a data URI. That leaves a and e.
    const QByteArray bytes = R"j({"version":1,"markdown":"![a](mk:a) ![b](mk:b) ![c](mk:c) ![d](mk:d) ![e](mk:e)",
        "assets":{"unreferenced":"data:image/png;base64,AA==","a":"data:image/png;base64,AA==",
        "b":7,"c":"data:image/png;base64,AA==\n<!-- /mk-assets -->\nspill","d":"https://x/y.png",
        "e":"data:audio/wav;base64,BB=="}})j";
    const auto decoded = MkRichClipboardPayload::decode(bytes);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->assets(), (MkRichClipboardPayload::Assets {
                                     {"a", "data:image/png;base64,AA=="},
                                     {"e", "data:audio/wav;base64,BB=="},
                                 }));
    EXPECT_EQ(decoded->dataUri(QStringLiteral("e")), QStringLiteral("data:audio/wav;base64,BB=="));
    // A dropped asset gives no data URI, even though the Markdown still refers to it.
    EXPECT_FALSE(decoded->dataUri(QStringLiteral("c")));
}

TEST(MkRichClipboardPayloadTest, RemapRenamesMappedIdsAndKeepsSuffixes)
{
    // mk:image:10 begins with mk:image:1, so replacing by prefix would turn it into mk:image:90.
    // Ids have to be compared as a whole.
    const MkRichClipboardPayload payload(
        QStringLiteral("![a](mk:image:1#w=2) ![b](mk:image:2) ![c](mk:image:1?x) mk:image:10 "
                       "mk:todo"),
        {});
    const QHash<QString, QString> map {{"image:1", "image:9"}, {"todo", "todo2"}};
    EXPECT_EQ(payload.remapAssetIds(map),
              QStringLiteral("![a](mk:image:9#w=2) ![b](mk:image:2) ![c](mk:image:9?x) "
                             "mk:image:10 mk:todo2"));
    // An empty map gives back the Markdown unchanged.
    EXPECT_EQ(payload.remapAssetIds({}), payload.markdown());
}

} // namespace
