// editing_command_scaling: each listed editing command run through the document editor at the
// same caret situation in a lazily read note of 100,000 blocks and in one of 10 blocks of the
// same mix. Per command it prints the median microseconds in both notes, their ratio (goal at
// most 1.5) and how many blocks the runs materialised (goal: only the one edited). Then it times
// writing 3 card ids into the large note against one export of that note in the same run (goal:
// at most 1.5 times), materialising only the 3 blocks rewritten.

#include "bench/support/mk_editing_note.h"
#include "bench/support/mk_editing_note_target.h"
#include "editor/mk_editor/document/editing/mk_edit_codec.h"
#include "editor/mk_editor/document/model/blocks/mk_paragraph_node.h"
#include "editor/mk_editor/document/model/mk_document_root_node.h"
#include "editor/mk_editor/document/model/mk_lazy_markdown_block.h"
#include "editor/mk_editor/document/model/mk_top_blocks.h"
#include "editor/mk_editor/document/mk_document.h"
#include "editor/mk_editor/mk_document_editor.h"
#include "editor/mk_editor/mk_editor_services.h"
#include "editor/mk_editor/view/mk_document_view.h"
#include "editor/mk_editor/view_model/commands/delete/mk_delete_text_command.h"
#include "editor/mk_editor/view_model/commands/insert/mk_insert_text_command.h"
#include "editor/mk_editor/view_model/commands/mk_recorded_history_command.h"
#include "editor/mk_editor/view_model/commands/mk_rich_text_markdown_edit.h"
#include "editor/mk_editor/view_model/commands/srs/mk_assign_card_ids_command.h"
#include "editor/mk_editor/view_model/commands/srs/mk_toggle_card_tag_command.h"
#include "editor/mk_editor/view_model/commands/srs/mk_toggle_todo_tag_command.h"
#include "editor/mk_editor/view_model/mk_document_view_model.h"
#include "editor/mk_editor/view_model/syntax/mk_rich_text_block_markdown.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QStringList>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>

