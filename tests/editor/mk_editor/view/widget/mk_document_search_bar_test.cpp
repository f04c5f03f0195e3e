/*
 * Drives the find and replace bar through key presses and mouse clicks on a shown editor widget,
 * then reads the outcome from the bar's own widgets, the root view model's match state and the
 * exported Markdown. SetUp loads a fixture note with twelve matches and leaves the caret on the
 * first, and the expected counter values follow from that start. Keys go to whichever widget holds
 * the focus, so focus hand-over is part of what the sequences check. A derived fixture switches
 * the same setup to view mode for its scroll and copy keys, and a capture test compares pixels
 * with the theme and highlight colours.
 */
#include "editor/mk_editor/view/widget/document/mk_document_search_bar.h"

#include "editor/mk_editor/document/mk_document.h"
#include "editor/mk_editor/document/model/mk_text_node.h"
#include "editor/mk_editor/document/model/mk_top_blocks.h"
#include "editor/mk_editor/mk_document_editor.h"
#include "editor/mk_editor/mk_editor_services.h"
#include "editor/mk_editor/view/event/mk_document_view_mode_keyboard_controller.h"
#include "editor/mk_editor/view/layout/mk_search_highlight_painter.h"
#include "editor/mk_editor/view/layout/mk_text_selection_painter.h"
#include "editor/mk_editor/view/mk_document_focus_node.h"
#include "editor/mk_editor/view/render/mk_scroll_position.h"
#include "editor/mk_editor/view/widget/document/mk_document_search_controller.h"
#include "editor/mk_editor/view/widget/mk_document_surface.h"
#include "editor/mk_editor/view/widget/mk_document_widget.h"
#include "editor/mk_editor/view_model/mk_document_view_model.h"
#include "key_commands/mk_key_command_registry.h"
#include "editor/mk_editor/view_model/node_view_model/mk_document_root_node_view_model.h"
#include "foundation/mk_manual_timer_factory.h"
#include "foundation/mk_time.h"
#include "platform/clipboard/mk_fake_clipboard.h"
#include "platform/window/mk_frame_scheduler.h"
#include "mk_widget_test_host.h"
#include "support/mk_test_paths.h"
#include "support/mk_window_system_capture.h"
#include "ui/mk_view_context.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace std::chrono_literals;

