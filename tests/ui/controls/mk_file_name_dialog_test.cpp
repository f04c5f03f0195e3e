/*
 * Drives the file name dialog through its real modal loop and checks what comes back. Each test
 * hands askAndAct a lambda that works the dialog's widgets; the lambda runs from a timer inside
 * the nested event loop of ask(), and the optional string that ask() returns is then compared. A
 * value that is empty and no value at all are separate outcomes: the first is a submitted name,
 * the second a dismissed dialog.
 */
#include "theme/mk_app_themes.h"
#include "ui/controls/mk_file_name_dialog.h"
#include "ui/mk_view_context.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

namespace {

// Runs `act` on the dialog once it is shown modally, then gives the dialog's result.
std::optional<QString> askAndAct(const QString &initialName,
                                 const std::function<void(FileNameDialog &)> &act)
{
    QWidget window;
    MkViewContext::install(&window, buildLightTheme(QLocale(QStringLiteral("en"))), true);
    window.show();
    // The timer must be armed before ask(), which blocks until the dialog ends. It fires inside
    // that nested loop, when the dialog is already the active modal widget, and the captured
    // references stay valid because this frame is still waiting.
    QTimer::singleShot(0, [&] {
        auto *dialog = qobject_cast<FileNameDialog *>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        act(*dialog);
        if (dialog->isVisible()) {
            dialog->reject(); // never leave the test hanging
        }
    });
    return FileNameDialog::ask(&window, QStringLiteral("Rename"), initialName,
                               QStringLiteral("Rename"));
}

} // namespace

TEST(FileNameDialog, EnterSubmitsTheNameTrimmedWithTheProgramsWhiteSpace)
{
    // U+FEFF leads and U+3000 with a tab trails. QString::trimmed() would keep U+FEFF, so it alone
    // could not give the expected "a.md".
    const QString initial = QString(QChar(0xFEFF)) + QStringLiteral("  a.md\u3000\t");
    const auto result = askAndAct(initial, [](FileNameDialog &dialog) {
        // The field still holds the raw text, so trimming belongs to submitting and not to filling
        // the field.
        EXPECT_EQ(dialog.nameField()->text(), QString(QChar(0xFEFF)) + "  a.md\u3000\t");
        EXPECT_EQ(dialog.focusWidget(), dialog.nameField());
        QTest::keyClick(dialog.nameField(), Qt::Key_Return);
    });
    EXPECT_EQ(result, std::optional<QString>(QStringLiteral("a.md")));
}

TEST(FileNameDialog, ConfirmButtonSubmitsAnEmptyNameLikeAnyOther)
{
    const auto result = askAndAct(QStringLiteral("note.md"), [](FileNameDialog &dialog) {
        dialog.nameField()->setText(QStringLiteral("   "));
        dialog.confirmButton()->click();
    });
    // Three spaces trim to an empty string, yet the optional has a value.
    EXPECT_EQ(result, std::optional<QString>(QString()));
}

TEST(FileNameDialog, EscapeAndCancelGiveNoResult)
{
    EXPECT_EQ(askAndAct(QStringLiteral("a.md"),
                        [](FileNameDialog &dialog) {
                            QTest::keyClick(dialog.nameField(), Qt::Key_Escape);
                        }),
              std::nullopt);
    EXPECT_EQ(askAndAct(QStringLiteral("a.md"),
                        [](FileNameDialog &dialog) { dialog.cancelButton()->click(); }),
              std::nullopt);
}

TEST(FileNameDialog, ShowsTheCataloguesLabelsAndTheConfirmLabel)
{
    askAndAct(QStringLiteral("a.md"), [](FileNameDialog &dialog) {
        EXPECT_EQ(dialog.cancelButton()->text(), QStringLiteral("Cancel"));
        EXPECT_EQ(dialog.confirmButton()->text(), QStringLiteral("Rename"));
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Rename"));
        const QList<QLabel *> labels = dialog.findChildren<QLabel *>();
        EXPECT_TRUE(std::any_of(labels.begin(), labels.end(), [&](QLabel *label) {
            return label->text() == QStringLiteral("Name") && label->buddy() == dialog.nameField();
        }));
    });
}
