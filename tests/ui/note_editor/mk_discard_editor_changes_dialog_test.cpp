/*
 * Checks the question asked before unsaved editor changes are thrown away: its wording, its
 * buttons and which ways of ending it count as yes. The fixture installs a context on the parent
 * window; confirmAnd then starts the asynchronous question, finds the dialog among the window's
 * children, answers it and waits for the result.
 */
#include "ui/note_editor/mk_discard_editor_changes_dialog.h"

#include "editor/note_editor/mk_started_task.h"
#include "theme/mk_app_themes.h"
#include "ui/mk_view_context.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

namespace {

class MkDiscardEditorChangesDialogTest : public testing::Test
{
protected:
    void SetUp() override
    {
        MkViewContext::install(&window, buildLightTheme(QLocale(QStringLiteral("en"))), true);
        window.show();
    }

    // Starts the question, lets `act` answer it and gives the answer.
    bool confirmAnd(const std::function<void(MkDiscardEditorChangesDialog &)> &act)
    {
        // The dialog has to be open by the time this constructor returns, since the next line
        // looks for it without running events.
        MkStartedTask<bool> confirming(MkDiscardEditorChangesDialog::confirm(&window));
        auto *dialog = window.findChild<MkDiscardEditorChangesDialog *>();
        EXPECT_NE(dialog, nullptr);
        if (!dialog) {
            return false;
        }
        EXPECT_TRUE(dialog->isVisible());
        act(*dialog);
        EXPECT_TRUE(QTest::qWaitFor([&] { return confirming.done(); }, 5000));
        // Pending events run first, so that a deferred deletion can happen. The dialog must be
        // gone and not just hidden, or the next case on this window could find the old one.
        mkSettleEvents();
        EXPECT_EQ(window.findChild<MkDiscardEditorChangesDialog *>(), nullptr);
        // done() is asked first, so that value() is not read after a timeout; that case counts as
        // no.
        return confirming.done() && confirming.value();
    }

    QWidget window;
};

TEST_F(MkDiscardEditorChangesDialogTest, ShowsTheQuestionWithCancelThenReloadAsDefault)
{
    MkDiscardEditorChangesDialog dialog(&window);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Discard editor changes?"));
    QStringList labels;
    for (const QLabel *label : dialog.findChildren<QLabel *>()) {
        labels.append(label->text());
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
    }
    EXPECT_TRUE(labels.contains(QStringLiteral("Discard editor changes?")));
    EXPECT_TRUE(labels.contains(QStringLiteral(
        "Reloading uses the version currently on disk and discards your unsaved editor changes.")));
    EXPECT_EQ(dialog.cancelButton()->text(), QStringLiteral("Cancel"));
    EXPECT_EQ(dialog.reloadButton()->text(), QStringLiteral("Reload"));
    EXPECT_TRUE(dialog.reloadButton()->isDefault());
    dialog.show();
    // Positions are compared only after show(), when the layout has placed the buttons.
    EXPECT_LT(dialog.cancelButton()->x(), dialog.reloadButton()->x());
}

TEST_F(MkDiscardEditorChangesDialogTest, OnlyReloadAnswersYes)
{
    const struct
    {
        const char *name;
        std::function<void(MkDiscardEditorChangesDialog &)> act;
        bool expected;
    } cases[] = {
        {"reload", [](MkDiscardEditorChangesDialog &d) { d.reloadButton()->click(); }, true},
        {"cancel", [](MkDiscardEditorChangesDialog &d) { d.cancelButton()->click(); }, false},
        {"escape", [](MkDiscardEditorChangesDialog &d) { QTest::keyClick(&d, Qt::Key_Escape); }, false},
        {"closed", [](MkDiscardEditorChangesDialog &d) { d.close(); }, false},
    };
    // The cases share one window, so each also shows that the question can be asked again after
    // the one before.
    for (const auto &row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(confirmAnd(row.act), row.expected);
    }
}

} // namespace
