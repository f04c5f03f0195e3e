// The workspace page as the program builds it (real controllers, panes and editor) over a
// workspace folder and storage roots in temporary folders.

#include "cloud/workspace/dialogs/mk_workspace_switcher_dialog.h"
#include "config/mk_app_config_store.h"
#include "editor/note_editor/pane/mk_document_autosave_controller.h"
#include "editor/note_editor/pane/mk_document_pane_controller.h"
#include "editor/note_editor/mk_documents_controller.h"
#include "editor/note_editor/mk_opened_note_actions.h"
#include "editor/note_editor/mk_pane_test_files.h"
#include "filesystem/mk_safe_file_operations.h"
#include "foundation/mk_async.h"
#include "coordination/mk_cross_process_lease_service.h"
#include "persistence/mk_app_storage_paths.h"
#include "persistence/mk_storage_format_versions.h"
#include "platform/file_dialogs/mk_fake_file_dialogs.h"
#include "platform/file_replacement/mk_fake_file_replacement_platform.h"
#include "theme/mk_app_themes.h"
#include "ui/app/mk_completion.h"
#include "ui/appearance/mk_theme_palette.h"
#include "ui/mk_view_context.h"
#include "ui/note_editor/mk_document_pane_editor.h"
#include "ui/note_editor/mk_unsaved_changes_dialog.h"
#include "workspace/actions/mk_workspace_document_actions.h"
#include "workspace/controller/mk_workspace_editor_split_controller.h"
#include "workspace/mk_workspace_page_bindings.h"
#include "workspace/controller/mk_workspace_surface_controller.h"
#include "workspace/mk_workspace_page.h"

#include "srs/review_summary/mk_review_summary_page.h"
#include "workspace/panels/mk_agenda_page.h"
#include "workspace/mk_workspace_view_model.h"
#include "workspace/panels/mk_folder_panel.h"
#include "ui/controls/mk_popup_menu.h"
#include "workspace/helpers/mk_workspace_file_open_menu.h"
#include "workspace/panels/mk_workspace_start_page.h"
#include "workspace/panels/mk_workspace_surface_placeholder.h"
#include "workspace/support/mk_temporary_storage_roots.h"
#include "workspace/support/mk_workspace_page_fixture.h"
#include "workspace/widgets/mk_document_tab_button.h"
#include "workspace/widgets/mk_external_file_banner.h"
#include "workspace/controller/mk_workspace_document_session_controller.h"
#include "workspace/widgets/mk_document_tab_strip.h"
#include "workspace/widgets/mk_workspace_shell.h"
#include "workspace/widgets/mk_workspace_status_bar.h"
#include "workspace/helpers/mk_end_aligned_scroll_text.h"
#include "editor/mk_editor/view/widget/mk_document_widget.h"
#include "editor/mk_editor/view/widget/mk_document_surface.h"
#include "editor/mk_editor/view/render/mk_scroll_position.h"
#include "workspace/controller/mk_workspace_settings_controller.h"
#include "editor/mk_editor/mk_document_editor.h"
#include "editor/mk_editor/view_model/mk_document_view_model.h"
#include "editor/mk_editor/view_model/node_view_model/mk_document_root_node_view_model.h"
#include "editor/mk_editor/view_model/node_view_model/mk_inline_image_node_view_model.h"
#include "support/mk_test_paths.h"
#include "support/mk_window_system_capture.h"
#include "workspace/controller/mk_image_viewer_controller.h"
#include "workspace/widgets/floating_window/mk_floating_window_overlay.h"
#include "workspace/widgets/floating_window/mk_floating_window_title_button.h"
#include "workspace/widgets/image_viewer/mk_image_viewer_page.h"
#include "workspace/widgets/image_viewer/mk_image_viewer_title_bar.h"
#include <QScrollArea>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListView>
#include <QTimer>
#include <QToolButton>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <QCoroTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <functional>

#include <sys/stat.h>

namespace {

// Drives a real workspace page in a shown window with clicks, keys and direct controller calls,
// then compares its panes, tabs, messages and the files on disk. The fixture's constructor writes
// the notes and a stored configuration; start() builds the page, shows the window and completes
// the first frame. Work goes on over later turns of the event loop, so checks poll with
// waitUntil() while settle() drains what is already queued. Whatever the page reads at start-up,
// such as the configuration or the autosave delay, has to be set before start().
const QByteArray kNoteA = "# Title\n"
                          "\n"
                          "Some paragraph text.\n"
                          "\n"
                          "- one\n"
                          "- two\n"
                          "\n"
                          "```js\n"
                          "let x = 1;\n"
                          "```\n"
                          "\n"
                          "| Name | Count |\n"
                          "| --- | --- |\n"
                          "| apples | 3 |"; // the codec keeps no single final line end

// Builds the file expected after typing at the paragraph's end. The paragraph starts at byte 9 and
// is 20 bytes long, so the word goes in at byte 29: "xyz" gives "Some paragraph text.xyz".
// Comparing whole files this way also shows that the list, the code block and the table were
// written back unchanged.
QByteArray withTypedWord(const QByteArray &word)
{
    QByteArray bytes = kNoteA;
    const QByteArray paragraph = "Some paragraph text.";
    bytes.insert(bytes.indexOf(paragraph) + paragraph.size(), word);
    return bytes;
}

// Returns false when the time runs out and does not fail the test itself, so callers wrap it in
// EXPECT_TRUE or ASSERT_TRUE. The ten seconds bound a failing check.
bool waitUntil(std::function<bool()> condition,
               std::chrono::milliseconds timeout = std::chrono::seconds(10))
{
    return mkPageTestWaitUntil(std::move(condition), timeout);
}

// Owns the window, the storage roots and the workspace folder, while a test makes the page through
// start() or by hand. The page uses these members, so it has to be deleted before any of them
// goes.
class MkWorkspacePageTest : public testing::Test
{
protected:
    MkWorkspacePageTest()
    {
        window.resize(1200, 800);
        // The theme is installed on the window, the page's parent, before a page exists. The page
        // then finds this context through MkViewContext::of().
        MkViewContext::install(&window, buildLightTheme(QLocale(QStringLiteral("en"))), false);
        layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        // The workspace is a subfolder of the temporary folder, which QTemporaryDir does not
        // create, so it must be made before the notes are written.
        QDir().mkpath(root());
        mkWriteTestFile(path(QStringLiteral("a.md")), kNoteA);
        QDir().mkpath(path(QStringLiteral("sub")));
        mkWriteTestFile(path(QStringLiteral("sub/b.md")), "# B\n\nBee text.\n");
        // "Café" in Latin-1: not UTF-8.
        mkWriteTestFile(path(QStringLiteral("c.txt")), QByteArray("Caf\xe9\n"));
        // Start-up restores a workspace from the stored configuration, so the entry, its id as the
        // last active one and the local kind are all stored here. A test that wants another start
        // overrides them with storeConfig() before start().
        MkAppConfig::Changes changes;
        changes.localWorkspaces = QList<MkWorkspaceConfig>{workspace()};
        changes.lastActiveLocalWorkspaceId = std::optional<QString>(workspace().id());
        changes.startupWorkspaceKind = MkStartupWorkspaceKind::local;
        changes.documentAutosaveEnabled = true;
        storeConfig(changes);
    }

