/*
 * Checks how a document named by a content URI is read, written and watched when its bytes and
 * versions come over an Android channel, here a fake with prepared answers. Each test sets a reply
 * or emits a change on the channel, drives a backing built on the service over it, and checks what
 * the caller gets. A revision here is the version string from the channel, not the text.
 */
#include "editor/note_editor/backing/mk_android_content_document_backing.h"

#include "foundation/mk_async.h"
#include "platform/android_documents/mk_android_document_service.h"
#include "platform/android_documents/mk_fake_android_documents_channel.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

const QString kContentUri = QStringLiteral("content://docs/42");

class MkAndroidContentDocumentBackingTest : public testing::Test
{
protected:
    // The backing is created in the return statement itself, so it is built straight into the
    // caller's variable. As a QObject it can be neither copied nor moved, and returning a named
    // local would not compile.
    MkAndroidContentDocumentBacking backingOf(bool writable = true)
    {
        return MkAndroidContentDocumentBacking(
            MkAndroidDocumentRequest{kContentUri, QStringLiteral("notes.md"),
                                     QStringLiteral("text/markdown"), writable},
            service);
    }

    MkFakeAndroidDocumentsChannel channel;
    // Built from the channel, so it has to be declared after it: members are built in order and
    // destroyed in reverse.
    MkAndroidDocumentService service{channel};
};

// Leaves a key out when its argument is nullopt, so a case can tell a field that was never sent
// from one sent empty.
QVariantMap contentReply(std::optional<QString> status, std::optional<QByteArray> bytes,
                         std::optional<QString> version)
{
    QVariantMap reply;
    if (status) {
        reply.insert(QStringLiteral("status"), *status);
    }
    if (bytes) {
        reply.insert(QStringLiteral("bytes"), *bytes);
    }
    if (version) {
        reply.insert(QStringLiteral("version"), *version);
    }
    return reply;
}

TEST_F(MkAndroidContentDocumentBackingTest, AReadIsTextOnlyWhenTheRunnerSentAWholeUtf8Version)
{
    struct Case
    {
        const char *name;
        QVariant reply;
        MkDocumentBackingReadStatus status;
    };
    // Text needs the status, a version and bytes that decode. 0xC3 0xA9 is a whole character,
    // while 0xE9 opens a three-byte sequence that never continues. Incomplete replies become
    // unavailable; missing is kept for the runner saying so.
    const QList<Case> cases = {
        {"available", contentReply(QStringLiteral("available"), QByteArray("caf\xc3\xa9"), QStringLiteral("v1")),
         MkDocumentBackingReadStatus::available},
        {"missing", contentReply(QStringLiteral("missing"), std::nullopt, std::nullopt),
         MkDocumentBackingReadStatus::missing},
        {"no status", contentReply(std::nullopt, QByteArray("x"), QStringLiteral("v1")),
         MkDocumentBackingReadStatus::unavailable},
        {"no reply", QVariant(), MkDocumentBackingReadStatus::unavailable},
        {"no version", contentReply(QStringLiteral("available"), QByteArray("x"), std::nullopt),
         MkDocumentBackingReadStatus::unavailable},
        {"not UTF-8", contentReply(QStringLiteral("available"), QByteArray("caf\xe9"), QStringLiteral("v1")),
         MkDocumentBackingReadStatus::unavailable},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        channel.setReply(QStringLiteral("readDocument"), test.reply);
        MkAndroidContentDocumentBacking backing = backingOf();
        const MkDocumentBackingReadResult result = mkWaitFor(backing.read());
        EXPECT_EQ(result.status, test.status);
        EXPECT_EQ(result.snapshot.has_value(), test.status == MkDocumentBackingReadStatus::available);
        if (result.snapshot) {
            EXPECT_EQ(result.snapshot->source(), QString::fromUtf8("caf\xc3\xa9"));
            EXPECT_EQ(result.snapshot->revision(), QStringLiteral("v1"));
        }
    }
}

