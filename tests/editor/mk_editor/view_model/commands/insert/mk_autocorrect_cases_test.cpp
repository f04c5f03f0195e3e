/*
 * Types text one character at a time and checks when the blank after a misspelt word corrects it.
 * autocorrectKeys turns a key string into insert, Backspace and caret commands, and runCase
 * compares the resulting text and caret. The last two tests look past the text at the two records
 * kept by the document view: one for the typing in progress and one for the last correction.
 */
#include "../mk_command_harness.h"

#include "editor/mk_editor/mk_document_editor.h"
#include "editor/mk_editor/view/mk_document_view.h"
#include "editor/mk_editor/view_model/commands/delete/mk_delete_text_command.h"
#include "editor/mk_editor/view_model/commands/insert/mk_insert_text_command.h"
#include "editor/mk_editor/view_model/commands/move/mk_move_caret_command.h"

#include <gtest/gtest.h>

namespace {

// The harness's spell checker never loads its dictionary, so its fallback table answers and
// "teh" is always misspelt with "the" as its first suggestion.
struct AutocorrectCase
{
    const char *name;
    const char *before;
    // Each character is typed; "<" is Backspace, "{" and "}" move the caret left and right.
    const char *keys;
    const char *after;
    // On by default, so only the case that switches it off has to say so.
    bool autocorrect = true;
};

MkCommandList autocorrectKeys(const char *keys)
{
    MkCommandList commands;
    // Walks UTF-16 units, so every key must fit into one unit.
    for (const QChar key : QString::fromUtf8(keys)) {
        // The three control characters are therefore not available as typed text in a case.
        if (key == QLatin1Char('<')) {
            commands.append(mkCommand<DeleteTextCommand>(DeleteDirection::backward));
        } else if (key == QLatin1Char('{') || key == QLatin1Char('}')) {
            commands.append(mkCommand<MoveCaretCommand>(key == QLatin1Char('{')
                                                            ? CaretMovementDirection::left
                                                            : CaretMovementDirection::right,
                                                        false));
        } else {
            commands.append(mkCommand<InsertTextCommand>(QString(key)));
        }
    }
    return commands;
}

class AutocorrectCaseTest : public ::testing::TestWithParam<AutocorrectCase>
{
};

TEST_P(AutocorrectCaseTest, TypesAndUndoes)
{
    const AutocorrectCase &typing = GetParam();
    MkCommandCaseOptions options;
    options.autoCorrectTypingEnabled = typing.autocorrect;
    runCase(QString::fromUtf8(typing.before), autocorrectKeys(typing.keys),
            QString::fromUtf8(typing.after), options);
}

// A correction needs a word typed in one go: in "teh{} " the caret leaves and returns, and the
// word stays. Letters typed after existing plain text count with it, so "te" plus "h " gives "the
// ", but the same in a bold run stays "teh ". Backspace right after the correction restores "teh"
// and drops the blank in one press, whereas after a further "x" it takes only the "x".
INSTANTIATE_TEST_SUITE_P(
    Cases, AutocorrectCaseTest,
    ::testing::Values(
        AutocorrectCase{"MisspeltWordIsCorrectedAtTheBlank", "‸", "teh ", "the ‸"},
        AutocorrectCase{"BackspaceRevertsTheCorrectionAndTheBlank", "‸", "teh <", "teh‸"},
        AutocorrectCase{"TitleCaseStaysTitleCase", "‸", "Teh ", "The ‸"},
        AutocorrectCase{"CapitalsStay", "‸", "TEH ", "TEH ‸ᵐⁱ"},
        AutocorrectCase{"NothingInInlineCode", "`a‸`", " teh ", "`a teh ‸ᵐⁱ`"},
        AutocorrectCase{"NothingInACodeBlock", "```\n‸\n```", "teh ", "```\nteh ‸\n```"},
        AutocorrectCase{"NothingInAQuote", "> x‸", " teh ", "> x teh ‸ᵐⁱ"},
        AutocorrectCase{"NothingInABareWebAddress", "‸", "www.teh.com ", "www.teh.com ‸ᵐⁱ"},
        AutocorrectCase{"WordFromScratchInABoldRunIsCorrected", "**a‸**", " teh ",
                        "**a the ‸**"},
        AutocorrectCase{"LettersContinuingABoldRunStay", "**te‸**", "h ", "**teh ‸ᵐⁱ**"},
        AutocorrectCase{"MovingAwayAndBackCorrectsNothing", "‸", "teh{} ", "teh ‸ᵐⁱ"},
        AutocorrectCase{"LettersBeforeInAPlainRunJoinTheWord", "te‸", "h ", "the ‸"},
        AutocorrectCase{"WordWithADigitStays", "‸", "teh1 ", "teh1 ‸ᵐⁱ"},
        AutocorrectCase{"WordWithAnApostropheStays", "‸", "teh' ", "teh' ‸ᵐⁱ"},
        AutocorrectCase{"BackspaceAfterAnotherCharacterDeletesOnlyIt", "‸", "teh x<", "the ‸ᵐⁱ"},
        AutocorrectCase{"OffCorrectsNothing", "‸", "teh ", "teh ‸ᵐⁱ", false}),
    [](const ::testing::TestParamInfo<AutocorrectCase> &info) { return info.param.name; });

TEST(AutocorrectRecords, OffKeepsNoRecord)
{
    MkCommandCaseOptions options;
    options.autoCorrectTypingEnabled = false;
    MkCommandCase note(QStringLiteral("‸"), options);
    // One letter is enough here, as typing it must not start a record while the option is off.
    note.run(InsertTextCommand(QStringLiteral("t")));
    EXPECT_FALSE(note.editor().documentView().typingAutocorrectState());
    EXPECT_FALSE(note.editor().documentView().lastAutocorrectionState());
}

TEST(AutocorrectRecords, ACorrectionIsRememberedUntilTheNextCommand)
{
    MkCommandCase note(QStringLiteral("‸"));
    // The word has to arrive letter by letter, and the blank at the end triggers the correction.
    for (const QChar key : QStringLiteral("teh ")) {
        note.run(InsertTextCommand(QString(key)));
    }
    ASSERT_TRUE(note.editor().documentView().lastAutocorrectionState());
    // The record keeps the word as typed, not its correction. This is the text that Backspace
    // brings back in the cases above.
    EXPECT_EQ(note.editor().documentView().lastAutocorrectionState()->typedWord,
              QStringLiteral("teh"));
    // Moving the caret changes no text, yet it still ends the chance to revert.
    note.run(MoveCaretCommand(CaretMovementDirection::left, false));
    EXPECT_FALSE(note.editor().documentView().lastAutocorrectionState());
}

} // namespace
