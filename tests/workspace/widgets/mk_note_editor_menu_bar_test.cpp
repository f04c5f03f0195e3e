/*
 * Checks how the menu bar turns one Inputs value into menus, enabled states and corner buttons. A
 * test starts from fullInputs(), changes the flags or callbacks it cares about, and hands the
 * result to the bar, through show() when menus are to be read. Small helpers then read the menus
 * back as lists of texts or find an item by its text. Format items take another path: the bar asks
 * resolveDocAction for a handle per action id, and the fixture's resolvable set decides which ids
 * get one. Triggered items report back through counters and vectors owned by the test.
 */
#include "workspace/widgets/mk_note_editor_menu_bar.h"

#include "editor/mk_editor/mk_doc_action_handle.h"
#include "editor/mk_editor/mk_doc_action_id.h"
#include "workspace/widgets/mk_workspace_widget_test_fixture.h"

#include <QMenu>
#include <QTest>
#include <QToolButton>

#include <set>

namespace {

class CountingHandle final : public MkDocActionHandle
{
public:
    explicit CountingHandle(int *invocations, bool enabled = true)
        : m_invocations(invocations), m_enabled(enabled) {}
    bool isEnabled() const override { return m_enabled; }
    bool invoke() override
    {
        ++*m_invocations;
        return true;
    }

private:
    int *m_invocations;
    bool m_enabled;
};

// "Bold", or "-" for a divider.
QStringList itemTexts(const QMenu *menu)
{
    // Hidden actions are skipped, so the list matches what the menu offers. A divider at the top
    // is still listed, even where QMenu collapses it on screen, because its action stays visible.
    QStringList texts;
    for (const QAction *action : menu->actions()) {
        if (action->isVisible()) {
            texts.append(action->isSeparator() ? QStringLiteral("-") : action->text());
        }
    }
    return texts;
}

// Matches the full text exactly, so an escaped "&&" or a shortcut written into the text has to be
// included. Hidden items are found too. A miss records a test failure and returns null, so callers
// that go on to use the item need it to exist.
QAction *item(const QMenu *menu, const QString &text)
{
    for (QAction *action : menu->actions()) {
        if (!action->isSeparator() && action->text() == text) {
            return action;
        }
    }
    ADD_FAILURE() << "no item " << text.toStdString();
    return nullptr;
}

// Null means either that the item is missing, which item() has already reported, or that it has no
// menu. Tests assert on the result before they read from it.
QMenu *submenu(const QMenu *menu, const QString &text)
{
    QAction *action = item(menu, text);
    return action != nullptr ? action->menu() : nullptr;
}

QList<MkRecentDocument> recentDocuments(int count)
{
    QList<MkRecentDocument> documents;
    for (int i = 0; i < count; ++i) {
        // Numbering starts at 0, so a count of 20 gives /notes/note0.md to /notes/note19.md.
        documents.append(MkRecentDocument::local(QStringLiteral("/notes/note%1.md").arg(i)));
    }
    return documents;
}

} // namespace

class NoteEditorMenuBarTest : public MkWorkspaceWidgetTest
{
protected:
    NoteEditorMenuBarTest()
    {
        bar = new NoteEditorMenuBar(&window);
        layout->addWidget(bar);
        layout->addStretch();
    }