    MkWorkspaceConfig workspace() const
    {
        return MkWorkspaceConfig(QStringLiteral("ws"), QStringLiteral("Notes"), root());
    }

    // Merges the given changes into what is stored; fields left unset keep their value. Changing
    // only the startup kind to none, for example, leaves the workspace "Notes" in the list. It
    // waits for the write, so a page built next reads the new values.
    void storeConfig(const MkAppConfig::Changes &changes)
    {
        MkAppConfigStore store(configLocations());
        mkWaitFor(store.update([changes](const MkAppConfig &config) { return config.copyWith(changes); }));
    }

    // Loads through a new store, so a test sees what reached the disk and not what the page holds
    // in memory.
    MkAppConfig storedConfig()
    {
        MkAppConfigStore store(configLocations());
        return mkWaitFor(store.load());
    }

    // Null while the content shows another view, so polling conditions have to test the result
    // before they use it.
    MkWorkspaceStartPage *startPage() const
    {
        return qobject_cast<MkWorkspaceStartPage *>(page->content()->currentView());
    }

    ~MkWorkspacePageTest() override
    {
        // The page goes first, while the window, the dialogs and the storage roots it was given
        // still exist. Deleting a null page is harmless, which covers a test that has taken its
        // page down already.
        delete page;
        window.hide();
        // Deleting the page can leave deferred deletions behind, and these are run before the
        // members are destroyed.
        settle();
    }

    QString root() const { return workspaceFolder.filePath(QStringLiteral("notes")); }
    QString path(const QString &relative) const { return QDir(root()).filePath(relative); }

    // The page and the test's own stores both use these locations, so storeConfig() and
    // storedConfig() work on the same files as the page.
    MkAppConfigLocations configLocations() const
    {
        return MkAppConfigLocations::fixed(storage.executableFolder(),
                                           MkAppStoragePaths::roamingDataRootSync());
    }

    // The page as the program makes it, with the dialogs and the logger of a test.
    void start(const MkSafeFileOperations *files = nullptr,
               std::optional<QString> pathToOpen = std::nullopt)
    {
        MkWorkspacePageArguments arguments;
        // A path given here is opened during start-up, like a file handed to the program when it
        // is launched.
        arguments.pathToOpen = pathToOpen;
        arguments.firstFrame = firstFrame;
        arguments.onWorkspaceRestored = [this] { ++restored; };
        MkWorkspacePageServices services;
        services.fileDialogs = &dialogs;
        services.safeFiles = files;
        services.configLocations = configLocations();
        services.documentsFolder = storage.documentsFolder();
        services.autosaveIdleDelay = autosaveIdleDelay;
        // Accepts the offered PDF settings as they are, so an export runs through without a
        // dialog.
        services.pdfSettingsPrompt = [](QWidget *, const PdfExportSettings &settings) {
            return std::optional<PdfExportSettings>(settings);
        };
        // Stands in for the folder chooser: it counts the question and answers with chosenFolder,
        // which is empty unless a test sets it.
        services.chooseFolder = [this](QString) -> QCoro::Task<std::optional<QString>> {
            ++folderQuestions;
            co_return chosenFolder;
        };
        // Only counts the call, which lets a test tell a cancelled close from one that went
        // through.
        services.shutdownLogger = [this]() -> QCoro::Task<void> {
            ++loggerShutdowns;
            co_return;
        };
        page = new MkWorkspacePage(std::move(arguments), std::move(services), &window);
        // Connected before the first frame completes, so messages shown during start-up are
        // collected as well.
        QObject::connect(page, &MkWorkspacePage::messageShown,
                         [this](const QString &message) { messages.append(message); });
        layout->addWidget(page);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        // QApplication::focusWidget() is null while no window of the program is active, and the
        // typing helpers send their keys there. An exposed window alone is therefore not enough.
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        firstFrame->complete();
        // Asking for exactly one restored signal also makes the start fail if the callback ran
        // twice.
        ASSERT_TRUE(waitUntil([this] { return page->isStartupFinished() && restored == 1; }));
        settle();
    }

    // The folder panel is in the right side panel, which starts hidden.
    void showFolderPanel()
    {
        page->frame()->shell()->statusBar()->rightPanelButton()->click();
        settle();
        // The panel must exist before the next line polls it, because the condition there
        // dereferences the pointer.
        ASSERT_NE(folderPanel(), nullptr);
        ASSERT_TRUE(waitUntil([this] { return folderPanel()->isVisible(); }));
    }

