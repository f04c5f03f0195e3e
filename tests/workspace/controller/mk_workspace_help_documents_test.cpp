/*
 * Checks how the built-in help texts open: which asset and identity a language code leads to, that
 * a text already open gets its tab shown again, and that none can be saved in place. The fixture
 * puts short fake assets into the harness, and one test holds their loading back to force an
 * overlap. The last two tests read the real help files from the source tree instead. One compares
 * the headings found in the Markdown with those in the opened document, the other checks that the
 * guides use the window's own control names.
 */
#include "editor/doc_type/mk_doc_types.h"
#include "editor/note_editor/backing/mk_open_file_monitor.h"
#include "editor/note_editor/mk_pane_test_files.h"
#include "editor/note_editor/mk_started_task.h"
#include "foundation/mk_async.h"
#include "editor/mk_editor/document/model/blocks/mk_paragraph_node.h"
#include "editor/mk_editor/document/model/mk_top_blocks.h"
#include "editor/mk_editor/mk_document_editor.h"
#include "help/mk_help_document_backings.h"
#include "l10n/mk_app_localizations.h"
#include "l10n/mk_app_localizations_lookup.h"
#include "l10n/mk_locale.h"
#include "workspace/support/mk_workspace_harness.h"
#include "support/mk_test_paths.h"

#include <QDir>
#include <QRegularExpression>
#include <QTest>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Also the expected revision of the welcome's snapshot, which is the asset path and does not
// depend on the content.
const QString kWelcomeAsset = QStringLiteral("assets/default_workspace/Welcome.md");

class WorkspaceHelpDocumentsTest : public testing::Test
{
protected:
    WorkspaceHelpDocumentsTest()
    {
        // Each asset has its own heading, so the text in a pane tells which document and which
        // language was loaded.
        harness.assets->setText(kWelcomeAsset, QStringLiteral("# Welcome\n"));
        harness.assets->setText(QStringLiteral("assets/help/quick_start_en.md"),
                                QStringLiteral("# Quick Start\n"));
        harness.assets->setText(QStringLiteral("assets/help/quick_start_zh.md"),
                                QStringLiteral("# 快速入门\n"));
        harness.assets->setText(QStringLiteral("assets/help/markdown_reference_en.md"),
                                QStringLiteral("# Markdown Reference\n"));
        harness.assets->setText(QStringLiteral("assets/help/markdown_reference_zh.md"),
                                QStringLiteral("# Markdown 参考\n"));
    }

    void openWelcome()
    {
        // The first argument is the name shown for the document, the second the message for a
        // failed load.
        mkWaitFor(harness.session->openWelcome(QStringLiteral("Welcome.md"),
                                               QStringLiteral("Welcome could not be loaded.")));
        mkSettleEvents();
    }

    MkDocumentPaneController *active() const { return harness.split->activeController(); }

    MkWorkspaceHarness harness;
};

TEST_F(WorkspaceHelpDocumentsTest, OpeningTheWelcomeTwiceShowsOneTab)
{
    openWelcome();
    MkDocumentPaneController *welcome = active();
    ASSERT_NE(welcome, nullptr);
    EXPECT_EQ(welcome->openedDocumentIdentity(), QStringLiteral("asset://help/welcome"));
    EXPECT_EQ(welcome->openedDocumentDisplayName(), QStringLiteral("Welcome.md"));
    EXPECT_EQ(harness.surface->surface(), MkWorkspaceSurface::document);

    // Another note in a new tab, then the welcome again: its tab comes back.
    harness.openInNewTab(harness.writeNote(QStringLiteral("a.md")));
    ASSERT_NE(active(), welcome);
    openWelcome();
    EXPECT_EQ(harness.documents.controllers().size(), 2);
    EXPECT_EQ(active(), welcome);
    // The second opening found the tab by its identity, so the asset was not loaded again.
    EXPECT_EQ(harness.assets->loadCount(), 1);
}

