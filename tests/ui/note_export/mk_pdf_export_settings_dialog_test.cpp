/*
 * Drives the real modal PDF settings dialog with key presses and clicks and checks both what it
 * shows and what it returns. Each test goes through askPdfSettings, which queues the test's
 * actions on a timer and then opens the dialog; the actions run inside the dialog's own event loop
 * while the call is blocked. Continue or Enter gives the settings as the fields stand, and each
 * form of dismissal gives no value.
 */
#include "theme/mk_app_themes.h"
#include "ui/mk_view_context.h"
#include "ui/note_export/mk_pdf_export_settings_dialog.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <functional>

namespace {

// Runs `act` on the dialog once it is shown modally, then gives the dialog's result.
std::optional<PdfExportSettings> askPdfSettings(
    const PdfExportSettings &start, const std::function<void(PdfExportSettingsDialog &)> &act)
{
    QWidget window;
    MkViewContext::install(&window, buildLightTheme(QLocale(QStringLiteral("en"))), true);
    window.show();
    // Has to be queued before ask, which does not return until the dialog closes. For the same
    // reason the captured references are still valid when the timer fires.
    QTimer::singleShot(0, [&] {
        // Gives null when the active modal widget is another kind of window or there is none,
        // which the check below reports.
        auto *dialog = qobject_cast<PdfExportSettingsDialog *>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        act(*dialog);
        if (dialog->isVisible()) {
            dialog->reject(); // never leave the test hanging
        }
    });
    return PdfExportSettingsDialog::ask(&window, start);
}

QStringList itemTexts(const QComboBox &field)
{
    QStringList texts;
    for (int index = 0; index < field.count(); ++index) {
        texts.append(field.itemText(index));
    }
    return texts;
}

} // namespace

TEST(PdfExportSettingsDialog, ShowsItsSettingsWithTheCataloguesTexts)
{
    const PdfExportSettings start(PdfExportPaperSize::letter, PdfExportOrientation::landscape,
                                  PdfExportMargin::narrow, false);
    // The lambda only looks and does not close the dialog, so askPdfSettings rejects it afterwards
    // and the returned value is of no use here.
    askPdfSettings(start, [](PdfExportSettingsDialog &dialog) {
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("PDF settings"));
        EXPECT_EQ(itemTexts(*dialog.paperSizeField()),
                  (QStringList{QStringLiteral("A4"), QStringLiteral("Letter")}));
        EXPECT_EQ(itemTexts(*dialog.orientationField()),
                  (QStringList{QStringLiteral("Portrait"), QStringLiteral("Landscape")}));
        EXPECT_EQ(itemTexts(*dialog.marginField()),
                  (QStringList{QStringLiteral("Narrow"), QStringLiteral("Normal"),
                               QStringLiteral("Wide")}));
        EXPECT_EQ(dialog.paperSizeField()->currentText(), QStringLiteral("Letter"));
        EXPECT_EQ(dialog.orientationField()->currentText(), QStringLiteral("Landscape"));
        EXPECT_EQ(dialog.marginField()->currentText(), QStringLiteral("Narrow"));
        EXPECT_EQ(dialog.pageNumbersSwitch()->text(), QStringLiteral("Include page numbers"));
        EXPECT_FALSE(dialog.pageNumbersSwitch()->isChecked());
        // Qt marks a button's shortcut letter with '&' in its text. Removing it makes the
        // comparison hold with or without a shortcut.
        EXPECT_EQ(dialog.cancelButton()->text().remove(u'&'), QStringLiteral("Cancel"));
        EXPECT_EQ(dialog.continueButton()->text(), QStringLiteral("Continue"));
        EXPECT_TRUE(dialog.continueButton()->isDefault());
        // The width is taken from the widget that holds the fields, not from the dialog, whose
        // margins would add to it.
        EXPECT_EQ(dialog.paperSizeField()->parentWidget()->width(), 360);
    });
}

TEST(PdfExportSettingsDialog, ContinueGivesEveryChangedField)
{
    // Starts from the default settings. Down takes each list to its next entry, so the margin goes
    // from Normal to Wide, and Space turns the page numbers off. All four values therefore differ
    // from the start, and a field that was not read back would show.
    const auto result = askPdfSettings({}, [](PdfExportSettingsDialog &dialog) {
        QTest::keyClick(dialog.paperSizeField(), Qt::Key_Down);
        QTest::keyClick(dialog.orientationField(), Qt::Key_Down);
        QTest::keyClick(dialog.marginField(), Qt::Key_Down);
        QTest::keyClick(dialog.pageNumbersSwitch(), Qt::Key_Space);
        QTest::mouseClick(dialog.continueButton(), Qt::LeftButton);
    });
    ASSERT_TRUE(result);
    EXPECT_EQ(*result, PdfExportSettings(PdfExportPaperSize::letter,
                                         PdfExportOrientation::landscape, PdfExportMargin::wide,
                                         false));
}

TEST(PdfExportSettingsDialog, EnterContinuesWithTheSettingsUnchanged)
{
    // Differs from the defaults in orientation and margin, so a dialog that returned default
    // settings would not pass.
    const PdfExportSettings start(PdfExportPaperSize::a4, PdfExportOrientation::landscape,
                                  PdfExportMargin::wide, true);
    const auto result = askPdfSettings(start, [](PdfExportSettingsDialog &dialog) {
        // Sent to the dialog rather than to a button, so it relies on Continue being the default
        // button.
        QTest::keyClick(&dialog, Qt::Key_Return);
    });
    EXPECT_EQ(result, std::optional<PdfExportSettings>(start));
}

TEST(PdfExportSettingsDialog, CancelEscapeAndClosingGiveNoSettings)
{
    const std::function<void(PdfExportSettingsDialog &)> dismissals[] = {
        [](PdfExportSettingsDialog &dialog) {
            QTest::mouseClick(dialog.cancelButton(), Qt::LeftButton);
        },
        [](PdfExportSettingsDialog &dialog) { QTest::keyClick(&dialog, Qt::Key_Escape); },
        [](PdfExportSettingsDialog &dialog) { dialog.close(); },
    };
    for (const auto &dismiss : dismissals) {
        bool wasVisible = false;
        const auto result = askPdfSettings({}, [&](PdfExportSettingsDialog &dialog) {
            // A field is changed before leaving, to show that a dismissed dialog drops the change
            // instead of returning it.
            QTest::keyClick(dialog.paperSizeField(), Qt::Key_Down);
            dismiss(dialog);
            // Has to be read here: once the lambda returns, askPdfSettings rejects a dialog that
            // is still open, which would hide a dismissal that did nothing.
            wasVisible = dialog.isVisible();
        });
        EXPECT_FALSE(wasVisible);
        EXPECT_FALSE(result.has_value());
    }
}