// Twelve occurrences of "alpha": two, one, three in a list, three in a table, two and one.
QString alphaNote()
{
    // An unreadable fixture gives an empty string, which SetUp turns into a failure before a
    // document is built from it.
    QFile file(mkTestFixturePath(QStringLiteral("editor/search_alpha.md")));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// A colour painted with alpha over an opaque one.
QColor blended(MkArgb over, const QColor &under)
{
    // Mixes each channel as top * alpha + under * (1 - alpha); adding 0.5 before the cut to int
    // rounds to the nearest value. With an alpha of 51 (0.2), 0 over 255 gives 204. The result is
    // opaque, so it can be the under colour of a further blend.
    const QColor top = QColor::fromRgba(over);
    const double alpha = top.alphaF();
    const auto mix = [alpha](int a, int b) { return int(a * alpha + b * (1 - alpha) + 0.5); };
    return QColor(mix(top.red(), under.red()), mix(top.green(), under.green()),
                  mix(top.blue(), under.blue()));
}

// Compares channel by channel with an inclusive limit and ignores alpha: at tolerance 8, 100 and
// 108 are near but 100 and 109 are not.
bool near(const QColor &first, const QColor &second, int tolerance = 10)
{
    return std::abs(first.red() - second.red()) <= tolerance
        && std::abs(first.green() - second.green()) <= tolerance
        && std::abs(first.blue() - second.blue()) <= tolerance;
}

// The note in an editor shown by a focused 800 x 600 editing widget; frames and timers run on
// one manual clock.
class DocumentSearchBarTest : public testing::Test, protected MkWidgetTestHost
{
protected:
    // Builds document, editor and widget in that order, as each is made from the one before. The
    // window must be exposed, active and focused before a test runs, because key() sends to the
    // application's focus widget.
    void SetUp() override
    {
        // Set before the editor is constructed with these services, so that copying can be read
        // back from the fake clipboard.
        services.clipboard = &clipboard;
        const QString markdown = alphaNote();
        ASSERT_FALSE(markdown.isEmpty()) << "the fixture note";
        document = MkDocument::fromMarkdown(markdown, std::nullopt);
        editor = std::make_unique<MkDocumentEditor>(*document, services);
        editor->setEditable(true);
        widget = mkBuildDocumentWidget(editor->documentView());
        widget->setTimeSources(timers, clock);
        view().setAnimationsEnabled([] { return false; });
        widget->resize(800, 600);
        widget->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(widget.get()));
        mkActivateAndFocus(*widget);
        pump(6);
        ASSERT_TRUE(widget->hasFocus());
        // The caret stands right before the first "alpha", which is why a search opened from here
        // starts at match 1.
        placeCaret(textNodeContaining(QStringLiteral("alpha one")), 0);
        pump(2);
    }

    // The widget was built on the editor's document view, so it goes before the editor is
    // disposed.
    void TearDown() override
    {
        widget.reset();
        editor->dispose();
    }

    MkDocumentView &view() const { return editor->documentView(); }
    MkDocumentViewModel &viewModel() const { return editor->documentViewModel(); }
    const MkDocumentRootNodeViewModel &root() const { return viewModel().rootNodeViewModel(); }
    MkDocumentSearchController &search() const { return widget->searchController(); }
    // Dereferences the controller's pointer, so a test may call this only after Ctrl+F or Ctrl+H
    // has opened the bar once. Closing hides the bar but keeps the object, and its fields can
    // still be read afterwards.
    MkDocumentSearchBar &bar() const { return *search().bar(); }

    // The outermost text node whose text contains the marker.
    MkNode::Ptr textNodeContaining(const QString &marker) const
    {
        // Stays null when no text node holds the marker. The outer loop stops at the block with
        // the first hit; inside that block the walk goes on, and the check on found keeps a later
        // node from replacing the first.
        MkNode::Ptr found;
        for (MkNode::Ptr block = firstTopBlockNodeIn(*document->root()); block && !found;
             block = nextTopBlockNode(*block)) {
            // Done before the subtree walk, so that the walk meets the block's full content.
            document->ensureNodeMaterialized(*block);
            block->forEachInSubtree([&](MkNode &node) {
                const auto *text = dynamic_cast<const MkTextNode *>(&node);
                if (!found && text && text->text().contains(marker)) {
                    // The walk hands out plain references; the lookup by id gives the shared
                    // pointer that a DocumentPosition takes.
                    found = document->root()->nodeById(node.id());
                }
            });
        }
        return found;
    }

    // The offset counts characters in the node's own text, not in the Markdown source.
    void placeCaret(const MkNode::Ptr &node, qsizetype offset)
    {
        viewModel().moveCaretToPosition(DocumentPosition(node, TextNodePosition(offset)));
    }

    // Selects from base up to but not including extent: 5 to 10 in "list alpha" covers "alpha".
    // The two ends may lie in different nodes.
    void select(const MkNode::Ptr &baseNode, qsizetype base, const MkNode::Ptr &extentNode,
                qsizetype extent)
    {
        viewModel().moveSelectionToPosition(DocumentPosition(baseNode, TextNodePosition(base)),
                                            DocumentPosition(extentNode, TextNodePosition(extent)));
    }

    // A key as the platform sends it: to whatever has the focus.
    void key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        // Looked up anew for each key, so a sequence follows the focus: after Ctrl+F the next key
        // lands in the find field. A missing focus widget fails the test, but the assertion only
        // leaves this helper and the caller carries on.
        QWidget *target = QApplication::focusWidget();
        ASSERT_NE(target, nullptr);
        QTest::keyClick(target, key, modifiers);
        // Pumped so that the handling of the key has reached the bar and the view before the
        // caller checks them.
        pump(2);
    }

    // Types into the field that has the focus at the start of the call; existing text is replaced
    // only if it is selected.
    void typeInFocus(const QString &text)
    {
        QTest::keyClicks(QApplication::focusWidget(), text);
        pump(2);
    }

    QString counter() const { return bar().counter().text(); }
    QString selectedText() const
    {
        // No selected search text and an empty one both read as an empty string here.
        const std::optional<QString> text = view().selectedSearchText();
        return text.value_or(QString());
    }

    // Opens the bar for "alpha" from the caret at the start of the note: the first is active.
    void openWithAlpha()
    {
        // Relies on the caret position left by SetUp; from a caret further down, another match
        // would be the active one and the assertion would fail.
        key(Qt::Key_F, Qt::ControlModifier);
        typeInFocus(QStringLiteral("alpha"));
        ASSERT_EQ(counter(), QStringLiteral("1 / 12"));
    }

    // Members are destroyed from the last to the first, so the widget goes before the editor, the
    // editor before the document it refers to, and the clipboard after the services that point to
    // it.
    MkFakeClipboard clipboard;
    MkEditorServices services;
    std::unique_ptr<MkDocument> document;
    std::unique_ptr<MkDocumentEditor> editor;
    std::unique_ptr<MkDocumentWidget> widget;
};