    // Every operation that the shell always gives.
    NoteEditorMenuBar::Inputs fullInputs()
    {
        // State flags keep their defaults here, and the callbacks for export, insert and help stay
        // unset. Tests add these themselves, since the presence of a callback is part of what
        // decides whether an item appears.
        NoteEditorMenuBar::Inputs in;
        // Wraps an empty lambda, so the operation does nothing but still counts as set. That
        // differs from a default Operation, which the bar can tell apart as having nothing to
        // call.
        const auto op = [] { return NoteEditorMenuBar::Operation([] {}); };
        in.onZoomIn = in.onZoomOut = in.onResetZoom = in.onOpenPreferences = op();
        in.onExit = in.onOpen = in.onNew = in.onNewTab = in.onSave = in.onSaveAs = op();
        in.onCloseFile = in.onFolderButton = op();
        in.onUndo = in.onRedo = in.onCut = in.onCopy = in.onPaste = in.onPastePlainText = op();
        in.onDeleteSelection = in.onSelectAll = in.onSelectWord = op();
        in.onToggleInteractionMode = in.onOutlineButton = op();
        in.onToggleOutlinePanel = in.onToggleRecallPanel = in.onToggleTodoPanel = op();
        in.onToggleFolderPanel = in.onToggleFilesPanel = in.onToggleFulltextPanel = op();
        in.onToggleSplit = op();
        // Keeps the optional as it arrives, so a test can tell a named family from the system
        // default, which comes as nullopt.
        in.onSelectDocumentFont = [this](const std::optional<QString> &family) {
            chosenFonts.push_back(family);
        };
        in.onSelectDocumentCjkFont = [](const std::optional<QString> &) {};
        in.onOpenRecentDocument = [](const MkRecentDocument &) {};
        // The set is consulted when the bar asks, so resolvable has to be filled before show().
        // Handles for different ids share one counter.
        in.resolveDocAction = [this](MkDocActionId id) -> std::shared_ptr<MkDocActionHandle> {
            if (resolvable.count(id) == 0) {
                return nullptr;
            }
            return std::make_shared<CountingHandle>(&invocations);
        };
        return in;
    }

    // The inputs go in first so that the refresh works from them. Tests look submenus up again
    // after each call rather than keep a pointer across it.
    void show(NoteEditorMenuBar::Inputs in)
    {
        bar->setInputs(std::move(in));
        bar->refreshMenus();
    }

    NoteEditorMenuBar *bar = nullptr;
    std::set<MkDocActionId> resolvable;
    int invocations = 0;
    std::vector<std::optional<QString>> chosenFonts;
};

TEST_F(NoteEditorMenuBarTest, FormatMenuWithoutEditorShowsEveryItemDisabled)
{
    // resolvable is empty, so no id gets a handle. In that case the menu keeps its full list
    // greyed out; as soon as one id resolves, it lists just the resolved ones, as the next test
    // shows.
    show(fullInputs());
    QMenu *format = bar->formatMenu();
    EXPECT_EQ(itemTexts(format),
              (QStringList{"Bold", "Italic", "Code", "Link", "-", "Paragraph style", "List", "-",
                           "Turn to Card", "Turn to todo"}));
    QMenu *style = submenu(format, "Paragraph style");
    ASSERT_NE(style, nullptr);
    EXPECT_EQ(itemTexts(style), (QStringList{"Paragraph", "Heading 1", "Heading 2", "Heading 3",
                                             "Heading 4", "Heading 5", "Heading 6"}));
    QMenu *list = submenu(format, "List");
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(itemTexts(list), (QStringList{"Unordered list", "Numbered list", "Task list", "-",
                                            "Decrease block level", "Increase block level"}));
    for (const QMenu *menu : {format, style, list}) {
        for (const QAction *action : menu->actions()) {
            // Entries that open a submenu are left out of the check, since they may stay enabled
            // while the items inside them are disabled.
            if (!action->isSeparator() && action->menu() == nullptr) {
                EXPECT_FALSE(action->isEnabled()) << action->text().toStdString();
            }
        }
    }
    EXPECT_FALSE(item(format, "Bold")->icon().isNull());
    EXPECT_EQ(item(format, "Bold")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_B));
}