    // Handles queued events and then the deferred deletions, which processEvents() alone would
    // leave pending. One event can queue another, hence several rounds. The loop has a fixed
    // length and waits for no timer or file, so anything that takes time needs waitUntil().
    static void settle()
    {
        for (int round = 0; round < 6; ++round) {
            QApplication::processEvents();
            QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }

    FolderPanel *folderPanel() const { return page->findChild<FolderPanel *>(); }

    // Gives an empty list while the panel does not exist, so a condition can poll it early. An
    // empty folder looks the same.
    QStringList folderRows() const
    {
        FolderPanel *panel = folderPanel();
        return panel != nullptr ? panel->rowNames() : QStringList();
    }

    // Clicks a row of the folder listed at the moment, so "b.md" can be clicked only after "sub"
    // has been entered. The panel has to be visible, which showFolderPanel() sees to.
    void clickRow(const QString &text, Qt::MouseButton button = Qt::LeftButton)
    {
        ASSERT_TRUE(folderPanel()->isVisible());
        const QRect row = folderPanel()->rowRect(text);
        // A name that is not listed gives an invalid rectangle; stopping here keeps the click from
        // landing on some other place.
        ASSERT_TRUE(row.isValid()) << text.toStdString();
        QTest::mouseClick(folderPanel()->list()->viewport(), button, {}, row.center());
        settle();
    }

    // Chooses "Open in New Tab" from the row's context menu.
    void openRowInNewTab(const QString &text)
    {
        // The timer is started before the right click, so it can answer the menu even if the click
        // does not return until the menu has closed.
        auto *timer = new QTimer;
        timer->setInterval(5);
        QObject::connect(timer, &QTimer::timeout, [timer] {
            auto *menu = qobject_cast<MkPopupMenu *>(QApplication::activePopupWidget());
            // Until the menu is up each tick does nothing, and the next one looks again five
            // milliseconds later.
            if (menu == nullptr || !menu->isVisible()) {
                return;
            }
            // Stopped before the choice is made, so that no further tick can choose a second time
            // while the menu is handling the first.
            timer->stop();
            timer->deleteLater();
            menu->select(QVariant::fromValue(MkWorkspaceFileMenuAction::openInNewTab));
        });
        timer->start();
        clickRow(text, Qt::RightButton);
        // The offscreen platform activates a popup's window asynchronously; when the menu closes
        // before that lands, the page's window is left inactive, so activate it again.
        ASSERT_TRUE(waitUntil([] { return QApplication::activePopupWidget() == nullptr; }));
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }

    // Null as long as no pane holds the file, which is why tests poll this to learn that a note
    // has opened. The path is relative to the workspace root.
    MkDocumentPaneController *paneOf(const QString &relative) const
    {
        return page->documents().controllerForPath(path(relative));
    }

    // Counts only tabs that can be seen. A button inside a hidden strip is not visible either, so
    // the list is empty while the strip is hidden, even with a note open.
    QStringList tabTitles() const
    {
        QStringList titles;
        for (DocumentTabButton *tab : page->findChildren<DocumentTabButton *>()) {
            if (tab->isVisible()) {
                titles.append(tab->title());
            }
        }
        return titles;
    }

    QString statusLabel() const
    {
        return page->frame()->shell()->statusBar()->documentLabel()->text();
    }

    // The editor widget that shows `pane`.
    MkDocumentPaneEditor *editorOf(MkDocumentPaneController *pane) const
    {
        for (MkDocumentPaneEditor *editor : page->findChildren<MkDocumentPaneEditor *>()) {
            // An editor can exist without being shown, so both its visibility and its pane have to
            // match. The result is null for a pane that no visible editor shows.
            if (editor->isVisible() && editor->pane() == pane) {
                return editor;
            }
        }
        return nullptr;
    }

    // Clicks at the end of the paragraph "Some paragraph text." and types `word`. A note opens for
    // reading; the double click enters editing where it lands.
    void typeAtParagraphEnd(MkDocumentPaneController *pane, const QString &word)
    {
        MkDocumentPaneEditor *editor = editorOf(pane);
        ASSERT_NE(editor, nullptr);
        QWidget *viewport = editor->documentWidget()->surface().viewport();
        // Relies on the layout of kNoteA, where the heading is the first top-level block and the
        // paragraph the second. A note built differently would get the text somewhere else.
        MkNode::Ptr heading = firstTopBlockNodeIn(*pane->editor()->document().root());
        MkNode::Ptr paragraph = nextTopBlockNode(*heading);
        // The paragraph has no view, key or rectangle until it has been laid out. The code below
        // dereferences all three, so it must not run earlier.
        ASSERT_TRUE(waitUntil([&] {
            const MkNodeView::Ptr view =
                pane->documentView()->rootNodeView()->maybeGetNodeView(paragraph->id());
            return view && view->renderState().key() && view->renderState().key()->viewportRect();
        }));
        const QRectF rect = *pane->documentView()
                                 ->rootNodeView()
                                 ->maybeGetNodeView(paragraph->id())
                                 ->renderState()
                                 .key()
                                 ->viewportRect();
        // Aims four pixels inside the right edge, at half the height: a paragraph box ending at x
        // = 600 is clicked at x = 596. The point is in the box but beyond the short text, so the
        // cursor lands after the last character.
        const QPoint end(int(rect.right()) - 4, int(rect.center().y()));
        // A note shown again in its pane checks its file before it takes input again, and the
        // clicks would be lost on a note still checking.
        ASSERT_TRUE(waitUntil([pane] {
            return pane->lifecycleState() == MkDocumentPaneLifecycleState::responsive;
        }));
        // A pane already in edit mode needs just one click to place the cursor; the pair of clicks
        // is only for entering it.
        if (pane->interactionMode() != NoteInteractionMode::edit) {
            QTest::mouseClick(viewport, Qt::LeftButton, {}, end);
            QTest::mouseClick(viewport, Qt::LeftButton, {}, end);
            settle();
        } else {
            QTest::mouseClick(viewport, Qt::LeftButton, {}, end);
            settle();
        }
        // The keys go where the focus is: in the note, not whichever view held it before.
        QWidget *document = editor->documentWidget();
        // The focused widget may be the document widget or a child of it, so both are accepted.
        ASSERT_TRUE(waitUntil([document] {
            QWidget *focused = QApplication::focusWidget();
            return focused != nullptr && (focused == document || document->isAncestorOf(focused));
        })) << "focus on "
            << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className()
                                            : "nothing")
            << ", window active: " << window.isActiveWindow();
        QTest::keyClicks(QApplication::focusWidget(), word);
        settle();
    }

    // a.md with "xyz" typed into it and autosave off, so it stays edited.
    MkDocumentPaneController *startWithAnEditedNote()
    {
        start();
        // Switched off before anything is typed, since an autosave would write the edit and take
        // away the unsaved state the callers need.
        mkWaitFor(page->settingsController().applyDocumentAutosaveEnabled(false, false));
        openNotesOfTheFixture();
        MkDocumentPaneController *a = paneOf(QStringLiteral("a.md"));
        typeAtParagraphEnd(a, QStringLiteral("xyz"));
        // A fatal assertion cannot be used in a function that returns a value, so this one only
        // records the failure. The callers check the pointer and the dirty state again before
        // going on.
        EXPECT_TRUE(a != nullptr && a->isDirty());
        return a;
    }

    // Opens a.md alone, by one click on its row; b.md and c.txt stay closed. The page must have
    // been started, since the click needs its folder panel.
    void openNotesOfTheFixture()
    {
        showFolderPanel();
        clickRow(QStringLiteral("a.md"));
        ASSERT_TRUE(waitUntil([this] { return paneOf(QStringLiteral("a.md")) != nullptr; }));
    }

