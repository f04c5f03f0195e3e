/*
 * Checks the dashed underline below misspelled words and the menu offered for them. The painter is
 * tested on pixels of a small image. The interaction tests run a real Hunspell service over each
 * text block, store the resulting ranges in the view model and lay the note out, after which
 * underlines and menus are read from the view. A recording host answers each menu with a choice
 * set beforehand, and suggestion commands are collected instead of being carried out. Expected
 * suggestions come from the same service, so they do not depend on the installed dictionary.
 */
#include "editor/mk_editor/view/node_view/text_node/mk_text_node_spell_check_interaction.h"

#include "editor/mk_editor/document/model/mk_text_node.h"
#include "editor/mk_editor/view/layout/mk_spell_check_underline_painter.h"
#include "editor/mk_editor/view/layout/mk_text_node_layout.h"
#include "editor/mk_editor/view/node_view/mk_node_view_test_support.h"
#include "editor/mk_editor/view_model/commands/search/mk_apply_spell_check_suggestion_command.h"
#include "mk_recording_view_host.h"
#include "support/mk_installed_spell_checker.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

namespace {

// ---- the underline ----------------------------------------------------------------------------

TEST(SpellCheckUnderlinePainterTest, DrawsThreePixelDashesWithTwoPixelGapsBelowEachRow)
{
    QImage image(40, 20, QImage::Format_ARGB32);
    image.fill(Qt::white);
    {
        // The inner scope ends the painter before the image's pixels are read.
        QPainter painter(&image);
        // 12 px wide: dashes at 2-5, 7-10 and a last one cut at 14.
        MkSpellCheckUnderlinePainter({QRectF(2, 4, 12, 10)}).paint(painter, image.size());
    }
    const QColor red = QColor::fromRgba(MkSpellCheckUnderlinePainter::kColor);
    // Samples y = 15, just below the row, which ends at 4 + 10 = 14. The limits are loose enough
    // to accept the underline colour blended with white at a softened edge.
    const auto inked = [&](int x) {
        const QColor pixel = image.pixelColor(x, 15);
        return pixel.red() > 200 && pixel.green() < 200 && pixel.blue() < 200;
    };
    // Dashes start every 5 pixels, at 2, 7 and 12. The last would reach 15 but is cut at the row's
    // right edge, 2 + 12 = 14, so pixels 12 and 13 are its whole length.
    for (int x : {2, 3, 4, 7, 8, 9, 12, 13})
        EXPECT_TRUE(inked(x)) << x;
    for (int x : {0, 1, 5, 6, 10, 11, 14, 15})
        EXPECT_FALSE(inked(x)) << x;
    // Nothing else is painted: the row itself and the line under the underline stay white.
    EXPECT_EQ(image.pixelColor(4, 10), QColor(Qt::white));
    EXPECT_EQ(image.pixelColor(4, 18), QColor(Qt::white));
    EXPECT_EQ(red.rgb(), qRgb(0xE0, 0x52, 0x52));
}

TEST(SpellCheckUnderlinePainterTest, RepaintsWhenTheRectanglesChange)
{
    const MkSpellCheckUnderlinePainter one({QRectF(0, 0, 10, 10)});
    EXPECT_FALSE(one.shouldRepaint(MkSpellCheckUnderlinePainter({QRectF(0, 0, 10, 10)})));
    EXPECT_TRUE(one.shouldRepaint(MkSpellCheckUnderlinePainter({QRectF(0, 0, 11, 10)})));
    EXPECT_TRUE(one.shouldRepaint(MkSpellCheckUnderlinePainter({})));
}

// ---- the interaction --------------------------------------------------------------------------

class TextNodeSpellCheckInteractionTest : public testing::Test, public MkNodeViewTreeFixture
{
protected:
    // The dictionary is loaded once for the suite and shared by its tests, so a test must not
    // change the service. Ignored words are kept in the view model and do not carry over to the
    // next test.
    static void SetUpTestSuite() { service = mkInstalledSpellCheckService(); }
    static void TearDownTestSuite() { service.reset(); }