TEST_F(WorkspaceHelpDocumentsTest, TheLanguageCodePicksTheDocumentAndItsIdentity)
{
    struct Case
    {
        QString languageCode;
        QString quickStartIdentity;
        QString quickStartSource;
        QString referenceIdentity;
    };
    // Only zh has texts of its own. Other codes such as de and ja, and an empty code, lead to the
    // English document with the English identity.
    const QList<Case> cases{
        {QStringLiteral("de"), QStringLiteral("asset://help/quick-start/en"),
         QStringLiteral("# Quick Start\n"), QStringLiteral("asset://help/markdown-reference/en")},
        {QStringLiteral("zh"), QStringLiteral("asset://help/quick-start/zh"),
         QStringLiteral("# 快速入门\n"), QStringLiteral("asset://help/markdown-reference/zh")},
        {QStringLiteral("ja"), QStringLiteral("asset://help/quick-start/en"),
         QStringLiteral("# Quick Start\n"), QStringLiteral("asset://help/markdown-reference/en")},
        {QString(), QStringLiteral("asset://help/quick-start/en"), QStringLiteral("# Quick Start\n"),
         QStringLiteral("asset://help/markdown-reference/en")},
    };
    // The cases share one harness, so tabs add up. The first case opens the two English documents,
    // zh adds two more, and the last two cases find the English tabs again, which gives four in
    // the end.
    for (const Case &test : cases) {
        SCOPED_TRACE(test.languageCode.toStdString());
        EXPECT_EQ(QuickStartDocumentBacking::identityForLanguageCode(test.languageCode),
                  test.quickStartIdentity);
        mkWaitFor(harness.session->openQuickStart(QStringLiteral("Quick Start.md"),
                                                  test.languageCode,
                                                  QStringLiteral("Quick Start could not be loaded.")));
        ASSERT_NE(active(), nullptr);
        EXPECT_EQ(active()->openedDocumentIdentity(), test.quickStartIdentity);
        EXPECT_EQ(active()->openedDocumentDisplayName(), QStringLiteral("Quick Start.md"));
        // The identity alone would not reveal a wrong asset behind it, so the loaded text is
        // compared too.
        EXPECT_EQ(active()->openFileMonitor().acceptedSnapshot()->source(), test.quickStartSource);

        mkWaitFor(harness.session->openMarkdownReference(
            QStringLiteral("Markdown Reference.md"), test.languageCode,
            QStringLiteral("Markdown Reference could not be loaded.")));
        EXPECT_EQ(active()->openedDocumentIdentity(), test.referenceIdentity);
        EXPECT_EQ(active()->openedDocumentDisplayName(), QStringLiteral("Markdown Reference.md"));
    }
    // Two languages of each document.
    EXPECT_EQ(harness.documents.controllers().size(), 4);
    EXPECT_TRUE(harness.messages.isEmpty());
}

TEST_F(WorkspaceHelpDocumentsTest, AMissingAssetShowsTheLoadErrorAndOpensNothing)
{
    // A harness whose assets hold no help document at all.
    MkWorkspaceHarness bare;
    // The fixture's own harness cannot serve here, because the constructor has already filled its
    // assets.
    mkWaitFor(bare.session->openQuickStart(QStringLiteral("Quick Start.md"), QStringLiteral("en"),
                                           QStringLiteral("Quick Start could not be loaded.")));

    EXPECT_EQ(bare.messages, QStringList{QStringLiteral("Quick Start could not be loaded.")});
    EXPECT_EQ(bare.documents.controllers().size(), 1);
    // The single tab left has no backing, so the failed load neither added a tab nor left anything
    // in the existing one.
    EXPECT_FALSE(bare.documents.controllers().constFirst()->openFileMonitor().backing());
}