TEST_F(NoteEditorMenuBarTest, FormatMenuShowsOnlyResolvedActions)
{
    // A submenu appears once one of its items resolves. A divider comes with the item below it,
    // even at the top of the menu: heading2 brings the divider above "Paragraph style", while
    // taskList alone shows "List" without one.
    const std::vector<std::pair<std::set<MkDocActionId>, QStringList>> cases = {
        {{MkDocActionId::bold, MkDocActionId::italic}, {"Bold", "Italic"}},
        {{MkDocActionId::toggleTodo}, {"-", "Turn to todo"}},
        {{MkDocActionId::heading2}, {"-", "Paragraph style"}},
        {{MkDocActionId::taskList}, {"List"}},
    };
    for (const auto &[ids, expected] : cases) {
        resolvable = ids;
        show(fullInputs());
        EXPECT_EQ(itemTexts(bar->formatMenu()), expected);
    }
    resolvable = {MkDocActionId::taskList};
    // The same filter works inside the submenu: the other lists, the level items and the divider
    // between them all drop out.
    show(fullInputs());
    EXPECT_EQ(itemTexts(submenu(bar->formatMenu(), "List")), QStringList{"Task list"});
}

TEST_F(NoteEditorMenuBarTest, ChoosingAFormatItemInvokesTheBoundAction)
{
    resolvable = {MkDocActionId::bold, MkDocActionId::italic};
    show(fullInputs());
    QAction *bold = item(bar->formatMenu(), "Bold");
    ASSERT_NE(bold, nullptr);
    EXPECT_TRUE(bold->isEnabled());
    bold->trigger();
    EXPECT_EQ(invocations, 1);
}

TEST_F(NoteEditorMenuBarTest, DisabledBoundActionIsShownDisabled)
{
    NoteEditorMenuBar::Inputs in = fullInputs();
    // A handle that reports itself disabled is not the same as no handle. Bold resolves, so it
    // stays in the menu greyed out, while ids that give null are left out.
    in.resolveDocAction = [this](MkDocActionId id) -> std::shared_ptr<MkDocActionHandle> {
        return id == MkDocActionId::bold ? std::make_shared<CountingHandle>(&invocations, false)
                                         : nullptr;
    };
    show(std::move(in));
    EXPECT_EQ(itemTexts(bar->formatMenu()), QStringList{"Bold"});
    EXPECT_FALSE(item(bar->formatMenu(), "Bold")->isEnabled());
}

TEST_F(NoteEditorMenuBarTest, RecentFilesListsTheFirstFifteen)
{
    NoteEditorMenuBar::Inputs in = fullInputs();
    // More documents than the menu takes: of note0 to note19, the first fifteen end at note14.
    in.recentDocuments = recentDocuments(20);
    std::vector<QString> opened;
    in.onOpenRecentDocument = [&opened](const MkRecentDocument &document) {
        opened.push_back(document.path());
    };
    show(std::move(in));
    QMenu *recent = submenu(bar->fileMenu(), "Recent Files");
    ASSERT_NE(recent, nullptr);
    const QStringList texts = itemTexts(recent);
    ASSERT_EQ(texts.size(), 15);
    EXPECT_EQ(texts.front(), "note0.md");
    EXPECT_EQ(texts.back(), "note14.md");
    EXPECT_FALSE(texts.contains("No recent files"));
    // Indexes the raw action list, so position 2 is note2.md. The item shows just the file name,
    // and the full path is in the tooltip and in the document passed to the callback.
    QAction *third = recent->actions().at(2);
    EXPECT_EQ(third->toolTip(), "/notes/note2.md");
    third->trigger();
    EXPECT_EQ(opened, std::vector<QString>{"/notes/note2.md"});

    // An empty list gives a disabled placeholder, so the submenu is never blank.
    show(fullInputs());
    recent = submenu(bar->fileMenu(), "Recent Files");
    ASSERT_EQ(itemTexts(recent), QStringList{"No recent files"});
    EXPECT_FALSE(recent->actions().front()->isEnabled());
}

