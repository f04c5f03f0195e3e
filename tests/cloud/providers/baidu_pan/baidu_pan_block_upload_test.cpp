/*
 * Exercises the whole upload path of the service, from splitting content into digested blocks to
 * the final create request. Two plain tests call the static digest and multipart functions
 * directly, while the fixture tests run a complete upload, wait for it, and then inspect the
 * requests the fake recorded and the bytes its node ended up with. Replies are bent through the
 * fake's hook and its precreateBlockList field. Both stay in force until replaced, and recorded
 * requests pile up over a test, so the order of steps inside a test matters.
 */
#include "baidu_pan_fake.h"
#include "cloud/providers/baidu_pan/baidu_pan_api_service.h"
#include "foundation/mk_async.h"

#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QSet>

#include <gtest/gtest.h>

// The block upload: digests, the precreate, lookup, block and create requests, and which blocks
// go out, against the Baidu Pan fake and its TLS upload server.

namespace {

QString baiduUploadMd5Of(QByteArrayView bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

// Fixed seeds make the bytes repeatable, so a failing run can be reproduced with the same size and
// seed. The array starts uninitialized because the loop writes each byte, with values from 0 to
// 255.
QByteArray baiduUploadContent(qsizetype size, quint32 seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(seed);
    for (qsizetype index = 0; index < size; ++index) {
        bytes[index] = char(generator.bounded(256));
    }
    return bytes;
}

// Parsing the form value lets tests compare the digest lists by content, so the spacing of the
// JSON text does not matter.
QStringList baiduUploadJsonTexts(const QString &text)
{
    QStringList texts;
    for (const std::string &entry : mkJsonParse(text).get<std::vector<std::string>>()) {
        texts.append(QString::fromStdString(entry));
    }
    return texts;
}

// Returns the exception instead of merely checking that one was thrown, so a test can go on to
// examine its message and status code.
BaiduPanApiException baiduUploadFailure(const std::function<void()> &call)
{
    return baiduPanFailureOf<BaiduPanApiException>(call);
}

class BaiduPanBlockUploadTest : public testing::Test
{
protected:
    // Uploads in these tests go to a path directly below the app root, so that folder is put in
    // place before any test body runs.
    BaiduPanBlockUploadTest() { m_fake.addFolder(m_fake.appRoot()); }

    // Blocks until the asynchronous upload has finished, so the fake can be inspected right after
    // the call. A failed upload surfaces here as an exception, which is what baiduUploadFailure
    // relies on.
    BaiduPanItem upload(const QByteArray &bytes, bool overwrite = false,
                        const QString &name = QStringLiteral("a.md"))
    {
        return mkWaitFor(m_service->uploadFile(BaiduPanFake::session(), bytes, overwrite,
                                               m_fake.appRoot() + QLatin1Char('/') + name));
    }
    QList<MkLocalHttpRequest> blockRequests() const
    {
        return m_fake.requestsTo("/rest/2.0/pcs/superfile2");
    }
    // The upload-server lookup answers with what `lookup` holds when it is asked.
    void answerLookupWith(const QByteArray &lookup)
    {
        // The array is captured by reference, so it must outlive the requests, and a test may
        // change the reply between uploads without installing the hook again. Returning nullopt
        // leaves a request to the fake's ordinary handling.
        m_fake.hook = [&lookup](const MkLocalHttpRequest &request) -> std::optional<QByteArray> {
            if (BaiduPanFake::queryValue(request, "method") == QLatin1String("locateupload")) {
                return BaiduPanFake::json(200, mkJsonParse(lookup));
            }
            return std::nullopt;
        };
    }

    // Must stay declared before m_service, whose initializer calls it. Members are destroyed in
    // reverse order, so the service pointer is also released first.
    BaiduPanFake m_fake;
    std::shared_ptr<const BaiduPanApiService> m_service = m_fake.service();
};

TEST(BaiduPanBlockDigestsTest, BlocksAreFourMebibytesAndTheSliceTheFirstQuarterMebibyte)
{
    // This is the MD5 of zero bytes. Empty content still has a block list of one entry, and block,
    // content and slice digests all coincide.
    const QString empty = QStringLiteral("d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(BaiduPanApiService::blockDigests(QByteArray()),
              (BaiduPanBlockDigests {{empty}, empty, empty}));

    // Content of exactly one block must not gain a trailing empty block. The slice digest covers
    // only the first 262,144 bytes, which is 256 * 1024.
    const QByteArray exact = baiduUploadContent(BaiduPanApiService::kBlockSize, 1);
    const BaiduPanBlockDigests one = BaiduPanApiService::blockDigests(exact);
    EXPECT_EQ(one.blockList, QStringList({baiduUploadMd5Of(exact)}));
    EXPECT_EQ(one.contentMd5, baiduUploadMd5Of(exact));
    EXPECT_EQ(one.sliceMd5, baiduUploadMd5Of(QByteArrayView(exact).first(262'144)));

    // One byte past the boundary opens a second block holding just "z". The slice digest stays the
    // same because the added byte lies beyond the slice.
    const QByteArray longer = exact + "z";
    const BaiduPanBlockDigests two = BaiduPanApiService::blockDigests(longer);
    EXPECT_EQ(two.blockList, QStringList({baiduUploadMd5Of(exact), baiduUploadMd5Of("z")}));
    EXPECT_EQ(two.sliceMd5, one.sliceMd5);

    // One byte short of the slice length, so the slice is the whole content and its digest equals
    // the content digest.
    const QByteArray shortContent = baiduUploadContent(262'143, 2);
    const BaiduPanBlockDigests small = BaiduPanApiService::blockDigests(shortContent);
    EXPECT_EQ(small.sliceMd5, small.contentMd5);
    EXPECT_EQ(small.blockList, QStringList({small.contentMd5}));
}

TEST(BaiduPanBlockDigestsTest, ABlockBodyFramesTheBytesAndMakesTheFileNameSafe)
{
    // The length of 11 is given explicitly because the bytes hold a null, at which a plain C
    // string would end. The leading line break belongs to the content and must survive next to the
    // one that ends the part's headers.
    const QByteArray body = BaiduPanApiService::multipartFileBody(
        QStringLiteral("mk-b"), QByteArrayView("\r\nraw\0bytes", 11), QStringLiteral("a\"b\rc\nd é.md"));
    // The quote, carriage return and line feed each become an underscore, since they would end the
    // quoted name or the header line early. The space stays, and the accented letter goes out as
    // its two UTF-8 bytes.
    const QByteArray expected = QByteArray("--mk-b\r\n")
        + "Content-Disposition: form-data; name=\"file\"; filename=\"a_b_c_d \xc3\xa9.md\"\r\n"
        + "Content-Type: application/octet-stream\r\n\r\n" + QByteArray("\r\nraw\0bytes", 11)
        + "\r\n--mk-b--\r\n";
    EXPECT_EQ(body, expected);
}

TEST_F(BaiduPanBlockUploadTest, EmptyContentIsOneEmptyBlock)
{
    const BaiduPanItem item = upload(QByteArray());
    const QString empty = QStringLiteral("d41d8cd98f00b204e9800998ecf8427e");
    const QList<MkLocalHttpRequest> precreates = m_fake.requestsTo("/rest/2.0/xpan/file", "precreate");
    ASSERT_EQ(precreates.size(), 1);
    EXPECT_EQ(BaiduPanFake::formValue(precreates.first(), "size"), QStringLiteral("0"));
    EXPECT_EQ(BaiduPanFake::formValue(precreates.first(), "block_list"), QStringLiteral("[\"") + empty + "\"]");
    EXPECT_EQ(BaiduPanFake::formValue(precreates.first(), "content-md5"), empty);
    EXPECT_EQ(BaiduPanFake::formValue(precreates.first(), "slice-md5"), empty);
    // Even with nothing to send, one block request goes out, matching the single entry in the
    // precreate's block list.
    ASSERT_EQ(blockRequests().size(), 1);
    EXPECT_EQ(m_fake.uploadedParts.first().second, QByteArray());
    EXPECT_EQ(item.size, 0);
    EXPECT_EQ(item.md5, empty);
    EXPECT_EQ(m_fake.node(item.path)->bytes, QByteArray());
}

TEST_F(BaiduPanBlockUploadTest, NineMebibytesArriveAsThreeIntactBlocksInOrder)
{
    // Nine mebibytes split into blocks of 4, 4 and 1, so both full blocks and a short last one are
    // covered.
    const QByteArray content = baiduUploadContent(9 * 1024 * 1024, 3);
    const BaiduPanBlockDigests digests = BaiduPanApiService::blockDigests(content);
    ASSERT_EQ(digests.blockList.size(), 3);
    const BaiduPanItem item = upload(content);
    EXPECT_EQ(item.path, QStringLiteral("/apps/Mnemark/a.md"));
    EXPECT_EQ(item.size, content.size());
    EXPECT_EQ(m_fake.node(item.path)->bytes, content);

    const QList<MkLocalHttpRequest> blocks = blockRequests();
    ASSERT_EQ(blocks.size(), 3);
    QSet<QByteArray> boundaries;
    for (int index = 0; index < 3; ++index) {
        SCOPED_TRACE(index);
        const MkLocalHttpRequest &block = blocks[index];
        EXPECT_EQ(BaiduPanFake::keysOf(BaiduPanFake::rawQuery(block)),
                  QStringList({QStringLiteral("method"), QStringLiteral("access_token"), QStringLiteral("type"),
                               QStringLiteral("path"), QStringLiteral("uploadid"), QStringLiteral("partseq")}));
        EXPECT_EQ(BaiduPanFake::queryValue(block, "partseq"), QString::number(index));
        EXPECT_EQ(BaiduPanFake::queryValue(block, "type"), QStringLiteral("tmpfile"));
        // mid() stops at the end of the content: for index 2 it starts at 8 MiB, asks for 4 MiB
        // and yields the remaining 1 MiB.
        EXPECT_EQ(m_fake.uploadedParts[index].second,
                  content.mid(qsizetype(index) * BaiduPanApiService::kBlockSize, BaiduPanApiService::kBlockSize));
        const QByteArray type = block.header("content-type");
        ASSERT_TRUE(type.startsWith("multipart/form-data; boundary=mk-"));
        // The boundary is 27 characters long, "mk-" and 24 more. One is subtracted from sizeof
        // because it counts the terminating null.
        EXPECT_EQ(type.size() - qsizetype(sizeof("multipart/form-data; boundary=") - 1), 27);
        boundaries.insert(type);
        EXPECT_EQ(block.header("user-agent"), QByteArray("pan.baidu.com"));
    }
    // The headers share the same prefix, so three distinct entries mean that each block request
    // had a boundary of its own.
    EXPECT_EQ(boundaries.size(), 3);

    const QList<MkLocalHttpRequest> lookups = m_fake.requestsTo("/rest/2.0/pcs/file", "locateupload");
    ASSERT_EQ(lookups.size(), 1);
    // The id is read back from the request itself, so the comparison below pins its position in
    // the query, not its value. Comparing the raw query also checks parameter order and that
    // slashes are sent as %2F.
    const QString uploadId = BaiduPanFake::queryValue(lookups.first(), "uploadid");
    EXPECT_EQ(BaiduPanFake::rawQuery(lookups.first()),
              QByteArray("method=locateupload&appid=735402&access_token=access-token-1&path=%2Fapps%2FMnemark%2Fa.md"
                         "&uploadid=")
                  + uploadId.toLatin1() + "&upload_version=2.0");

    // Precreate, lookup, the blocks in order, create: one after another.
    QStringList order;
    for (const MkLocalHttpRequest &request : m_fake.requests()) {
        order.append(BaiduPanFake::queryValue(request, "method"));
    }
    EXPECT_EQ(order, QStringList({QStringLiteral("precreate"), QStringLiteral("locateupload"), QStringLiteral("upload"),
                                  QStringLiteral("upload"), QStringLiteral("upload"), QStringLiteral("create")}));
    const MkLocalHttpRequest &create = m_fake.requests().last();
    EXPECT_EQ(BaiduPanFake::keysOf(create.body),
              QStringList({QStringLiteral("path"), QStringLiteral("size"), QStringLiteral("isdir"), QStringLiteral("rtype"),
                           QStringLiteral("uploadid"), QStringLiteral("block_list")}));
    EXPECT_EQ(baiduUploadJsonTexts(BaiduPanFake::formValue(create, "block_list")), digests.blockList);
}

TEST_F(BaiduPanBlockUploadTest, OverwritingSendsRtypeThreeAndANewFileSendsNoneThenZero)
{
    upload("first");
    // Relies on the upload before it: the file already exists, so this one replaces it. The two
    // precreates differ only by the rtype key, whereas both creates carry rtype.
    upload("second", true);
    const QList<MkLocalHttpRequest> precreates = m_fake.requestsTo("/rest/2.0/xpan/file", "precreate");
    const QList<MkLocalHttpRequest> creates = m_fake.requestsTo("/rest/2.0/xpan/file", "create");
    ASSERT_EQ(precreates.size(), 2);
    ASSERT_EQ(creates.size(), 2);
    EXPECT_EQ(BaiduPanFake::keysOf(precreates[0].body),
              QStringList({QStringLiteral("path"), QStringLiteral("size"), QStringLiteral("isdir"),
                           QStringLiteral("autoinit"), QStringLiteral("block_list"), QStringLiteral("content-md5"),
                           QStringLiteral("slice-md5")}));
    EXPECT_EQ(BaiduPanFake::keysOf(precreates[1].body),
              QStringList({QStringLiteral("path"), QStringLiteral("size"), QStringLiteral("isdir"),
                           QStringLiteral("autoinit"), QStringLiteral("rtype"), QStringLiteral("block_list"),
                           QStringLiteral("content-md5"), QStringLiteral("slice-md5")}));
    EXPECT_EQ(BaiduPanFake::formValue(precreates[1], "rtype"), QStringLiteral("3"));
    EXPECT_EQ(BaiduPanFake::formValue(creates[0], "rtype"), QStringLiteral("0"));
    EXPECT_EQ(BaiduPanFake::formValue(creates[1], "rtype"), QStringLiteral("3"));
    EXPECT_EQ(m_fake.node(m_fake.appRoot() + QStringLiteral("/a.md"))->bytes, QByteArray("second"));
}

TEST_F(BaiduPanBlockUploadTest, OnlyTheRequestedBlocksGoOutAndTheCreateListsTheirReturnedDigests)
{
    // Ten bytes more than one block gives two blocks, with the valid indexes 0 and 1.
    const QByteArray content = baiduUploadContent(BaiduPanApiService::kBlockSize + 10, 4);
    const BaiduPanBlockDigests digests = BaiduPanApiService::blockDigests(content);
    // The first upload leaves both blocks with the drive.
    upload(content);
    // blockList is what the precreate reply asks for, and partseqs names the blocks that must then
    // be sent, in order.
    struct Case
    {
        const char *blockList;
        QList<QString> partseqs;
    };
    // A number, a numeric string and 1.0 all select block 1. Unusable entries are skipped and
    // repeats collapse, so ["x",1,1] sends block 1 once. When no usable index remains, or the
    // value is not an array, both blocks are sent.
    const QList<Case> cases = {
        {"[1]", {QStringLiteral("1")}},
        {R"(["1"])", {QStringLiteral("1")}},
        {"[1.0]", {QStringLiteral("1")}},
        {R"(["x",1,1])", {QStringLiteral("1")}},
        {"[]", {QStringLiteral("0"), QStringLiteral("1")}},
        {R"(["x"])", {QStringLiteral("0"), QStringLiteral("1")}},
        {"{}", {QStringLiteral("0"), QStringLiteral("1")}},
    };
    for (const Case &testCase : cases) {
        SCOPED_TRACE(testCase.blockList);
        m_fake.precreateBlockList = mkJsonParse(QByteArray(testCase.blockList));
        // The fake keeps the requests and parts of earlier rounds, so the counts taken here let
        // the checks below look at this round alone.
        const qsizetype before = blockRequests().size();
        const qsizetype partsBefore = m_fake.uploadedParts.size();
        upload(content, true);
        const QList<MkLocalHttpRequest> blocks = blockRequests().mid(before);
        QList<QString> partseqs;
        for (const MkLocalHttpRequest &block : blocks) {
            partseqs.append(BaiduPanFake::queryValue(block, "partseq"));
        }
        EXPECT_EQ(partseqs, testCase.partseqs);
        EXPECT_EQ(m_fake.uploadedParts.size() - partsBefore, testCase.partseqs.size());
        // The create must list both blocks even when only block 1 was sent, otherwise the file
        // would lose its first part.
        EXPECT_EQ(baiduUploadJsonTexts(BaiduPanFake::formValue(m_fake.requests().last(), "block_list")),
                  digests.blockList);
        EXPECT_EQ(m_fake.node(m_fake.appRoot() + QStringLiteral("/a.md"))->bytes, content);
    }

    // The create lists the local digest of a block not sent and the drive's one of a block sent.
    m_fake.precreateBlockList = mkJsonParse(QByteArray("[1]"));
    // The made-up digest matches neither block, which reveals where each entry of the create's
    // list came from. The create is answered here too, so the result does not depend on the fake
    // accepting that digest.
    m_fake.hook = [](const MkLocalHttpRequest &request) -> std::optional<QByteArray> {
        if (BaiduPanFake::pathOf(request) == "/rest/2.0/pcs/superfile2") {
            return BaiduPanFake::json(200, R"({"md5":"0123456789abcdef0123456789abcdef"})");
        }
        if (BaiduPanFake::queryValue(request, "method") == QLatin1String("create")) {
            return BaiduPanFake::json(200, R"({"errno":0,"path":"/apps/Mnemark/a.md","fs_id":7})");
        }
        return std::nullopt;
    };
    upload(content, true);
    EXPECT_EQ(baiduUploadJsonTexts(BaiduPanFake::formValue(m_fake.requests().last(), "block_list")),
              QStringList({digests.blockList[0], QStringLiteral("0123456789abcdef0123456789abcdef")}));
}

TEST_F(BaiduPanBlockUploadTest, AnIndexOutsideTheBlocksFailsBeforeTheLookup)
{
    // The content has blocks 0 and 1, so 2 is the first index out of range. In [0,2] the valid
    // entry does not rescue the upload, and "-1" as text is read as a number and refused, not
    // skipped like "x".
    for (const char *blockList : {"[2]", "[0,2]", "[-1]", R"(["-1"])"}) {
        m_fake.precreateBlockList = mkJsonParse(QByteArray(blockList));
        const BaiduPanApiException error = baiduUploadFailure(
            [&] { upload(baiduUploadContent(BaiduPanApiService::kBlockSize + 1, 5)); });
        EXPECT_EQ(error.message(), QStringLiteral("Baidu Pan requested an invalid upload part.")) << blockList;
    }
    // Requests accumulate over the loop, so these checks cover all four replies at once.
    EXPECT_TRUE(m_fake.requestsTo("/rest/2.0/pcs/file", "locateupload").isEmpty());
    EXPECT_TRUE(blockRequests().isEmpty());
    EXPECT_EQ(m_fake.node(m_fake.appRoot() + QStringLiteral("/a.md")), nullptr);
}

TEST_F(BaiduPanBlockUploadTest, OnlyAnHttpsUploadServerIsUsed)
{
    // Uses the fake's own port with plain http, so only the scheme makes this address
    // unacceptable.
    const QString plain = QStringLiteral("http://127.0.0.1:%1").arg(QUrl(m_fake.base()).port());
    QByteArray lookup;
    answerLookupWith(lookup);
    // The main list holds a plain http server, an entry that is no object and a server that is no
    // string. Each is passed over without failing the upload, and the https server from the backup
    // list is used.
    lookup = QByteArray(R"({"error_code":0,"servers":[{"server":")") + plain.toLatin1()
        + R"("},"x",{"server":7}],"bak_servers":[{"server":")" + m_fake.base().toLatin1() + R"("}]})";
    EXPECT_EQ(upload("secure").size, 6);
    ASSERT_EQ(blockRequests().size(), 1);

    // Three ways to have no usable server: plain http in both lists, an https address without a
    // host beside a backup value that is no list, and a reply without either list.
    for (const QByteArray &insecure :
         {QByteArray(R"({"servers":[{"server":")") + plain.toLatin1() + R"("}],"bak_servers":[{"server":")"
              + plain.toLatin1() + R"("}]})",
          QByteArray(R"({"servers":[{"server":"https://"}],"bak_servers":"x"})"), QByteArray(R"({})")}) {
        lookup = insecure;
        EXPECT_EQ(baiduUploadFailure([&] { upload("plain", true); }).message(),
                  QStringLiteral("Baidu Pan did not return a secure upload server."))
            << insecure.toStdString();
    }
    // Still the one block of the first upload, so the refused uploads sent no content and left the
    // stored file as it was.
    EXPECT_EQ(blockRequests().size(), 1);
    EXPECT_EQ(m_fake.node(m_fake.appRoot() + QStringLiteral("/a.md"))->bytes, QByteArray("secure"));
}