TEST_F(WorkspaceHelpDocumentsTest, SavingAHelpDocumentIsRefusedAndTheAssetStaysAsItWas)
{
    QTemporaryDir bundle;
    // The folder given to MkFolderAppAssets stands for the assets directory, so the leading assets
    // part of the asset path does not appear below it.
    const QString assetFile = bundle.filePath(QStringLiteral("default_workspace/Welcome.md"));
    QDir().mkpath(QFileInfo(assetFile).path());
    ASSERT_TRUE(mkWriteTestFile(assetFile, "# Welcome\n"));
    const auto assets = std::make_shared<MkFolderAppAssets>(bundle.path());
    const std::shared_ptr<WelcomeDocumentBacking> backing =
        mkWaitFor(WelcomeDocumentBacking::load(QStringLiteral("Welcome.md"), assets));

    // The revision passed is the current one, so the refusal comes from the backing being
    // read-only and not from an outdated revision.
    const MkDocumentBackingWriteResult written =
        mkWaitFor(backing->writeIfCurrent(backing->snapshot().revision(), QStringLiteral("changed")));
    EXPECT_EQ(written.status, MkDocumentBackingWriteStatus::readOnly);
    EXPECT_FALSE(written.snapshot.has_value());
    EXPECT_EQ(backing->snapshot().revision(), kWelcomeAsset);

    // Through the pane: nothing is written in place, and the save-as question is dismissed.
    MkDocumentPaneController &pane = *active();
    mkWaitFor(pane.openSourceDocumentBacking(backing, backing->snapshot(), MkDocTypes::markdown()));
    MkWorkspaceHarness::makeDirty(pane);
    EXPECT_FALSE(pane.canSaveInPlace());
    EXPECT_FALSE(mkWaitFor(harness.openedNoteActions->saveSourceFile(false, &pane)));
    // The refused save must leave the pane dirty, since marking it clean would hide edits that
    // were stored nowhere.
    EXPECT_TRUE(pane.isDirty());
    EXPECT_EQ(mkReadTestFile(assetFile), QByteArray("# Welcome\n"));
}

TEST_F(WorkspaceHelpDocumentsTest, ABackingThatLoadsAfterItsTabAppearedElsewhereIsDropped)
{
    // Loads from these assets now wait until release is called, which stops the opening halfway,
    // after it has found no tab with the welcome.
    harness.assets->hold();
    // Starts the task without waiting for it, so the test can act while the load is pending.
    MkStartedTask<void> opening(harness.session->openWelcome(
        QStringLiteral("Welcome.md"), QStringLiteral("Welcome could not be loaded.")));
    mkSettleEvents();
    ASSERT_FALSE(opening.done());

    // Meanwhile the welcome opens in a second tab by another way.
    auto other = std::make_shared<MkFakeAppAssets>();
    // A separate set of assets, because a load from the harness's own would be held as well.
    other->setText(kWelcomeAsset, QStringLiteral("# Welcome\n"));
    const std::shared_ptr<WelcomeDocumentBacking> first =
        mkWaitFor(WelcomeDocumentBacking::load(QStringLiteral("Welcome.md"), other));
    MkDocumentPaneController &elsewhere = harness.documents.createControllerAfter(active());
    mkWaitFor(elsewhere.openSourceDocumentBacking(first, first->snapshot(), MkDocTypes::markdown()));
    // The first tab is shown again, so the late open has to find the second one.
    harness.split->showDocumentInActivePane(*harness.documents.controllers().constFirst());
    ASSERT_NE(active(), &elsewhere);

    harness.assets->release();
    // Runs the event loop until the held load has finished and the opening has completed.
    ASSERT_TRUE(QTest::qWaitFor([&] { return opening.done(); }));
    EXPECT_FALSE(opening.failed());
    EXPECT_EQ(harness.documents.controllers().size(), 2);
    EXPECT_EQ(active(), &elsewhere);
    // The same backing object as before shows that the late one was dropped and did not replace
    // what the tab held.
    EXPECT_EQ(active()->openFileMonitor().backing(), first);
}

} // namespace