TEST_F(NoteEditorMenuBarTest, RecentNamesArePlainTextAndElided)
{
    NoteEditorMenuBar::Inputs in = fullInputs();
    // Qt reads a single & in an action text as a mnemonic marker, so the name has to reach the
    // menu with it doubled. The second name has 203 characters with its extension and must be
    // shortened.
    in.recentDocuments = {MkRecentDocument::local("/notes/A & B.md"),
                          MkRecentDocument::local("/notes/" + QString(200, 'x') + ".md")};
    show(std::move(in));
    QMenu *recent = submenu(bar->fileMenu(), "Recent Files");
    ASSERT_NE(recent, nullptr);
    EXPECT_EQ(recent->actions().at(0)->text(), "A && B.md");
    const QString elided = recent->actions().at(1)->text();
    // U+2026 is the ellipsis. It has to come last, so the cut is made at the end of the name and
    // the extension is lost with it.
    EXPECT_TRUE(elided.endsWith(QChar(0x2026))) << elided.toStdString();
    EXPECT_LT(elided.size(), 200);
}

TEST_F(NoteEditorMenuBarTest, ExportOfferedOnlyAsHtml)
{
    NoteEditorMenuBar::Inputs in = fullInputs();
    // The callback makes the Export submenu appear, and hasOpenFile enables the item in it.
    // Passing in by copy lets the same value be changed and shown again.
    in.onExportHtml = [] {};
    in.showsDocument = true;
    show(in);
    QMenu *exportMenu = submenu(bar->fileMenu(), "Export");
    ASSERT_NE(exportMenu, nullptr);
    EXPECT_EQ(itemTexts(exportMenu), QStringList{"HTML..."});
    EXPECT_FALSE(exportMenu->actions().front()->isEnabled());

    in.hasOpenFile = true;
    show(in);
    EXPECT_TRUE(submenu(bar->fileMenu(), "Export")->actions().front()->isEnabled());

    show(fullInputs());
    EXPECT_FALSE(itemTexts(bar->fileMenu()).contains("Export"));
}

TEST_F(NoteEditorMenuBarTest, SaveFollowsTheDocumentSurfaceOnly)
{
    NoteEditorMenuBar::Inputs in = fullInputs();
    // A document surface without a file behind it, such as a new note. Save is enabled, because
    // there is something to write, while Close File, Export, Image and Close Tab are disabled
    // although their callbacks are set.
    in.showsDocument = true;
    in.hasOpenFile = false;
    in.onExportHtml = [] {};
    in.onInsertImage = [] {};
    show(in);
    EXPECT_TRUE(item(bar->fileMenu(), "Save")->isEnabled());
    EXPECT_FALSE(item(bar->fileMenu(), "Close File")->isEnabled());
    EXPECT_FALSE(submenu(bar->fileMenu(), "Export")->actions().front()->isEnabled());
    EXPECT_FALSE(item(bar->insertMenu(), "Image...")->isEnabled());
    EXPECT_FALSE(item(bar->viewMenu(), "Close Tab")->isEnabled());

    // The dirty flag cannot bring Save back once no document is shown. Save As stays enabled
    // regardless.
    in.showsDocument = false;
    in.isDirty = true;
    show(in);
    EXPECT_FALSE(item(bar->fileMenu(), "Save")->isEnabled());
    EXPECT_TRUE(item(bar->fileMenu(), "Save As")->isEnabled());
}

TEST_F(NoteEditorMenuBarTest, InsertMenuDividerAndPresence)
{
    struct Case
    {
        bool media;
        bool blocks;
        QStringList expected;
    };
    // The divider separates the media group from the block group, so it appears when both are
    // present and not when one stands alone.
    const std::vector<Case> cases = {
        {true, true, {"Image...", "Image from URL...", "Audio...", "Record Audio...", "-",
                      "Insert table", "Insert code block"}},
        {true, false, {"Image...", "Image from URL...", "Audio...", "Record Audio..."}},
        {false, true, {"Insert table", "Insert code block"}},
    };
    for (const Case &c : cases) {
        NoteEditorMenuBar::Inputs in = fullInputs();
        if (c.media) {
            in.onInsertImage = in.onInsertImageFromUrl = in.onInsertAudio = in.onRecordAudio =
                [] {};
        }
        if (c.blocks) {
            in.onInsertTable = in.onInsertCodeBlock = [] {};
        }
        show(std::move(in));
        EXPECT_TRUE(bar->insertMenu()->menuAction()->isVisible());
        EXPECT_EQ(itemTexts(bar->insertMenu()), c.expected);
    }
    show(fullInputs());
    // With no insert callback at all, the menu's own action is hidden, which takes its title out
    // of the menu bar instead of leaving an empty menu.
    EXPECT_FALSE(bar->insertMenu()->menuAction()->isVisible());
}

