/*
 * Checks how a cloud workspace is indexed: a pass scans the fake worker, downloads content, fills
 * the search index and stores a JSON manifest in the index's metadata. Lookups by remote path
 * answer from that manifest and only for the active workspace. Tests fill the fake first, call
 * runPass() to run the pass, and then read the index, the manifest, the model and the download
 * count. The manifest's encoding, decoding and matching are also checked on their own, without a
 * pass.
 */
#include "foundation/mk_json.h"
#include "support/mk_cloud_index_test_fixture.h"

namespace {

class MkCloudIndexControllerTest : public CloudIndexTest
{
};

TEST_F(MkCloudIndexControllerTest, LogicalPathsUseWindowsFormOnEveryHost)
{
    EXPECT_EQ(MkCloudIndexController::logicalRoot(QStringLiteral("w1")),
              QStringLiteral("C:\\.mnemark-cloud-index\\w1"));
    // In a remote name a backslash is an ordinary character, but in Windows form it would split
    // the name into a folder a and a file b.md, so it becomes an underscore. The colon in D: is
    // kept. A path with a . or .. segment gets no logical path at all; it is not resolved.
    const struct
    {
        const char *remotePath;
        std::optional<QString> logicalPath;
    } cases[] = {
        {"Notes/a.md", QStringLiteral("C:\\.mnemark-cloud-index\\w1\\Notes\\a.md")},
        {"Notes/Week 1/plan.md", QStringLiteral("C:\\.mnemark-cloud-index\\w1\\Notes\\Week 1\\plan.md")},
        {"Notes/a\\b.md", QStringLiteral("C:\\.mnemark-cloud-index\\w1\\Notes\\a_b.md")},
        {"Notes/D:/x.md", QStringLiteral("C:\\.mnemark-cloud-index\\w1\\Notes\\D:\\x.md")},
        {"a/../b.md", std::nullopt},
        {"./b.md", std::nullopt},
    };
    for (const auto &testCase : cases) {
        EXPECT_EQ(MkCloudIndexController::logicalPath(QStringLiteral("w1"),
                                                      QString::fromUtf8(testCase.remotePath)),
                  testCase.logicalPath)
            << testCase.remotePath;
    }
}

TEST_F(MkCloudIndexControllerTest, IndexRowsAreRemotePathsAndDotSegmentsStayOut)
{
    runtime->putFolder(QStringLiteral("Notes"), QStringLiteral("f1"));
    runtime->putFile(QStringLiteral("Notes/a.md"), QStringLiteral("i1"), "# Alpha\n", QStringLiteral("e1"));
    runtime->putFile(QStringLiteral("Notes/a\\b.md"), QStringLiteral("i2"), "beta\n", QStringLiteral("e2"));
    // Has a body but is indexed by name only, so it adds a row and no download.
    runtime->putFile(QStringLiteral("Notes/D:"), QStringLiteral("i3"), "x", QStringLiteral("e3"));
    runtime->putFile(QStringLiteral("a/../b.md"), QStringLiteral("i4"), "gamma\n", QStringLiteral("e4"));
    runPass();

    // The keys are relative to the workspace's logical root and use forward slashes. The name with
    // a backslash appears in its replaced form, a_b.md.
    const QStringList indexed = index->loadMetadata().keys();
    EXPECT_TRUE(indexed.contains(QStringLiteral("Notes/a.md")));
    EXPECT_TRUE(indexed.contains(QStringLiteral("Notes/a_b.md")));
    EXPECT_TRUE(indexed.contains(QStringLiteral("Notes/D:")));
    // Resolving a/../b.md would have produced this key, so its absence shows that the path was
    // dropped and not shortened.
    EXPECT_FALSE(indexed.contains(QStringLiteral("b.md")));
    EXPECT_FALSE(manifest().contains(QStringLiteral("a/../b.md")));
    EXPECT_TRUE(index->query(QStringLiteral("gamma")).isEmpty());
    // The two downloads are Notes/a.md and the note with the backslash in its name; the file with
    // the dot segment is not fetched either.
    EXPECT_EQ(runtime->downloadCount(), 2);
}

TEST_F(MkCloudIndexControllerTest, ManifestIsWrittenInItsStoredForm)
{
    runtime->putFolder(QStringLiteral("Notes"), QStringLiteral("f1"));
    runtime->putFile(QStringLiteral("Notes/a.md"), QStringLiteral("i1"), "twelve bytes",
                     QStringLiteral("e1"), cloudIndexTestTime(9));
    runPass();
    // Compared as a whole, so field order and the explicit nulls of the folder count too. The size
    // of 12 is the byte length of the content, and indexedContent is true only for the file whose
    // text was read.
    EXPECT_EQ(manifestText(),
              QStringLiteral(
                  R"({"version":1,"items":{"Notes":{"itemId":"f1","eTag":null,"modifiedAt":null,"size":null,"isFolder":true,"indexedContent":false},"Notes/a.md":{"itemId":"i1","eTag":"e1","modifiedAt":"2024-03-05T08:09:10.123Z","size":12,"isFolder":false,"indexedContent":true}}})"));

    // The fraction has three digits while the microseconds below a millisecond are zero, as in
    // .123 above, and six otherwise: 123 ms and 456 µs give .123456.
    const MkDateTime precise = cloudIndexTestTime(9).addMicroseconds(456);
    EXPECT_EQ(cloudManifestTimeText(precise), QStringLiteral("2024-03-05T08:09:10.123456Z"));
}

TEST_F(MkCloudIndexControllerTest, ManifestTextIsTheJsonOfItsEntriesWhateverTheNames)
{
    CloudManifest written;
    // Mixes characters that JSON must escape (quotes, a backslash, a tab, a control character)
    // with text outside ASCII, including an emoji that takes two QChars.
    const QString awkward = QStringLiteral("Notes/\"quoted\" back\\slash\ttab\u0001 Grüße 😀.md");
    written.insertOrAssign(awkward, CloudManifestEntry {QStringLiteral("id\n1"), QStringLiteral("e\"1"),
                                                        QStringLiteral("2024-03-05T08:09:10.123Z"),
                                                        -3, false, true});
    written.insertOrAssign(QStringLiteral("F"), CloudManifestEntry {QStringLiteral("f"), std::nullopt,
                                                                    std::nullopt, std::nullopt, true, false});
    const QString text = encodeCloudManifest(written);

    // Built with the JSON library and compared as text, so the encoder has to escape exactly as
    // the library does. Order matters as well: the entries are added as they were inserted above,
    // with F last and not sorted to the front.
    MkJson expected = MkJson::object();
    expected["version"] = 1;
    expected["items"] = MkJson::object();
    expected["items"][awkward.toStdString()] = {{"itemId", "id\n1"}, {"eTag", "e\"1"},
                                                 {"modifiedAt", "2024-03-05T08:09:10.123Z"},
                                                 {"size", -3}, {"isFolder", false},
                                                 {"indexedContent", true}};
    expected["items"]["F"] = {{"itemId", "f"}, {"eTag", nullptr}, {"modifiedAt", nullptr},
                              {"size", nullptr}, {"isFolder", true}, {"indexedContent", false}};
    EXPECT_EQ(text, QString::fromStdString(expected.dump()));

    // The way back has to restore the same keys, the negative size and the missing values as
    // missing.
    const CloudManifest read = decodeCloudManifest(text);
    EXPECT_EQ(read.keys(), written.keys());
    EXPECT_EQ(read.value(awkward), written.value(awkward));
    EXPECT_EQ(read.value(QStringLiteral("F")), written.value(QStringLiteral("F")));
}

TEST_F(MkCloudIndexControllerTest, ManifestsOutsideTheFormatReadEmpty)
{
    // A wrong version, items that are not an object, or a field of the wrong type, such as a
    // numeric itemId or a size given as text, empties the whole manifest and not just that entry.
    // An entry that is no object at all, like the 3 in the last case, does not: the result is not
    // empty.
    const struct
    {
        const char *stored;
        bool readsEmpty;
    } cases[] = {
        {R"({"version":2,"items":{"a.md":{"itemId":"i1"}}})", true},
        {R"({"version":1,"items":[{"itemId":"i1"}]})", true},
        {R"({"version":1,"items":{"a.md":{"itemId":7}}})", true},
        {R"({"version":1,"items":{"a.md":{"itemId":"i1","size":"12"}}})", true},
        {"{not json", true},
        {R"({"version":1,"items":{"a.md":{"itemId":"i1"},"b.md":3}})", false},
    };
    for (const auto &testCase : cases) {
        EXPECT_EQ(decodeCloudManifest(QString::fromUtf8(testCase.stored)).isEmpty(),
                  testCase.readsEmpty)
            << testCase.stored;
    }
    // Absent fields are accepted: a missing itemId reads as empty and missing flags as false. The
    // fraction of a size is cut off, so 12.7 becomes 12.
    const CloudManifest lenient = decodeCloudManifest(QStringLiteral(
        R"({"version":1,"items":{"a.md":{"size":12.7},"b.md":{"itemId":"i2","eTag":null}}})"));
    ASSERT_EQ(lenient.size(), 2);
    const CloudManifestEntry first = lenient.value(QStringLiteral("a.md"));
    EXPECT_EQ(first.itemId, QString());
    EXPECT_EQ(first.size, 12);
    EXPECT_FALSE(first.isFolder);
    EXPECT_FALSE(first.indexedContent);
    EXPECT_EQ(lenient.keys(), (QStringList {QStringLiteral("a.md"), QStringLiteral("b.md")}));
}

TEST_F(MkCloudIndexControllerTest, MatchesByETagElseByTimeAndSize)
{
    // This entry has an eTag and a size of 10 but no time, so each branch of the comparison can be
    // reached by changing the item alone.
    CloudManifestEntry entry {QStringLiteral("i1"), QStringLiteral("e1"), std::nullopt, 10, false, true};
    MkCloudProviderItem item;
    item.id = QStringLiteral("i1");
    item.eTag = QStringLiteral("e1");
    // Differs from the entry's 10 on purpose: when both sides have an eTag, that alone decides,
    // and the size is not looked at.
    item.size = 99;
    EXPECT_TRUE(entry.matches(item));
    item.eTag = QStringLiteral("e2");
    EXPECT_FALSE(entry.matches(item));

    // Without an eTag on the item, time and size decide together. Both times are missing here,
    // which counts as equal.
    item.eTag = std::nullopt;
    item.size = 10;
    EXPECT_TRUE(entry.matches(item));
    item.size = 11;
    EXPECT_FALSE(entry.matches(item));
    item.size = 10;
    // A time on one side only is a difference, even though the sizes agree again.
    item.modifiedAt = cloudIndexTestTime();
    EXPECT_FALSE(entry.matches(item));

    item = MkCloudProviderItem {};
    item.id = QStringLiteral("i9");
    // The same eTag does not help when the id is another one, nor below when a folder stands where
    // the entry has a file.
    item.eTag = QStringLiteral("e1");
    EXPECT_FALSE(entry.matches(item));
    item.id = QStringLiteral("i1");
    item.isFolder = true;
    EXPECT_FALSE(entry.matches(item));
}

TEST_F(MkCloudIndexControllerTest, IndexedItemForPathFollowsTheManifestAndTheActiveWorkspace)
{
    runtime->putFolder(QStringLiteral("Notes"), QStringLiteral("f1"));
    runtime->putFile(QStringLiteral("Notes/a.md"), QStringLiteral("i1"), "twelve bytes",
                     QStringLiteral("e1"), cloudIndexTestTime(9));
    runPass();

    // The leading and the doubled backslash are normalized away, so the lookup finds the key
    // Notes/a.md and returns it in that form.
    const std::optional<MkCloudIndexedItem> found =
        controller->indexedItemForPath(QStringLiteral("\\Notes\\\\a.md"));
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->remotePath, QStringLiteral("Notes/a.md"));
    EXPECT_EQ(found->item.id, QStringLiteral("i1"));
    EXPECT_EQ(found->item.name, QStringLiteral("a.md"));
    EXPECT_EQ(found->item.eTag, QStringLiteral("e1"));
    EXPECT_EQ(found->item.size, 12);
    // The time went through the manifest's text and came back unchanged.
    EXPECT_EQ(found->item.modifiedAt, cloudIndexTestTime(9));
    EXPECT_TRUE(controller->indexedItemForPath(QStringLiteral("Notes"))->item.isFolder);
    EXPECT_FALSE(controller->indexedItemForPath(QStringLiteral("Notes/../a.md")).has_value());
    EXPECT_FALSE(controller->indexedItemForPath(QStringLiteral("Notes/b.md")).has_value());