namespace {

// The headings of a Markdown text outside its fenced code, as (level, text).
QList<std::pair<int, QString>> helpAssetHeadings(const QString &markdown)
{
    // One to six hash signs, one space and some text, starting at the first column. An indented or
    // quoted heading is not matched.
    static const QRegularExpression heading(QStringLiteral("^(#{1,6}) (.+)$"));
    static const QRegularExpression fence(QStringLiteral("^(`{3,})"));
    QList<std::pair<int, QString>> headings;
    // The number of backticks that opened the current code block, or zero outside one.
    qsizetype openFence = 0;
    for (const QString &line : markdown.split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch fenceMatch = fence.match(line);
        if (openFence == 0 && fenceMatch.hasMatch()) {
            // The length is kept because a block ends only at a line with at least as many
            // backticks and nothing else. After an opening of four, a line of three is still
            // content, and so is a fence followed by a language name.
            openFence = fenceMatch.capturedLength(1);
        } else if (openFence > 0 && fenceMatch.hasMatch()
                   && fenceMatch.capturedLength(1) >= openFence && line.trimmed().count(QLatin1Char('`')) == line.trimmed().size()) {
            openFence = 0;
        } else if (openFence == 0) {
            // Reached only outside a code block, so a shell comment in an example is not taken for
            // a heading.
            if (const QRegularExpressionMatch match = heading.match(line); match.hasMatch()) {
                headings.append({int(match.capturedLength(1)), match.captured(2)});
            }
        }
    }
    return headings;
}

// Lists the headings of the opened document in the same (level, text) form, so both lists can be
// compared directly. It walks the top blocks only, which fits the text side, where headings must
// start at the first column.
QList<std::pair<int, QString>> helpPaneHeadings(MkDocumentPaneController &pane)
{
    QList<std::pair<int, QString>> headings;
    MkNode &root = *pane.editor()->document().root();
    for (MkNode::Ptr block = firstTopBlockNodeIn(root); block; block = nextTopBlockNode(*block)) {
        if (const auto paragraph = std::dynamic_pointer_cast<MkParagraphNode>(block);
            paragraph && paragraph->headingLevel()) {
            headings.append({*paragraph->headingLevel(), paragraph->text()});
        }
    }
    return headings;
}

TEST(WorkspaceHelpAssetsTest, EachHelpAssetOpensReadOnlyWithItsHeadings)
{
    struct Case
    {
        QString asset;
        QString displayName;
        // Takes the harness as an argument because each case runs in a fresh one that does not
        // exist yet when the table is built.
        std::function<QCoro::Task<void>(MkWorkspaceHarness &)> open;
    };
    // The returned function keeps its own copy of the code, since it is called after this one has
    // returned.
    const auto quickStart = [](QString code) {
        return [code](MkWorkspaceHarness &harness) {
            return harness.session->openQuickStart(QStringLiteral("Quick Start.md"), code,
                                                   QStringLiteral("Quick Start could not be loaded."));
        };
    };
    const auto reference = [](QString code) {
        return [code](MkWorkspaceHarness &harness) {
            return harness.session->openMarkdownReference(
                QStringLiteral("Markdown Reference.md"), code,
                QStringLiteral("Markdown Reference could not be loaded."));
        };
    };
    const QList<Case> cases{
        {kWelcomeAsset, QStringLiteral("Welcome.md"),
         [](MkWorkspaceHarness &harness) {
             return harness.session->openWelcome(QStringLiteral("Welcome.md"),
                                                 QStringLiteral("Welcome could not be loaded."));
         }},
        {QStringLiteral("assets/help/quick_start_en.md"), QStringLiteral("Quick Start.md"),
         quickStart(QStringLiteral("en"))},
        {QStringLiteral("assets/help/quick_start_zh.md"), QStringLiteral("Quick Start.md"),
         quickStart(QStringLiteral("zh"))},
        {QStringLiteral("assets/help/markdown_reference_en.md"),
         QStringLiteral("Markdown Reference.md"), reference(QStringLiteral("en"))},
        {QStringLiteral("assets/help/markdown_reference_zh.md"),
         QStringLiteral("Markdown Reference.md"), reference(QStringLiteral("zh"))},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.asset.toStdString());
        // The repository's own asset, as the bundle beside the executable holds it.
        const QString text = QString::fromUtf8(
            mkReadTestFile(mkTestSourcePath(test.asset)));
        ASSERT_FALSE(text.isEmpty());
        const QList<std::pair<int, QString>> expected = helpAssetHeadings(text);
        // Two empty lists would also compare equal, so a minimum number of headings keeps the
        // comparison below meaningful.
        ASSERT_GE(expected.size(), 3);
        EXPECT_EQ(expected.first().first, 1);

        MkWorkspaceHarness harness;
        // This is the only asset the test supplies, so opening the wrong document or language
        // could not show the expected headings.
        harness.assets->setText(test.asset, text);
        mkWaitFor(test.open(harness));
        mkSettleEvents();
        MkDocumentPaneController *pane = harness.split->activeController();
        ASSERT_NE(pane, nullptr);
        EXPECT_TRUE(harness.messages.isEmpty());
        EXPECT_EQ(pane->openedDocumentDisplayName(), test.displayName);
        ASSERT_NE(pane->openFileMonitor().backing(), nullptr);
        // The backing refuses writes and the pane starts in view mode; both are checked, as either
        // could go wrong alone.
        EXPECT_FALSE(pane->openFileMonitor().backing()->canWrite());
        EXPECT_EQ(pane->interactionMode(), NoteInteractionMode::view);
        EXPECT_EQ(helpPaneHeadings(*pane), expected);
    }
}

