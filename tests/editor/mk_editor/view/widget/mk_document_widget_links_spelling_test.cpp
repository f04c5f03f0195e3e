/*
 * Drives links, spell checking and the right-click text menu of a shown editing surface through
 * mouse events sent to its viewport. Each fixture test builds a note with showNote, finds a word
 * on screen with pointOn, and then checks the document, the text view's decorations or the menu. A
 * menu is observed in one of two ways: through a recording host that lists the labels and gives a
 * preset answer, or through the real popup, inspected by a zero-delay timer queued before the
 * click. The last test runs the three popup tests again in an X11 child.
 */
#include "editor/mk_editor/view/widget/mk_document_widget.h"

#include "editor/mk_editor/document/mk_document.h"
#include "editor/mk_editor/document/model/mk_top_blocks.h"
#include "editor/mk_editor/mk_document_editor.h"
#include "editor/mk_editor/mk_document_workspace_request.h"
#include "editor/mk_editor/mk_editor_services.h"
#include "editor/mk_editor/view/layout/mk_spell_check_underline_painter.h"
#include "editor/mk_editor/view/layout/mk_text_node_layout.h"
#include "editor/mk_editor/view/node_view/text_node/mk_text_node_view.h"
#include "editor/mk_editor/view/node_view/text_node/mk_recording_view_host.h"
#include "editor/mk_editor/view/widget/mk_document_surface.h"
#include "editor/mk_editor/view_model/commands/delete/mk_delete_paragraph_command.h"
#include "editor/mk_editor/view_model/commands/search/mk_replace_search_match_command.h"
#include "editor/mk_editor/view_model/mk_document_view_model.h"
#include "mk_widget_test_host.h"
#include "platform/plugin_registration/mk_fake_plugin_registration_channel.h"
#include "platform/plugin_registration/mk_plugin_registration_controller.h"
#include "platform/url_opener/mk_url_opener.h"
#include "support/mk_installed_spell_checker.h"
#include "support/mk_window_system_capture.h"
#include "ui/controls/mk_compact_popup_menu_button_row.h"
#include "ui/controls/mk_popup_menu.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWidgetAction>

#include <gtest/gtest.h>

#include <memory>

namespace {

// An editable note in a focused 800 x 400 editing surface, with the system's Hunspell
// dictionary, a recording address opener and the note saved in a temporary folder beside
// "other.md".
class DocumentWidgetLinksSpellingTest : public testing::Test, protected MkWidgetTestHost
{
protected:
    // Puts both notes on disk before a test shows anything, because one test tells a link to an
    // existing file from a link to "missing.md", which is not created here. The services are wired
    // here too, since showNote hands them to the editor.
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        for (const char *name : {"note.md", "other.md"}) {
            QFile note(folder.filePath(name));
            ASSERT_TRUE(note.open(QIODevice::WriteOnly));
            note.write("# Intro\n");
        }
        // The services receive plain addresses of fixture members, so the opener and the
        // registration controller have to outlive the editor. Their place above it in the field
        // list ensures that.
        services.urlOpener = &opener;
        services.pluginRegistrationController = &registrations;
        // Joins path and anchor into one string, so a test can compare both at once; a link
        // without an anchor ends in a bare '#'.
        services.onOpenAnchor = [this](const QString &path, const std::optional<QString> &anchor) {
            openedNotes.append(path + QLatin1Char('#') + anchor.value_or(QString()));
        };
    }