    // The stored manifest is untouched; only the active workspace differs. An entry of w1 must not
    // be handed out as an item of w2.
    model.cloud = cloudIndexTestWorkspace(QStringLiteral("w2"));
    EXPECT_FALSE(controller->indexedItemForPath(QStringLiteral("Notes/a.md")).has_value());
}

TEST_F(MkCloudIndexControllerTest, AnEntryWithoutItemIdIsNotFound)
{
    // A pass over an empty tree makes the workspace active first, so the lookup below fails
    // because of the entry and not for lack of a workspace.
    runPass();
    // Decoding accepts such an entry with an empty id, so it is the lookup that has to turn it
    // away.
    index->setMetadataValue(MkCloudIndexController::kManifestKey,
                            QStringLiteral(R"({"version":1,"items":{"a.md":{"eTag":"e"}}})"));
    EXPECT_FALSE(controller->indexedItemForPath(QStringLiteral("a.md")).has_value());
}

TEST_F(MkCloudIndexControllerTest, AManifestWrittenByAnotherConnectionIsReadAfresh)
{
    runtime->putFile(QStringLiteral("a.md"), QStringLiteral("i1"), "x", QStringLiteral("e1"));
    runPass();
    // Makes the controller read the manifest once, so that a copy it remembers would be out of
    // date after the write below.
    ASSERT_TRUE(controller->indexedItemForPath(QStringLiteral("a.md")).has_value());

    // Opens the same database file a second time, so the write does not pass through the index
    // object the controller uses.
    const std::unique_ptr<SearchIndex> other = SearchIndex::openAtPath(index->databasePath());
    other->setMetadataValue(MkCloudIndexController::kManifestKey,
                            QStringLiteral(R"({"version":1,"items":{"b.md":{"itemId":"i2"}}})"));
    other->dispose();
    EXPECT_FALSE(controller->indexedItemForPath(QStringLiteral("a.md")).has_value());
    EXPECT_EQ(controller->indexedItemForPath(QStringLiteral("b.md"))->item.id, QStringLiteral("i2"));
}