TEST_F(NoteEditorMenuBarTest, FontMenusCheckTheFamilyInUseAndPassTheChoice)
{
    show(fullInputs());
    QMenu *font = submenu(bar->viewMenu(), "Font");
    ASSERT_NE(font, nullptr);
    QMenu *primary = submenu(font, "Primary font");
    QMenu *secondary = submenu(font, "Secondary font");
    ASSERT_NE(primary, nullptr);
    ASSERT_NE(secondary, nullptr);
    // itemTexts() counts dividers as well, so 13 is the number of visible entries and not the
    // number of fonts.
    EXPECT_EQ(itemTexts(primary).size(), 13);
    for (QMenu *menu : {primary, secondary}) {
        EXPECT_TRUE(item(menu, "System default")->isChecked());
        int checked = 0;
        for (const QAction *action : menu->actions()) {
            // Counts checks over all actions, hidden ones included, so a second check left behind
            // anywhere would make the sum 2.
            checked += action->isChecked() ? 1 : 0;
        }
        EXPECT_EQ(checked, 1);
    }
    // This entry is listed but cannot be chosen.
    EXPECT_FALSE(item(secondary, "简体中文")->isEnabled());
    // An entry is drawn in the family it names, so the menu doubles as a preview.
    EXPECT_EQ(item(primary, "Georgia")->font().family(), "Georgia");

    // The two choices are recorded in order: first the family name, then nullopt, which stands for
    // going back to the default.
    item(primary, "Georgia")->trigger();
    item(primary, "System default")->trigger();
    ASSERT_EQ(chosenFonts.size(), 2u);
    EXPECT_EQ(chosenFonts[0], std::optional<QString>("Georgia"));
    EXPECT_EQ(chosenFonts[1], std::nullopt);

    // The check mark follows documentFontFamily in the inputs, so the menus are shown again with
    // the family set.
    NoteEditorMenuBar::Inputs in = fullInputs();
    in.documentFontFamily = "Georgia";
    show(std::move(in));
    primary = submenu(submenu(bar->viewMenu(), "Font"), "Primary font");
    EXPECT_TRUE(item(primary, "Georgia")->isChecked());
    EXPECT_FALSE(item(primary, "System default")->isChecked());
}

TEST_F(NoteEditorMenuBarTest, CornerButtons)
{
    NoteEditorMenuBar::Inputs in = fullInputs();
    in.showsDocument = true;
    in.hasOpenFile = true;
    in.folderAvailable = true;
    // The corner buttons follow setInputs() directly; unlike the menus, they need no
    // refreshMenus() here. A clean document with a file has nothing to save, so the button is
    // disabled.
    bar->setInputs(in);
    EXPECT_FALSE(bar->saveButton()->isEnabled());
    EXPECT_FALSE(bar->saveButton()->icon().isNull());

    // Without a file the document has not been stored yet, so Save is enabled although nothing is
    // marked dirty.
    in.hasOpenFile = false;
    bar->setInputs(in);
    EXPECT_TRUE(bar->saveButton()->isEnabled());
    EXPECT_TRUE(bar->closeButton()->isEnabled());

    in.hasOpenFile = true;
    in.isDirty = true;
    bar->setInputs(in);
    EXPECT_TRUE(bar->saveButton()->isEnabled());

    // isVisible() is false for every child of a hidden window. Without this, the checks for hidden
    // buttons would pass whatever the bar did, and the one for the folder button would fail.
    window.show();
    in.showsDocument = false;
    int folderPresses = 0;
    in.onFolderButton = [&folderPresses] { ++folderPresses; };
    bar->setInputs(in);
    EXPECT_FALSE(bar->saveButton()->isVisible());
    EXPECT_FALSE(bar->closeButton()->isVisible());
    EXPECT_FALSE(bar->outlineButton()->isVisible());
    EXPECT_TRUE(bar->folderButton()->isVisible());
    EXPECT_EQ(bar->folderButton()->toolTip(), "Toggle folder panel");
    bar->folderButton()->click();
    EXPECT_EQ(folderPresses, 1);
}