    // Members are destroyed in reverse order, so the storage roots and the workspace folder,
    // declared ahead of the window, outlive it.
    MkTemporaryStorageRoots storage;
    QTemporaryDir workspaceFolder;
    QWidget window;
    QVBoxLayout *layout = nullptr;
    MkFakeFileDialogs dialogs;
    // The page's autosave delay; none: the product's.
    std::optional<std::chrono::milliseconds> autosaveIdleDelay;
    // Shared with the page, so a test can complete the frame even after the page is gone.
    std::shared_ptr<MkCompletion> firstFrame = std::make_shared<MkCompletion>();
    // The window is its parent, but the fixture deletes it explicitly. A test that deletes it must
    // set the pointer to null, or the destructor would delete it twice.
    MkWorkspacePage *page = nullptr;
    QStringList messages;
    // Counts calls, not just whether there was one; start() expects exactly one.
    int restored = 0;
    int loggerShutdowns = 0;
    std::optional<QString> chosenFolder;
    int folderQuestions = 0;
};

TEST_F(MkWorkspacePageTest, TheFolderPanelListsTheWorkspaceAndOpensNotesIntoTabs)
{
    start();
    showFolderPanel();
    EXPECT_TRUE(waitUntil([this] {
        return folderRows() == QStringList({"sub", "a.md", "c.txt"});
    })) << folderRows().join(u',').toStdString();
    EXPECT_TRUE(page->surfaceController().isStartPageVisible());
    EXPECT_NE(qobject_cast<MkWorkspaceStartPage *>(page->content()->currentView()), nullptr);

    // Remembered before the click, to show that the note is put into this existing tab and no
    // second pane is made.
    MkDocumentPaneController *empty = page->activeController();
    clickRow(QStringLiteral("a.md"));
    ASSERT_TRUE(waitUntil([this] { return paneOf(QStringLiteral("a.md")) != nullptr; }));
    EXPECT_EQ(paneOf(QStringLiteral("a.md")), empty) << "the empty tab takes the note";
    EXPECT_EQ(page->documents().controllers().size(), 1);
    EXPECT_FALSE(page->surfaceController().isStartPageVisible());

    clickRow(QStringLiteral("sub"));
    // Entering a folder replaces the rows with its own content, so "b.md" stands alone and the
    // rows of the root are gone.
    ASSERT_TRUE(waitUntil([this] { return folderRows() == QStringList({"b.md"}); }));
    openRowInNewTab(QStringLiteral("b.md"));
    ASSERT_TRUE(waitUntil([this] { return paneOf(QStringLiteral("sub/b.md")) != nullptr; }));
    // The new tab keeps a.md open beside it, so there are two panes, and the one just opened is
    // active.
    EXPECT_EQ(page->documents().controllers().size(), 2);
    EXPECT_EQ(page->activeController(), paneOf(QStringLiteral("sub/b.md")));
    EXPECT_TRUE(waitUntil([this] { return statusLabel() == QStringLiteral("sub/b.md"); }))
        << statusLabel().toStdString();
    EXPECT_EQ(tabTitles().size(), 2);
}

// A theme change reaches the open note's page at once: its background and its text, both in
// the new theme, each time.
TEST_F(MkWorkspacePageTest, AThemeChangeRestylesTheOpenNotesPage)
{
    start();
    openNotesOfTheFixture();
    MkDocumentPaneEditor *editor = editorOf(paneOf(QStringLiteral("a.md")));
    ASSERT_NE(editor, nullptr);
    MkViewContext *context = MkViewContext::of(page);
    ASSERT_NE(context, nullptr);
    const QLocale english(QStringLiteral("en"));
    // The page starts out light, so each of the three steps is a real change. Going back to black
    // at the end would show anything left over from the light theme.
    for (const MkThemeData &theme :
         {buildBlackTheme(english), buildLightTheme(english), buildBlackTheme(english)}) {
        SCOPED_TRACE(theme.brightness == MkBrightness::dark ? "black" : "light");
        context->setTheme(theme);
        const QColor surface = mkColor(theme.colorScheme.surface);
        // The palette is polled first, so the picture below is taken after the new background has
        // reached the document widget.
        EXPECT_TRUE(waitUntil([&] {
            return editor->documentWidget()->palette().color(QPalette::Base) == surface;
        })) << editor->documentWidget()->palette().color(QPalette::Base).name().toStdString();
        settle();
        const QImage shown = editor->documentWidget()->surface().viewport()->grab().toImage();
        ASSERT_FALSE(shown.isNull());
        // The page's background and its darkest or lightest ink, the text, far apart.
        const QColor corner = shown.pixelColor(shown.width() - 30, shown.height() - 10);
        // Lightness runs from 0 to 255. The sampled point near the lower right corner should show
        // bare page, and the tolerance of 12 allows for small differences in drawing.
        EXPECT_LT(std::abs(corner.lightness() - surface.lightness()), 12) << corner.name().toStdString();
        // Looks through the top third for the pixel that differs most from the background. On a
        // background of lightness 255, ink of 30 gives 225 and passes; ink left in a light colour
        // of 240 gives 15 and fails.
        int furthest = 0;
        for (int y = 0; y < shown.height() / 3; ++y) {
            for (int x = 0; x < shown.width(); ++x) {
                furthest = std::max(furthest,
                                    std::abs(shown.pixelColor(x, y).lightness() - corner.lightness()));
            }
        }
        EXPECT_GT(furthest, 150) << "text that stands out from the page";
    }
}

TEST_F(MkWorkspacePageTest, TypingMarksTheTabAndAutosaveWritesExactlyTheTypedText)
{
    // Sooner than the product's two seconds, still long enough to see the edited tab's mark;
    // the autosave controller's tests hold its delays.
    autosaveIdleDelay = std::chrono::milliseconds(500);
    start();
    openNotesOfTheFixture();
    // A second tab, so the tab strip shows.
    mkWaitFor(page->session().openFileInNewTab(path(QStringLiteral("sub/b.md"))));
    // Opening b.md made its tab the active one, so a.md has to be shown again before its editor
    // can be clicked.
    MkDocumentPaneController *pane = paneOf(QStringLiteral("a.md"));
    page->split().showDocumentInActivePane(*pane);
    settle();
    typeAtParagraphEnd(pane, QStringLiteral("xyz"));
    ASSERT_TRUE(pane->isDirty());
    // The mark can be seen only between the edit and the autosave, so the delay must not be made
    // too short for this poll.
    EXPECT_TRUE(waitUntil([this] { return tabTitles().contains(QStringLiteral("a.md *")); }))
        << tabTitles().join(u',').toStdString();

    // Compares the whole file, so any reformatting of the rest of the note would fail as well.
    EXPECT_TRUE(waitUntil(
        [this] { return mkReadTestFile(path(QStringLiteral("a.md"))) == withTypedWord("xyz"); }))
        << mkReadTestFile(path(QStringLiteral("a.md"))).toStdString();
    // The file can have its new content a moment before the pane learns that the save is done, so
    // the state and the tab title are polled separately.
    EXPECT_TRUE(waitUntil([pane] { return !pane->isDirty(); }));
    EXPECT_TRUE(waitUntil([this] { return tabTitles().contains(QStringLiteral("a.md")); }))
        << tabTitles().join(u',').toStdString();
}

TEST_F(MkWorkspacePageTest, OutsideWritesReachACleanNoteAndBlockTheSaveOfAnEditedOne)
{
    start();
    openNotesOfTheFixture();
    clickRow(QStringLiteral("sub"));
    ASSERT_TRUE(waitUntil([this] { return folderRows() == QStringList({"b.md"}); }));
    openRowInNewTab(QStringLiteral("b.md"));
    ASSERT_TRUE(waitUntil([this] { return paneOf(QStringLiteral("sub/b.md")) != nullptr; }));
    MkDocumentPaneController *b = paneOf(QStringLiteral("sub/b.md"));

    // The clean note follows its file unasked.
    ASSERT_TRUE(mkWriteTestFile(path(QStringLiteral("sub/b.md")), "# B\n\nChanged outside.\n"));
    EXPECT_TRUE(waitUntil([b] { return b->exportSource().contains(QStringLiteral("Changed outside")); }))
        << b->exportSource().toStdString();
    // Text taken over from the disk is not an edit; a dirty pane would ask to save what is already
    // stored.
    EXPECT_FALSE(b->isDirty());

    // Typing into a.md while its file is written from outside keeps both versions.
    page->split().showDocumentInActivePane(*paneOf(QStringLiteral("a.md")));
    settle();
    MkDocumentPaneController *a = paneOf(QStringLiteral("a.md"));
    typeAtParagraphEnd(a, QStringLiteral("xyz"));
    ASSERT_TRUE(a->isDirty());
    const QByteArray outside = "# Outside\n\nWritten by another program.\n";
    // Autosave is on in this test, so the outside text has to be on disk before the idle delay
    // ends and the typed text is saved.
    ASSERT_TRUE(mkWriteTestFile(path(QStringLiteral("a.md")), outside));
    const QString blocked = QStringLiteral("This file changed on disk while you were editing it. "
                                           "Save is blocked to protect both versions.");
    EXPECT_TRUE(waitUntil([&] {
        // The banner must be visible and belong to this pane, so one that is kept hidden or
        // belongs to b.md does not count.
        for (ExternalFileBanner *banner : page->findChildren<ExternalFileBanner *>()) {
            if (banner->isVisible() && banner->pane() == a && banner->textLabel()->text() == blocked) {
                return true;
            }
        }
        return false;
    }));
    // The outside text must not replace the edited note in the editor: the typed word is still
    // there while the disk holds the other text.
    EXPECT_TRUE(a->exportSource().contains(QStringLiteral("Some paragraph text.xyz")));

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_S, Qt::ControlModifier);
    settle();
    // The save is expected to do nothing, and that cannot be polled for. The wait gives a wrong
    // write the time to happen before the file is compared.
    QTest::qWait(100);
    EXPECT_EQ(mkReadTestFile(path(QStringLiteral("a.md"))), outside);
    EXPECT_TRUE(a->isDirty());
}

