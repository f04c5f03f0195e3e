// Documents that the platform hands over while the workspace page runs: opened one at a time,
// shown again when already open, and refused with a message when they cannot be shown.

#include "editor/note_editor/mk_documents_controller.h"
#include "editor/note_editor/pane/mk_document_pane_controller.h"
#include "foundation/mk_async.h"
#include "search/mk_search_log_capture.h"
#include "workspace/controller/mk_workspace_document_session_controller.h"
#include "workspace/controller/mk_workspace_editor_split_controller.h"
#include "workspace/support/mk_workspace_page_fixture.h"

#include <QPromise>

namespace {

MkAndroidDocumentRequest platformDocument(int number)
{
    return MkAndroidDocumentRequest{QStringLiteral("content://docs/%1").arg(number),
                                    QStringLiteral("shared-%1.md").arg(number),
                                    QStringLiteral("text/markdown"), true};
}

// The reply to a read that succeeds. The refusal cases below vary it by changing the status or by
// sending bytes that are not text.
QVariantMap availableReply(const QByteArray &bytes)
{
    return QVariantMap{{QStringLiteral("status"), QStringLiteral("available")},
                       {QStringLiteral("bytes"), bytes},
                       {QStringLiteral("version"), QStringLiteral("v1")}};
}

class MkWorkspacePagePlatformDocumentsTest : public MkWorkspacePageFixture
{
protected:
    void announce(int number)
    {
        // The request is queued before the signal, because the signal carries no document and a
        // receiver has to look for it in the channel.
        channel.addPendingOpen(platformDocument(number));
        Q_EMIT channel.documentAvailable();
    }

    QStringList readUris() const
    {
        QStringList uris;
        for (const MkFakeAndroidDocumentsChannel::Call &call : channel.calls()) {
            if (call.method == QStringLiteral("readDocument")) {
                // The first argument of a read is the document's URI. value(0) gives an empty pair
                // when a call has no arguments, where an index would be out of range.
                uris.append(call.arguments.value(0).second.toString());
            }
        }
        return uris;
    }

