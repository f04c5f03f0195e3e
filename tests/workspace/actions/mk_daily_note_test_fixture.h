/*
 * Builds the daily-note actions on first use and connects them to a workspace harness, a manual
 * clock and callbacks that record what they are given. Tests write files below the daily folder,
 * call the actions, and then read the recorded messages, index changes and counters. The callbacks
 * read the fixture's fields at the time of the call, so a test can change the workspace root or
 * the cloud answer between two runs.
 */
#pragma once

#include "coordination/mk_cross_process_lease_service.h"
#include "editor/note_editor/mk_pane_test_files.h"
#include "editor/note_editor/mk_started_task.h"
#include "foundation/mk_async.h"
#include "foundation/mk_time.h"
#include "workspace/actions/mk_daily_note_actions.h"
#include "workspace/helpers/mk_launch_task.h"
#include "workspace/support/mk_workspace_harness.h"

#include <QDir>
#include <QFileInfo>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

// The daily-note actions over the document objects of a workspace page and its temporary root,
// with every callback recorded and the clock standing at a given local time.
class MkDailyNoteFixture : public testing::Test
{
protected:
    MkDailyNoteFixture() { setLocalNow(2024, 5, 3, 10); }

    // A derived constructor or a test may call this at any time, because the actions hold a
    // pointer to the clock and not a copy of the time.
    void setLocalNow(int year, int month, int day, int hour)
    {
        clock.setNow(*MkDateTime::local(year, month, day, hour));
    }

    // Later calls return the same object, so state the actions keep carries over from one run to
    // the next within a test.
    DailyNoteActions &actions()
    {
        if (!m_actions) {
            DailyNoteActionsDependencies d;
            d.workspaceRoot = [this] { return workspaceRoot; };
            d.activeController = [this] { return harness.split->activeController(); };
            d.openControllers = [this] { return harness.documents.controllers(); };
            d.openPath = [this](QString path) {
                return mkDiscardTaskResult(harness.documentActions->openPath(std::move(path)));
            };
            d.openCloudTodayDailyNote = [this]() -> QCoro::Task<bool> {
                ++cloudOpens;
                co_return cloudAnswer;
            };
            d.appendToCloudTodayDailyNote = [this](QString markdown) -> QCoro::Task<bool> {
                cloudAppends.append(markdown);
                co_return cloudAnswer;
            };
            d.refreshFolderListing = [this] { ++refreshes; };
            d.upsertIndexedPath = [this](QString path) -> QCoro::Task<void> {
                upserted.append(path);
                co_return;
            };
            d.removeIndexedPath = [this](QString path, bool recursive) -> QCoro::Task<void> {
                // Daily notes are single files, so a recursive removal from the index would be
                // wrong here.
                EXPECT_FALSE(recursive);
                removed.append(path);
                co_return;
            };
            d.ensureDocumentSurface = [this] { ++documentSurfaces; };
            d.showMessage = [this](const QString &message) { messages.append(message); };
            d.clock = &clock;
            m_actions = std::make_unique<DailyNoteActions>(std::move(d));
        }
        return *m_actions;
    }

    QString dailyFolder() const { return QDir(harness.root()).filePath(QStringLiteral("daily")); }
    QString dailyPath(const QString &name) const { return QDir(dailyFolder()).filePath(name); }
    QString writeDaily(const QString &name, const QByteArray &bytes)
    {
        return harness.writeNote(QStringLiteral("daily/") + name, bytes);
    }
    // Needs an active controller, since the pointer is dereferenced without a check.
    MkDocumentPaneController &activePane() const { return *harness.split->activeController(); }

    // Holds the cross-process lease of `path` as another process would and, once the run waits for
    // it, writes `bytes` there and lets go.
    void writeWhileLeased(const QString &path, const QByteArray &bytes)
    {
        // The timer fires once the test runs its event loop, so the action must be started after
        // this call. Writing before releasing ensures that the waiting run finds the new bytes
        // when it gets the lease.
        m_lease = std::make_shared<MkLeaseHandle>(MkCrossProcessLeaseService::instance().acquireSync(
            MkCrossProcessLeaseResource::path(path), std::chrono::milliseconds(1000)));
        QTimer::singleShot(60, [lease = m_lease, path, bytes] {
            EXPECT_TRUE(mkWriteTestFile(path, bytes));
            lease->release();
        });
    }

    MkWorkspaceHarness harness;
    MkManualClock clock;
    // Initialised from the harness, which therefore has to be declared earlier. An empty value
    // stands for no local workspace.
    std::optional<QString> workspaceRoot = harness.root();
    bool cloudAnswer = false;
    int cloudOpens = 0;
    QStringList cloudAppends;
    int refreshes = 0;
    int documentSurfaces = 0;
    QStringList upserted;
    QStringList removed;
    QStringList messages;

private:
    // Declared after the fields its callbacks use, so it is destroyed before them.
    std::unique_ptr<DailyNoteActions> m_actions;
    std::shared_ptr<MkLeaseHandle> m_lease;
};