// The corner is laid out when the bar is first shown, before a document is; its buttons must
// not end up squeezed on top of each other once they appear.
TEST_F(NoteEditorMenuBarTest, CornerButtonsShownLaterSitSideBySide)
{
    // Wide enough for the menus and the four buttons, so a squeezed button points to a stale
    // layout and not to lack of room.
    window.resize(900, 200);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    NoteEditorMenuBar::Inputs in = fullInputs();
    in.showsDocument = true;
    in.outlineAvailable = true;
    in.folderAvailable = true;
    bar->setInputs(in);
    // Layout changes are posted as events, so they must be processed before positions are
    // measured.
    QCoreApplication::processEvents();

    // Listed from left to right; the loop compares each button with the one before it, so the
    // order matters.
    const QList<QToolButton *> buttons = {bar->saveButton(), bar->closeButton(),
                                          bar->outlineButton(), bar->folderButton()};
    for (int i = 0; i < buttons.size(); ++i) {
        // Mapped into the bar's coordinates, because a button's own position is relative to its
        // direct parent, which need not be the bar.
        const QRect box(buttons[i]->mapTo(bar, QPoint(0, 0)), buttons[i]->size());
        EXPECT_TRUE(bar->rect().contains(box)) << i;
        EXPECT_GE(buttons[i]->width(), buttons[i]->minimumWidth()) << i;
        if (i > 0) {
            const QRect previous(buttons[i - 1]->mapTo(bar, QPoint(0, 0)),
                                 buttons[i - 1]->size());
            // QRect::right() is left + width - 1. A button covering 0 to 23 has right 23, so a
            // neighbour starting at 24 passes.
            EXPECT_LE(previous.right(), box.left()) << i;
        }
    }
}

TEST_F(NoteEditorMenuBarTest, ZoomLabelRoundsHalvesAwayFromZero)
{
    // 1.125 and 0.125 are exact in binary, so they give true ties at 112.5 and 12.5. Rounding away
    // from zero gives 113 and 13, where rounding to even would give 112 and 12.
    const std::vector<std::pair<double, QString>> cases = {
        {0.7, "70%"}, {1.8, "180%"}, {1.1, "110%"}, {1.0, "100%"}, {1.125, "113%"}, {0.125, "13%"}};
    for (const auto &[scale, label] : cases) {
        EXPECT_EQ(NoteEditorMenuBar::zoomLabel(scale), label) << scale;
    }
    NoteEditorMenuBar::Inputs in = fullInputs();
    in.documentZoomScale = 1.1;
    show(std::move(in));
    QMenu *zoom = submenu(bar->viewMenu(), "Zoom");
    ASSERT_NE(zoom, nullptr);
    // The last entry of the Zoom menu just displays the current scale, so it is disabled.
    EXPECT_EQ(itemTexts(zoom).back(), "110%");
    EXPECT_FALSE(zoom->actions().back()->isEnabled());
}