TEST_F(BaiduPanBlockUploadTest, AnUploadServerOutsideTheServicesHostsIsPassedOverOrRefused)
{
    // This address is https on the fake's port, so it passes the scheme check and can be turned
    // down only for its host name.
    const QString elsewhere = QStringLiteral("https://localhost:%1").arg(QUrl(m_fake.base()).port());
    QByteArray lookup;
    answerLookupWith(lookup);
    lookup = QByteArray(R"({"error_code":0,"servers":[{"server":")") + elsewhere.toLatin1()
        + R"("}],"bak_servers":[{"server":")" + m_fake.base().toLatin1() + R"("}]})";
    EXPECT_EQ(upload("own").size, 3);
    ASSERT_EQ(blockRequests().size(), 1);

    // Without a backup server there is nothing to fall back to. The message differs from the one
    // for insecure servers, which keeps the two causes apart.
    lookup = QByteArray(R"({"error_code":0,"servers":[{"server":")") + elsewhere.toLatin1() + R"("}]})";
    EXPECT_EQ(baiduUploadFailure([&] { upload("foreign", true); }).message(),
              QStringLiteral("Baidu Pan named an upload server outside its own servers."));
    EXPECT_EQ(blockRequests().size(), 1);
    // Looks at each recorded request, not just the blocks, to show that none was addressed to the
    // foreign host name.
    for (const MkLocalHttpRequest &request : m_fake.requests()) {
        EXPECT_NE(request.header("host"), QByteArray("localhost:") + QByteArray::number(QUrl(m_fake.base()).port()));
    }
}