TEST_F(MkCloudIndexControllerTest, RefreshNeedsTheRuntimeOfTheActiveWorkspace)
{
    runtime->putFile(QStringLiteral("a.md"), QStringLiteral("i1"), "x", QStringLiteral("e1"));
    runPass();
    const qint64 generation = controller->generation();
    // The worker now belongs to w2 while the model still has w1 active.
    runtime = std::make_unique<MkFakeCloudRuntimeClient>(QStringLiteral("w2"),
                                                         folder.filePath(QStringLiteral("cache")));
    // The refusal is immediate: the future is already finished and the generation stays as it was,
    // so no new pass was begun. The scan count is that of the new client, which starts without
    // requests.
    EXPECT_TRUE(controller->refresh().isFinished());
    EXPECT_EQ(controller->generation(), generation);
    EXPECT_EQ(runtime->requestCount(QStringLiteral("scanIndex")), 0);
}

TEST_F(MkCloudIndexControllerTest, StopClearsProgressAndForgetsTheWorkspace)
{
    runtime->putFile(QStringLiteral("a.md"), QStringLiteral("i1"), "x", QStringLiteral("e1"));
    // Stops the controller from inside the pass, at the moment a file is acquired. Whatever is
    // left of the pass must then write neither the row nor the manifest, and must not leave the
    // progress showing.
    runtime->setOnAcquire([this](const QString &) { controller->stop(); });
    runPass();
    EXPECT_FALSE(model.indexing);
    EXPECT_EQ(model.scanCount, std::nullopt);
    EXPECT_FALSE(isIndexed(QStringLiteral("a.md")));
    EXPECT_EQ(manifestText(), QString());
    EXPECT_FALSE(controller->activeWorkspaceId().has_value());
}

