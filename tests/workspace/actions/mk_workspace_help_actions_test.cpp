/*
 * Runs the help actions against a shown window, with fake assets and a fake URL opener in place of
 * the real ones. Requests for help documents leave through callbacks that record their arguments,
 * and just the quick start callback goes on to open a document in the workspace harness. The About
 * box, licence list and welcome tour are instead looked up as children of the window and driven by
 * clicks. The texts belong to the fixture and reach the actions through the view context, so the
 * language can change between two calls.
 */
#include "workspace/actions/mk_workspace_help_actions.h"

#include "editor/note_editor/mk_pane_test_files.h"
#include "editor/note_editor/mk_started_task.h"
#include "foundation/mk_async.h"
#include "help/mk_about_dialog.h"
#include "help/mk_licenses_dialog.h"
#include "l10n/mk_app_localizations_lookup.h"
#include "platform/url_opener/mk_url_opener.h"
#include "support/mk_test_paths.h"
#include "theme/mk_app_themes.h"
#include "ui/app/mk_placeholder_pages.h"
#include "ui/controls/mk_snack_bar_messenger.h"
#include "ui/mk_view_context.h"
#include "workspace/support/mk_temporary_storage_roots.h"
#include "workspace/support/mk_workspace_harness.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Each link differs, so a swapped pair shows up in the opened URLs. The last one is a bare mail
// address, which the About test expects to be opened with a mailto: prefix.
const MkProductLinks kHelpTestLinks{QStringLiteral("https://home.test/start"),
                                    QStringLiteral("https://home.test/tip"),
                                    QStringLiteral("https://home.test/privacy"),
                                    QStringLiteral("https://home.test/license"),
                                    QStringLiteral("help@home.test")};

struct HelpDocumentRequest
{
    // Stays null for the welcome document, whose callback is given no language code.
    QString languageCode;
    QString displayName;
    QString loadErrorMessage;
};

