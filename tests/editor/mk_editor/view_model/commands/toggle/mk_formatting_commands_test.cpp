/*
 * Checks how bold, italic, inline code and link commands rewrite Markdown and where they leave the
 * caret or selection. Each row goes through the shared harness, which takes the marked text, the
 * commands and the expected marked text. The result depends on what the command finds: a
 * selection, a styled run or word around the caret, or empty space, where a pair of markers is
 * inserted with the caret between them.
 */
#include "../mk_command_harness.h"

#include "editor/mk_editor/view_model/commands/toggle/mk_format_link_command.h"
#include "editor/mk_editor/view_model/commands/toggle/mk_toggle_inline_style_command.h"
#include "editor/mk_editor/view_model/commands/toggle/mk_wrap_selection_markdown_command.h"

#include <gtest/gtest.h>

namespace {

// The commands of a row run one after another on the same note, which is how a second toggle is
// tested against the state the first one left.
struct FormattingCase
{
    const char *name;
    QString before;
    MkCommandList commands;
    QString after;
};

void runFormattingCases(const QList<FormattingCase> &cases)
{
    for (const FormattingCase &row : cases) {
        SCOPED_TRACE(row.name);
        runCase(row.before, row.commands, row.after);
    }
}

// Each factory makes a new command, so a row that toggles twice runs two separate instances.
const auto bold = [] { return mkCommand<ToggleBoldCommand>(); };
const auto italic = [] { return mkCommand<ToggleItalicCommand>(); };
const auto code = [] { return mkCommand<ToggleInlineCodeCommand>(); };
const auto link = [] { return mkCommand<FormatLinkCommand>(); };

// With no selection the target is the styled run or the word around the caret. The caret keeps its
// place in the text: in "tw‸o" it stays between w and o while the markers go around the whole
// word.
TEST(FormattingToggleTest, CaretInAStyledRunOrAWord)
{
    runFormattingCases({
        {"bold run loses bold", QStringLiteral("a **bo‸ld** b"), {bold()},
         QStringLiteral("a bo‸ld b")},
        {"italic styles the word", QStringLiteral("one tw‸o three"), {italic()},
         QStringLiteral("one *tw‸ᵐⁱo* three")},
        {"bold word", QStringLiteral("one tw‸o three"), {bold()},
         QStringLiteral("one **tw‸ᵐⁱo** three")},
        {"code word and back", QStringLiteral("one tw‸o"), {code(), code()},
         QStringLiteral("one tw‸o")},
    });
}

// A partly bold selection first becomes bold throughout and only a second toggle clears it, so
// "one **two**" goes to "**one two**" and then to "one two".
TEST(FormattingToggleTest, Selections)
{
    // An image carries no style, so the bold is split into a run before it and a run after it. In
    // a code body the markers are plain characters around the selection, and a lone caret there
    // inserts nothing. Across two paragraphs one marker opens in the first and one closes in the
    // second, with the caret after it.
    runFormattingCases({
        {"half bold becomes bold", QStringLiteral("⟦one **two⟧** three"), {bold()},
         QStringLiteral("**⟦ᵐⁱone two⟧ᵐ** three")},
        {"second toggle clears it", QStringLiteral("⟦one **two⟧** three"), {bold(), bold()},
         QStringLiteral("⟦ᵐone two⟧ᵐ three")},
        {"backward selection keeps its direction", QStringLiteral("⟧one two⟦ three"), {italic()},
         QStringLiteral("*⟧ᵐⁱone two⟦ᵐ* three")},
        {"image stays", QStringLiteral("⟦a ![i](p.png) b⟧"), {bold()},
         QStringLiteral("**⟦ᵐⁱa **![i](p.png)** b⟧ᵐⁱ**")},
        {"across two paragraphs", QStringLiteral("o⟦ne\n\ntw⟧o"), {bold()},
         QStringLiteral("o**ne\n\ntw**‸ⁱo")},
        {"inside a code body", QStringLiteral("```\nab⟦cd⟧ef\n```"), {bold()},
         QStringLiteral("```\nab**⟦ᵐcd⟧ᵐ**ef\n```")},
        {"caret in a code body", QStringLiteral("```\nab‸cd\n```"), {bold()},
         QStringLiteral("```\nab‸cd\n```")},
    });
}

TEST(FormattingToggleTest, MarkerPairsAndCodeSources)
{
    // Code holds its text literally, so the escape in "a\*b" is dropped when the selection becomes
    // code; keeping it would show the backslash. Beside a formula or an image the new pair goes
    // after the whole element, never inside its source.
    runFormattingCases({
        {"bold between blanks", QStringLiteral("a ‸ b"), {bold()}, QStringLiteral("a **‸ᵐⁱ** b")},
        {"italic between blanks", QStringLiteral("a ‸ b"), {italic()}, QStringLiteral("a *‸ᵐⁱ* b")},
        {"code between blanks", QStringLiteral("a ‸ b"), {code()}, QStringLiteral("a `‸ᵐⁱ` b")},
        // A formula that ends the line is revealed beside the caret; the markers stay after it.
        {"bold after a formula", QStringLiteral("a $m$‸"), {bold()},
         QStringLiteral("a $m$**‸ᵐⁱ**")},
        {"code after a formula", QStringLiteral("a $m$‸"), {code()},
         QStringLiteral("a $m$`‸ᵐⁱ`")},
        {"bold after a formula mid-line", QStringLiteral("a $m$‸ b"), {bold()},
         QStringLiteral("a $m$**‸ᵐⁱ** b")},
        {"bold after an image", QStringLiteral("a ![i](p.png)‸"), {bold()},
         QStringLiteral("a ![i](p.png)**‸ᵐⁱ**")},
        {"code over an escape", QStringLiteral("⟦a\\*b⟧"), {code()}, QStringLiteral("`⟦ᵐⁱa*b⟧ᵐⁱ`")},
        {"bold over half a link", QStringLiteral("[⟦li⟧nk](u)"), {bold()},
         QStringLiteral("[⟦ᵐⁱli](u)[⟧ᵐⁱnk](u)")},
    });
}

// The selected text decides which half of the link is left to fill in. An address alone becomes
// the destination and the caret waits in the label; other text, including an address followed by a
// word, becomes the label and the caret waits in the destination. With nothing to use, the caret
// starts in the empty label.
TEST(FormatLinkCommandTest, AddressesWordsAndEmptySpace)
{
    runFormattingCases({
        {"selected address", QStringLiteral("see ⟦https://x.org⟧"), {link()},
         QStringLiteral("see [‸ᵐⁱ](https://x.org)")},
        {"selected word", QStringLiteral("a ⟦word⟧ b"), {link()}, QStringLiteral("a [word](‸ᵐⁱ) b")},
        {"word at the caret", QStringLiteral("a wo‸rd b"), {link()},
         QStringLiteral("a [word](‸ᵐⁱ) b")},
        {"address and more", QStringLiteral("⟦https://x.org more⟧"), {link()},
         QStringLiteral("[https://x.org more](‸ᵐⁱ)")},
        {"empty space", QStringLiteral("a ‸ b"), {link()}, QStringLiteral("a [‸ᵐⁱ]() b")},
    });
}

} // namespace