TEST_F(MkWorkspacePageTest, AFailedSaveAndAnUndecodableFileAreReportedAndLoseNothing)
{
    MkFakeFileReplacementPlatform failing;
    // Every replacement of a file fails from the start, while reading is unaffected, so notes
    // still open normally.
    failing.failAlwaysWith(5);
    const MkSafeFileOperations files(MkCrossProcessLeaseService::instance(), failing);
    start(&files);
    // Without autosave the only save is the one asked for.
    mkWaitFor(page->settingsController().applyDocumentAutosaveEnabled(false, false));
    openNotesOfTheFixture();
    MkDocumentPaneController *a = paneOf(QStringLiteral("a.md"));

    // The byte 0xE9 announces a three-byte UTF-8 sequence, but a line end follows it. The file
    // therefore cannot be decoded and is refused.
    clickRow(QStringLiteral("c.txt"));
    EXPECT_TRUE(waitUntil([&] {
        return messages.contains(OpenedNoteActions::onlyUtf8TextMessage());
    })) << messages.join(u'|').toStdString();
    // The refused file gets no pane and does not push the open note out of its tab.
    EXPECT_EQ(paneOf(QStringLiteral("c.txt")), nullptr);
    EXPECT_EQ(page->activeController(), a);
    EXPECT_FALSE(a->isDirty());
    EXPECT_EQ(mkReadTestFile(path(QStringLiteral("c.txt"))), QByteArray("Caf\xe9\n"));

    typeAtParagraphEnd(a, QStringLiteral("xyz"));
    ASSERT_TRUE(a->isDirty());
    // The keys go to the focused editor, so this save takes the same path as one asked for by a
    // user.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_S, Qt::ControlModifier);
    const QString failed = QStringLiteral("Could not save \"a.md\"; changes remain unsaved. Check "
                                          "folder access and available disk space.");
    EXPECT_TRUE(waitUntil([&] { return messages.contains(failed); }))
        << messages.join(u'|').toStdString();
    // The replacement failed, so the file must hold its old bytes in full, and the pane must stay
    // dirty for the edit to be saved later.
    EXPECT_EQ(mkReadTestFile(path(QStringLiteral("a.md"))), kNoteA);
    EXPECT_TRUE(a->isDirty());

}

// The rename of a save needs only the folder, so a read-only note must be refused before it.
TEST_F(MkWorkspacePageTest, AutosaveOverAReadOnlyNoteReportsTheFailureAndKeepsTheEdit)
{
    const QString note = path(QStringLiteral("a.md"));
    const QByteArray notePath = QFile::encodeName(note);
    // Takes away the write permission after the constructor has written the note and before the
    // page opens it.
    ASSERT_EQ(::chmod(notePath.constData(), 0444), 0);
    // Taken before the page runs; the inode and the modification time are compared with it
    // afterwards.
    struct stat before {};
    ASSERT_EQ(::stat(notePath.constData(), &before), 0);
    // Sooner than the product's two seconds; the autosave controller's tests hold its delays.
    autosaveIdleDelay = std::chrono::milliseconds(300);
    start();
    openNotesOfTheFixture();
    MkDocumentPaneController *a = paneOf(QStringLiteral("a.md"));

    typeAtParagraphEnd(a, QStringLiteral("xyz"));
    ASSERT_TRUE(a->isDirty());
    const QString failed = QStringLiteral("Could not save \"a.md\"; changes remain unsaved. Check "
                                          "folder access and available disk space.");
    EXPECT_TRUE(waitUntil([&] { return messages.contains(failed); }))
        << messages.join(u'|').toStdString();

    EXPECT_EQ(mkReadTestFile(note), kNoteA);
    struct stat after {};
    ASSERT_EQ(::stat(notePath.constData(), &after), 0);
    // The mask drops the file type and keeps the permission bits: a regular file with mode 0100444
    // gives 0444.
    EXPECT_EQ(after.st_mode & 07777, 0444u);
    // A save that renames a new file over the note would give the path another inode, even if
    // content and permissions were the same.
    EXPECT_EQ(after.st_ino, before.st_ino) << "the note was replaced";
    // Seconds and nanoseconds are both compared, since a rewrite with identical bytes could fall
    // within the same second.
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    // Hidden files are listed too, so a temporary file left by the refused save would show up
    // here. The folder "sub" does not appear, because only files are asked for.
    EXPECT_EQ(QDir(root()).entryList(QDir::Files | QDir::Hidden),
              QStringList({QStringLiteral("a.md"), QStringLiteral("c.txt")}));
    EXPECT_TRUE(a->isDirty());
    EXPECT_TRUE(a->exportSource().contains(QStringLiteral("Some paragraph text.xyz")));
}

TEST_F(MkWorkspacePageTest, ExportsTheActiveNoteAsHtmlAndAsAPdfThatQpdfAccepts)
{
    start();
    openNotesOfTheFixture();
    QTemporaryDir exports;
    const QString html = exports.filePath(QStringLiteral("a.html"));
    const QString pdf = exports.filePath(QStringLiteral("a.pdf"));
    // The fake dialogs hand out these answers in turn, so the HTML export has to run before the
    // PDF export.
    dialogs.saveAnswers = {html, pdf};

    ASSERT_TRUE(mkWaitFor(page->noteExportController().exportHtmlFile()));
    // The trailing underscore keeps the name apart from the fixture's page member, which is used
    // again below.
    const QString page_ = QString::fromUtf8(mkReadTestFile(html));
    EXPECT_TRUE(page_.contains(QStringLiteral("<h1")));
    EXPECT_TRUE(page_.contains(QStringLiteral("Title")));
    EXPECT_TRUE(page_.contains(QStringLiteral("<table")));
    EXPECT_TRUE(page_.contains(QStringLiteral("apples")));

    ASSERT_TRUE(mkWaitFor(page->pdfExportController().exportPdfFile()));
    EXPECT_TRUE(mkReadTestFile(pdf).startsWith("%PDF-"));
    QProcess check;
    // Needs the qpdf program on the search path. If it cannot be started, waitForFinished()
    // returns false and the test fails there.
    check.start(QStringLiteral("qpdf"), {QStringLiteral("--check"), pdf});
    ASSERT_TRUE(check.waitForFinished(30000));
    // qpdf reports warnings with an exit code of its own, so zero means that it found neither
    // errors nor warnings.
    EXPECT_EQ(check.exitCode(), 0) << check.readAllStandardOutput().toStdString()
                                   << check.readAllStandardError().toStdString();
}