class WorkspaceHelpActionsTest : public testing::Test
{
protected:
    WorkspaceHelpActionsTest()
    {
        // The context has to be installed first, because setLanguage writes the texts into it.
        context = MkViewContext::install(&window, buildLightTheme(QLocale(QStringLiteral("en"))),
                                         false);
        setLanguage(MkLocale(QStringLiteral("en")));
        window.resize(900, 600);
        window.show();
        // The tests wait for visible dialogs and send mouse clicks, so the window must be on
        // screen before a test body starts.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    ~WorkspaceHelpActionsTest() override
    {
        // The context holds a plain pointer to the texts, and texts is destroyed before window
        // because it is declared later. Clearing the pointer here keeps the window's teardown from
        // seeing freed texts.
        context->setLocalizations(nullptr);
    }

    void setLanguage(const MkLocale &locale)
    {
        texts = lookupAppLocalizations(locale);
        context->setLocalizations(texts.get());
    }

    // Builds a new object on each call and destroys the one before, so a reference from an earlier
    // call must not be used after the next. Without an argument the fake assets are used; the
    // licence test passes a real folder.
    WorkspaceHelpActions &actions(std::shared_ptr<const MkAppAssets> assets = {})
    {
        WorkspaceHelpActionsDependencies dependencies;
        dependencies.pageContext = [this] { return &window; };
        dependencies.openWelcomeDocument = [this](QString name, QString error) -> QCoro::Task<void> {
            requests.append({QString(), name, error});
            co_return;
        };
        // Records the request first and then opens the document through the session, so a test can
        // compare the language asked for with the document that was opened. The session takes the
        // name before the code, the reverse of the callback's order.
        dependencies.openQuickStartDocument = [this](QString code, QString name,
                                                     QString error) -> QCoro::Task<void> {
            requests.append({code, name, error});
            co_await harness.session->openQuickStart(name, code, error);
        };
        dependencies.openMarkdownReferenceDocument = [this](QString code, QString name,
                                                            QString error) -> QCoro::Task<void> {
            requests.append({code, name, error});
            co_return;
        };
        dependencies.urlOpener = &opener;
        dependencies.assets = assets ? assets : fakeAssets;
        dependencies.links = kHelpTestLinks;
        help = std::make_unique<WorkspaceHelpActions>(std::move(dependencies));
        return *help;
    }

    // Polls until a dialog of this type is a visible descendant of the window, and returns null
    // when the wait times out. Callers must therefore assert on the result before using it.
    template <typename Dialog>
    Dialog *waitForDialog()
    {
        Dialog *found = nullptr;
        const bool shown = QTest::qWaitFor([&] {
            // Looked up again on each poll, because the dialog may not have been created at the
            // first one.
            found = window.findChild<Dialog *>();
            return found != nullptr && found->isVisible();
        });
        return shown ? found : nullptr;
    }

    // Declared first and so destroyed last, after the help actions whose page context points to
    // it.
    QWidget window;
    MkViewContext *context = nullptr;
    std::unique_ptr<AppLocalizations> texts;
    MkWorkspaceHarness harness;
    std::shared_ptr<MkFakeAppAssets> fakeAssets = std::make_shared<MkFakeAppAssets>();
    MkFakeUrlOpener opener;
    QList<HelpDocumentRequest> requests;
    std::unique_ptr<WorkspaceHelpActions> help;
};

TEST_F(WorkspaceHelpActionsTest, TheHelpDocumentsAreAskedForInThePageLanguage)
{
    // Quick start texts exist here in English and Chinese only, so German has to fall back to
    // English.
    harness.assets->setText(QStringLiteral("assets/help/quick_start_en.md"),
                            QStringLiteral("# Quick Start\n"));
    harness.assets->setText(QStringLiteral("assets/help/quick_start_zh.md"),
                            QStringLiteral("# 快速入门\n"));
    struct Case
    {
        MkLocale locale;
        QString code;
        QString identity;
    };
    // For German the callback gets the code de, yet the opened document ends in /en: the fallback
    // happens after the request. For Chinese with the Hant script just the language part, zh, is
    // passed on.
    const QList<Case> cases{
        {MkLocale(QStringLiteral("de")), QStringLiteral("de"),
         QStringLiteral("asset://help/quick-start/en")},
        {MkLocale::fromSubtags(QStringLiteral("zh"), QStringLiteral("Hant")), QStringLiteral("zh"),
         QStringLiteral("asset://help/quick-start/zh")},
        {MkLocale(QStringLiteral("en")), QStringLiteral("en"),
         QStringLiteral("asset://help/quick-start/en")},
    };
    // One object serves all the languages, so the test fails if the actions keep the texts or the
    // language they were built with.
    WorkspaceHelpActions &help = actions();
    for (const Case &test : cases) {
        SCOPED_TRACE(test.code.toStdString());
        setLanguage(test.locale);
        requests.clear();
        mkWaitFor(help.openQuickStart());
        ASSERT_EQ(requests.size(), 1);
        EXPECT_EQ(requests.constFirst().languageCode, test.code);
        EXPECT_EQ(requests.constFirst().displayName, texts->quickStartTitle() + QStringLiteral(".md"));
        EXPECT_EQ(requests.constFirst().loadErrorMessage, texts->quickStartLoadError());
        EXPECT_EQ(harness.split->activeController()->openedDocumentIdentity(), test.identity);
    }

    // The loop took its expected texts from the same lookup as the actions. The English wording is
    // spelled out here, so a changed message is noticed as well.
    setLanguage(MkLocale(QStringLiteral("en")));
    requests.clear();
    mkWaitFor(help.openWelcome());
    mkWaitFor(help.openMarkdownReference());
    ASSERT_EQ(requests.size(), 2);
    EXPECT_EQ(requests.at(0).displayName, QStringLiteral("Welcome.md"));
    EXPECT_EQ(requests.at(0).loadErrorMessage, QStringLiteral("Welcome could not be loaded."));
    EXPECT_EQ(requests.at(1).displayName, QStringLiteral("Markdown Reference.md"));
    EXPECT_EQ(requests.at(1).loadErrorMessage,
              QStringLiteral("Markdown Reference could not be loaded."));
}

TEST_F(WorkspaceHelpActionsTest, AboutShowsTheVersionAndTheFiveLinksInOrder)
{
    // The task of showAbout ends while the dialog is still open, unlike that of the welcome tour,
    // so it can be waited for before the dialog is looked up.
    mkWaitFor(actions().showAbout());
    MkAboutDialog *dialog = waitForDialog<MkAboutDialog>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->findChild<QLabel *>(QStringLiteral("aboutTitle"))->text(), QStringLiteral("Mnemark"));
    EXPECT_EQ(dialog->findChild<QLabel *>(QStringLiteral("aboutVersion"))->text(),
              QStringLiteral("Version: 0.6.0+7"));
    EXPECT_EQ(dialog->findChild<QLabel *>(QStringLiteral("aboutBeta"))->text(),
              QStringLiteral("Beta version"));
    QStringList labels;
    for (const QPushButton *button : dialog->linkButtons()) {
        labels.append(button->text());
    }
    // The home page button shows just the host, home.test without the scheme and the path, and the
    // mail button shows the bare address.
    EXPECT_EQ(labels, (QStringList{QStringLiteral("home.test"), QStringLiteral("Support Mnemark"),
                                   QStringLiteral("Privacy Policy"), QStringLiteral("License Agreement"),
                                   QStringLiteral("help@home.test")}));