TEST_F(BaiduPanBlockUploadTest, QuotesAndLineBreaksChangeOnlyThePartsFileName)
{
    // The name has to reach the query and form fields unchanged, because they identify the file.
    // Only the multipart header needs the replacement, giving a_b_c_d.md.
    const QString name = QStringLiteral("a\"b\rc\nd.md");
    const BaiduPanItem item = upload("x", false, name);
    EXPECT_EQ(item.name, name);
    ASSERT_EQ(m_fake.uploadedParts.size(), 1);
    EXPECT_EQ(m_fake.uploadedParts.first().first, QByteArray("a_b_c_d.md"));
    const QString path = m_fake.appRoot() + QLatin1Char('/') + name;
    EXPECT_EQ(BaiduPanFake::queryValue(blockRequests().first(), "path"), path);
    EXPECT_EQ(BaiduPanFake::formValue(m_fake.requestsTo("/rest/2.0/xpan/file", "precreate").first(), "path"), path);
    EXPECT_EQ(BaiduPanFake::formValue(m_fake.requests().last(), "path"), path);
}

TEST_F(BaiduPanBlockUploadTest, UnconfirmedStepsFailWithTheirOwnMessages)
{
    // The hook answers requests with this method by the given reply. An empty status means that
    // the error must carry no HTTP status.
    struct Case
    {
        const char *method;
        QByteArray reply;
        QString message;
        std::optional<int> status;
    };
    // The first reply lacks an upload id and the third an md5, so both are well-formed 200 answers
    // that confirm nothing, and their errors have no status. Bodies that are not JSON give the
    // step's own message with the HTTP status, 502 or 200. The last reply supplies its own error
    // text, which takes the place of the general message.
    const QList<Case> cases = {
        {"precreate", BaiduPanFake::json(200, R"({"errno":0,"block_list":[0]})"),
         QStringLiteral("Baidu Pan did not prepare the file upload."), std::nullopt},
        {"locateupload", MkLocalHttpServer::response(502, "gateway"),
         QStringLiteral("Baidu Pan upload routing failed."), 502},
        {"upload", BaiduPanFake::json(200, R"({"partseq":"0"})"),
         QStringLiteral("Baidu Pan did not confirm the uploaded file part."), std::nullopt},
        {"upload", MkLocalHttpServer::response(200, "not json"), QStringLiteral("Baidu Pan part upload failed."), 200},
        {"upload", BaiduPanFake::json(400, R"({"error_code":31363,"error_msg":"block miss"})"),
         QStringLiteral("block miss"), 400},
    };
    for (const Case &testCase : cases) {
        SCOPED_TRACE(testCase.reply.toStdString());
        // Replaces the hook of the previous round, so one step fails at a time. The captured case
        // is valid only within this round, which is also the only time the hook is used.
        m_fake.hook = [&](const MkLocalHttpRequest &request) -> std::optional<QByteArray> {
            if (BaiduPanFake::queryValue(request, "method") == QLatin1String(testCase.method)) {
                return testCase.reply;
            }
            return std::nullopt;
        };
        const BaiduPanApiException error = baiduUploadFailure([&] { upload("x"); });
        EXPECT_EQ(error.message(), testCase.message);
        EXPECT_EQ(error.statusCode(), testCase.status);
        // No round may get as far as the create, since that would register a file whose content
        // was never confirmed.
        EXPECT_TRUE(m_fake.requestsTo("/rest/2.0/xpan/file", "create").isEmpty());
    }
}

} // namespace