TEST_F(MkCloudIndexControllerTest, RebuildClearsTheIndexAndRefillsIt)
{
    runtime->putFile(QStringLiteral("a.md"), QStringLiteral("i1"), "alpha", QStringLiteral("e1"));
    runPass();
    // A row under the workspace's root with no remote file behind it. It cannot come back from the
    // scan, so its absence later shows that the old rows were removed.
    index->upsertFileEntry(MkCloudIndexController::logicalRoot(QStringLiteral("w1"))
                               + QStringLiteral("\\stray.txt"),
                           cloudIndexTestTime(), 1, MkCloudIndexController::logicalRoot(QStringLiteral("w1")));
    const int downloads = runtime->downloadCount();
    const QFuture<void> rebuilt = controller->rebuild();
    // The wait helper is given a coroutine task here, so the future is wrapped in one. It goes in
    // as a parameter and not as a capture, because the coroutine keeps its own copy of a
    // parameter, independent of the lambda object.
    mkWaitFor([](QFuture<void> waited) -> QCoro::Task<void> { co_await waited; }(rebuilt));
    EXPECT_FALSE(isIndexed(QStringLiteral("stray.txt")));
    EXPECT_TRUE(isIndexed(QStringLiteral("a.md")));
    // The text is searchable again after the clearing, so the content was indexed anew and not
    // just the file name.
    EXPECT_EQ(index->query(QStringLiteral("alpha")).size(), 1);
    // The cached copy still has the same eTag, so nothing is downloaded again.
    EXPECT_EQ(runtime->downloadCount(), downloads);
    EXPECT_FALSE(model.indexing);
}

} // namespace