    // Builds document, editor and widget in that order, as each takes a reference to the one
    // before. Callers wrap it in ASSERT_NO_FATAL_FAILURE, because the assertion on the exposed
    // window only returns from this helper and the test body would otherwise run on.
    void showNote(const QString &markdown, bool spellCheck = false)
    {
        document = MkDocument::fromMarkdown(markdown, folder.filePath("note.md"));
        MkDocumentEditorOptions options;
        options.spellChecker = mkInstalledSpellChecker();
        editor = std::make_unique<MkDocumentEditor>(*document, services, options);
        editor->setEditable(true);
        widget = std::make_unique<MkDocumentWidget>(editor->documentView());
        // The widget takes its time from the test host's timers and clock, so its timed work moves
        // on when the test pumps, not with real time.
        widget->setTimeSources(timers, clock);
        view().setAnimationsEnabled([] { return false; });
        widget->resize(800, 400);
        widget->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(widget.get()));
        pump(6);
        mkActivateAndFocus(*widget);
        // Spell checking is switched on after the surface has focus and before settle, so the
        // first underlines are in place when the test body continues.
        if (spellCheck)
            editor->setSpellCheckEnabled(true);
        settle();
    }

    // The widget is built on the editor's view, so it goes before the editor is disposed. The
    // check on the editor covers a SetUp that failed before showNote could create one.
    void TearDown() override
    {
        widget.reset();
        if (editor)
            editor->dispose();
    }

    MkDocumentView &view() const { return editor->documentView(); }
    MkDocumentRootNodeViewModel &root() const
    {
        return editor->documentViewModel().rootNodeViewModel();
    }
    QWidget *viewport() const { return widget->surface().viewport(); }
    // Returns null when the block has no view or its view is not a text view, as with a table. The
    // other helpers dereference the result unchecked, so they need a text block.
    std::shared_ptr<MkTextNodeView> textView(int block) const
    {
        return std::dynamic_pointer_cast<MkTextNodeView>(
            view().rootNodeView()->maybeGetNodeView(mkTopBlock(*document, block)->id()));
    }
    // The cast is unchecked: the block at this index has to be a text node.
    QString blockText(int block) const
    {
        return static_cast<const MkTextNode &>(*mkTopBlock(*document, block)).text();
    }
    // The viewport point in the middle of the first character of a shown text.
    QPoint pointOn(const QString &shown, int block = 0) const
    {
        // Searches the text as laid out, not the Markdown, so a link is found by its label while
        // its source is hidden. The first match counts. Tests often leave off a word's first
        // letter to land inside it: in "Teh quick brwn fox", "rwn" is found at offset 11, within
        // the word's range 10 to 14.
        const std::shared_ptr<MkTextNodeView> text = textView(block);
        const MkTextNodeLayout &layout = *text->textLayout();
        const qsizetype offset = layout.text().indexOf(shown);
        // An EXPECT, because gtest's fatal assertions can't be used in a function that returns a
        // value. The searched text goes into the failure message.
        EXPECT_GE(offset, 0) << shown.toStdString();
        return layout.getGlobalSelectionBounds(offset, offset + 1).value().center().toPoint();
    }
    // Sends a move without a held button straight to the viewport. The event is handled before the
    // call returns, and the desktop's real pointer stays where it is.
    void hoverAt(QPoint point)
    {
        QMouseEvent move(QEvent::MouseMove, point, viewport()->mapToGlobal(point), Qt::NoButton,
                         Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(viewport(), &move);
    }
    void click(QPoint point, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::mouseClick(viewport(), Qt::LeftButton, modifiers, point);
        pump(2);
    }
    // A test that needs the real popup has to queue its timer before calling this, because the
    // popup is open only during the call.
    void rightClick(QPoint point)
    {
        QTest::mouseClick(viewport(), Qt::RightButton, Qt::NoModifier, point);
        pump(2);
    }
    // Needs a caret in the document, since the position is dereferenced unchecked.
    qsizetype caretOffset() const { return root().caretPosition()->offset(); }
    QStringList openedUrls() const
    {
        QStringList urls;
        for (const QUrl &url : opener.openedUrls())
            urls.append(url.toString());
        return urls;
    }

    // Holds the two notes; QTemporaryDir deletes the folder when the fixture is destroyed.
    QTemporaryDir folder;
    MkFakeUrlOpener opener;
    MkFakePluginRegistrationChannel channel;
    MkPluginRegistrationController registrations{channel, MkNativePlatform::windows};
    QStringList openedNotes;
    MkEditorServices services;
    // Declared before the editor, which refers to it, so that member destruction removes the
    // editor first.
    std::unique_ptr<MkDocument> document;
    std::unique_ptr<MkDocumentEditor> editor;
    std::unique_ptr<MkDocumentWidget> widget;
    // Takes effect once a test passes it to setViewHost; until then menus open as real popups.
    // With no answer set, a menu counts as dismissed.
    MkRecordingViewHost host;
};