TEST_F(MkWorkspacePageTest, ClosingTheWindowAsksAboutTheEditedNote)
{
    MkDocumentPaneController *a = nullptr;
    // A fatal assertion inside the helper ends only the helper; this wrapper ends the test as
    // well.
    ASSERT_NO_FATAL_FAILURE(a = startWithAnEditedNote());
    ASSERT_TRUE(a != nullptr && a->isDirty());

    // Waits for the question, adds the text of its labels to `question` and clicks the button
    // named by the member pointer. One function can thus both cancel and discard.
    const auto answer = [](QPushButton *(MkUnsavedChangesDialog::*button)() const,
                           QString *question) {
        MkUnsavedChangesDialog *dialog = nullptr;
        EXPECT_TRUE(waitUntil([&] {
            dialog = qobject_cast<MkUnsavedChangesDialog *>(QApplication::activeModalWidget());
            return dialog != nullptr && dialog->isVisible();
        }));
        if (dialog) {
            for (QLabel *label : dialog->findChildren<QLabel *>()) {
                question->append(label->text());
            }
            (dialog->*button)()->click();
        }
    };

    QString question;
    // close() has to return while the question is still open, because the answer is given only by
    // the next statement.
    window.close();
    answer(&MkUnsavedChangesDialog::cancelButton, &question);
    EXPECT_TRUE(question.contains(
        QStringLiteral("Do you want to save your changes before closing this note?")))
        << question.toStdString();
    settle();
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(page->isMounted());
    EXPECT_TRUE(a->isDirty());
    // A cancelled close must stop before the logger is shut down, since the page goes on running.
    EXPECT_EQ(loggerShutdowns, 0);

    window.close();
    answer(&MkUnsavedChangesDialog::discardButton, &question);
    EXPECT_TRUE(waitUntil([this] { return !window.isVisible(); }));
    // Exactly one shutdown over both attempts shows that only the second went through to the end.
    EXPECT_EQ(loggerShutdowns, 1);
    // Discarding drops the typed word without writing it, so the file still has its first content.
    EXPECT_EQ(mkReadTestFile(path(QStringLiteral("a.md"))), kNoteA);
}

TEST_F(MkWorkspacePageTest, TenNotificationsInOneTurnRebuildOnce)
{
    start();
    // start() has drained the queue, so the counts are read with no rebuild pending and every
    // increase belongs to the loop below.
    const int rebuilds = page->rebuildCount();
    const int builds = page->frame()->buildCount();
    for (int notification = 0; notification < 10; ++notification) {
        page->viewModel().notifyListeners();
    }
    // A notification only schedules the rebuild, so the count cannot move before the event loop
    // runs.
    EXPECT_EQ(page->rebuildCount(), rebuilds) << "nothing is rebuilt inside the turn";
    QApplication::processEvents();
    // The ten notifications share one scheduled rebuild: a count of 7 becomes 8, not 17.
    EXPECT_EQ(page->rebuildCount(), rebuilds + 1);
    EXPECT_EQ(page->frame()->buildCount(), builds + 1);
}

TEST_F(MkWorkspacePageTest, WithoutAWorkspaceTheStartPageOpensAKnownOneOrAddsAFolder)
{
    MkAppConfig::Changes none;
    // Only the startup kind changes. The workspace "Notes" stays in the stored list, and the
    // second half of the test depends on it.
    none.startupWorkspaceKind = MkStartupWorkspaceKind::none;
    storeConfig(none);
    QTemporaryDir added;
    // The folder chooser will answer with this path once the dialog asks for a folder.
    chosenFolder = added.path();
    start();
    EXPECT_FALSE(page->viewModel().hasActiveWorkspace());
    ASSERT_NE(startPage(), nullptr);
    EXPECT_EQ(startPage()->link(QStringLiteral("New note")), nullptr) << "the welcome has none";
    ASSERT_NE(startPage()->link(QStringLiteral("Add workspace...")), nullptr);
    startPage()->link(QStringLiteral("Add workspace..."))->click();
    // The chooser's "Local folder" asks for the folder.
    MkAddWorkspaceDialog *chooser = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        chooser = page->findChild<MkAddWorkspaceDialog *>();
        return chooser != nullptr && chooser->isVisible();
    }));
    chooser->chooseRow(0);
    ASSERT_TRUE(waitUntil([this] { return page->viewModel().hasActiveWorkspace(); }));
    EXPECT_EQ(folderQuestions, 1);
    // Compared in cleaned form, so redundant separators in the temporary path do not matter.
    EXPECT_EQ(page->viewModel().activeLocalWorkspace()->rootDirectory(), QDir::cleanPath(added.path()));

    // Back to the welcome, where the known workspace opens its own folder.
    mkWaitFor(page->closeWorkspace());
    settle();
    ASSERT_FALSE(page->viewModel().hasActiveWorkspace());
    // Closing also stores the kind none, so the next start would open no workspace.
    EXPECT_EQ(storedConfig().startupWorkspaceKind(), MkStartupWorkspaceKind::none);
    ASSERT_TRUE(waitUntil([this] { return startPage() && startPage()->link(QStringLiteral("Notes")); }));
    startPage()->link(QStringLiteral("Notes"))->click();
    // Any workspace being active is not enough here, since the added folder is known as well; the
    // id must be that of "Notes".
    ASSERT_TRUE(waitUntil([this] {
        return page->viewModel().activeLocalWorkspace()
               && page->viewModel().activeLocalWorkspace()->id() == workspace().id();
    }));
    EXPECT_EQ(page->viewModel().currentDirectory(), std::optional<QString>(root()));
}

TEST_F(MkWorkspacePageTest, TheStartPageStartsANoteAndContinuesWithTheRecentOnes)
{
    start();
    ASSERT_NE(startPage(), nullptr);
    // No note has been opened yet, so there is nothing to continue with and the link is missing.
    EXPECT_EQ(startPage()->link(QStringLiteral("Continue noting")), nullptr);
    startPage()->link(QStringLiteral("New note"))->click();
    ASSERT_TRUE(waitUntil([this] { return !page->surfaceController().isStartPageVisible(); }));
    EXPECT_EQ(page->activeController()->interactionMode(), NoteInteractionMode::edit);
    // A new note has no file until it is saved, which tells it apart from an opened one.
    EXPECT_FALSE(page->activeController()->filePath().has_value());

    mkWaitFor(page->session().closeActiveFile());
    openNotesOfTheFixture();
    // Opening and closing a.md is what makes it a recent note, which the start page then offers as
    // a link.
    mkWaitFor(page->session().closeActiveFile());
    ASSERT_TRUE(waitUntil([this] { return startPage() && startPage()->link(QStringLiteral("a.md")); }));
    startPage()->link(QStringLiteral("a.md"))->click();
    EXPECT_TRUE(waitUntil([this] { return paneOf(QStringLiteral("a.md")) != nullptr; }));
    EXPECT_EQ(page->activeController(), paneOf(QStringLiteral("a.md")));
}

