/*
 * Runs CutSelectionCommand on notes with a marked selection and checks both sides of a cut: what
 * stays in the note and what reaches the clipboard. The parameterized test runs its case twice,
 * first through runCase for the text and caret, then on a separate note whose clipboard and undo
 * stack can be inspected. The standalone tests cover an embedded image and a clipboard that
 * refuses rich items.
 */
#include "mk_command_harness.h"

#include "editor/mk_editor/clipboard/mk_rich_clipboard.h"
#include "editor/mk_editor/document/model/mk_document_root_node.h"
#include "editor/mk_editor/document/mk_document.h"
#include "editor/mk_editor/mk_document_editor.h"
#include "editor/mk_editor/view_model/commands/mk_cut_selection_command.h"
#include "platform/clipboard/mk_fake_clipboard.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace {

// Lets the clipboard write that the cut started run to its end.
void settleCutWrite()
{
    // The write finishes from the event loop, so clipboard counts and content are read only after
    // this call.
    QCoreApplication::processEvents();
}

// One cut, with ‸ marking the caret and ⟦ ⟧ the selection ends in the note texts.
struct CutCase
{
    const char *name;
    QString before;
    QString after;
    // What the clipboard holds afterwards as plain text; none when nothing is written.
    std::optional<QString> copied;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case name instead of
// the raw bytes of the struct.
void PrintTo(const CutCase &cut, std::ostream *out)
{
    *out << cut.name;
}

class CutSelectionCommandTest : public ::testing::TestWithParam<CutCase>
{
};

TEST_P(CutSelectionCommandTest, CopiesAndRemovesTheSelection)
{
    const CutCase &cut = GetParam();
    runCase(cut.before, {mkCommand<CutSelectionCommand>()}, cut.after);

    // A second note starts from the same text, so the first run leaves nothing in its clipboard
    // counts or undo history.
    MkCommandCase note(cut.before);
    note.run(CutSelectionCommand::shared());
    settleCutWrite();
    // A cut with nothing selected must not only leave the clipboard alone, it must also add no
    // undo step.
    if (!cut.copied) {
        EXPECT_EQ(note.clipboard().itemWrites(), 0);
        EXPECT_EQ(note.clipboard().textWrites(), 0);
        EXPECT_TRUE(note.document().history().undoStack().isEmpty());
        return;
    }
    const MkClipboardItem &content = note.clipboard().content();
    ASSERT_EQ(note.clipboard().itemWrites(), 1);
    EXPECT_EQ(content.text, *cut.copied);
    // This has to be an ASSERT, since first() below needs a list that is not empty.
    ASSERT_EQ(content.customFormats.size(), 1);
    EXPECT_EQ(content.customFormats.first().first, kMkRichClipboardFormat);
    const std::optional<MkRichClipboardPayload> payload =
        MkRichClipboardPayload::decode(content.customFormats.first().second);
    ASSERT_TRUE(payload);
    // The rich payload carries the same Markdown as the plain text, so for the two-paragraph case
    // both hold "ne\n\ntw".
    EXPECT_EQ(payload->markdown(), *cut.copied);
}

// The name is also the test suffix, so it may hold only letters, digits and underscores. Cutting
// across blocks joins what is left: "o" and "o" become one paragraph "oo". In the list case the
// copied text includes the "- " marker, although the cut started in a paragraph.
INSTANTIATE_TEST_SUITE_P(
    Cases, CutSelectionCommandTest,
    ::testing::Values(
        CutCase{"CollapsedSelectionWritesAndRemovesNothing", QStringLiteral("one‸ two"),
                QStringLiteral("one‸ two"), std::nullopt},
        CutCase{"AcrossTwoParagraphsJoinsTheirEnds", QStringLiteral("o⟦ne\n\ntw⟧o"),
                QStringLiteral("o‸ᵐo"), QStringLiteral("ne\n\ntw")},
        CutCase{"OneWord", QStringLiteral("one ⟦ᵐtwo⟧ᵐ three"), QStringLiteral("one ‸ᵐ three"),
                QStringLiteral("two")},
        CutCase{"IntoAListItem", QStringLiteral("o⟦ne\n\n- tw⟧o"), QStringLiteral("o‸ⁱo"),
                QStringLiteral("ne\n\n- tw")}),
    [](const ::testing::TestParamInfo<CutCase> &info) { return info.param.name; });

TEST(CutSelectionCommandStandaloneTest, EmbeddedImageTravelsAlthoughItsTextIsGone)
{
    const QString dataUri = QStringLiteral("data:image/png;base64,iVBORw0KGgo=");
    MkCommandCase note(QStringLiteral("x⟦ᵐa ![p](mk:image:1) b⟧ᵐ\n\nrest"));
    // The store key is "image:1", while the Markdown source that refers to it is "mk:image:1".
    note.document().root()->assetStore().addDataUri(QStringLiteral("image:1"), dataUri);
    note.run(CutSelectionCommand::shared());
    settleCutWrite();
    EXPECT_EQ(note.text(), QStringLiteral("x\n\nrest"));
    const MkClipboardItem &content = note.clipboard().content();
    ASSERT_EQ(content.customFormats.size(), 1);
    const std::optional<MkRichClipboardPayload> payload =
        MkRichClipboardPayload::decode(content.customFormats.first().second);
    ASSERT_TRUE(payload);
    using Asset = std::pair<QString, QString>;
    // The clipboard carries the image data itself, not just the reference, even though the note no
    // longer mentions the image.
    EXPECT_EQ(payload->assets(), QList<Asset>({{QStringLiteral("image:1"), dataUri}}));
}

TEST(CutSelectionCommandStandaloneTest, RefusedRichItemStillCutsWithPlainText)
{
    MkCommandCase note(QStringLiteral("⟦ᵐone⟧ᵐ two"));
    // With rich items refused, the command has to fall back to a plain text write, and the removal
    // must still go ahead.
    note.clipboard().setRefusesItems(true);
    note.run(CutSelectionCommand::shared());
    settleCutWrite();
    EXPECT_EQ(note.clipboard().textWrites(), 1);
    EXPECT_EQ(note.clipboard().content().text, QStringLiteral("one"));
    EXPECT_EQ(note.text(), QStringLiteral(" two"));
    // A single undo brings the word back, so the cut is one history step even on the fallback
    // path.
    ASSERT_TRUE(note.editor().undo());
    EXPECT_EQ(note.text(), QStringLiteral("one two"));
}

} // namespace