    void SetUp() override
    {
        ASSERT_FALSE(mkPinnedTestFontFamily().isEmpty()) << "DejaVu Sans";
        ASSERT_TRUE(service->hasDictionary()) << "hunspell-en-us";
        // Every command of the view arrives here. A suggestion command is copied, so the list does
        // not depend on the lifetime of the reference passed in.
        callbacks.execute = [this](const MkViewCommand &command) {
            if (const auto *apply = dynamic_cast<const ApplySpellCheckSuggestionCommand *>(&command))
                applied.append(*apply);
        };
        callbacks.spellCheckSuggestions = [](const QString &word) {
            return service->suggestionsFor(word);
        };
        callbacks.services.viewHost = [this] { return &host; };
    }

    // Opens the note with every block checked by Hunspell, as the view model would.
    void show(const QString &markdown)
    {
        open(markdown);
        rootViewModel->setEditable(true);
        rootViewModel->setSpellCheckEnabled(true);
        for (int index = 0; index < blocks.size(); ++index) {
            // The ranges refer to the node's own text and not to the layout, which can differ by
            // list prefixes or hidden markers. Blocks without a text node are skipped.
            if (const auto text = std::dynamic_pointer_cast<MkTextNode>(textBlock(index)))
                rootViewModel->setSpellCheckRangesForNode(text->id(), service->check(text->text()));
        }
        layOut(2000);
    }

    // The block's text node: the block itself, or a list's first item.
    MkNode::Ptr textBlock(int index) const
    {
        const MkNode::Ptr &block = blocks.at(index);
        return std::dynamic_pointer_cast<MkTextNode>(block) ? block : block->children().first();
    }
    std::shared_ptr<MkTextNodeView> view(int index = 0) const
    {
        return std::dynamic_pointer_cast<MkTextNodeView>(rootView->getNodeView(textBlock(index)->id()));
    }
    qsizetype offsetOf(const QString &shown, int index = 0) const
    {
        return view(index)->textLayout()->text().indexOf(shown);
    }
    QStringList underlinedWords(int index = 0) const
    {
        const std::shared_ptr<MkTextNodeView> textView = view(index);
        QStringList words;
        // Maps the stored ranges to the layout and cuts the words out of the shown text, so a
        // wrong mapping appears as a wrong word.
        for (const DocumentTextRange &range : textView->spellCheckInteraction().rangesForLayout(
                 [&](const DocumentTextRange &markdown) {
                     return textView->markdownRangeToLayoutRange(markdown);
                 },
                 textView->textNode(), rootViewModel.get()))
            words.append(textView->textLayout()->text().mid(range.contentStart(),
                                                            range.contentEnd() - range.contentStart()));
        return words;
    }
    bool showMenuAt(const QString &shown, int index = 0)
    {
        // One character into the word, so the request falls inside the range and not on its edge.
        return view(index)->showSpellCheckMenu(QPointF(3, 4), offsetOf(shown, index) + 1);
    }

