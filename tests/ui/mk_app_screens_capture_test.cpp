/*
 * Brings up the storage screens and the first screens of the application in real windows, grabs
 * each as an image and checks its background and, for the storage screens, the column's placement.
 * Each capture goes through shoot(), which also saves it when a folder is set in the environment,
 * so the same run serves as a test and as a source of screenshots. The storage format page is
 * taken through a failing rebuild as well, from its button and confirmation dialog to the failure
 * text.
 */
#include "mk_app_test_environment.h"

#include "foundation/mk_async.h"
#include "foundation/mk_exceptions.h"
#include "ui/app/mk_app_start_sequence.h"
#include "ui/app/mk_app_window.h"
#include "ui/storage_screens/mk_storage_format_version_error_page.h"
#include "ui/storage_screens/mk_storage_migration_error_app.h"
#include "ui/storage_screens/mk_storage_migration_progress_app.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTest>

namespace {

// Set MK_SCREENSHOT_DIR to keep the captures (run under Xvfb with QT_QPA_PLATFORM=xcb to see
// the real window system's rendering).
void keep(const QImage &image, const QString &name)
{
    // With the variable unset or empty nothing is written, and the tests check the same images
    // either way.
    const QString folder = qEnvironmentVariable("MK_SCREENSHOT_DIR");
    if (!folder.isEmpty()) {
        QDir().mkpath(folder);
        image.save(folder + u'/' + name + QStringLiteral(".png"));
    }
}

QImage shoot(QWidget &window, const QString &name)
{
    // The size is set before showing, so that the first layout on screen is already the one
    // captured. The pause after exposure lets pending layout and paint events run before the grab.
    window.resize(800, 560);
    window.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    QTest::qWait(50);
    const QImage image = window.grab().toImage();
    keep(image, name);
    return image;
}

// The content column is at most 560 wide and centred: the labels sit inside it.
void expectCentredColumn(QWidget &window)
{
    for (QLabel *label : window.findChildren<QLabel *>()) {
        // Hidden and empty labels take no visible part in the column, so their geometry is not
        // checked.
        if (!label->isVisibleTo(&window) || label->text().isEmpty()) {
            continue;
        }
        const QRect area(label->mapTo(&window, QPoint(0, 0)), label->size());
        EXPECT_LE(area.width(), 560);
        // At a width of 800 the column starts at (800 - 560) / 2 = 120; one pixel is allowed for
        // rounding, so 119 still passes.
        EXPECT_GE(area.left(), (window.width() - 560) / 2 - 1) << label->text().toStdString();
    }
}

} // namespace

TEST(MkAppScreens, StorageScreensArePlainLightScreensWithACentredColumn)
{
    MkAppWindow progressWindow;
    progressWindow.setApp(new StorageMigrationProgressApp(&progressWindow));
    const QImage progress = shoot(progressWindow, QStringLiteral("storage_migration_progress"));
    EXPECT_EQ(progress.pixelColor(5, 5), QColor(Qt::white));
    expectCentredColumn(progressWindow);

    MkAppWindow errorWindow;
    errorWindow.setApp(new StorageMigrationErrorApp(
        QStringLiteral("Could not copy review history, path = '/legacy/reviews.db'"), [] {},
        &errorWindow));
    const QImage error = shoot(errorWindow, QStringLiteral("storage_migration_error"));
    EXPECT_EQ(error.pixelColor(5, 5), QColor(Qt::white));
    expectCentredColumn(errorWindow);

    MkAppWindow formatWindow;
    auto *page = new StorageFormatVersionErrorPage(
        MkUnsupportedStorageFormatVersionException(MkStorageFormat::appConfig, 5),
        []() -> QCoro::Task<std::optional<QString>> {
            throw MkFileSystemException(
                QString::fromUtf8("App config changed while rebuilding its storage format"),
                QString::fromUtf8("/home/user/.config/tervolk/Mnemark/config.json"), {});
            // Never reached, but it makes the lambda a coroutine. The exception is therefore kept
            // in the returned task and appears when that is awaited; without this line it would
            // leave the call itself.
            co_return std::nullopt;
        },
        [] {}, &formatWindow);
    formatWindow.setApp(page);
    shoot(formatWindow, QStringLiteral("storage_format_error"));
    // This click only opens the confirmation; the rebuild starts with the dialog's own button.
    page->rebuildButton()->click();
    QWidget *dialog = page->confirmationDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(QTest::qWaitForWindowExposed(dialog));
    QTest::qWait(50);
    keep(dialog->grab().toImage(), QStringLiteral("storage_format_confirmation"));
    dialog->findChild<QPushButton *>(QStringLiteral("confirm"))->click();
    // The failure comes back through the awaited task, so the heading may appear some time after
    // the click.
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->failureHeading()->isVisibleTo(page); }, 2000));
    const QImage failed = shoot(formatWindow, QStringLiteral("storage_format_error_failed"));
    EXPECT_EQ(failed.pixelColor(5, 5), QColor(Qt::white));
    expectCentredColumn(formatWindow);
}

TEST(MkAppScreens, FirstScreensOfTheNormalApplication)
{
    // Declared before the window, so the environment is still there when the window is destroyed.
    TestAppEnvironment test;
    MkAppWindow onboarding;
    mkWaitFor(mkRunApp(&onboarding, {QStringLiteral("mnemark")}, test.environment));
    shoot(onboarding, QStringLiteral("onboarding"));

    TestAppEnvironment dark;
    // The black mode goes into both the start-up settings and the stored configuration, so the two
    // agree from the first frame on.
    dark.bootstrap->settings = {1, MkAppThemeMode::black};
    dark.storeAppConfig({.themeMode = MkAppThemeMode::black});
    MkAppWindow workspace;
    mkWaitFor(mkRunApp(&workspace, {QStringLiteral("mnemark")}, dark.environment));
    const QImage image = shoot(workspace, QStringLiteral("workspace_black"));
    EXPECT_LT(image.pixelColor(5, 5).lightness(), 60); // the dark theme's page
}
