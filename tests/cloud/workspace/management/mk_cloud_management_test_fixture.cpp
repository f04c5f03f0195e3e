/*
 * Finds dialogs by name, presses their buttons and runs a coroutine against manual time, so that
 * tests of long waits end quickly.
 */
#include "mk_cloud_management_test_fixture.h"

bool CloudManagementTest::anyDialogShown(const QString &name) const
{
    for (QDialog *candidate : page->findChildren<QDialog *>(name)) {
        if (candidate->isVisible()) {
            return true;
        }
    }
    return false;
}

void CloudManagementTest::click(QDialog &dialog, const QString &text)
{
    for (QAbstractButton *button : dialog.findChildren<QAbstractButton *>()) {
        if (button->text() == text || button->accessibleName() == text) {
            button->click();
            return;
        }
    }
    // The failure does not end the test, so a caller may go on with a dialog that was not
    // answered.
    ADD_FAILURE() << "no button " << text.toStdString();
}

void CloudManagementTest::driveWithTime(QCoro::Task<void> task, std::chrono::milliseconds step,
                                        std::chrono::milliseconds limit)
{
    bool done = false;
    // The runner writes to a local of this function by reference, so the closing mkWaitFor() must
    // stay: it prevents a return while that write is still to come.
    auto runner = [](QCoro::Task<void> running, bool &finished) -> QCoro::Task<void> {
        co_await std::move(running);
        finished = true;
    };
    QCoro::Task<void> watched = runner(std::move(task), done);
    // With a step of 250 ms and a limit of 40 s this makes at most 161 rounds of about 5 ms real
    // time each.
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
