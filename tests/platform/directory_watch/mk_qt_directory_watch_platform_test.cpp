/*
 * Watches a real temporary folder through Qt and checks which events reach the subscriber. A
 * subscription covers one folder and a set of files in it, and files can be added or removed until
 * it is cancelled. Expected events are waited for with a generous limit, as the system reports
 * them through the event loop at its own pace. Absence cannot be waited for, so those tests let a
 * fixed time pass and then look at the collected list.
 */
#include "platform/directory_watch/mk_qt_directory_watch_platform.h"

#include "filesystem/mk_file_test_support.h"
#include "foundation/mk_async.h"
#include "foundation/mk_exceptions.h"

#include <QFile>
#include <QList>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>


namespace {

class MkQtDirectoryWatchPlatformTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_folder.isValid());
        m_note = m_folder.filePath(QStringLiteral("note.md"));
        mkWriteBytes(m_note, "one");
    }

    void subscribe()
    {
        m_subscription = m_platform.subscribe(m_folder.path(), {m_note},
                                              [this](const MkDirectoryEvent &event) {
                                                  m_events.append(event);
                                              });
    }

    // Waits until an event of `kind` for the note has arrived, then forgets the events so far.
    bool waitForNoteEvent(MkDirectoryEventKind kind)
    {
        // One write may lead to several events, so the whole list is searched on each try rather
        // than just its last entry.
        const bool seen = QTest::qWaitFor(
            [&] {
                for (const MkDirectoryEvent &event : m_events) {
                    if (event.path == m_note && event.kind == kind) {
                        return true;
                    }
                }
                return false;
            },
            10000);
        // Without this, an earlier modified event could satisfy a later wait for the same kind.
        m_events.clear();
        return seen;
    }

    QTemporaryDir m_folder;
    QString m_note;
    MkQtDirectoryWatchPlatform m_platform;
    std::unique_ptr<MkDirectoryWatchSubscription> m_subscription;
    QList<MkDirectoryEvent> m_events;
};

TEST_F(MkQtDirectoryWatchPlatformTest, EventsNameTheSubscribedFileThroughDeleteAndCreate)
{
    subscribe();
    QFile inPlace(m_note);
    // ReadWrite opens the file without truncating it, and "ONE" is as long as "one". The change
    // therefore has to be noticed although the size stays the same.
    ASSERT_TRUE(inPlace.open(QIODevice::ReadWrite));
    inPlace.write("ONE");
    inPlace.close();
    EXPECT_TRUE(waitForNoteEvent(MkDirectoryEventKind::modified));

    ASSERT_TRUE(QFile::remove(m_note));
    EXPECT_TRUE(waitForNoteEvent(MkDirectoryEventKind::removed));

    mkWriteBytes(m_note, "two");
    EXPECT_TRUE(waitForNoteEvent(MkDirectoryEventKind::created));

    // The file made anew is watched closely again.
    ASSERT_TRUE(inPlace.open(QIODevice::ReadWrite));
    inPlace.write("TWO");
    inPlace.close();
    EXPECT_TRUE(waitForNoteEvent(MkDirectoryEventKind::modified));
    mkWaitFor(m_subscription->cancel());
}

TEST_F(MkQtDirectoryWatchPlatformTest, NothingArrivesForOtherFilesOrAfterRemovalAndCancel)
{
    subscribe();
    // The new file changes the watched folder, but it is not among the subscribed files.
    mkWriteBytes(m_folder.filePath(QStringLiteral("other.md")), "other");
    QTest::qWait(300);
    EXPECT_TRUE(m_events.isEmpty());

    m_subscription->removeFile(m_note);
    mkWriteBytes(m_note, "changed");
    QTest::qWait(300);
    EXPECT_TRUE(m_events.isEmpty());

    // The note is added back so that the silence that follows is due to the cancel and not to the
    // earlier removal.
    m_subscription->addFile(m_note);
    mkWaitFor(m_subscription->cancel());
    mkWriteBytes(m_note, "after cancel");
    QTest::qWait(300);
    EXPECT_TRUE(m_events.isEmpty());
}

TEST_F(MkQtDirectoryWatchPlatformTest, FolderThatDoesNotExistCannotBeWatched)
{
    // The error comes from the subscribe call itself. The file list is empty, so only the missing
    // folder can cause it.
    EXPECT_THROW(m_platform.subscribe(m_folder.filePath(QStringLiteral("missing")), {},
                                      [](const MkDirectoryEvent &) {}),
                 MkFileSystemException);
}

} // namespace
