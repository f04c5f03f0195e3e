/*
 * Drives the real Qt file and message dialogs without a user. Each dialog call waits for an
 * answer, so the test first queues a timer callback that finds the active modal dialog, inspects
 * it and answers it. The callback runs once the event loop turns inside mkWaitFor, which means it
 * must be queued before the dialog is requested.
 */
#include "foundation/mk_async.h"
#include "ui/mk_qt_file_dialogs.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

// Several extensions of one filter share a single pair of brackets, separated by spaces.
TEST(MkQtFileDialogs, FiltersAreLabelsWithTheirPatterns)
{
    EXPECT_EQ(MkQtFileDialogs::nameFilters({{QStringLiteral("PDF"), {QStringLiteral("pdf")}},
                                            {QStringLiteral("Markdown"),
                                             {QStringLiteral("md"), QStringLiteral("markdown")}}}),
              (QStringList{QStringLiteral("PDF (*.pdf)"),
                           QStringLiteral("Markdown (*.md *.markdown)")}));
}

TEST(MkQtFileDialogs, SaveDialogOpensInTheFolderWithTheSuggestedNameAndSuffix)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QWidget window;
    window.show();
    // The parent window is passed as a function, so it is looked up when needed rather than fixed
    // here.
    MkQtFileDialogs dialogs([&window] { return &window; });
    MkSaveFileRequest request;
    request.title = QStringLiteral("Export PDF");
    request.suggestedName = QStringLiteral("Report.pdf");
    request.initialDirectory = folder.path();
    request.filters = {{QStringLiteral("PDF"), {QStringLiteral("pdf")}}};
    request.defaultSuffix = QStringLiteral("pdf");
    // Filled in by the callback and compared after the dialog has closed.
    QString seenTitle;
    QString seenSuffix;
    QStringList seenFilters;
    QTimer::singleShot(0, [&] {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        seenTitle = dialog->windowTitle();
        seenSuffix = dialog->defaultSuffix();
        seenFilters = dialog->nameFilters();
        // A name typed without an extension gets the default suffix.
        dialog->selectFile(QStringLiteral("Typed"));
        // QFileDialog::accept is protected, so the slot is invoked by name.
        QMetaObject::invokeMethod(dialog, "accept");
    });
    const std::optional<QString> chosen = mkWaitFor(dialogs.saveFile(request));
    EXPECT_EQ(seenTitle, QStringLiteral("Export PDF"));
    EXPECT_EQ(seenSuffix, QStringLiteral("pdf"));
    EXPECT_EQ(seenFilters, QStringList{QStringLiteral("PDF (*.pdf)")});
    // Typed becomes Typed.pdf in the requested folder, which shows that the suffix and the initial
    // directory both took effect.
    EXPECT_EQ(chosen, std::optional<QString>(QDir(folder.path()).filePath(QStringLiteral("Typed.pdf"))));

    QTimer::singleShot(0, [] {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        dialog->reject();
    });
    // Cancelling gives an empty result rather than an empty path.
    EXPECT_FALSE(mkWaitFor(dialogs.saveFile(request)).has_value());
}

TEST(MkQtFileDialogs, ReplaceQuestionIsYesOnlyWhenAnsweredYes)
{
    QWidget window;
    window.show();
    MkQtFileDialogs dialogs([&window] { return &window; });
    for (const auto &[button, expected] :
         {std::pair{QMessageBox::Yes, true}, std::pair{QMessageBox::No, false}}) {
        // The button is copied into the lambda under its own name, because a structured binding
        // cannot be captured directly before C++20.
        QTimer::singleShot(0, [button = button] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            EXPECT_TRUE(box->text().contains(QLatin1String("Report.pdf")));
            box->button(button)->click();
        });
        EXPECT_EQ(mkWaitFor(dialogs.confirmReplace(QStringLiteral("/tmp/x/Report.pdf"))), expected);
    }
    // Dismissing the question with Escape must count as No, so a file is never replaced by
    // accident.
    QTimer::singleShot(0, [] {
        QTest::keyClick(QApplication::activeModalWidget(), Qt::Key_Escape);
    });
    EXPECT_FALSE(mkWaitFor(dialogs.confirmReplace(QStringLiteral("/tmp/x/Report.pdf"))));
}