TEST_F(DocumentWidgetLinksSpellingTest, HoveringALinkHighlightsItAndShowsThePointingHand)
{
    ASSERT_NO_FATAL_FAILURE(showNote(QStringLiteral("Go to [the site](https://a.example) now.")));
    hoverAt(pointOn("site"));
    pump(2);
    EXPECT_TRUE(textView(0)->linkInteraction().hoveredRange());
    EXPECT_FALSE(textView(0)->decorations().linkHoverRects.isEmpty());
    EXPECT_EQ(viewport()->cursor().shape(), Qt::PointingHandCursor);
    // "now" lies behind the link in the same text, so the hover has to end by position within one
    // text view, not by leaving the view.
    hoverAt(pointOn("now"));
    pump(2);
    EXPECT_FALSE(textView(0)->linkInteraction().hoveredRange());
    EXPECT_EQ(viewport()->cursor().shape(), Qt::IBeamCursor);
    // Leaving the editor ends the hover too.
    hoverAt(pointOn("site"));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(viewport(), &leave);
    // Checked without pumping: the leave event itself clears the hover.
    EXPECT_FALSE(textView(0)->linkInteraction().hoveredRange());
}

TEST_F(DocumentWidgetLinksSpellingTest, ControlClickOpensALinkInsteadOfMovingTheCaret)
{
    ASSERT_NO_FATAL_FAILURE(showNote(QStringLiteral("Visit www.example.org. today\n\nplain")));
    const qsizetype before = caretOffset();
    click(pointOn("example.org"), Qt::ControlModifier);
    EXPECT_EQ(openedUrls(), QStringList{"https://www.example.org"});
    EXPECT_EQ(caretOffset(), before) << "an opened link does not reach the tap";
    // Without Control it is an ordinary tap.
    click(pointOn("example.org"));
    EXPECT_EQ(opener.openedUrls().size(), 1);
    EXPECT_NE(caretOffset(), before);
}

TEST_F(DocumentWidgetLinksSpellingTest, ControlClickOpensAnExistingNoteAndTapsOnAMissingOne)
{
    ASSERT_NO_FATAL_FAILURE(showNote(
        QStringLiteral("[there](other.md#Intro) and [gone](missing.md#Intro) and [self](#Top)")));
    // The relative path is resolved against the note's own folder, where SetUp wrote "other.md".
    click(pointOn("there"), Qt::ControlModifier);
    EXPECT_EQ(openedNotes, QStringList{folder.filePath("other.md") + "#Intro"});
    // A link with only an anchor leads to the note itself. The anchor is passed on as written:
    // there is no "Top" heading in this note, yet the callback still gets it.
    click(pointOn("self"), Qt::ControlModifier);
    EXPECT_EQ(openedNotes.last(), folder.filePath("note.md") + "#Top");
    const qsizetype before = caretOffset();
    click(pointOn("gone"), Qt::ControlModifier);
    // Still two entries, one for "there" and one for "self", so the click on the missing note did
    // not reach the callback.
    EXPECT_EQ(openedNotes.size(), 2);
    EXPECT_NE(caretOffset(), before) << "a missing note is an ordinary tap";
    // Links to notes go through onOpenAnchor, so the address opener stays unused for all three
    // clicks.
    EXPECT_TRUE(opener.openedUrls().isEmpty());
}

TEST_F(DocumentWidgetLinksSpellingTest, MisspelledWordsAreUnderlinedExceptTheOneAtTheCaret)
{
    // The caret starts at the end of the first block, in "jumpd".
    ASSERT_NO_FATAL_FAILURE(showNote(QStringLiteral("We jumpd\n\nTeh quick brwn fox"), true));
    ASSERT_EQ(root().caretPosition()->node()->id(), mkTopBlock(*document, 0)->id());
    QStringList words;
    // Turns each range back into its word for a readable comparison. mid takes a length, hence end
    // minus start: the range 10 to 14 gives the four letters of "brwn".
    for (const MkSpellCheckRange &range : root().spellCheckRangesForNode(mkTopBlock(*document, 1)->id()))
        words.append(blockText(1).mid(range.range().contentStart(),
                                      range.range().contentEnd() - range.range().contentStart()));
    EXPECT_EQ(words, (QStringList{"Teh", "brwn"}));
    // The expected rectangles come from the layout itself, for "Teh" at 0 to 3 and "brwn" at 10 to
    // 14, so the check doesn't depend on the font.
    const MkTextNodeLayout &layout = *textView(1)->textLayout();
    QList<QRectF> expected = layout.getLocalSelectionRects(0, 3);
    expected.append(layout.getLocalSelectionRects(10, 14));
    EXPECT_EQ(textView(1)->decorations().spellCheckRects, expected);
    // "jumpd" is misspelled too, but the caret touches its end, so the block has no underline at
    // all.
    EXPECT_TRUE(textView(0)->decorations().spellCheckRects.isEmpty());
}