    static inline std::shared_ptr<MkAssetSpellCheckService> service;
    MkRecordingViewHost host;
    QList<ApplySpellCheckSuggestionCommand> applied;
};

TEST_F(TextNodeSpellCheckInteractionTest, MisspelledWordsAreUnderlinedAtTheirRows)
{
    show(QStringLiteral("Teh quick brwn fox"));
    EXPECT_EQ(underlinedWords(), (QStringList{"Teh", "brwn"}));
    const MkTextNodeLayout &layout = *view()->textLayout();
    // "Teh" covers offsets 0 to 3 and "brwn" 10 to 14. The same rectangles have to reach the
    // decorations, in the order of the text.
    QList<QRectF> expected = layout.getLocalSelectionRects(0, 3);
    expected.append(layout.getLocalSelectionRects(10, 14));
    EXPECT_EQ(view()->spellCheckRectsForLayout(), expected);
    EXPECT_EQ(view()->decorations().spellCheckRects, expected);
}

TEST_F(TextNodeSpellCheckInteractionTest, UnderlinesFollowListPrefixesAndRawMarkdown)
{
    show(QStringLiteral("- a brwn item\n\nsome **brwn** here"));
    EXPECT_EQ(underlinedWords(0), QStringList{"brwn"});
    EXPECT_EQ(underlinedWords(1), QStringList{"brwn"});
    // With the bold run shown raw, the underline stays on the word, not on its markers.
    const MkNode::Ptr bold = blocks.at(1)->children().at(1);
    // Pinning the bold node makes its markers visible, which moves the word in the layout from 5-9
    // to 7-11. The new layout is needed before offsets are read again.
    rootViewModel->setDragRenderActivePinnedNodeIds({bold->id()});
    layOut(2000);
    EXPECT_EQ(view(1)->textLayout()->text(), QStringLiteral("some **brwn** here"));
    EXPECT_EQ(underlinedWords(1), QStringList{"brwn"});
}

TEST_F(TextNodeSpellCheckInteractionTest, TheMenuListsTheWordHunspellsSuggestionsAndTheActions)
{
    show(QStringLiteral("Teh quick brwn fox"));
    ASSERT_TRUE(showMenuAt("brwn"));
    const QStringList suggestions = service->suggestionsFor("brwn");
    ASSERT_FALSE(suggestions.isEmpty());
    QStringList expected{"[brwn]", "---"};
    expected.append(suggestions);
    expected.append({"---", "Ignore in this document"});
    EXPECT_EQ(host.lastLabels(), expected);
    EXPECT_EQ(host.menus.last().anchor, QPointF(3, 4));
    // The heading with the word has no value, so it cannot come back as a choice.
    EXPECT_FALSE(host.menus.last().entries.first().value);

    // With a custom dictionary the menu offers to add the word.
    view()->setAddDictionaryWord([](QString) -> QCoro::Task<bool> { co_return true; });
    showMenuAt("brwn");
    EXPECT_EQ(host.lastLabels().last(), QStringLiteral("Add to dictionary"));
}

TEST_F(TextNodeSpellCheckInteractionTest, ChoosingASuggestionReplacesTheShownWord)
{
    show(QStringLiteral("Teh quick brwn fox"));
    const QString first = service->suggestionsFor("brwn").value(0);
    // The host's answer is the suggestion text itself; it has to be set before the menu opens.
    host.answer = first;
    showMenuAt("brwn");
    ASSERT_EQ(applied.size(), 1);
    EXPECT_EQ(applied.first().node(), blocks.at(0));
    // "brwn" starts after "Teh " (4) and "quick " (6), thus at 10. The command also carries the
    // word it expects to replace.
    EXPECT_EQ(applied.first().range().range(), DocumentTextRange(10, 14));
    EXPECT_EQ(applied.first().replacement(), first);
    EXPECT_EQ(applied.first().expectedWord(), QStringLiteral("brwn"));
}

TEST_F(TextNodeSpellCheckInteractionTest, IgnoringAWordRemovesItFromEveryBlockWhateverItsCase)
{
    show(QStringLiteral("Teh quick brwn fox\n\nA BRWN dog"));
    notified.clear();
    // Ignoring applies to the document: "BRWN" in the second block loses its underline too, while
    // "Teh" keeps its own. The root node is notified, since more than one block is affected, and
    // no text is changed.
    host.answer = MkTextNodeSpellCheckInteraction::kIgnoreInDocumentValue;
    showMenuAt("brwn");
    EXPECT_EQ(underlinedWords(0), QStringList{"Teh"});
    EXPECT_TRUE(underlinedWords(1).isEmpty());
    EXPECT_TRUE(rootViewModel->isSpellCheckWordIgnored("Brwn"));
    EXPECT_TRUE(notified.contains(rootView->nodeId()));
    EXPECT_TRUE(applied.isEmpty());
}

TEST_F(TextNodeSpellCheckInteractionTest, ARangeWithoutSuggestionsShowsTheServicesForTheWord)
{
    show(QStringLiteral("Teh quick fox"));
    // Replaces the checked ranges by one that carries no suggestions, so the menu has to ask the
    // suggestion callback for the word.
    rootViewModel->setSpellCheckRangesForNode(
        blocks.at(0)->id(), {MkSpellCheckRange(DocumentTextRange(0, 3), QStringList())});
    showMenuAt("Teh");
    QStringList expected{"[Teh]", "---"};
    expected.append(service->suggestionsFor("Teh"));
    expected.append({"---", "Ignore in this document"});
    EXPECT_EQ(host.lastLabels(), expected);

    // Without a suggestion function and without suggestions: the word and the actions only.
    view()->setSpellCheckSuggestions({});
    showMenuAt("Teh");
    // With no suggestions the second divider goes as well, so no empty section is left in the
    // menu.
    EXPECT_EQ(host.lastLabels(), (QStringList{"[Teh]", "---", "Ignore in this document"}));
}

TEST_F(TextNodeSpellCheckInteractionTest, WithSpellCheckingOffNothingIsUnderlinedAndNoMenuOpens)
{
    show(QStringLiteral("Teh quick brwn fox"));
    rootViewModel->setSpellCheckEnabled(false);
    EXPECT_TRUE(view()->spellCheckRectsForLayout().isEmpty());
    EXPECT_FALSE(showMenuAt("brwn"));
    rootViewModel->setSpellCheckEnabled(true);
    // Checking is on again here, so the menu is refused because "quick" is spelled correctly and
    // not because of the switch.
    EXPECT_FALSE(showMenuAt("quick"));
    EXPECT_TRUE(host.menus.isEmpty());
}

TEST_F(TextNodeSpellCheckInteractionTest, TrailingEntriesFollowADividerAndOtherChoicesAreHandedOn)
{
    show(QStringLiteral("Teh quick brwn fox"));
    QStringList handed;
    host.answer = QStringLiteral("__copy__");
    view()->showSpellCheckMenu(QPointF(), offsetOf("brwn"),
                               {MkEditorMenuEntry::item(QStringLiteral("__copy__"), "Copy")},
                               [&handed](const QString &value) { handed.append(value); });
    // Only the last three labels are compared, as the number of suggestions before them depends on
    // the dictionary.
    EXPECT_EQ(host.lastLabels().mid(host.lastLabels().size() - 3),
              (QStringList{"Ignore in this document", "---", "Copy"}));
    EXPECT_EQ(handed, QStringList{"__copy__"});
    EXPECT_TRUE(applied.isEmpty());
}

TEST_F(TextNodeSpellCheckInteractionTest, AChoiceAfterTheViewWasEvictedDuringTheMenuDoesNothing)
{
    show(QStringLiteral("Teh quick brwn fox"));
    host.answer = MkTextNodeSpellCheckInteraction::kIgnoreInDocumentValue;
    // Runs while the menu is open and removes the view that asked for it. The call still returns
    // true because a menu was shown, but the choice must no longer act through the evicted view.
    host.whileOpen = [this] { rootView->evictNodeViewSubtree(*blocks.at(0)); };
    EXPECT_TRUE(showMenuAt("brwn"));
    EXPECT_FALSE(rootViewModel->isSpellCheckWordIgnored("brwn"));

    // The note is opened again because the first part removed its view; the second part repeats
    // the eviction with a suggestion as the choice.
    show(QStringLiteral("Teh quick brwn fox"));
    host.answer = service->suggestionsFor("brwn").value(0);
    host.whileOpen = [this] { rootView->evictNodeViewSubtree(*blocks.at(0)); };
    EXPECT_TRUE(showMenuAt("brwn"));
    EXPECT_TRUE(applied.isEmpty());
}

TEST_F(TextNodeSpellCheckInteractionTest, TheWordOfARangeIsCutAtTheEndOfTheText)
{
    show(QStringLiteral("abc brwn"));
    const MkTextNode &node = view()->textNode();
    // The text has 8 characters, so 4 to 40 is read as 4 to 8. A range that starts beyond the end
    // gives an empty string.
    EXPECT_EQ(MkTextNodeSpellCheckInteraction::textForSpellCheckRange(node, DocumentTextRange(4, 40)),
              QStringLiteral("brwn"));
    EXPECT_EQ(MkTextNodeSpellCheckInteraction::textForSpellCheckRange(node, DocumentTextRange(40, 50)),
              QString());
}

} // namespace