    for (QPushButton *button : dialog->linkButtons()) {
        button->click();
    }
    // The links may be opened after the click returns, so the test waits for all five before it
    // compares their order.
    ASSERT_TRUE(QTest::qWaitFor([&] { return opener.openedUrls().size() == 5; }));
    EXPECT_EQ(opener.openedUrls(),
              (QList<QUrl>{QUrl(kHelpTestLinks.homePage), QUrl(kHelpTestLinks.tipPage),
                           QUrl(kHelpTestLinks.privacyPage), QUrl(kHelpTestLinks.licenseAgreementPage),
                           QUrl(QStringLiteral("mailto:help@home.test"))}));
    EXPECT_EQ(context->snackBarMessenger().currentSnackBar(), nullptr);

    dialog->closeButton()->click();
    // A hidden dialog would still be found as a child, so this waits for it to be destroyed or
    // detached, not merely closed.
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.findChild<MkAboutDialog *>() == nullptr; }));
}

TEST_F(WorkspaceHelpActionsTest, AClickOutsideClosesAboutAndReachesNothingElse)
{
    auto *behind = new QPushButton(QStringLiteral("behind"), &window);
    behind->setGeometry(10, 10, 120, 30);
    behind->show();
    // Counts clicks that get through to the button, which must stay at zero while the About box is
    // open.
    int clicks = 0;
    QObject::connect(behind, &QPushButton::clicked, [&] { ++clicks; });
    mkWaitFor(actions().showAbout());
    MkAboutDialog *dialog = waitForDialog<MkAboutDialog>();
    ASSERT_NE(dialog, nullptr);
    // Inside it stays.
    QTest::mouseClick(dialog, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_TRUE(dialog->isVisible());

    // Aimed at the button, outside the dialog: the click has to close the dialog and be used up by
    // doing so.
    QTest::mouseClick(behind, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.findChild<MkAboutDialog *>() == nullptr; }));
    EXPECT_EQ(clicks, 0);
}

TEST_F(WorkspaceHelpActionsTest, ALinkThatCannotBeOpenedShowsTheLinkError)
{
    // Set before the dialog opens, so that the click below is the first link to fail. The last
    // button is the mail link, which shows that it reports errors too.
    opener.failWithError();
    mkWaitFor(actions().showAbout());
    MkAboutDialog *dialog = waitForDialog<MkAboutDialog>();
    ASSERT_NE(dialog, nullptr);
    dialog->linkButtons().last()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return context->snackBarMessenger().currentSnackBar() != nullptr; }));
    const MkSnackBar &shown = context->snackBarMessenger().currentSnackBar()->snackBar();
    EXPECT_EQ(shown.text, QStringLiteral("Could not open the link."));
    // Compared with a default snack bar, so the test holds whatever the default duration is.
    EXPECT_EQ(shown.duration, MkSnackBar{}.duration);
}