// The guides name the window's controls by the texts the window shows: the house icon is the
// folder panel's toggle, adding a workspace from an open one goes through the folder panel's
// menu, and saving is by hand until autosave is turned on.
TEST(HelpDocumentTexts, NameTheControlsAsTheWindowShowsThem)
{
    struct Case
    {
        QString asset;
        QString language;
        // A name for the control that the guide must not contain, in the guide's own language.
        QString staleHomeButton;
    };
    const QList<Case> cases{
        {QStringLiteral("assets/help/quick_start_en.md"), QStringLiteral("en"),
         QStringLiteral("home button")},
        {QStringLiteral("assets/help/quick_start_zh.md"), QStringLiteral("zh"),
         QStringLiteral("主页按钮")},
        {QStringLiteral("assets/default_workspace/Welcome.md"), QStringLiteral("en"),
         QStringLiteral("home button")},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.asset.toStdString());
        // The control names come from the localization for the guide's language, so changing a
        // label there without changing the guide makes this test fail.
        const std::unique_ptr<AppLocalizations> texts =
            lookupAppLocalizations(MkLocale(test.language));
        const QString text = QString::fromUtf8(mkReadTestFile(mkTestSourcePath(test.asset)));
        ASSERT_FALSE(text.isEmpty());
        // Counts a control as named only where its exact text stands between double asterisks, the
        // Markdown for bold. A plain mention is not enough.
        const auto names = [&text](const QString &control) {
            return text.contains(QStringLiteral("**") + control + QStringLiteral("**"));
        };
        // Searched without the bold markers, so the old wording is found anywhere in the text.
        EXPECT_FALSE(text.contains(test.staleHomeButton));
        EXPECT_TRUE(names(texts->uiToggleFolderPanel()));
        EXPECT_TRUE(names(texts->folderMoreOptions()));
        EXPECT_TRUE(names(texts->preferencesDocumentAutosave()));
        EXPECT_TRUE(names(texts->preferencesCategoryEditor()));
    }
}

} // namespace