TEST_F(MkAndroidContentDocumentBackingTest, AWriteReportsWhatTheRunnerDidWithTheExpectedVersion)
{
    struct Case
    {
        const char *name;
        QVariantMap reply;
        MkDocumentBackingWriteStatus status;
        std::optional<MkDocumentBackingSnapshot> snapshot;
    };
    // A saved reply brings only the new version, and the snapshot's text is the one handed to the
    // write: "new" with v2. A conflict has to bring both text and version. If no snapshot can be
    // formed from either reply, the status drops to unavailable.
    const QList<Case> cases = {
        {"saved", contentReply(QStringLiteral("saved"), std::nullopt, QStringLiteral("v2")),
         MkDocumentBackingWriteStatus::saved, MkDocumentBackingSnapshot(QStringLiteral("new"), QStringLiteral("v2"))},
        {"saved without a version", contentReply(QStringLiteral("saved"), std::nullopt, std::nullopt),
         MkDocumentBackingWriteStatus::unavailable, std::nullopt},
        {"conflict", contentReply(QStringLiteral("conflict"), QByteArray("theirs"), QStringLiteral("v9")),
         MkDocumentBackingWriteStatus::conflict, MkDocumentBackingSnapshot(QStringLiteral("theirs"), QStringLiteral("v9"))},
        {"conflict that is not text", contentReply(QStringLiteral("conflict"), QByteArray("\xff\xfe"), QStringLiteral("v9")),
         MkDocumentBackingWriteStatus::unavailable, std::nullopt},
        {"read-only", contentReply(QStringLiteral("readOnly"), std::nullopt, std::nullopt),
         MkDocumentBackingWriteStatus::readOnly, std::nullopt},
        {"missing", contentReply(QStringLiteral("missing"), std::nullopt, std::nullopt),
         MkDocumentBackingWriteStatus::missing, std::nullopt},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        channel.setReply(QStringLiteral("writeIfCurrent"), test.reply);
        MkAndroidContentDocumentBacking backing = backingOf();
        const MkDocumentBackingWriteResult result =
            mkWaitFor(backing.writeIfCurrent(QStringLiteral("v1"), QStringLiteral("new")));
        EXPECT_EQ(result.status, test.status);
        EXPECT_EQ(result.snapshot, test.snapshot);
    }
    // The arguments don't depend on the reply, so the call of the last case is enough: URI,
    // expected version, then the text as UTF-8 bytes.
    const MkFakeAndroidDocumentsChannel::Call last = channel.calls().constLast();
    ASSERT_EQ(last.arguments.size(), 3);
    EXPECT_EQ(last.arguments.at(0).second.toString(), kContentUri);
    EXPECT_EQ(last.arguments.at(1).second.toString(), QStringLiteral("v1"));
    EXPECT_EQ(last.arguments.at(2).second.toByteArray(), QByteArray("new"));
}

TEST_F(MkAndroidContentDocumentBackingTest, OnlyItsOwnDocumentSignalsAndOnlyUntilTheFirstClose)
{
    MkAndroidContentDocumentBacking backing = backingOf();
    QSignalSpy changes(&backing, &MkOpenDocumentBacking::changeSignals);
    mkWaitFor(backing.startWatching());
    EXPECT_EQ(channel.startedWatches(), QStringList{kContentUri});

    Q_EMIT channel.documentChanged(QStringLiteral("content://docs/other"));
    Q_EMIT channel.documentChanged(kContentUri);
    // wait() reports only signals that arrive while it runs, so the backing has to pass the change
    // on through the event loop and not inside the emit.
    EXPECT_TRUE(changes.wait(1000));
    EXPECT_EQ(changes.count(), 1);

    mkWaitFor(backing.close());
    // The second close must not stop the watch again, hence the single entry expected below.
    mkWaitFor(backing.close());
    EXPECT_EQ(channel.stoppedWatches(), QStringList{kContentUri});
    Q_EMIT channel.documentChanged(kContentUri);
    EXPECT_FALSE(changes.wait(100));
    EXPECT_EQ(changes.count(), 1);
}

TEST_F(MkAndroidContentDocumentBackingTest, AChannelErrorReachesTheCaller)
{
    channel.failMethod(QStringLiteral("readDocument"), QStringLiteral("io"));
    MkAndroidContentDocumentBacking backing = backingOf();
    // A failing channel call comes out of the awaited task as an exception, unlike a malformed
    // reply, which becomes a status.
    EXPECT_ANY_THROW(mkWaitFor(backing.read()));
}

} // namespace