    QStringList openIdentities() const
    {
        QStringList identities;
        for (MkDocumentPaneController *pane : page->documents().controllers()) {
            // Panes without an opened document are skipped, so the length counts open documents
            // and not panes. The order is that of the documents controller.
            if (const std::optional<QString> identity = pane->openedDocumentIdentity()) {
                identities.append(*identity);
            }
        }
        return identities;
    }
};

TEST_F(MkWorkspacePagePlatformDocumentsTest, AnnouncementsDuringAnOpenAreOpenedAfterItInTurn)
{
    channel.setReply(QStringLiteral("readDocument"), availableReply("# Shared\n"));
    start();
    // Holds back the reply to the first read, which keeps that open under way for as long as the
    // test needs. The promise has to be started before it can be finished.
    auto gate = std::make_shared<QPromise<void>>();
    gate->start();
    channel.holdUntil(QStringLiteral("readDocument"), gate->future());

    announce(1);
    // Makes sure that the first open has reached its read before the others are announced;
    // otherwise the test would not show what happens to announcements during an open.
    ASSERT_TRUE(waitUntil([this] { return readUris().size() == 1; }));
    announce(2);
    announce(3);
    settle();
    // Still one read: the others wait for the open under way.
    EXPECT_EQ(readUris().size(), 1);

    gate->finish();
    ASSERT_TRUE(waitUntil([this] { return openIdentities().size() == 3; }));
    const QStringList expected = {QStringLiteral("content://docs/1"),
                                  QStringLiteral("content://docs/2"),
                                  QStringLiteral("content://docs/3")};
    // A note shown in its pane checks its document again; the first reads are the opens.
    QStringList firstReads = readUris();
    // Keeps the first occurrence of each URI, so reads of 1, 1, 2, 3, 2 become 1, 2, 3, the order
    // in which the documents were opened.
    firstReads.removeDuplicates();
    EXPECT_EQ(firstReads, expected);
    EXPECT_EQ(openIdentities(), expected);
    EXPECT_TRUE(messages.isEmpty()) << messages.join(QLatin1Char('|')).toStdString();
}

TEST_F(MkWorkspacePagePlatformDocumentsTest, ADocumentAlreadyOpenIsShownAgainAndItsNewBackingClosed)
{
    channel.setReply(QStringLiteral("readDocument"), availableReply("# Shared\n"));
    start();
    announce(1);
    ASSERT_TRUE(waitUntil([this] { return openIdentities().size() == 1; }));
    // Puts another note in front, so that finding the shared document active at the end proves it
    // was brought back and did not just stay there.
    mkWaitFor(page->session().openFileInNewTab(path(QStringLiteral("a.md"))));
    MkDocumentPaneController *shared =
        page->documents().controllerForIdentity(QStringLiteral("content://docs/1"));
    ASSERT_NE(shared, nullptr);

    announce(1);
    // The stopped watch is the visible trace of the second backing being closed. It also serves as
    // the sign that the announcement was handled, since the number of open documents stays the
    // same throughout.
    ASSERT_TRUE(waitUntil([this] { return channel.stoppedWatches().size() == 1; }));
    settle();
    EXPECT_EQ(openIdentities().count(QStringLiteral("content://docs/1")), 1);
    EXPECT_EQ(channel.stoppedWatches(), QStringList{QStringLiteral("content://docs/1")});
    ASSERT_NE(page->split().activeController(), nullptr);
    EXPECT_EQ(page->split().activeController()->openedDocumentIdentity(),
              std::optional<QString>(QStringLiteral("content://docs/1")));
}

TEST_F(MkWorkspacePagePlatformDocumentsTest, ADocumentThatCannotBeShownIsRefusedWithItsMessage)
{
    // `script` prepares the channel, `message` is what the user sees, and `logged` says whether an
    // error entry is expected as well.
    struct Case
    {
        const char *name;
        std::function<void(MkFakeAndroidDocumentsChannel &)> script;
        QString message;
        bool logged;
    };
    const QList<Case> cases = {
        {"unreadable",
         [](MkFakeAndroidDocumentsChannel &fake) {
             fake.setReply(QStringLiteral("readDocument"),
                           QVariantMap{{QStringLiteral("status"), QStringLiteral("missing")}});
         },
         QStringLiteral("Could not read the selected document"), false},
        {"not text",
         [](MkFakeAndroidDocumentsChannel &fake) {
             // The read itself succeeds here, so the refusal has to come from the content: ten
             // control bytes repeated 20 times, 200 bytes without a printable character.
             fake.setReply(QStringLiteral("readDocument"),
                           availableReply(QByteArray("\x01\x02\x03\x04\x05\x06\x07\x08\x0e\x0f", 10)
                                              .repeated(20)));
         },
         QStringLiteral("The selected document is not supported text"), false},
        {"failing",
         [](MkFakeAndroidDocumentsChannel &fake) {
             fake.failMethod(QStringLiteral("readDocument"), QStringLiteral("io"));
         },
         QStringLiteral("Could not open the selected document"), true},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        // Each case gets a channel and a service of its own in place of the fixture's, so the
        // stopped watches start empty. Both live for one round, so destroyPage() has to run before
        // the round ends.
        MkFakeAndroidDocumentsChannel fake;
        MkAndroidDocumentService service(fake);
        services.androidDocuments = &service;
        test.script(fake);
        SearchLogCapture log;
        messages.clear();
        start();
        fake.addPendingOpen(platformDocument(7));
        Q_EMIT fake.documentAvailable();
        ASSERT_TRUE(waitUntil([this] { return !messages.isEmpty(); }));
        EXPECT_EQ(messages, QStringList{test.message});
        // A refused document leaves no watch behind, although no pane ever showed it.
        EXPECT_EQ(fake.stoppedWatches(), QStringList{QStringLiteral("content://docs/7")});
        EXPECT_TRUE(openIdentities().isEmpty());
        destroyPage();

        bool found = false;
        for (const ParsedLogEntry &entry : log.errors()) {
            if (entry.message == QStringLiteral("Android document open failed")) {
                EXPECT_EQ(entry.area, QStringLiteral("file-open"));
                found = true;
            }
        }
        // Compared both ways: an unreadable or non-text document must not produce the error entry,
        // and a failing channel must.
        EXPECT_EQ(found, test.logged);
    }
}

} // namespace
