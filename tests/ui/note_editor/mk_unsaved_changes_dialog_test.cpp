/*
 * Checks the dialog that asks what to do with unsaved changes when a note is closed: its texts,
 * button order and default button, and the decision that each way of answering gives. The fixture
 * owns one shown window with a light English theme, and confirmAnd runs a whole round on it: start
 * the confirmation, find the dialog among the window's children, act on it, wait for the task and
 * check that the dialog is gone. Rounds can follow each other in one test because each must leave
 * the window without a dialog.
 */
#include "ui/note_editor/mk_unsaved_changes_dialog.h"

#include "editor/note_editor/mk_started_task.h"
#include "theme/mk_app_themes.h"
#include "ui/mk_view_context.h"

#include <QDialogButtonBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

class MkUnsavedChangesDialogTest : public testing::Test
{
protected:
    void SetUp() override
    {
        MkViewContext::install(&window, buildLightTheme(QLocale(QStringLiteral("en"))), true);
        window.show();
    }

    // Starts the confirmation, lets `act` answer the dialog and gives the choice.
    NoteCloseDecision confirmAnd(const std::function<void(MkUnsavedChangesDialog &)> &act)
    {
        // The task has to be started and held before the search below, since the dialog is looked
        // up as a child of the window that confirm was given.
        MkStartedTask<NoteCloseDecision> confirming(MkUnsavedChangesDialog::confirm(&window));
        auto *dialog = window.findChild<MkUnsavedChangesDialog *>();
        EXPECT_NE(dialog, nullptr);
        if (!dialog) {
            return NoteCloseDecision::cancel;
        }
        EXPECT_TRUE(dialog->isVisible());
        act(*dialog);
        EXPECT_TRUE(QTest::qWaitFor([&] { return confirming.done(); }, 5000));
        mkSettleEvents();
        // A leftover dialog would break the next round on this window, because findChild could
        // return the old one instead of the new one.
        EXPECT_EQ(window.findChild<MkUnsavedChangesDialog *>(), nullptr);
        // The value is read only from a finished task. A timeout also gives cancel, so in tests
        // that expect cancel it is the qWaitFor check that reports it.
        return confirming.done() ? confirming.value() : NoteCloseDecision::cancel;
    }

    QWidget window;
};

TEST_F(MkUnsavedChangesDialogTest, ShowsTheTextsAndTheButtonsInOrderWithSaveAsDefault)
{
    MkUnsavedChangesDialog dialog(&window);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Unsaved changes"));
    QStringList labels;
    for (const QLabel *label : dialog.findChildren<QLabel *>()) {
        labels.append(label->text());
    }
    EXPECT_TRUE(labels.contains(QStringLiteral("Unsaved changes")));
    EXPECT_TRUE(
        labels.contains(QStringLiteral("Do you want to save your changes before closing this note?")));

    EXPECT_EQ(dialog.cancelButton()->text(), QStringLiteral("Cancel"));
    EXPECT_EQ(dialog.discardButton()->text(), QStringLiteral("Don't Save"));
    EXPECT_EQ(dialog.saveButton()->text(), QStringLiteral("Save"));
    EXPECT_TRUE(dialog.saveButton()->isDefault());
    EXPECT_FALSE(dialog.cancelButton()->isDefault());
    // Left to right as listed.
    dialog.show();
    EXPECT_LT(dialog.cancelButton()->x(), dialog.discardButton()->x());
    EXPECT_LT(dialog.discardButton()->x(), dialog.saveButton()->x());
}

TEST_F(MkUnsavedChangesDialogTest, EachButtonClosesWithItsChoice)
{
    struct Case
    {
        const char *name;
        // A pointer to the getter rather than to a button, because each row runs on a new dialog
        // that does not exist yet when the table is built.
        QPushButton *(MkUnsavedChangesDialog::*button)() const;
        NoteCloseDecision expected;
    };
    const Case cases[] = {
        {"cancel", &MkUnsavedChangesDialog::cancelButton, NoteCloseDecision::cancel},
        {"don't save", &MkUnsavedChangesDialog::discardButton, NoteCloseDecision::discard},
        {"save", &MkUnsavedChangesDialog::saveButton, NoteCloseDecision::save},
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(confirmAnd([&](MkUnsavedChangesDialog &dialog) {
                      (dialog.*row.button)()->click();
                  }),
                  row.expected);
    }
}

TEST_F(MkUnsavedChangesDialogTest, DismissingWithoutAChoiceCancels)
{
    // Escape and closing the window press no button, yet the waiting task must still finish, and
    // with cancel.
    EXPECT_EQ(confirmAnd([](MkUnsavedChangesDialog &dialog) {
                  QTest::keyClick(&dialog, Qt::Key_Escape);
              }),
              NoteCloseDecision::cancel);
    EXPECT_EQ(confirmAnd([](MkUnsavedChangesDialog &dialog) { dialog.close(); }),
              NoteCloseDecision::cancel);
}

TEST_F(MkUnsavedChangesDialogTest, EnterChoosesSave)
{
    // The key goes to the dialog itself, not to a button, so the result depends on Save being the
    // default.
    EXPECT_EQ(confirmAnd([](MkUnsavedChangesDialog &dialog) {
                  QTest::keyClick(&dialog, Qt::Key_Return);
              }),
              NoteCloseDecision::save);
}

} // namespace