TEST_F(NoteEditorMenuBarTest, ViewMenuFollowsModeFileAndSplit)
{
    NoteEditorMenuBar::Inputs in = fullInputs();
    in.showsDocument = true;
    in.hasEditor = true;
    in.hasSelection = true;
    // Reading mode with text selected: Copy works, but whatever would change the text is disabled,
    // including table and code block with their callbacks set. The first View item names the mode
    // it switches to, not the current one.
    in.isEditing = false;
    in.onInsertTable = in.onInsertCodeBlock = [] {};
    show(in);
    EXPECT_EQ(itemTexts(bar->viewMenu()).front(), "Edit mode");
    EXPECT_TRUE(bar->viewMenu()->actions().front()->isEnabled());
    // No file is open, which disables Close Tab but not the corner button: that one is enabled for
    // a shown document.
    EXPECT_FALSE(item(bar->viewMenu(), "Close Tab")->isEnabled());
    EXPECT_TRUE(bar->closeButton()->isEnabled());
    EXPECT_TRUE(itemTexts(bar->viewMenu()).contains("Vertical split"));
    for (const char *text : {"Cut", "Paste", "Paste as plain text"}) {
        EXPECT_FALSE(item(bar->editMenu(), text)->isEnabled()) << text;
    }
    EXPECT_TRUE(item(bar->editMenu(), "Copy")->isEnabled());
    EXPECT_FALSE(item(bar->insertMenu(), "Insert table")->isEnabled());
    EXPECT_FALSE(item(bar->insertMenu(), "Insert code block")->isEnabled());

    in.isEditing = true;
    // With a split open, the entry for making one is replaced by the entry for closing it.
    in.isSplit = true;
    show(in);
    EXPECT_EQ(itemTexts(bar->viewMenu()).front(), "View mode");
    EXPECT_TRUE(itemTexts(bar->viewMenu()).contains("Close Split"));
    EXPECT_TRUE(item(bar->editMenu(), "Cut")->isEnabled());
    EXPECT_TRUE(item(bar->insertMenu(), "Insert table")->isEnabled());
}

TEST_F(NoteEditorMenuBarTest, PanelItemsAndOpacity)
{
    NoteEditorMenuBar::Inputs in = fullInputs();
    in.outlineAvailable = true;
    in.outlineShown = true;
    in.todoAvailable = true;
    int todoToggles = 0;
    in.onToggleTodoPanel = [&todoToggles] { ++todoToggles; };
    show(std::move(in));
    QMenu *panels = submenu(bar->viewMenu(), "Panels");
    ASSERT_NE(panels, nullptr);
    EXPECT_EQ(itemTexts(panels),
              (QStringList{"Outline", "Recall", "Todo", "-", "Folder", "Files", "Fulltext"}));
    EXPECT_TRUE(item(panels, "Outline")->isChecked());
    EXPECT_FALSE(item(panels, "Todo")->isChecked());
    EXPECT_FALSE(item(panels, "Recall")->isEnabled());
    EXPECT_FALSE(item(panels, "Folder")->icon().isNull());
    item(panels, "Todo")->trigger();
    EXPECT_EQ(todoToggles, 1);

    QMenu *opacity = submenu(bar->viewMenu(), "Opacity");
    ASSERT_NE(opacity, nullptr);
    EXPECT_EQ(itemTexts(opacity),
              (QStringList{"100%", "95%", "90%", "85%", "70%", "55%", "40%"}));
    item(opacity, "70%")->trigger();
    // Opacity acts on the window that holds the bar, without a callback in the inputs. The
    // tolerance allows for storage in coarse steps: 178/255 is about 0.698 and still passes.
    EXPECT_NEAR(window.windowOpacity(), 0.7, 0.01);
}

TEST_F(NoteEditorMenuBarTest, EditAndHelpMenus)
{
    show(fullInputs());
    // The shortcut is written into the text itself, so a lookup through item() would need this
    // whole string. With no editor behind it, Undo is disabled although its callback is set.
    EXPECT_EQ(itemTexts(bar->editMenu()).front(), "Undo    Ctrl+Z");
    EXPECT_FALSE(bar->editMenu()->actions().front()->isEnabled());
    QMenu *selection = submenu(bar->editMenu(), "Selection");
    ASSERT_NE(selection, nullptr);
    EXPECT_EQ(itemTexts(selection), (QStringList{"Select All", "Select Word"}));
    EXPECT_EQ(itemTexts(bar->helpMenu()).size(), 7);
    // Without help actions the items have nothing to call.
    EXPECT_FALSE(bar->helpMenu()->actions().front()->isEnabled());
}