namespace {

// Both verdicts use this limit: the large note's median over the small one's, and writing the card
// ids over one export. A ratio of exactly 1.5 still meets the goal.
constexpr double kRatioGoal = 1.5;
constexpr int kRuns = 400;
// Sets the caret in the target paragraph and also picks the character that
// ReparseCaretChildCommand parses again, so a change here moves both.
constexpr qsizetype kCaretOffset = 150;

// Parses again the inline child under the caret through the shared range re-parse, the way a
// keystroke's local re-parse does, leaving the text as it was.
class ReparseCaretChildCommand : public MkRecordedHistoryCommand
{
public:
    // Finds the rich text block around the caret, writes it out as markdown and hands that same
    // string over twice with an unchanged range, so that only the parse and the node update cost
    // anything. Without a caret in a rich text block it does nothing.
    void execute(MkDocumentView &view) const override
    {
        const auto caret = view.documentViewModel().rootNodeViewModel().caretPosition();
        const std::shared_ptr<MkRichTextNode> block =
            caret ? richTextBlockOfNode(caret->node()) : nullptr;
        if (!block) {
            return;
        }
        const QString markdown = richTextBlockMarkdown(*block);
        // The range covers one character, so the offset may be at most the last index: markdown of
        // 100 characters gives the range 99 to 100 instead of 150 to 151.
        const qsizetype offset = std::min(kCaretOffset, markdown.size() - 1);
        if (const auto position = reparseEditedRichTextMarkdownRange(
                offset, markdown, *block, markdown,
                MkRichTextSyntaxRange(offset, offset + 1, offset, offset + 1), view)) {
            // The caret is set only when the re-parse returns a position; otherwise it is left
            // alone.
            view.documentViewModel().setCaretPositionAtPositionSilently(*position);
        }
    }
};

struct Scenario
{
    const char *name;
    // The command timed, and an untimed one that restores the caret situation.
    std::function<void(MkDocumentEditor &)> run;
    // May be empty, for a command that leaves the situation as it found it; measure() tests it
    // before the call.
    std::function<void(MkDocumentEditor &)> restore;
};

// Walks the whole chain of top blocks and counts the lazy ones already parsed; blocks without a
// lazy part add nothing. The walk grows with the note, so callers keep it outside the timed
// stretches.
qsizetype materialisedBlocks(MkDocument &document)
{
    qsizetype count = 0;
    for (MkNode::Ptr block = firstTopBlockNodeIn(*document.root()); block;
         block = nextTopBlockNode(*block)) {
        if (const MkLazyMarkdownBlock *lazy = block->lazyMarkdownBlock()) {
            count += lazy->isMarkdownParsed() ? 1 : 0;
        }
    }
    return count;
}

struct Measurement
{
    double medianMicroseconds = 0;
    qsizetype materialised = 0;
};

// Builds a document and an editor of its own on every call, so no scenario sees the edits of
// another. The order matters: realise the target, place the caret, take the count of parsed
// blocks, and only then start the runs.
Measurement measure(qsizetype blocks, const Scenario &scenario)
{
    std::unique_ptr<MkDocument> document =
        MkDocument::fromMarkdown(mkGenerateEditingNote(0, blocks), std::nullopt);
    MkEditorServices services;
    MkDocumentEditor editor(*document, services);
    editor.setEditable(true);
    const std::shared_ptr<MkParagraphNode> target = mkFindEditingNoteTarget(*document);
    if (!target) {
        std::fprintf(stderr, "no target paragraph in %lld blocks\n", static_cast<long long>(blocks));
        return {};
    }
    editor.documentViewModel().realizeTopBlock(target);
    editor.documentViewModel().moveCaretToPosition(
        DocumentPosition(target, TextNodePosition(kCaretOffset)));
    // Blocks parsed while finding and realising the target are already in this count, so the
    // difference taken at the end holds only what the runs added.
    const qsizetype materialisedBefore = materialisedBlocks(*document);

    QList<double> microseconds;
    QElapsedTimer timer;
    for (int run = 0; run < kRuns; ++run) {
        timer.start();
        scenario.run(editor);
        // Read before the restoring command runs, which keeps that command out of the sample.
        microseconds.append(timer.nsecsElapsed() / 1e3);
        if (scenario.restore) {
            scenario.restore(editor);
        }
    }
    std::sort(microseconds.begin(), microseconds.end());
    Measurement result;
    // With 400 sorted samples this is index 200, the upper of the two middle ones; a few slow
    // outliers don't move it.
    result.medianMicroseconds = microseconds.at(microseconds.size() / 2);
    // Blocks parsed by the restoring commands count here too, although their time does not.
    result.materialised = materialisedBlocks(*document) - materialisedBefore;
    editor.dispose();
    return result;
}

// Sorts its own copy, so the caller's list keeps the order of the runs. The list must not be
// empty; 21 values give index 10, the true middle.
double medianOf(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

// Three paragraph lines of the large note carry a card; each run gives them new ids.
bool measureCardIds()
{
    constexpr int kIdRuns = 21;
    // An index into this list is the line number that later keys the new ids, so the cards are
    // appended to existing lines and no line is added.
    QStringList lines = mkGenerateEditingNote(0, 100'000).split(QLatin1Char('\n'));
    QList<qsizetype> cardLines;
    for (const double share : {0.25, 0.5, 0.75}) {
        // Starts a quarter, half and three quarters of the way down, then moves on to the next
        // paragraph line. This spreads the cards over the note: 200,000 lines would start the
        // searches at 50,000, 100,000 and 150,000.
        qsizetype index = static_cast<qsizetype>(lines.size() * share);
        while (!lines.at(index).startsWith(QLatin1String("Paragraph"))) {
            ++index;
        }
        lines[index] += QStringLiteral(" [q](mk:card:model=1.3)");
        cardLines.append(index);
    }
    std::unique_ptr<MkDocument> document =
        MkDocument::fromMarkdown(lines.join(QLatin1Char('\n')), std::nullopt);
    MkEditorServices services;
    MkDocumentEditor editor(*document, services);
    editor.setEditable(true);
    const qsizetype materialisedBefore = materialisedBlocks(*document);

    QList<double> assignMicroseconds;
    QList<double> exportMicroseconds;
    QElapsedTimer timer;
    for (int run = 0; run < kIdRuns; ++run) {
        QMap<qsizetype, QString> ids;
        for (const qsizetype line : cardLines) {
            ids.insert(line, QStringLiteral("r%1l%2").arg(run).arg(line));
        }
        // The ids and the command are built before the timer starts; only the execution is timed.
        const AssignCardIdsCommand command(ids);
        timer.start();
        editor.execute(command);
        assignMicroseconds.append(timer.nsecsElapsed() / 1e3);
        timer.start();
        // Exported right after the write, so both figures come from the same document under much
        // the same machine load.
        const QString exported = document->exportSource();
        exportMicroseconds.append(timer.nsecsElapsed() / 1e3);
        // The map is sorted by line, so this looks for the id of the topmost card, outside both
        // timings.
        if (!exported.contains(ids.first())) {
            std::fprintf(stderr, "the card id was not written\n");
            return false;
        }
    }
    const double assign = medianOf(assignMicroseconds);
    const double baseline = medianOf(exportMicroseconds);
    // Covers all the runs together: they rewrite the same three lines, so the limit stays 3
    // however many runs there are.
    const qsizetype materialised = materialisedBlocks(*document) - materialisedBefore;
    const double ratio = assign / baseline;
    const bool met = ratio <= kRatioGoal && materialised <= 3;
    std::printf("%-26s %14.1f %12s %8.2f %8s %14lld\n", "AssignCardIdsCommand (3)", assign,
                "", ratio, met ? "met" : "MISSED", static_cast<long long>(materialised));
    std::printf("%-26s %14.1f   (baseline of the ratio above)\n", "exportSource()", baseline);
    editor.dispose();
    return met;
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication application(argc, argv);
    // The scenarios capture these commands by reference, so they must outlive the list.
    const InsertTextCommand typeA(QStringLiteral("a"));
    const DeleteTextCommand backspace(DeleteDirection::backward);
    const ReparseCaretChildCommand reparse;
    const ToggleTodoTagCommand todoToggle;
    // Each restoring command reverses its partner. For the deletion only the length comes back:
    // the first run removes the paragraph's own character, "a" replaces it, and later runs delete
    // that "a".
    const QList<Scenario> scenarios{
        {"InsertTextCommand", [&](MkDocumentEditor &editor) { editor.execute(typeA); },
         [&](MkDocumentEditor &editor) { editor.execute(backspace); }},
        {"DeleteTextCommand", [&](MkDocumentEditor &editor) { editor.execute(backspace); },
         [&](MkDocumentEditor &editor) { editor.execute(typeA); }},
        {"ReparseCaretChildCommand", [&](MkDocumentEditor &editor) { editor.execute(reparse); },
         {}},
        {"ToggleCardTagCommand",
         [&](MkDocumentEditor &editor) { editor.execute(ToggleCardTagCommand::toggle()); },
         [&](MkDocumentEditor &editor) { editor.execute(ToggleCardTagCommand::toggle()); }},
        {"ToggleTodoTagCommand", [&](MkDocumentEditor &editor) { editor.execute(todoToggle); },
         [&](MkDocumentEditor &editor) { editor.execute(todoToggle); }},
    };
    std::printf("%-26s %14s %12s %8s %8s %14s %12s\n", "command", "100,000 µs", "10 µs", "ratio",
                "goal", "materialised", "(10 blocks)");
    bool allMet = true;
    for (const Scenario &scenario : scenarios) {
        const Measurement large = measure(100'000, scenario);
        const Measurement small = measure(10, scenario);
        const double ratio = large.medianMicroseconds / small.medianMicroseconds;
        // Only the large note's count is judged; the small note's is printed for comparison.
        const bool met = ratio <= kRatioGoal && large.materialised <= 1;
        allMet = allMet && met;
        std::printf("%-26s %14.1f %12.1f %8.2f %8s %14lld %12lld\n", scenario.name,
                    large.medianMicroseconds, small.medianMicroseconds, ratio,
                    met ? "met" : "MISSED", static_cast<long long>(large.materialised),
                    static_cast<long long>(small.materialised));
    }
    // The call stands on the left of && so that the card ids are measured even after an earlier
    // goal was missed.
    allMet = measureCardIds() && allMet;
    std::printf("goals: ratio <= %.1f and at most the edited block materialised: %s\n", kRatioGoal,
                allMet ? "met" : "MISSED");
    // A missed goal shows in the printed verdict only; the exit code stays 0.
    return 0;
}