TEST_F(DocumentWidgetLinksSpellingTest, ASuggestionFromTheRightClickMenuReplacesTheWordInOneUndoStep)
{
    ASSERT_NO_FATAL_FAILURE(showNote(QStringLiteral("Teh quick brwn fox\n\nend"), true));
    view().setViewHost(&host);
    // The suggestion is asked for instead of written down, because it depends on the installed
    // dictionary. value(0) gives an empty string for an empty list, which the assertion turns into
    // a clear failure.
    const QString first = editor->documentViewModel().spellCheckSuggestionsFor("brwn").value(0);
    ASSERT_FALSE(first.isEmpty());
    host.answer = first;
    rightClick(pointOn("rwn"));
    ASSERT_EQ(host.menus.size(), 1);
    // Only the first three entries are compared: the number of further suggestions varies with the
    // dictionary, and the edit entries follow them.
    EXPECT_EQ(host.lastLabels().mid(0, 3), (QStringList{"[brwn]", "---", first}));
    EXPECT_EQ(blockText(0), QStringLiteral("Teh quick ") + first + QStringLiteral(" fox"));
    // A single undo has to bring back the whole old word; a replacement made as separate delete
    // and insert steps would fail here.
    ASSERT_TRUE(editor->undo());
    EXPECT_EQ(blockText(0), QStringLiteral("Teh quick brwn fox"));
}

TEST_F(DocumentWidgetLinksSpellingTest, AWordChangedWhileTheMenuIsOpenStaysAsItIs)
{
    ASSERT_NO_FATAL_FAILURE(showNote(QStringLiteral("Teh quick brwn fox\n\nend"), true));
    view().setViewHost(&host);
    host.answer = editor->documentViewModel().spellCheckSuggestionsFor("brwn").value(0);
    // Replaces "brwn" with a word of the same length, so the range 10 to 14 stays valid and the
    // text no shorter. Only comparing the word itself can show that the menu's choice is out of
    // date.
    host.whileOpen = [this] {
        editor->execute(ReplaceSearchMatchCommand(
            std::static_pointer_cast<MkTextNode>(mkTopBlock(*document, 0)), DocumentTextRange(10, 14),
            QStringLiteral("grey")));
    };
    rightClick(pointOn("rwn"));
    ASSERT_EQ(host.menus.size(), 1);
    EXPECT_EQ(blockText(0), QStringLiteral("Teh quick grey fox"));
}

TEST_F(DocumentWidgetLinksSpellingTest, TheRightClickMenuOfALinkOffersOnlyCopyForUnsafeSchemes)
{
    ASSERT_NO_FATAL_FAILURE(
        showNote(QStringLiteral("[web](https://a.example) [local](file:///etc/passwd)")));
    view().setViewHost(&host);
    rightClick(pointOn("eb"));
    EXPECT_EQ(host.lastLabels().mid(0, 3), (QStringList{"Open Link", "Copy Link", "---"}));
    // The point is computed anew after the first click, because a caret inside a link shows its
    // Markdown and shifts the text behind it.
    rightClick(pointOn("ocal"));
    // For a file address the menu starts with the copy entry, with no "Open Link" before it.
    EXPECT_EQ(host.lastLabels().mid(0, 2), (QStringList{"Copy Link", "---"}));
}