// The bar takes a single-line selection as its query and looks up which match it covers. Two
// matches in the first paragraph and one in the second come before the list, so the first list
// item is number 4 in the counter and 3 in the zero-based index.
TEST_F(DocumentSearchBarTest, CtrlFWithOneOccurrenceSelectedSeedsTheFieldAndMakesItActive)
{
    const MkNode::Ptr item = textNodeContaining(QStringLiteral("list alpha"));
    // "list " is five characters long, so 5 to 10 is exactly the word "alpha".
    select(item, 5, item, 10);
    key(Qt::Key_F, Qt::ControlModifier);

    EXPECT_TRUE(search().isOpen());
    EXPECT_FALSE(search().isReplaceVisible());
    ASSERT_NE(search().bar(), nullptr);
    EXPECT_TRUE(bar().isVisible());
    EXPECT_EQ(bar().searchField().text(), QStringLiteral("alpha"));
    EXPECT_TRUE(bar().searchField().hasFocus());
    EXPECT_EQ(bar().searchField().selectedText(), QStringLiteral("alpha")) << "all selected";
    EXPECT_EQ(counter(), QStringLiteral("4 / 12")) << "the selected occurrence is the fourth";
    EXPECT_EQ(root().searchMatchCount(), 12);
    EXPECT_EQ(root().activeSearchMatchIndex(), 3);
}

// A selection that runs across blocks is no usable query: the bar still opens, but the field stays
// empty, no query is stored and the counter reads zero.
TEST_F(DocumentSearchBarTest, AMultiLineSelectionLeavesTheFieldAsItWas)
{
    select(textNodeContaining(QStringLiteral("alpha one")), 2,
           textNodeContaining(QStringLiteral("Second")), 4);
    key(Qt::Key_F, Qt::ControlModifier);
    EXPECT_TRUE(search().isOpen());
    EXPECT_EQ(bar().searchField().text(), QString());
    EXPECT_FALSE(root().hasSearchQuery());
    EXPECT_EQ(counter(), QStringLiteral("0 / 0"));
}

