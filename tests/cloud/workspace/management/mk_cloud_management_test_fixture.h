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
    bool anyDialogShown(const QString &name) const;
    static void click(QDialog &dialog, const QString &text);
    // Runs the task while manual time moves on in `step`s, until it ends or `limit` passed.
    void driveWithTime(QCoro::Task<void> task, std::chrono::milliseconds step, std::chrono::milliseconds limit);
};
