/*
 * Checks how MkAndroidDocumentService turns the replies of a documents channel into results and
 * passes the channel's signals on. Except for the shared instance in the first test, each service
 * is built on a fake channel that is given its replies beforehand and records the calls it
 * receives. mkWaitFor() turns an asynchronous answer into a plain value, or throws the error it
 * ended with. The channel is declared before the service that uses it, so it is destroyed after
 * it.
 */
#include "platform/android_documents/mk_android_document_service.h"

#include "foundation/mk_async.h"
#include "foundation/mk_exceptions.h"
#include "platform/android_documents/mk_fake_android_documents_channel.h"
#include "platform/mk_platform_exception.h"

#include <QSignalSpy>
#include <QVariantMap>

#include <gtest/gtest.h>

namespace {

TEST(MkAndroidDocumentServiceTest, TheDesktopHasNoPendingDocumentAndNoReplies)
{
    // The shared instance has no fake channel behind it. Without a reply a read is not an error
    // but a result with the status "unavailable".
    MkAndroidDocumentService &service = MkAndroidDocumentService::instance();
    EXPECT_FALSE(mkWaitFor(service.takePendingOpen()).has_value());
    const MkAndroidDocumentReadResult read =
        mkWaitFor(service.readDocument(QStringLiteral("content://notes/1")));
    EXPECT_EQ(read.status, QStringLiteral("unavailable"));
    // Watching gives no value to compare; the test only needs both waits to end without an
    // exception.
    mkWaitFor(service.startWatching(QStringLiteral("content://notes/1")));
    mkWaitFor(service.stopWatching(QStringLiteral("content://notes/1")));
}

TEST(MkAndroidDocumentServiceTest, HandsOnThePendingRequestOfTheChannelOnce)
{
    MkFakeAndroidDocumentsChannel channel;
    const MkAndroidDocumentRequest request {QStringLiteral("content://docs/7"),
                                            QStringLiteral("Plan.md"),
                                            QStringLiteral("text/markdown"), true};
    channel.setPendingOpen(request);
    MkAndroidDocumentService service(channel);
    // Taking the request also clears it, so the second take finds nothing.
    EXPECT_EQ(mkWaitFor(service.takePendingOpen()), std::optional(request));
    EXPECT_FALSE(mkWaitFor(service.takePendingOpen()).has_value());
}

TEST(MkAndroidDocumentServiceTest, ReadRepliesBecomeResults)
{
    // The optional fields tell a value that is absent from one that is empty, and the reply is a
    // QVariant so that a case can have no reply at all.
    struct Case
    {
        const char *name;
        QVariant reply;
        QString status;
        std::optional<QByteArray> bytes;
        std::optional<QString> version;
    };
    const Case cases[] = {
        {"NoReply", QVariant(), QStringLiteral("unavailable"), std::nullopt, std::nullopt},
        {"NoStatus", QVariantMap {{QStringLiteral("bytes"), QByteArray("a")}},
         QStringLiteral("unavailable"), QByteArray("a"), std::nullopt},
        {"Available",
         QVariantMap {{QStringLiteral("status"), QStringLiteral("available")},
                      {QStringLiteral("bytes"), QByteArray("# Plan\n")},
                      {QStringLiteral("version"), QStringLiteral("v3")}},
         QStringLiteral("available"), QByteArray("# Plan\n"), QStringLiteral("v3")},
        {"AvailableWithoutVersion",
         QVariantMap {{QStringLiteral("status"), QStringLiteral("available")},
                      {QStringLiteral("bytes"), QByteArray("x")}},
         QStringLiteral("available"), QByteArray("x"), std::nullopt},
        {"Missing", QVariantMap {{QStringLiteral("status"), QStringLiteral("missing")}},
         QStringLiteral("missing"), std::nullopt, std::nullopt},
    };
    for (const Case &testCase : cases) {
        // Adds the name of the case to each failure message, as the cases share the same checks.
        SCOPED_TRACE(testCase.name);
        // A new channel for each case keeps the count of calls at one.
        MkFakeAndroidDocumentsChannel channel;
        channel.setReply(QStringLiteral("readDocument"), testCase.reply);
        MkAndroidDocumentService service(channel);
        const MkAndroidDocumentReadResult result =
            mkWaitFor(service.readDocument(QStringLiteral("content://docs/7")));
        EXPECT_EQ(result.status, testCase.status);
        EXPECT_EQ(result.bytes, testCase.bytes);
        EXPECT_EQ(result.version, testCase.version);
        ASSERT_EQ(channel.calls().size(), 1);
        const MkChannelArguments sent {{QStringLiteral("uri"), QStringLiteral("content://docs/7")}};
        EXPECT_EQ(channel.calls().first().arguments, sent);
    }
}

TEST(MkAndroidDocumentServiceTest, ReplyFieldsOfTheWrongKindAreTypeErrors)
{
    // One thing is wrong in each reply: a number as status, text as bytes, bytes as version, and a
    // reply that is not a map. The third has no status, which is allowed by itself, so only its
    // version can raise the error. A reply that is absent altogether is no error for a read, as
    // shown above.
    const QVariant replies[] = {
        QVariantMap {{QStringLiteral("status"), 3}},
        QVariantMap {{QStringLiteral("status"), QStringLiteral("available")},
                     {QStringLiteral("bytes"), QStringLiteral("text, not bytes")}},
        QVariantMap {{QStringLiteral("version"), QByteArray("v1")}},
        QVariant(QStringLiteral("not a map")),
    };
    for (const QVariant &reply : replies) {
        MkFakeAndroidDocumentsChannel channel;
        channel.setReply(QStringLiteral("writeIfCurrent"), reply);
        MkAndroidDocumentService service(channel);
        EXPECT_THROW(mkWaitFor(service.writeIfCurrent(QStringLiteral("content://d"),
                                                      QStringLiteral("v1"), QByteArray("x"))),
                     MkFormatException);
    }
}

TEST(MkAndroidDocumentServiceTest, WriteSendsItsKeysInOrderAndRunnerErrorsPropagate)
{
    MkFakeAndroidDocumentsChannel channel;
    channel.setReply(QStringLiteral("writeIfCurrent"),
                     QVariantMap {{QStringLiteral("status"), QStringLiteral("saved")},
                                  {QStringLiteral("version"), QStringLiteral("v2")}});
    MkAndroidDocumentService service(channel);
    const MkAndroidDocumentWriteResult written = mkWaitFor(service.writeIfCurrent(
        QStringLiteral("content://d"), QStringLiteral("v1"), QByteArray("new")));
    // The result carries the version from the reply, v2, and not the v1 that was sent as the
    // expected one.
    EXPECT_EQ(written.status, QStringLiteral("saved"));
    EXPECT_EQ(written.version, QStringLiteral("v2"));
    // The reply has no bytes, which gives an empty optional and not an empty array.
    EXPECT_FALSE(written.bytes.has_value());
    ASSERT_EQ(channel.calls().size(), 1);
    EXPECT_EQ(channel.calls().first().method, QStringLiteral("writeIfCurrent"));
    const MkChannelArguments expected {{QStringLiteral("uri"), QStringLiteral("content://d")},
                                       {QStringLiteral("expectedVersion"), QStringLiteral("v1")},
                                       {QStringLiteral("bytes"), QByteArray("new")}};
    EXPECT_EQ(channel.calls().first().arguments, expected);

    // Only this method fails. An error from the channel arrives as MkPlatformException, while a
    // malformed reply gives MkFormatException, so a caller can tell them apart.
    channel.failMethod(QStringLiteral("readDocument"), QStringLiteral("denied"));
    EXPECT_THROW(mkWaitFor(service.readDocument(QStringLiteral("content://d"))),
                 MkPlatformException);
}

TEST(MkAndroidDocumentServiceTest, ForwardsTheChannelEventsAndWatchRequests)
{
    MkFakeAndroidDocumentsChannel channel;
    MkAndroidDocumentService service(channel);
    // The spies have to be connected before the signals are sent, as a signal sent earlier is lost
    // to them.
    QSignalSpy available(&service, &MkAndroidDocumentService::documentAvailable);
    QSignalSpy changes(&service, &MkAndroidDocumentService::documentChanges);
    // The signals are emitted on the channel itself, and the spies are read right after, without
    // running the event loop.
    Q_EMIT channel.documentAvailable();
    Q_EMIT channel.documentChanged(QStringLiteral("content://d"));
    EXPECT_EQ(available.count(), 1);
    ASSERT_EQ(changes.count(), 1);
    // The outer first() is the first emission, the inner one its first argument, the URI.
    EXPECT_EQ(changes.first().first().toString(), QStringLiteral("content://d"));

    // Start and stop use different URIs, so mixing up the two calls would show in the lists.
    mkWaitFor(service.startWatching(QStringLiteral("content://d")));
    mkWaitFor(service.stopWatching(QStringLiteral("content://e")));
    EXPECT_EQ(channel.startedWatches(), QStringList {QStringLiteral("content://d")});
    EXPECT_EQ(channel.stoppedWatches(), QStringList {QStringLiteral("content://e")});
}

} // namespace
