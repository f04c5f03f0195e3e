/*
 * Works the dialog for an image address as a user would and checks the text it returns. ask()
 * gives a task here, so askAndAct queues the test's actions on a timer and then waits for the task
 * while events run. Text comes back exactly as typed, and only a dismissed dialog gives no value.
 */
#include "theme/mk_app_themes.h"
#include "ui/media/mk_insert_image_url_dialog.h"
#include "ui/mk_view_context.h"

#include "foundation/mk_async.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

namespace {

// Runs `act` on the dialog once it is shown, then gives the dialog's result.
std::optional<QString> askAndAct(const std::function<void(InsertImageUrlDialog &)> &act)
{
    QWidget window;
    MkViewContext::install(&window, buildLightTheme(QLocale(QStringLiteral("en"))), true);
    window.show();
    // Queued before the wait starts, so it fires while mkWaitFor runs the event loop and the
    // dialog is already a child of the window. The local window must outlive the task, which holds
    // because the wait finishes before this function returns.
    QTimer::singleShot(0, [&] {
        auto *dialog = window.findChild<InsertImageUrlDialog *>();
        ASSERT_NE(dialog, nullptr);
        act(*dialog);
        if (dialog->isVisible()) {
            dialog->reject(); // never leave the test hanging
        }
    });
    return mkWaitFor(InsertImageUrlDialog::ask(&window));
}

} // namespace

TEST(InsertImageUrlDialog, EnterSubmitsTheTextAsItIs)
{
    const auto result = askAndAct([](InsertImageUrlDialog &dialog) {
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Insert Image from URL"));
        EXPECT_EQ(dialog.insertButton()->text(), QStringLiteral("Insert"));
        EXPECT_TRUE(dialog.urlField()->placeholderText().startsWith(QStringLiteral("https://")));
        EXPECT_EQ(dialog.focusWidget(), dialog.urlField());
        // The leading space is deliberate: it has to survive, because this dialog does not trim.
        QTest::keyClicks(dialog.urlField(), QStringLiteral(" https://example.org/a.png"));
        QTest::keyClick(dialog.urlField(), Qt::Key_Return);
    });
    EXPECT_EQ(result, std::optional<QString>(QStringLiteral(" https://example.org/a.png")));
}

TEST(InsertImageUrlDialog, InsertGivesEvenABlankTextAndCancelGivesNothing)
{
    // A blank text still counts as submitted, so whoever calls ask() has to deal with blank input.
    EXPECT_EQ(askAndAct([](InsertImageUrlDialog &dialog) {
                  dialog.urlField()->setText(QStringLiteral("   "));
                  dialog.insertButton()->click();
              }),
              std::optional<QString>(QStringLiteral("   ")));
    // The field holds a usable address here, so the missing result shows that Cancel discards what
    // was entered.
    EXPECT_EQ(askAndAct([](InsertImageUrlDialog &dialog) {
                  dialog.urlField()->setText(QStringLiteral("https://example.org/a.png"));
                  dialog.cancelButton()->click();
              }),
              std::nullopt);
    EXPECT_EQ(askAndAct([](InsertImageUrlDialog &dialog) {
                  QTest::keyClick(dialog.urlField(), Qt::Key_Escape);
              }),
              std::nullopt);
}