// The window's own popup: items 32 px high, dividers 16 px, the word disabled, the chosen
// value returned.
TEST_F(DocumentWidgetLinksSpellingTest, TheWindowShowsTheSuggestionMenuAsAPopupMenu)
{
    ASSERT_NO_FATAL_FAILURE(showNote(QStringLiteral("Teh quick brwn fox\n\nend"), true));
    QStringList labels;
    QList<int> heights;
    QList<bool> enabled;
    // Queued before the click, so that it runs while the popup is open. It captures locals by
    // reference, which are still alive because rightClick has not returned.
    QTimer::singleShot(0, [&] {
        auto *popup = qobject_cast<MkPopupMenu *>(QApplication::activePopupWidget());
        // A failed assertion leaves only the lambda. The labels then stay empty, and the size
        // check after the click stops the test.
        ASSERT_TRUE(popup);
        for (QAction *action : popup->actions()) {
            QWidget *row = static_cast<QWidgetAction *>(action)->defaultWidget();
            const auto *item = qobject_cast<MkPopupMenuItemView *>(row);
            // Whatever is not an item view is listed as "---", so a row of buttons shows up here
            // like a divider.
            labels.append(item ? item->label()->text() : QStringLiteral("---"));
            heights.append(popup->actionGeometry(action).height());
            enabled.append(action->isEnabled());
        }
        // Choosing a value also closes the popup, which lets the right click finish.
        popup->select(QVariant(MkTextNodeSpellCheckInteraction::kIgnoreInDocumentValue));
    });
    rightClick(pointOn("rwn"));
    ASSERT_GE(labels.size(), 4);
    EXPECT_EQ(labels.first(), QStringLiteral("brwn"));
    EXPECT_FALSE(enabled.first());
    EXPECT_EQ(labels.at(1), QStringLiteral("---"));
    EXPECT_EQ(heights.at(0), kMkPopupMenuItemHeight);
    EXPECT_EQ(heights.at(1), kMkPopupMenuDividerHeight);
    EXPECT_TRUE(labels.contains(QStringLiteral("Ignore in this document")));
    EXPECT_EQ(labels.last(), QStringLiteral("View"));
    EXPECT_TRUE(root().isSpellCheckWordIgnored("brwn"));
    // Two words were underlined at first; with "brwn" ignored, the one rectangle left belongs to
    // "Teh".
    EXPECT_EQ(textView(0)->decorations().spellCheckRects.size(), 1);
}

// Underlines and the open suggestion menu in a real window, read back from the pixels. Set
// MK_SCREENSHOT_DIR to keep the pictures.
TEST_F(DocumentWidgetLinksSpellingTest, TheUnderlinesAndTheOpenMenuAreOnScreen)
{
    ASSERT_NO_FATAL_FAILURE(showNote(QStringLiteral("Teh quick brwn fox\n\nend"), true));
    pump(4);
    const MkCapturedWidget captured(*widget, QStringLiteral("spell_check_underlines.png"));
    const QRectF word = textView(0)->textLayout()->getGlobalSelectionBounds(10, 14).value();
    // The word's bounds are in viewport coordinates while the picture covers the whole widget, so
    // the viewport's origin is added to each pixel read.
    const QPoint origin = viewport()->mapTo(widget.get(), QPoint(0, 0));
    int reddish = 0;
    for (int x = int(word.left()); x < int(word.right()); ++x) {
        // Reads three pixel rows from the word's lower edge down. A pixel counts when its red
        // exceeds its green by more than 40, which leaves out black, white and grey, whose
        // channels are equal. The line is dashed, so a few such pixels are enough.
        for (int y = int(word.bottom()); y <= int(word.bottom()) + 2; ++y) {
            const QColor pixel = captured.pixel(x + origin.x(), y + origin.y());
            reddish += pixel.red() - pixel.green() > 40 ? 1 : 0;
        }
    }
    EXPECT_GE(reddish, 6) << "a dashed red line runs under \"brwn\"";

    // Stays false if the timer finds no popup, so the check after the click also fails when no
    // menu opened.
    bool menuSeen = false;
    QTimer::singleShot(0, [&] {
        QWidget *popup = QApplication::activePopupWidget();
        ASSERT_TRUE(popup);
        const MkCapturedWidget menu(*popup, QStringLiteral("spell_check_menu.png"));
        // At least three items and two dividers: 3 * 32 + 2 * 16 = 128 pixels.
        menuSeen = popup->height() >= 3 * kMkPopupMenuItemHeight + 2 * kMkPopupMenuDividerHeight;
        // Closing without a choice stands for a dismissed menu and lets the right click return.
        popup->close();
    });
    rightClick(pointOn("rwn"));
    EXPECT_TRUE(menuSeen);
    EXPECT_EQ(blockText(0), QStringLiteral("Teh quick brwn fox")) << "a dismissed menu changes nothing";
}

// ---- the text context menu ---------------------------------------------------------------------