// The counter runs 1, 2, 1, 12, 1, 2. Return and the keypad's Enter are separate Qt keys and both
// must step. Ctrl+Enter replaces only from the replace field; in the find field it steps like
// plain Enter.
TEST_F(DocumentSearchBarTest, EnterAndShiftEnterStepWithWrapAroundAndCtrlEnterStepsInTheFindField)
{
    openWithAlpha();
    key(Qt::Key_Return);
    EXPECT_EQ(counter(), QStringLiteral("2 / 12"));
    key(Qt::Key_Return, Qt::ShiftModifier);
    key(Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_EQ(counter(), QStringLiteral("12 / 12")) << "previous from the first wraps to the last";
    EXPECT_EQ(selectedText(), QStringLiteral("alpha")) << "the active match is selected";
    key(Qt::Key_Enter);
    EXPECT_EQ(counter(), QStringLiteral("1 / 12")) << "next from the last wraps to the first";
    key(Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(counter(), QStringLiteral("2 / 12"));
    EXPECT_TRUE(bar().searchField().hasFocus());
    EXPECT_TRUE(search().isOpen());
}

// Twelve matches are split into one single replacement and one bulk replacement of the remaining
// eleven, which lets the undo part tell the two steps apart.
TEST_F(DocumentSearchBarTest, CtrlEnterInTheReplaceFieldReplacesOneAndCtrlShiftEnterAllInOneUndoStep)
{
    const QString original = document->exportSource();
    openWithAlpha();
    // Pressed inside the open bar, Ctrl+H moves the focus to the replace field, so the text typed
    // next is the replacement.
    key(Qt::Key_H, Qt::ControlModifier);
    ASSERT_TRUE(search().isReplaceVisible());
    ASSERT_TRUE(bar().replaceField().hasFocus());
    typeInFocus(QStringLiteral("beta"));

    key(Qt::Key_Return, Qt::ControlModifier);
    EXPECT_TRUE(document->exportSource().startsWith(QStringLiteral("beta one and alpha two.")));
    // The replaced match drops out, eleven remain, and the one that followed it is now the first.
    EXPECT_EQ(counter(), QStringLiteral("1 / 11"));
    EXPECT_TRUE(bar().searchField().hasFocus()) << "the focus returns to the find field";

    // The single replace moved the focus to the find field, so the replace field has to be focused
    // again before the next shortcut.
    bar().replaceField().setFocus();
    key(Qt::Key_Return, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_FALSE(document->exportSource().contains(QStringLiteral("alpha")));
    EXPECT_EQ(document->exportSource().count(QStringLiteral("beta")), 12);
    EXPECT_EQ(counter(), QStringLiteral("0 / 0"));

    // Closing the bar hands the focus back to the document widget; Ctrl+Z would otherwise go to a
    // line edit of the bar and not to the note.
    key(Qt::Key_Escape);
    ASSERT_TRUE(widget->hasFocus());
    key(Qt::Key_Z, Qt::ControlModifier);
    // The first undo takes back the eleven bulk replacements together and leaves the single one;
    // the second restores the source as it was exported at the start.
    EXPECT_EQ(document->exportSource().count(QStringLiteral("beta")), 1) << "one undo for all";
    key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(document->exportSource(), original);
}

// Unlike Ctrl+H inside the bar, opening it with Ctrl+H from the note focuses the find field. Both
// replace buttons must leave the focus there too, so that Enter keeps stepping through the
// matches.
TEST_F(DocumentSearchBarTest, AfterAButtonReplaceTheFocusIsBackInTheFindField)
{
    key(Qt::Key_H, Qt::ControlModifier);
    EXPECT_TRUE(search().isReplaceVisible());
    EXPECT_TRUE(bar().searchField().hasFocus()) << "opening for replace still focuses find";
    typeInFocus(QStringLiteral("alpha"));
    // Set directly on the field, so the focus stays in the find field until the button is clicked.
    bar().replaceField().setText(QStringLiteral("gamma"));
    QTest::mouseClick(&bar().replaceButton(), Qt::LeftButton);
    pump(2);
    EXPECT_EQ(document->exportSource().count(QStringLiteral("gamma")), 1);
    EXPECT_TRUE(bar().searchField().hasFocus());
    key(Qt::Key_Return);
    // One of twelve is replaced, which leaves match 1 of 11 active; Enter then steps to 2.
    EXPECT_EQ(counter(), QStringLiteral("2 / 11")) << "Enter goes on to the next match";

    QTest::mouseClick(&bar().replaceAllButton(), Qt::LeftButton);
    pump(2);
    // The eleven remaining matches join the one replaced before.
    EXPECT_EQ(document->exportSource().count(QStringLiteral("gamma")), 12);
    EXPECT_TRUE(bar().searchField().hasFocus());
}

TEST_F(DocumentSearchBarTest, EscapeFromEitherFieldClosesClearsAndReturnsTheFocus)
{
    // Both passes share one widget, so the second also checks that a closed bar can be opened
    // again and starts a fresh search at the first match.
    for (const bool fromReplace : {false, true}) {
        openWithAlpha();
        if (fromReplace) {
            key(Qt::Key_H, Qt::ControlModifier);
            ASSERT_TRUE(bar().replaceField().hasFocus());
        }
        key(Qt::Key_Escape);
        EXPECT_FALSE(search().isOpen());
        EXPECT_FALSE(search().isReplaceVisible());
        EXPECT_FALSE(bar().isVisible());
        EXPECT_FALSE(root().hasSearchQuery());
        EXPECT_EQ(root().searchMatchCount(), 0) << "no highlights left";
        EXPECT_TRUE(widget->hasFocus());
        EXPECT_EQ(bar().searchField().text(), QString());
        EXPECT_EQ(bar().replaceField().text(), QString());
    }
}

// Walks the error state in both directions: a query without matches colours field and counter, and
// a query with matches takes the colour and the hint away again.
TEST_F(DocumentSearchBarTest, AQueryWithoutMatchesReadsZeroInTheErrorColour)
{
    key(Qt::Key_F, Qt::ControlModifier);
    typeInFocus(QStringLiteral("zzz"));
    const MkColorScheme &scheme = MkViewContext::themeOf(widget.get()).colorScheme;
    const QColor error = QColor::fromRgba(scheme.error);
    EXPECT_EQ(counter(), QStringLiteral("0 / 0"));
    EXPECT_TRUE(bar().hasNoResults());
    EXPECT_EQ(bar().searchField().palette().color(QPalette::Text), error);
    EXPECT_EQ(bar().counter().palette().color(QPalette::WindowText), error);

    // "No results" is the hint of an empty field while such a query is stored.
    bar().searchField().clear();
    // Clearing the field from code leaves "zzz" as the stored query, so the refresh has an empty
    // field together with a query without matches to show.
    bar().refresh();
    EXPECT_EQ(bar().searchField().placeholderText(), QStringLiteral("No results"));
    EXPECT_EQ(bar().searchField().palette().color(QPalette::PlaceholderText), error);

    bar().searchField().setText(QStringLiteral("alpha"));
    // The query is handed to the view directly, in step with the text set on the field, and the
    // refresh then shows the new match state.
    view().updateSearchQuery(QStringLiteral("alpha"));
    bar().refresh();
    EXPECT_FALSE(bar().hasNoResults());
    EXPECT_NE(bar().searchField().palette().color(QPalette::Text), error);
    EXPECT_EQ(bar().searchField().placeholderText(), QStringLiteral("Find"));
}

// Stepping and replacing need a match to act on, while the toggles, the replace row and closing
// make sense without one. A query with matches must enable the four buttons again.
TEST_F(DocumentSearchBarTest, WithoutMatchesOnlyTheTogglesShowReplaceAndCloseStayEnabled)
{
    key(Qt::Key_H, Qt::ControlModifier);
    typeInFocus(QStringLiteral("zzz"));
    EXPECT_FALSE(bar().previousButton().isEnabled());
    EXPECT_FALSE(bar().nextButton().isEnabled());
    EXPECT_FALSE(bar().replaceButton().isEnabled());
    EXPECT_FALSE(bar().replaceAllButton().isEnabled());
    EXPECT_TRUE(bar().caseToggle().isEnabled());
    EXPECT_TRUE(bar().wholeWordToggle().isEnabled());
    EXPECT_TRUE(bar().showReplaceButton().isEnabled());
    EXPECT_TRUE(bar().closeButton().isEnabled());

    typeInFocus(QString());
    // Selected so that the typing replaces "zzz"; otherwise the field would read "zzzalpha" and
    // still match nothing.
    bar().searchField().selectAll();
    typeInFocus(QStringLiteral("alpha"));
    EXPECT_TRUE(bar().previousButton().isEnabled());
    EXPECT_TRUE(bar().nextButton().isEnabled());
    EXPECT_TRUE(bar().replaceButton().isEnabled());
    EXPECT_TRUE(bar().replaceAllButton().isEnabled());
}

// Each click is checked twice, in the flag stored by the root view model and in the look of the
// button, so the two cannot drift apart.
TEST_F(DocumentSearchBarTest, TheTogglesFlipTheFlagsAndShowThemSelected)
{
    openWithAlpha();
    QTest::mouseClick(&bar().caseToggle(), Qt::LeftButton);
    pump(2);
    EXPECT_TRUE(root().caseSensitive());
    EXPECT_TRUE(bar().caseToggle().isChecked());
    const QColor primary =
        QColor::fromRgba(MkViewContext::themeOf(widget.get()).colorScheme.primary);
    EXPECT_EQ(bar().caseToggle().palette().color(QPalette::ButtonText), primary);
    QTest::mouseClick(&bar().wholeWordToggle(), Qt::LeftButton);
    pump(2);
    EXPECT_TRUE(root().wholeWord());
    // Every match in the note is a lower-case word of its own, so even with both flags set all
    // twelve remain.
    EXPECT_EQ(counter(), QStringLiteral("1 / 12"));
    QTest::mouseClick(&bar().caseToggle(), Qt::LeftButton);
    pump(2);
    EXPECT_FALSE(root().caseSensitive());
    EXPECT_FALSE(bar().caseToggle().isChecked());
}

// The bar is 40 high with one row and 82 with the replace row, and its width stays at 460.
TEST_F(DocumentSearchBarTest, CtrlHInTheBarShowsTheReplaceRowAndTheBarGrows)
{
    openWithAlpha();
    EXPECT_EQ(bar().size(), QSize(460, 40));
    // The viewport's rectangle in the widget's coordinates, the same system the bar's geometry is
    // compared in.
    const QRect area(widget->surface().viewport()->mapTo(widget.get(), QPoint(0, 0)),
                     widget->surface().viewport()->size());
    EXPECT_EQ(bar().geometry().top(), area.top() + 8);
    // QRect::right() is the last column inside a rectangle, on both sides of the comparison. For
    // an area 800 wide starting at 0, it is 799, so the bar ends at column 767 and starts at 308.
    EXPECT_EQ(bar().geometry().right(), area.right() - 32);
    key(Qt::Key_H, Qt::ControlModifier);
    EXPECT_TRUE(search().isReplaceVisible());
    EXPECT_TRUE(bar().replaceField().isVisible());
    EXPECT_TRUE(bar().replaceField().hasFocus());
    EXPECT_EQ(bar().size(), QSize(460, 82));
    EXPECT_EQ(widget->overlay(MkDocumentOverlaySlot::searchBar), &bar());
}

// Neither shortcut depends on the note being editable. Escape in between returns the focus to the
// widget, which is where Ctrl+H is then sent.
TEST_F(DocumentSearchBarTest, CtrlFAndCtrlHAlsoOpenTheBarInViewMode)
{
    editor->setEditable(false);
    pump(2);
    widget->setFocus();
    pump(1);
    key(Qt::Key_F, Qt::ControlModifier);
    EXPECT_TRUE(search().isOpen());
    EXPECT_TRUE(bar().searchField().hasFocus());
    key(Qt::Key_Escape);
    EXPECT_FALSE(search().isOpen());
    key(Qt::Key_H, Qt::ControlModifier);
    EXPECT_TRUE(search().isOpen());
    EXPECT_TRUE(search().isReplaceVisible());
}

// A click that fell through to the note would move the selection off the active match. Of the
// clicks here only the one on the next button may have an effect, taking the counter from 1 to 2.
TEST_F(DocumentSearchBarTest, ClicksOnTheBarNeverMoveTheCaret)
{
    openWithAlpha();
    const std::optional<DocumentSelection> before = root().selection();
    ASSERT_TRUE(before);
    // Halfway along the bar and 3 pixels above its lower end: (230, 37) for a bar of 460 x 40.
    const QPoint onBar(bar().width() / 2, bar().height() - 3);
    // The bar's own background, the counter and a button.
    QTest::mouseClick(&bar(), Qt::LeftButton, Qt::NoModifier, QPoint(bar().width() - 2, 2));
    QTest::mouseClick(&bar().counter(), Qt::LeftButton);
    QTest::mouseClick(&bar().nextButton(), Qt::LeftButton);
    pump(2);
    EXPECT_EQ(counter(), QStringLiteral("2 / 12")) << "only the button acted";
    QTest::mouseClick(&bar(), Qt::LeftButton, Qt::NoModifier, onBar);
    pump(2);
    const std::optional<DocumentSelection> after = root().selection();
    ASSERT_TRUE(after);
    EXPECT_EQ(selectedText(), QStringLiteral("alpha"));
    EXPECT_EQ(root().activeSearchMatchIndex(), 1);
    // The hit test takes screen coordinates; 4 pixels up and left of the bar's corner is already
    // outside.
    EXPECT_TRUE(search().containsGlobalPosition(bar().mapToGlobal(QPointF(onBar))));
    EXPECT_FALSE(search().containsGlobalPosition(bar().mapToGlobal(QPointF(-4, -4))));
}

// ---- view mode through the widget ----

class DocumentViewModeWidgetTest : public DocumentSearchBarTest
{
protected:
    // Runs the base setup first, since it creates the editor that is switched to view mode here.
    // The height of 200 makes the note overflow: the tests scroll by up to 240 pixels, and the
    // last assertion makes sure that such a jump is not cut off at the end.
    void SetUp() override
    {
        DocumentSearchBarTest::SetUp();
        editor->setEditable(false);
        view().setKeyCommandPendingHandler([this](const QString &text) { statuses.append(text); });
        widget->resize(800, 200);
        pump(4);
        widget->setFocus();
        pump(2);
        ASSERT_TRUE(view().focusNode().hasFocus());
        ASSERT_GT(view().scrollController().maxScrollExtent(), 300);
    }

    // The scroll offset in pixels, 0 at the top of the note.
    double offset() const { return view().scrollController().pixels(); }

    // The status texts in the order they arrived. An empty text means the status was cleared, so
    // last() is what is showing now.
    QStringList statuses;
};

// The digit waits as a count until a command follows. One line step is 48 pixels, so five give
// 240. The manual timers stand still until advance() is called, which makes the 650 ms exact.
TEST_F(DocumentViewModeWidgetTest, FiveThenJScrollsFiveLinesAndTheStatusClearsAfter650Ms)
{
    key(Qt::Key_5);
    EXPECT_EQ(statuses.last(), QStringLiteral("5  waiting..."));
    key(Qt::Key_J);
    EXPECT_DOUBLE_EQ(offset(), 240);
    EXPECT_EQ(statuses.last(), QStringLiteral("5 j  Scroll down"));
    timers.advance(650ms);
    EXPECT_EQ(statuses.last(), QString());
}

// An empty binding list takes the command's key away, and the same key must then leave the note at
// offset 0. With the default map back, it scrolls.
TEST_F(DocumentViewModeWidgetTest, PageDownInViewModeIsDecidedByTheViewModeKeys)
{
    // The key map without Page Down: the edit-mode paging must not take it.
    MkKeyBindingOverrides overrides;
    overrides.insert(toCode(MkKeyCommandId::editorPageDown), {});
    view().setKeymap(MkKeyCommandRegistry::resolve(overrides));
    key(Qt::Key_PageDown);
    EXPECT_DOUBLE_EQ(offset(), 0);
    view().setKeymap(MkKeyCommandRegistry::defaultKeymap());
    key(Qt::Key_PageDown);
    EXPECT_GT(offset(), 0);
}

// Starts four steps of 48 pixels down, at 192, so that the jump to the top is a visible change. A
// single g only waits for the second one.
TEST_F(DocumentViewModeWidgetTest, GGGoesToTheTopAndShiftGToTheBottom)
{
    key(Qt::Key_4);
    key(Qt::Key_J);
    ASSERT_DOUBLE_EQ(offset(), 192);
    key(Qt::Key_G);
    EXPECT_EQ(statuses.last(), QStringLiteral("g  waiting..."));
    key(Qt::Key_G);
    pump(4);
    EXPECT_DOUBLE_EQ(offset(), 0);
    key(Qt::Key_G, Qt::ShiftModifier);
    pump(4);
    EXPECT_DOUBLE_EQ(offset(), view().scrollController().maxScrollExtent());
}

TEST_F(DocumentViewModeWidgetTest, CtrlCCopiesWhileAChildButtonOfTheEditorHoldsTheFocus)
{
    // A focusable child that ignores Ctrl+C, as the card editor's buttons do.
    auto *button = new QToolButton(widget.get());
    button->setFocusPolicy(Qt::StrongFocus);
    button->show();
    const MkNode::Ptr item = textNodeContaining(QStringLiteral("list alpha"));
    select(item, 0, item, 4);
    button->setFocus();
    pump(2);
    ASSERT_TRUE(button->hasFocus());
    // Sent to the button itself, so the copy can only succeed if the key travels on from the child
    // to the editor.
    QTest::keyClick(button, Qt::Key_C, Qt::ControlModifier);
    pump(2);
    EXPECT_EQ(clipboard.readText(), QStringLiteral("list"));
    delete button;
}

// ---- on screen ----

// Opens the bar with its replace row on the third of the twelve matches and reads the pixels
// back; wide enough that the bar stays clear of the text. Under Xvfb with QT_QPA_PLATFORM=xcb
// the window is the window system's own. Set MK_SCREENSHOT_DIR to keep the picture.
TEST_F(DocumentSearchBarTest, TheOpenBarReadsThreeOfTwelveOverItsHighlightedMatches)
{
    widget->resize(1000, 480);
    pump(4);
    key(Qt::Key_H, Qt::ControlModifier);
    typeInFocus(QStringLiteral("alpha"));
    // Typing makes the first match active; two steps lead to the third.
    key(Qt::Key_Return);
    key(Qt::Key_Return);
    ASSERT_EQ(bar().counter().text(), QStringLiteral("3 / 12"));
    ASSERT_TRUE(bar().replaceField().isVisible());
    pump(4);

    const MkCapturedWidget captured(*widget, QStringLiteral("search_bar_open.png"));
    const auto pixel = [&](int x, int y) { return captured.pixel(x, y); };

    // The bar: 460 x 82 at the top right with its outline and the surface inside.
    const MkColorScheme &scheme = MkViewContext::themeOf(widget.get()).colorScheme;
    const QRect box = bar().geometry();
    EXPECT_EQ(box.size(), QSize(460, 82));
    const QColor outline = QColor::fromRgba(scheme.outlineVariant);
    const QColor surface = QColor::fromRgba(scheme.surface);
    EXPECT_TRUE(near(pixel(box.left(), box.center().y()), outline, 24))
        << pixel(box.left(), box.center().y()).name().toStdString();
    // 40 pixels down lies at the seam where the second row begins, clear of both fields.
    EXPECT_TRUE(near(pixel(box.left() + 4, box.top() + 40), surface, 6))
        << "the sheet between the rows is the surface colour";
    // The counter's text is drawn: dark pixels inside its label.
    const QRect counter(bar().counter().mapTo(widget.get(), QPoint(0, 0)), bar().counter().size());
    int inked = 0;
    for (int y = counter.top(); y <= counter.bottom(); ++y) {
        for (int x = counter.left(); x <= counter.right(); ++x) {
            inked += pixel(x, y).lightness() < 160 ? 1 : 0;
        }
    }
    EXPECT_GT(inked, 20) << "the counter shows its text";

    // The matches under the text: the active one in the strong amber under the selection that
    // moved onto it, the others in the pale amber.
    const QPoint origin = widget->surface().viewport()->mapTo(widget.get(), QPoint(0, 0));
    // The plain page colour, sampled near the lower left corner of the text area, is the base for
    // both expected highlight colours.
    const QColor page = pixel(origin.x() + 4, widget->height() - 8);
    // The nesting follows the paint order: amber over the page first, then the selection's colour
    // over the amber. The other way round would give a different colour.
    const QColor active = blended(MkTextSelectionPainter::kColor,
                                  blended(MkSearchHighlightPainter::kActiveMatchColor, page));
    const QColor other = blended(MkSearchHighlightPainter::kMatchColor, page);
    int activePixels = 0;
    int otherPixels = 0;
    for (int y = origin.y(); y < widget->height(); ++y) {
        for (int x = origin.x(); x < widget->width(); ++x) {
            // The bar's own pixels are left out, so only highlights in the note are counted.
            if (box.contains(x, y)) {
                continue;
            }
            const QColor color = pixel(x, y);
            activePixels += near(color, active, 8) ? 1 : 0;
            otherPixels += near(color, other, 8) ? 1 : 0;
        }
    }
    EXPECT_GT(activePixels, 150) << "the active match is highlighted";
    // Asks for at least six times the area required of the one active match; matches scrolled out
    // of view or under the bar do not count.
    EXPECT_GT(otherPixels, 150 * 6) << "the other visible matches are highlighted";
    EXPECT_LT(activePixels, otherPixels);
}

// The capture again in a child process on the X11 platform (scripts/test starts Xvfb when no
// display is set). Without a display it is skipped, except in CI, which must show it.
TEST(DocumentSearchBarWindowSystemCaptureTest, TheCaptureHoldsInAnX11Window)
{
    // The test is named by suite and test name as text, so renaming either means changing this
    // string as well.
    mkRunCaptureInX11Child(
        QStringLiteral("DocumentSearchBarTest.TheOpenBarReadsThreeOfTwelveOverItsHighlightedMatches"));
}

} // namespace
