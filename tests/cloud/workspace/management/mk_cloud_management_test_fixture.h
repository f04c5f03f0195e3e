#pragma once

#include "cloud/workspace/removal/mk_cloud_removal_test_fixture.h"
#include "editor/note_editor/mk_started_task.h"

#include <QAbstractButton>
#include <QLabel>
#include <QPushButton>

#include <functional>

// The removal fixture's actions (real registry file, mailboxes and dialogs on an offscreen page)
// with helpers for the dialogs of reconnecting, logging out and the synchronization interval.
class CloudManagementTest : public CloudRemovalTest
{
protected:
    bool anyDialogShown(const QString &name) const
    {
        for (QDialog *candidate : page->findChildren<QDialog *>(name)) {
            if (candidate->isVisible()) {
                return true;
            }
        }
        return false;
    }
    static void click(QDialog &dialog, const QString &text)
    {
        for (QAbstractButton *button : dialog.findChildren<QAbstractButton *>()) {
            if (button->text() == text || button->accessibleName() == text) {
                button->click();
                return;
            }
        }
        ADD_FAILURE() << "no button " << text.toStdString();
    }
    // Runs the task while manual time moves on in `step`s, until it ends or `limit` passed.
    void driveWithTime(QCoro::Task<void> task, std::chrono::milliseconds step, std::chrono::milliseconds limit)
    {
        bool done = false;
        auto runner = [](QCoro::Task<void> running, bool &finished) -> QCoro::Task<void> {
            co_await std::move(running);
            finished = true;
        };
        QCoro::Task<void> watched = runner(std::move(task), done);
        for (std::chrono::milliseconds passed {0}; !done && passed <= limit; passed += step) {
            QCoreApplication::processEvents();
            if (!done) {
                QTest::qWait(5);
                timers.advance(step);
            }
        }
        EXPECT_TRUE(done);
        mkWaitFor(std::move(watched));
    }
};