TEST_F(DocumentWidgetLinksSpellingTest, TheBoldButtonOfTheEditMenuMakesTheWordBoldInOneUndoStep)
{
    ASSERT_NO_FATAL_FAILURE(showNote(QStringLiteral("make this bold\n\nend")));
    bool pressed = false;
    QTimer::singleShot(0, [&] {
        auto *popup = qobject_cast<MkPopupMenu *>(QApplication::activePopupWidget());
        ASSERT_TRUE(popup);
        // The button is found by its tooltip. The lambda returns right after the click on it;
        // closing the popup is the way out when no enabled button matches, so the menu doesn't
        // stay open.
        for (MkCompactPopupMenuButton *button : popup->findChildren<MkCompactPopupMenuButton *>()) {
            if (button->toolTip() == QStringLiteral("Bold") && button->isEnabled()) {
                button->click();
                pressed = true;
                return;
            }
        }
        popup->close();
    });
    rightClick(pointOn("his"));
    ASSERT_TRUE(pressed);
    // Nothing was selected, so the command takes the whole word around the clicked point. Only the
    // first line of the source is compared.
    EXPECT_EQ(document->exportSource().section('\n', 0, 0), QStringLiteral("make **this** bold"));
    ASSERT_TRUE(editor->undo());
    EXPECT_EQ(document->exportSource().section('\n', 0, 0), QStringLiteral("make this bold"));
}

TEST_F(DocumentWidgetLinksSpellingTest, PasteFromTheEditMenuAsksTheWorkspaceAtTheCaret)
{
    QList<MkDocumentWorkspaceRequest> requests;
    // Set before showNote, which hands the services to the new editor.
    services.onWorkspaceRequest = [&requests](const MkDocumentWorkspaceRequest &request) {
        requests.append(request);
    };
    ASSERT_NO_FATAL_FAILURE(showNote(QStringLiteral("paste here\n\nend")));
    view().setViewHost(&host);
    host.answer = QStringLiteral("__paste__");
    rightClick(pointOn("ere"));
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests.first().kind(), MkDocumentWorkspaceRequestKind::paste);
    ASSERT_TRUE(requests.first().position());
    // The right click puts the caret at the clicked place first, so the request and the caret have
    // to name the same node and offset.
    EXPECT_EQ(requests.first().position()->node()->id(), root().caretPosition()->node()->id());
    EXPECT_EQ(requests.first().position()->offset(), root().caretPosition()->offset());
}

TEST_F(DocumentWidgetLinksSpellingTest, LinksAndMisspelledWordsPutTheirEntriesBeforeTheEditEntries)
{
    ASSERT_NO_FATAL_FAILURE(
        showNote(QStringLiteral("[web](https://a.example) and brwn words\n\nend"), true));
    view().setViewHost(&host);
    rightClick(pointOn("eb"));
    QStringList labels = host.lastLabels();
    ASSERT_GE(labels.size(), 5);
    EXPECT_EQ(labels.mid(0, 3), (QStringList{"Open Link", "Copy Link", "---"}));
    EXPECT_EQ(labels.last(), QStringLiteral("View"));
    // The recording host lists a row of buttons under this label.
    EXPECT_TRUE(labels.contains(QStringLiteral("<buttons>")));
    // The caret now shows the link's Markdown; the click on the word still finds the word
    // once the caret leaves the link and the text after it moves back.
    ASSERT_TRUE(textView(0)->textLayout()->text().startsWith(QStringLiteral("[web](")));
    // With the link's source shown, "brwn" starts at offset 29; with only "web" shown, it starts
    // at 8. The click is aimed at the first place, yet has to yield the word after the text has
    // moved back.
    rightClick(pointOn("rwn"));
    labels = host.lastLabels();
    EXPECT_EQ(labels.first(), QStringLiteral("[brwn]"));
    EXPECT_EQ(labels.last(), QStringLiteral("View"));
}

TEST_F(DocumentWidgetLinksSpellingTest, ViewAndEditSwitchTheModeAndADismissedMenuChangesNothing)
{
    ASSERT_NO_FATAL_FAILURE(showNote(QStringLiteral("some words\n\nend")));
    int viewRequests = 0;
    int editRequests = 0;
    // The handlers only count. The request alone does not change the mode, so the test switches
    // the editor itself further down.
    view().setViewModeRequestHandler([&viewRequests] { ++viewRequests; });
    view().setEditModeRequestHandler([&editRequests] { ++editRequests; });
    view().setViewHost(&host);
    const QString before = document->exportSource();
    // The host has no answer yet, so this first menu is dismissed.
    rightClick(pointOn("ords"));
    EXPECT_EQ(document->exportSource(), before);
    EXPECT_EQ(viewRequests, 0);
    host.answer = QStringLiteral("__view__");
    rightClick(pointOn("ords"));
    EXPECT_EQ(viewRequests, 1);

    editor->setEditable(false);
    pump(2);
    host.answer = QStringLiteral("__edit__");
    rightClick(pointOn("ords"));
    EXPECT_EQ(host.lastLabels().last(), QStringLiteral("Edit"));
    EXPECT_EQ(editRequests, 1);
}