TEST_F(MkWorkspacePageTest, WithoutAWorkspaceTheFolderPanelListsTheOpenNotesFolder)
{
    MkAppConfig::Changes none;
    none.startupWorkspaceKind = MkStartupWorkspaceKind::none;
    storeConfig(none);
    // The note is handed over as the path to open at start-up, so no click on the folder panel is
    // needed.
    start(nullptr, path(QStringLiteral("sub/b.md")));
    ASSERT_TRUE(waitUntil([this] { return paneOf(QStringLiteral("sub/b.md")) != nullptr; }));
    EXPECT_FALSE(page->viewModel().hasActiveWorkspace());
    // With no workspace active, the listed folder is the one that holds the open note: "sub" for
    // sub/b.md, and the root once a.md is opened.
    EXPECT_TRUE(waitUntil([this] {
        return page->viewModel().currentDirectory() == std::optional<QString>(path("sub"));
    }));

    mkWaitFor(page->bindings().documentActions->openPath(path(QStringLiteral("a.md"))));
    ASSERT_TRUE(waitUntil([this] { return paneOf(QStringLiteral("a.md")) != nullptr; }));
    EXPECT_TRUE(waitUntil([this] {
        return page->viewModel().currentDirectory() == std::optional<QString>(root());
    }));
}

TEST_F(MkWorkspacePageTest, ClosingNoWorkspaceDoesNothingAndACancelledCloseResetsNothing)
{
    MkDocumentPaneController *a = nullptr;
    ASSERT_NO_FATAL_FAILURE(a = startWithAnEditedNote());
    ASSERT_TRUE(a != nullptr && a->isDirty());

    bool closed = false;
    // The coroutine uses its captures through the lambda object, so `closing` must stay alive
    // until it has finished. A lambda called as a temporary would be gone after the first
    // suspension.
    auto closing = [&]() -> QCoro::Task<void> {
        co_await page->closeWorkspace();
        closed = true;
    };
    // Started but not waited for, because the question it raises has to be answered further down
    // in this same function.
    QCoro::Task<void> running = closing();
    MkUnsavedChangesDialog *dialog = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        dialog = qobject_cast<MkUnsavedChangesDialog *>(QApplication::activeModalWidget());
        return dialog != nullptr;
    }));
    dialog->cancelButton()->click();
    // The call comes back after the cancel as well, so reaching this point says nothing about the
    // workspace having closed; the checks below decide that.
    ASSERT_TRUE(waitUntil([&] { return closed; }));
    EXPECT_TRUE(page->viewModel().hasActiveWorkspace());
    EXPECT_EQ(storedConfig().startupWorkspaceKind(), MkStartupWorkspaceKind::local);
    // The same pane object is still there, so the edited note was neither closed nor loaded again.
    EXPECT_EQ(paneOf(QStringLiteral("a.md")), a);
}

TEST_F(MkWorkspacePageTest, AConfigurationOfANewerFormatStopsTheStartUpAtTheErrorScreen)
{
    const QString file = QDir(MkAppStoragePaths::roamingDataRootSync()).filePath(QStringLiteral("config.json"));
    ASSERT_TRUE(mkWriteTestFile(file, R"({"schemaVersion": 99, "themeMode": "light"})"));
    std::optional<MkUnsupportedStorageFormatVersionException> shown;
    MkStorageRebuild rebuild;
    MkWorkspacePageArguments arguments;
    arguments.firstFrame = firstFrame;
    arguments.onWorkspaceRestored = [this] { ++restored; };
    // Keeps the error and the rebuild function for later, so the test can first check that
    // start-up stands still.
    arguments.showStorageFormatError = [&](MkUnsupportedStorageFormatVersionException error,
                                           MkStorageRebuild retry) {
        shown = error;
        rebuild = std::move(retry);
    };
    MkWorkspacePageServices services;
    services.configLocations = configLocations();
    services.documentsFolder = storage.documentsFolder();
    // start() cannot be used here: it waits for start-up to finish, which does not happen with
    // this configuration.
    page = new MkWorkspacePage(std::move(arguments), std::move(services), &window);
    layout->addWidget(page);
    window.show();
    firstFrame->complete();
    ASSERT_TRUE(waitUntil([&] { return shown.has_value(); }));
    EXPECT_EQ(shown->format(), MkStorageFormat::appConfig);
    EXPECT_EQ(shown->foundVersion(), 99);
    // Lets start-up go on if it wrongly would, before the checks that it did not.
    QTest::qWait(50);
    EXPECT_FALSE(page->isStartupFinished());
    EXPECT_EQ(restored, 0);
    ASSERT_TRUE(rebuild);
    // Runs the rebuild that came with the error; the path it returns must name an existing copy of
    // the old file.
    const std::optional<QString> backup = mkWaitFor(rebuild());
    ASSERT_TRUE(backup.has_value());
    EXPECT_TRUE(QFile::exists(*backup));
}

TEST_F(MkWorkspacePageTest, APageTakenDownBeforeItsFirstFrameStartsNothingAfterwards)
{
    MkWorkspacePageArguments arguments;
    arguments.firstFrame = firstFrame;
    arguments.onWorkspaceRestored = [this] { ++restored; };
    MkWorkspacePageServices services;
    services.configLocations = configLocations();
    services.documentsFolder = storage.documentsFolder();
    page = new MkWorkspacePage(std::move(arguments), std::move(services), &window);
    EXPECT_TRUE(page->isMounted());
    // The page is deleted while its start-up still waits for the first frame.
    delete page;
    page = nullptr;
    // Completing the frame now must not run anything on the deleted page. The fixture still holds
    // the completion, so it can be completed at all.
    firstFrame->complete();
    QTest::qWait(50);
    settle();
    EXPECT_EQ(restored, 0);
    EXPECT_TRUE(messages.isEmpty());
}