TEST_F(WorkspaceHelpActionsTest, TheLicencePageListsTheLinkedLibrariesWithTheirTexts)
{
    // The licences that the build puts beside the executable.
    const QString bundle = mkTestBinaryPath(QStringLiteral("main/assets"));
    // Checked up front so that a missing bundle fails with its path instead of as an empty library
    // list.
    ASSERT_TRUE(QFileInfo(bundle + QStringLiteral("/licenses/index.tsv")).isFile()) << bundle.toStdString();
    mkWaitFor(actions(std::make_shared<MkFolderAppAssets>(bundle)).showThirdPartyLicenses());
    MkLicensesDialog *dialog = waitForDialog<MkLicensesDialog>();
    ASSERT_NE(dialog, nullptr);

    QStringList libraries;
    for (int row = 0; row < dialog->libraryList()->count(); ++row) {
        libraries.append(dialog->libraryList()->item(row)->text());
    }
    for (const QString &expected : {QStringLiteral("Qt"), QStringLiteral("SQLite"), QStringLiteral("QCoro")}) {
        SCOPED_TRACE(expected.toStdString());
        const qsizetype row = libraries.indexOf(expected);
        // A library that is not listed gives -1, and the test stops here before that is used as a
        // row.
        ASSERT_GE(row, 0);
        dialog->libraryList()->setCurrentRow(int(row));
        // Read straight after the row changes, so the text has to be filled in by the selection
        // itself. The two checks below tell a real licence text from an empty page or a short
        // message.
        const QString text = dialog->licenseText()->toPlainText();
        EXPECT_TRUE(text.contains(QStringLiteral("Copyright"), Qt::CaseInsensitive));
        EXPECT_GT(text.size(), 200);
    }
    EXPECT_NE(dialog->aboutQtButton(), nullptr);
    dialog->reject();
}

TEST_F(WorkspaceHelpActionsTest, EveryWayOfFinishingTheTourClosesOnlyTheTour)
{
    // The startup file is written below these temporary roots, and both its bytes and its time are
    // kept. Comparing the time as well catches a file that was rewritten with the same content.
    MkTemporaryStorageRoots roots;
    const QString startupFile = roots.roamingRoot() + QStringLiteral("/tervolk/Mnemark/startup.json");
    QDir().mkpath(QFileInfo(startupFile).path());
    const QByteArray startupBytes = R"({"schemaVersion": 1, "onboardingVersion": 0, "themeMode": "light"})";
    ASSERT_TRUE(mkWriteTestFile(startupFile, startupBytes));
    const QDateTime startupTime = QFileInfo(startupFile).lastModified();

    WorkspaceHelpActions &help = actions();
    for (const bool finish : {false, true}) {
        SCOPED_TRACE(finish ? "finish" : "skip");
        // The task ends only when the tour is closed, so waiting for it here would block before a
        // button could be clicked. It is started and then watched instead.
        MkStartedTask<void> tour(help.showWelcomeTour());
        QDialog *dialog = nullptr;
        ASSERT_TRUE(QTest::qWaitFor([&] {
            dialog = window.findChild<QDialog *>(QStringLiteral("welcomeTourDialog"));
            return dialog != nullptr && dialog->isVisible();
        }));
        EXPECT_FALSE(tour.done());
        auto *pages = dialog->findChild<MkPlaceholderOnboardingPage *>();
        ASSERT_NE(pages, nullptr);
        (finish ? pages->finishButton() : pages->skipButton())->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return tour.done(); }));
        EXPECT_FALSE(tour.failed());
        // Checked without another wait: once the task is done, the dialog must already be gone
        // from the window.
        EXPECT_EQ(window.findChild<QDialog *>(QStringLiteral("welcomeTourDialog")), nullptr);
        EXPECT_TRUE(window.isVisible());
    }
    EXPECT_EQ(mkReadTestFile(startupFile), startupBytes);
    EXPECT_EQ(QFileInfo(startupFile).lastModified(), startupTime);
}

} // namespace