TEST_F(DocumentWidgetLinksSpellingTest, AChoiceAfterTheClickedParagraphWasRemovedChangesNothing)
{
    ASSERT_NO_FATAL_FAILURE(showNote(QStringLiteral("first words\n\nsecond words\n\nend")));
    view().setViewHost(&host);
    // A heading choice would visibly change a paragraph's source, so it shows if the choice lands
    // on the paragraph that moved up into first place.
    host.answer = QStringLiteral("__heading_1__");
    QString afterRemoval;
    host.whileOpen = [&] {
        // What a reload of the note would do: the clicked paragraph is gone.
        editor->documentViewModel().moveCaretToPosition(
            DocumentPosition(mkTopBlock(*document, 0), TextNodePosition(2)));
        editor->execute(DeleteParagraphCommand::shared());
        // Taken inside the callback, before the menu's choice is handled, so the final comparison
        // isolates what the choice did.
        afterRemoval = document->exportSource();
    };
    rightClick(pointOn("irst"));
    ASSERT_EQ(host.menus.size(), 1);
    EXPECT_FALSE(afterRemoval.contains(QStringLiteral("first")));
    EXPECT_EQ(document->exportSource(), afterRemoval);
}

// The edit menu with its button rows in a table cell, read back from the pixels. Set
// MK_SCREENSHOT_DIR to keep the picture.
TEST_F(DocumentWidgetLinksSpellingTest, TheEditMenuShowsItsButtonRowsInATableCell)
{
    ASSERT_NO_FATAL_FAILURE(showNote(QStringLiteral("| head | more |\n| --- | --- |\n| cell | x |\n\nend")));
    int buttons = 0;
    int height = 0;
    QTimer::singleShot(0, [&] {
        QWidget *popup = QApplication::activePopupWidget();
        ASSERT_TRUE(popup);
        const MkCapturedWidget menu(*popup, QStringLiteral("text_context_menu_table.png"));
        buttons = popup->findChildren<MkCompactPopupMenuButton *>().size();
        height = popup->height();
        popup->close();
    });
    // pointOn needs a top block that is itself a text, which a table is not, so the cell is
    // reached through the tree: the table's second row, then its first cell.
    const std::shared_ptr<MkTextNodeView> cell = std::dynamic_pointer_cast<MkTextNodeView>(
        view().rootNodeView()->maybeGetNodeView(
            mkTopBlock(*document, 0)->children().at(1)->children().at(0)->id()));
    ASSERT_TRUE(cell && cell->textLayout());
    const QPoint point
        = cell->textLayout()->getGlobalSelectionBounds(1, 2).value().center().toPoint();
    rightClick(point);
    // Clipboard 4, table 9, format 4, lists 5, blocks 5, insertions 6.
    EXPECT_EQ(buttons, 33);
    // A lower bound of seven button heights, 3 + 2 * 2, so a popup with the right number of
    // buttons still fails if its rows are squeezed together.
    EXPECT_GE(height, 3 * kMkCompactPopupMenuButtonSize + 2 * 2 * kMkCompactPopupMenuButtonSize);
}

// A plain TEST, as the fixture's window would be of no use here. The names form a gtest filter
// separated by colons, and the 3 matches their number; renaming, adding or removing one of these
// tests means changing both.
TEST(DocumentWidgetLinksSpellingWindowSystemTest, TheUnderlinesAndTheMenuHoldInAnX11Window)
{
    mkRunCaptureInX11Child(
        QStringLiteral("DocumentWidgetLinksSpellingTest.TheUnderlinesAndTheOpenMenuAreOnScreen:"
                       "DocumentWidgetLinksSpellingTest.TheWindowShowsTheSuggestionMenuAsAPopupMenu:"
                       "DocumentWidgetLinksSpellingTest.TheEditMenuShowsItsButtonRowsInATableCell"),
        3);
}

} // namespace