// The viewer over the running page, opened through the pane's view-image handler as the note's
// inline image view does. Set MK_SCREENSHOT_DIR to keep the picture.
TEST_F(MkWorkspacePageTest, AnImageOfANoteOpensInTheViewerOverThePage)
{
    const QString picture = path(QStringLiteral("landscape.png"));
    // The picture lies beside the note, so the relative link in walk.md leads to it.
    ASSERT_TRUE(QFile::copy(mkTestFixturePath(QStringLiteral("workspace/image_viewer_landscape.png")),
                            picture));
    mkWriteTestFile(path(QStringLiteral("walk.md")),
                    "# Sunday walk\n\nThe hills behind the village.\n\n![The hills](landscape.png)\n");
    start(nullptr, path(QStringLiteral("walk.md")));
    ASSERT_TRUE(waitUntil([this] { return paneOf(QStringLiteral("walk.md")) != nullptr; }));
    MkDocumentPaneController *pane = paneOf(QStringLiteral("walk.md"));
    ASSERT_NE(pane->editor(), nullptr);
    const MkMediaRequestHandler handler =
        pane->editor()->documentViewModel().rootNodeViewModel().viewImageHandler();
    ASSERT_TRUE(handler);

    // The image model is built by hand with the absolute path of the picture, so the test needs no
    // click on the image in the note. Its alternative text becomes the viewer's title.
    MkInlineImageNodeViewModel image(std::make_shared<MkInlineImageNode>(
        QStringLiteral("image-1"), picture, QStringLiteral("The hills"), std::nullopt,
        std::nullopt));
    image.refreshImageSource();
    handler(image);
    MkImageViewerController &viewer = page->imageViewer();
    ASSERT_TRUE(viewer.isOpen());
    EXPECT_EQ(viewer.title(), QStringLiteral("The hills"));
    EXPECT_EQ(viewer.overlayEntry()->parentWidget(), page);
    EXPECT_EQ(viewer.overlayEntry()->geometry(), page->rect());
    // The scale read further down means something only once the image has its size and the
    // viewport has been laid out.
    ASSERT_TRUE(waitUntil([&] {
        return viewer.page()->imageSize() && viewer.page()->viewportSize().width() > 0;
    }));
    // The page rebuilding its views leaves the window on top.
    page->scheduleRebuild();
    settle();
    QTest::qWait(20);
    settle();
    const QPoint inside = viewer.overlayEntry()->windowFrame()->geometry().center();
    // childAt() returns the topmost widget at the point. The overlay covers the page from its
    // origin, so its coordinates are the page's too; had a rebuilt view moved above it, the hit
    // would lie outside the overlay.
    QWidget *hit = page->childAt(inside);
    ASSERT_NE(hit, nullptr);
    EXPECT_TRUE(viewer.overlayEntry()->isAncestorOf(hit));

    const MkCapturedWidget shot(window, QStringLiteral("image_viewer_over_workspace_page.png"));
    const double scale = viewer.page()->scale();
    const QPoint origin = viewer.page()->scrollArea()->viewport()->mapTo(&window, QPoint(0, 0));
    // Turns the image point (880, 230) into a window position. With a scale of 0.5 and the
    // viewport at (100, 80) that is (540, 195).
    EXPECT_EQ(shot.pixel(origin.x() + qRound(880 * scale), origin.y() + qRound(230 * scale)),
              QColor(0xf2, 0xb1, 0x34)); // the sun

    viewer.page()->titleBar()->closeButton()->click();
    settle();
    EXPECT_FALSE(viewer.isOpen());
    // The closed overlay has to be deleted and not just hidden, so that none is left among the
    // page's children.
    EXPECT_EQ(page->findChild<MkFloatingWindowOverlay *>(), nullptr);
}

TEST(MkWorkspacePageWindowSystemCaptureTest, TheImageViewerHoldsInAnX11Window)
{
    // Names the test to run in the child by its full name, so renaming that test means changing
    // this string as well.
    mkRunCaptureInX11Child(
        QStringLiteral("MkWorkspacePageTest.AnImageOfANoteOpensInTheViewerOverThePage"));
}

TEST_F(MkWorkspacePageTest, TheAgendaShowsTheWorkspacesOpenTodosAndCloses)
{
    start();
    page->surfaceController().showAgendaPage();
    AgendaPage *agenda = nullptr;
    ASSERT_TRUE(waitUntil([this, &agenda] {
        agenda = qobject_cast<AgendaPage *>(page->content()->currentView());
        return agenda != nullptr;
    }));
    EXPECT_EQ(agenda->findChild<QLabel *>(QStringLiteral("agendaTitle"))->text(),
              QStringLiteral("Agenda"));
    // The page content keeps the list the agenda scrolls.
    EXPECT_EQ(agenda->inputs().scrollController, page->content()->agendaScrollArea());
    agenda->closeButton()->click();
    // Only leaving the agenda is checked, not which surface takes its place.
    ASSERT_TRUE(waitUntil([this] {
        return page->surfaceController().selectedSurface() != MkWorkspaceSurface::agenda;
    }));
}

TEST_F(MkWorkspacePageTest, TheReviewSummaryShowsTheWorkspacesStatisticsAndCloses)
{
    start();
    page->surfaceController().showReviewSummaryPage();
    ReviewSummaryPage *summary = nullptr;
    ASSERT_TRUE(waitUntil([this, &summary] {
        summary = qobject_cast<ReviewSummaryPage *>(page->content()->currentView());
        return summary != nullptr;
    }));
    EXPECT_EQ(summary->range(), ReviewSummaryRange::last30Days);
    // The notes of the fixture have never been gone through as cards, so the count starts at zero.
    EXPECT_EQ(summary->summary().reviewedCount(), 0);
    EXPECT_EQ(summary->closeButton()->toolTip(), QStringLiteral("Close summary"));
    summary->closeButton()->click();
    ASSERT_TRUE(waitUntil([this] {
        return page->surfaceController().selectedSurface() != MkWorkspaceSurface::reviewSummary;
    }));
}

} // namespace

TEST_F(MkWorkspacePageTest, KeySequencesRunOnTheNoteInViewModeAndShowInTheStatusBar)
{
    QByteArray lines;
    // The 120 paragraphs make the note far taller than the window, so scrolling down by 240 pixels
    // does not stop early at the end.
    for (int line = 1; line <= 120; ++line) {
        lines += "Line " + QByteArray::number(line) + "\n\n";
    }
    mkWriteTestFile(path(QStringLiteral("long.md")), lines);
    start();
    mkWaitFor(page->openedNoteActions().openSourceFileAtPath(path(QStringLiteral("long.md"))));
    settle();
    MkDocumentPaneController *pane = paneOf(QStringLiteral("long.md"));
    ASSERT_NE(pane, nullptr);
    // The key sequences below run as commands in view mode, and a note opens in it; in edit mode
    // the keys would go into the text.
    ASSERT_EQ(pane->interactionMode(), NoteInteractionMode::view);
    MkDocumentPaneEditor *editor = editorOf(pane);
    ASSERT_NE(editor, nullptr);
    editor->documentWidget()->setFocus();
    // The scroll signal is null until the editor has provided one, and its position is read right
    // after this.
    ASSERT_TRUE(waitUntil([&] { return pane->editorScrollSignal() != nullptr; }));
    const qreal before = pane->editorScrollSignal()->pixels();

    // A digit alone is a count that waits for its command, and the pending text says so.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_5);
    EXPECT_EQ(page->viewModel().pendingKeyCommand(), QStringLiteral("5  waiting..."));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_J);
    EXPECT_EQ(page->viewModel().pendingKeyCommand(), QStringLiteral("5 j  Scroll down"));
    // The count repeats the command: five steps make 240 pixels, so one J scrolls by 48. The
    // position is polled because the scrolling need not be done at once.
    EXPECT_TRUE(waitUntil([&] { return pane->editorScrollSignal()->pixels() == before + 240; }))
        << pane->editorScrollSignal()->pixels();
    // The finished sequence disappears from the status by itself, with no further key.
    EXPECT_TRUE(waitUntil([this] { return !page->viewModel().pendingKeyCommand(); },
                          std::chrono::seconds(2)));

    // P V splits the editor.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_P);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_V);
    ASSERT_TRUE(waitUntil([this] { return page->split().isSplit(); }));
}
