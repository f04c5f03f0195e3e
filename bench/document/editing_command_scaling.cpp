// editing_command_scaling: each listed editing command run through the document editor at the
// same caret situation in a lazily read note of 100,000 blocks and in one of 10 blocks of the
// same mix. Per command it prints the median microseconds in both notes, their ratio (goal at
// most 1.5) and how many blocks the runs materialised (goal: only the one edited, and for a join
// the block it joins). Then it times writing 3 card ids into the large note against one export of
// that note in the same run (goal: at most 1.5 times), materialising only the 3 blocks
// rewritten, and pastes about 1 MB of Markdown into the large note against the edit codec's
// parse of that text (goal: at most 4 times).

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
#include "editor/mk_editor/view_model/commands/delete/mk_delete_paragraph_command.h"
#include "editor/mk_editor/view_model/commands/delete/mk_delete_text_command.h"
#include "editor/mk_editor/view_model/commands/insert/mk_insert_paragraph_command.h"
#include "editor/mk_editor/view_model/commands/insert/mk_insert_structural_block_command.h"
#include "editor/mk_editor/view_model/commands/insert/mk_insert_table_command.h"
#include "editor/mk_editor/view_model/commands/insert/mk_insert_text_command.h"
#include "editor/mk_editor/view_model/commands/mk_cut_selection_command.h"
#include "editor/mk_editor/view_model/commands/mk_paste_text_command.h"
#include "editor/mk_editor/view_model/commands/mk_recorded_history_command.h"
#include "editor/mk_editor/view_model/commands/mk_rich_text_markdown_edit.h"
#include "editor/mk_editor/view_model/commands/mk_select_word_command.h"
#include "editor/mk_editor/view_model/commands/move/mk_document_layout_oracle.h"
#include "editor/mk_editor/view_model/commands/move/mk_move_block_command.h"
#include "editor/mk_editor/view_model/commands/move/mk_move_caret_by_word_command.h"
#include "editor/mk_editor/view_model/commands/move/mk_move_caret_command.h"
#include "editor/mk_editor/view_model/commands/move/mk_move_caret_to_line_boundary_command.h"
#include "editor/mk_editor/view_model/commands/move/mk_move_caret_vertically_command.h"
#include "editor/mk_editor/view/mk_document_view_positions.h"
#include "editor/mk_editor/view_model/commands/toggle/mk_handle_tab_key_command.h"
#include "editor/mk_editor/view_model/commands/toggle/mk_set_heading_level_command.h"
#include "editor/mk_editor/view_model/commands/toggle/mk_set_list_type_command.h"
#include "editor/mk_editor/view_model/commands/toggle/mk_toggle_inline_style_command.h"
#include "editor/mk_editor/view_model/commands/srs/mk_assign_card_ids_command.h"
#include "editor/mk_editor/view_model/commands/srs/mk_toggle_card_tag_command.h"
#include "editor/mk_editor/view_model/commands/srs/mk_toggle_todo_tag_command.h"
#include "editor/mk_editor/view_model/mk_document_view_model.h"
#include "editor/mk_editor/view_model/syntax/rich_text_index/mk_rich_text_block_markdown.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QStringList>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>

namespace {

constexpr double kRatioGoal = 1.5;
constexpr int kRuns = 400;
constexpr qsizetype kCaretOffset = 150;

// Parses again the inline child under the caret through the shared range re-parse, the way a
// keystroke's local re-parse does, leaving the text as it was.
class ReparseCaretChildCommand : public MkRecordedHistoryCommand
{
public:
    void execute(MkDocumentView &view) const override
    {
        const auto caret = view.documentViewModel().rootNodeViewModel().caretPosition();
        const std::shared_ptr<MkRichTextNode> block =
            caret ? richTextBlockOfNode(caret->node()) : nullptr;
        if (!block) {
            return;
        }
        const QString markdown = richTextBlockMarkdown(*block);
        const qsizetype offset = std::min(kCaretOffset, markdown.size() - 1);
        if (const auto position = reparseEditedRichTextMarkdownRange(
                offset, markdown, *block, markdown,
                MkRichTextSyntaxRange(offset, offset + 1, offset, offset + 1), view)) {
            view.documentViewModel().setCaretPositionAtPositionSilently(*position);
        }
    }
};

// A layout of the caret's block alone, wrapped every 80 units of 10 px, so the vertical and
// line-end moves have rows to go to; it costs the same in both notes, as the root node view's
// answer for a laid-out block does.
class CaretBlockLayout : public MkDocumentLayoutOracle
{
public:
    static constexpr qsizetype kColumns = 80;

    explicit CaretBlockLayout(const MkDocumentView &view) : m_view(view) {}

    std::optional<QRectF> getCaretRect(const DocumentPosition &position) const override
    {
        const auto place = placeOf(position);
        if (!place) {
            return std::nullopt;
        }
        return QRectF((place->second % kColumns) * 10.0, (place->second / kColumns) * 20.0, 1, 20);
    }
    std::optional<DocumentPosition> getDocumentPositionAbove(const DocumentPosition &position,
                                                             QPointF) const override
    {
        const auto place = placeOf(position);
        if (!place || place->second < kColumns) {
            return std::nullopt;
        }
        return DocumentPosition(place->first, TextNodePosition(place->second - kColumns));
    }
    std::optional<DocumentPosition> getDocumentPositionBelow(const DocumentPosition &position,
                                                             QPointF) const override
    {
        const auto place = placeOf(position);
        if (!place || place->second + kColumns > place->first->text().size()) {
            return std::nullopt;
        }
        return DocumentPosition(place->first, TextNodePosition(place->second + kColumns));
    }
    std::optional<MkTextPosition> getLineBoundaryTarget(const DocumentPosition &position,
                                                        CaretLineBoundary boundary) const override
    {
        const auto place = placeOf(position);
        if (!place) {
            return std::nullopt;
        }
        const qsizetype start = place->second / kColumns * kColumns;
        if (boundary == CaretLineBoundary::start) {
            return MkTextPosition{start, MkPositionAffinity::downstream};
        }
        const qsizetype length = place->first->text().size();
        const qsizetype end = std::min(start + kColumns, length);
        return MkTextPosition{end, end < length ? MkPositionAffinity::upstream
                                                : MkPositionAffinity::downstream};
    }

private:
    std::optional<std::pair<std::shared_ptr<MkRichTextNode>, qsizetype>>
    placeOf(const DocumentPosition &position) const
    {
        const std::shared_ptr<MkRichTextNode> block = richTextBlockOfNode(position.node());
        if (!block) {
            return std::nullopt;
        }
        return std::make_pair(block, blockContentOffsetForPosition(m_view, *block, position,
                                                                   position.offset()));
    }

    const MkDocumentView &m_view;
};

// Puts the caret back at the measured offset of the block it stands in.
void restoreCaret(MkDocumentEditor &editor)
{
    const auto caret = editor.documentViewModel().rootNodeViewModel().caretPosition();
    if (const std::shared_ptr<MkRichTextNode> block =
            caret ? richTextBlockOfNode(caret->node()) : nullptr) {
        editor.documentViewModel().moveCaretToPosition(
            DocumentPosition(block, TextNodePosition(kCaretOffset)));
    }
}

struct Scenario
{
    const char *name;
    // The command timed, and an untimed one that restores the caret situation.
    std::function<void(MkDocumentEditor &)> run;
    std::function<void(MkDocumentEditor &)> restore;
    // The caret stands at column 3 of the first code body after the target paragraph.
    bool inCodeBody = false;
    // Where the caret stands in the target paragraph, and how many blocks the command may
    // materialise (a join also reads the block before).
    qsizetype caretOffset = kCaretOffset;
    qsizetype blocksEdited = 1;
    // The caret stands at column 4 of the first item of a list near the target paragraph.
    bool inListItem = false;
    // Run once, untimed, before the first run.
    std::function<void(MkDocumentEditor &)> prepare = {};
};

// The body of the first code block after `block`, materialised.
MkNode::Ptr codeBodyAfter(MkDocument &document, MkNode &block)
{
    for (MkNode::Ptr next = nextTopBlockNode(block); next; next = nextTopBlockNode(*next)) {
        if (next->nodeKind() != MkNodeKind::CodeBlock) {
            continue;
        }
        document.ensureNodeMaterialized(*next);
        for (const MkNode::Ptr &child : next->children()) {
            if (child->nodeKind() == MkNodeKind::CodeBody) {
                return child;
            }
        }
    }
    return nullptr;
}

// The first item of the first list after `block`, or of the last one before it when none
// follows (the small note has its only list before the target), materialised.
MkNode::Ptr listItemNear(MkDocument &document, MkNode &block)
{
    const auto firstItemOf = [&document](const MkNode::Ptr &list) -> MkNode::Ptr {
        document.ensureNodeMaterialized(*list);
        return list->hasChildren() ? list->childAt(0) : nullptr;
    };
    for (MkNode::Ptr next = nextTopBlockNode(block); next; next = nextTopBlockNode(*next)) {
        if (next->nodeKind() == MkNodeKind::List) {
            return firstItemOf(next);
        }
    }
    for (MkNode::Ptr previous = previousTopBlockNode(block); previous;
         previous = previousTopBlockNode(*previous)) {
        if (previous->nodeKind() == MkNodeKind::List) {
            return firstItemOf(previous);
        }
    }
    return nullptr;
}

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

Measurement measure(qsizetype blocks, const Scenario &scenario)
{
    std::unique_ptr<MkDocument> document =
        MkDocument::fromMarkdown(mkGenerateEditingNote(0, blocks), std::nullopt);
    MkEditorServices services;
    MkDocumentEditor editor(*document, services);
    editor.setEditable(true);
    const CaretBlockLayout layout(editor.documentView());
    editor.documentView().setLayoutOracle(&layout);
    const std::shared_ptr<MkParagraphNode> target = mkFindEditingNoteTarget(*document);
    if (!target) {
        std::fprintf(stderr, "no target paragraph in %lld blocks\n", static_cast<long long>(blocks));
        return {};
    }
    if (scenario.inCodeBody) {
        const MkNode::Ptr body = codeBodyAfter(*document, *target);
        if (!body) {
            std::fprintf(stderr, "no code block in %lld blocks\n", static_cast<long long>(blocks));
            return {};
        }
        editor.documentViewModel().realizeTopBlock(topBlockNodeOf(*body));
        editor.documentViewModel().moveCaretToPosition(
            DocumentPosition(body, TextNodePosition(3)));
    } else if (scenario.inListItem) {
        const MkNode::Ptr item = listItemNear(*document, *target);
        if (!item) {
            std::fprintf(stderr, "no list in %lld blocks\n", static_cast<long long>(blocks));
            return {};
        }
        editor.documentViewModel().realizeTopBlock(topBlockNodeOf(*item));
        editor.documentViewModel().moveCaretToPosition(
            DocumentPosition(item, TextNodePosition(4)));
    } else {
        editor.documentViewModel().realizeTopBlock(target);
        editor.documentViewModel().moveCaretToPosition(
            DocumentPosition(target, TextNodePosition(scenario.caretOffset)));
    }
    if (scenario.prepare) {
        scenario.prepare(editor);
    }
    const qsizetype materialisedBefore = materialisedBlocks(*document);

    QList<double> microseconds;
    QElapsedTimer timer;
    for (int run = 0; run < kRuns; ++run) {
        timer.start();
        scenario.run(editor);
        microseconds.append(timer.nsecsElapsed() / 1e3);
        if (scenario.restore) {
            scenario.restore(editor);
        }
    }
    std::sort(microseconds.begin(), microseconds.end());
    Measurement result;
    result.medianMicroseconds = microseconds.at(microseconds.size() / 2);
    result.materialised = materialisedBlocks(*document) - materialisedBefore;
    editor.dispose();
    return result;
}

double medianOf(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

// Three paragraph lines of the large note carry a card; each run gives them new ids.
bool measureCardIds()
{
    constexpr int kIdRuns = 21;
    QStringList lines = mkGenerateEditingNote(0, 100'000).split(QLatin1Char('\n'));
    QList<qsizetype> cardLines;
    for (const double share : {0.25, 0.5, 0.75}) {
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
        const AssignCardIdsCommand command(ids);
        timer.start();
        editor.execute(command);
        assignMicroseconds.append(timer.nsecsElapsed() / 1e3);
        timer.start();
        const QString exported = document->exportSource();
        exportMicroseconds.append(timer.nsecsElapsed() / 1e3);
        if (!exported.contains(ids.first())) {
            std::fprintf(stderr, "the card id was not written\n");
            return false;
        }
    }
    const double assign = medianOf(assignMicroseconds);
    const double baseline = medianOf(exportMicroseconds);
    const qsizetype materialised = materialisedBlocks(*document) - materialisedBefore;
    const double ratio = assign / baseline;
    const bool met = ratio <= kRatioGoal && materialised <= 3;
    std::printf("%-26s %14.1f %12s %8.2f %8s %14lld\n", "AssignCardIdsCommand (3)", assign,
                "", ratio, met ? "met" : "MISSED", static_cast<long long>(materialised));
    std::printf("%-26s %14.1f   (baseline of the ratio above)\n", "exportSource()", baseline);
    editor.dispose();
    return met;
}

// About 1 MB of Markdown: 10,000 paragraphs, with a list after every 100th and a table after
// every 200th.
QString largePasteText()
{
    QStringList blocks;
    for (int index = 0; index < 10'000; ++index) {
        blocks.append(QStringLiteral("Pasted paragraph %1 with some *emphasis*, a `code` span and "
                                     "enough words to be a typical line of a note.")
                          .arg(index));
        if (index % 100 == 99) {
            blocks.append(QStringLiteral("- first item\n- second item\n  - nested item"));
        }
        if (index % 200 == 199) {
            blocks.append(QStringLiteral("| a | b | c |\n| --- | --- | --- |\n| 1 | 2 | 3 |\n"
                                         "| 4 | 5 | 6 |"));
        }
    }
    return QStringLiteral("\n\n") + blocks.join(QStringLiteral("\n\n"));
}

// Pasting the text into the large note against the edit codec's parse of the same text in the
// same run (goal: at most 4 times): inserting block by block with rebalancing stays linear.
bool measureLargePaste()
{
    constexpr int kPasteRuns = 5;
    constexpr double kPasteRatioGoal = 4.0;
    const QString text = largePasteText();
    std::unique_ptr<MkDocument> document =
        MkDocument::fromMarkdown(mkGenerateEditingNote(0, 100'000), std::nullopt);
    MkEditorServices services;
    MkDocumentEditor editor(*document, services);
    editor.setEditable(true);
    const std::shared_ptr<MkParagraphNode> target = mkFindEditingNoteTarget(*document);
    if (!target) {
        std::fprintf(stderr, "no target paragraph for the large paste\n");
        return false;
    }
    editor.documentViewModel().realizeTopBlock(target);
    const PasteTextCommand paste(text);
    QList<double> pasteMilliseconds;
    QList<double> parseMilliseconds;
    QElapsedTimer timer;
    for (int run = 0; run < kPasteRuns; ++run) {
        editor.documentViewModel().moveCaretToPosition(
            DocumentPosition(target, TextNodePosition(kCaretOffset)));
        timer.start();
        editor.execute(paste);
        pasteMilliseconds.append(timer.nsecsElapsed() / 1e6);
        editor.undo();
        timer.start();
        const QList<MkNode::Ptr> parsed = document->editCodec()->parseBlocks(text);
        parseMilliseconds.append(timer.nsecsElapsed() / 1e6);
        if (parsed.size() < 10'000) {
            std::fprintf(stderr, "the pasted text read as %lld blocks\n",
                         static_cast<long long>(parsed.size()));
            return false;
        }
    }
    const double pasted = medianOf(pasteMilliseconds);
    const double baseline = medianOf(parseMilliseconds);
    const double ratio = pasted / baseline;
    const bool met = ratio <= kPasteRatioGoal;
    std::printf("%-26s %11.1f ms %9s %8.2f %8s   (%.2f MB, goal <= %.0f)\n",
                "PasteTextCommand (1 MB)", pasted, "", ratio, met ? "met" : "MISSED",
                text.toUtf8().size() / 1e6, kPasteRatioGoal);
    std::printf("%-26s %11.1f ms   (baseline of the ratio above)\n", "editCodec parseBlocks",
                baseline);
    editor.dispose();
    return met;
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication application(argc, argv);
    // An argument runs only the rows whose name contains it (for profiling one command).
    const QString only = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    const auto selected = [&only](const char *name) {
        return only.isEmpty() || QString::fromUtf8(name).contains(only);
    };
    const InsertTextCommand typeA(QStringLiteral("a"));
    const InsertTextCommand typeParenthesis(QStringLiteral("("));
    const InsertTextCommand typeAsterisk(QStringLiteral("*"));
    const auto undo = [](MkDocumentEditor &editor) { editor.undo(); };
    const DeleteTextCommand &backspace = DeleteTextCommand::backward();
    const DeleteTextCommand &forwardDelete = DeleteTextCommand::forward();
    const DeleteTextCommand &wordBackspace = DeleteTextCommand::wordBackward();
    const InsertTextCommand typeMisspeltWord(QStringLiteral("teh "));
    const InsertParagraphCommand &enter = InsertParagraphCommand::instance();
    const ReparseCaretChildCommand reparse;
    const MoveCaretCommand moveRight(CaretMovementDirection::right, false);
    const MoveCaretByWordCommand wordForward(WordMoveDirection::forward, false);
    const MoveCaretVerticallyCommand moveDown(VerticalCaretMovementDirection::down, false);
    const MoveCaretToLineBoundaryCommand lineEnd(CaretLineBoundary::end, false);
    const SelectWordCommand selectWord;
    const ToggleBoldCommand toggleBold;
    const SetListTypeCommand unorderedList(MkListType::unordered);
    const SetHeadingLevelCommand headingTwo(2);
    const HandleTabKeyCommand tab;
    const HandleTabKeyCommand shiftTab(true);
    const ToggleTodoTagCommand todoToggle;
    const PasteTextCommand pasteWord(QStringLiteral("word"));
    const PasteTextCommand pasteParagraphs(
        QStringLiteral("first pasted\n\nsecond pasted\n\nthird pasted"));
    const QList<Scenario> scenarios{
        {"InsertTextCommand.letter", [&](MkDocumentEditor &editor) { editor.execute(typeA); },
         [&](MkDocumentEditor &editor) { editor.execute(backspace); }},
        {"InsertTextCommand.pair",
         [&](MkDocumentEditor &editor) { editor.execute(typeParenthesis); }, undo},
        {"InsertTextCommand.marker",
         [&](MkDocumentEditor &editor) { editor.execute(typeAsterisk); }, undo},
        {"DeleteTextCommand.backward",
         [&](MkDocumentEditor &editor) { editor.execute(backspace); },
         [&](MkDocumentEditor &editor) { editor.execute(typeA); }},
        // At the paragraph's start Backspace joins it onto the paragraph before.
        {"DeleteTextCommand.backward (join)",
         [&](MkDocumentEditor &editor) { editor.execute(backspace); }, undo, false, 0, 2},
        {"DeleteTextCommand.forward",
         [&](MkDocumentEditor &editor) { editor.execute(forwardDelete); }, undo},
        {"DeleteTextCommand.wordBackward",
         [&](MkDocumentEditor &editor) { editor.execute(wordBackspace); }, undo},
        // Autocorrect replaces the word at the blank; undo brings the paragraph back.
        {"InsertTextCommand.autocorrect",
         [&](MkDocumentEditor &editor) { editor.execute(typeMisspeltWord); }, undo},
        {"InsertParagraphCommand", [&](MkDocumentEditor &editor) { editor.execute(enter); },
         undo},
        {"InsertParagraphCommand (list item)",
         [&](MkDocumentEditor &editor) { editor.execute(enter); }, undo, false, kCaretOffset, 1,
         true},
        {"ReparseCaretChildCommand", [&](MkDocumentEditor &editor) { editor.execute(reparse); },
         {}},
        {"MoveCaretCommand", [&](MkDocumentEditor &editor) { editor.execute(moveRight); },
         restoreCaret},
        {"MoveCaretByWordCommand", [&](MkDocumentEditor &editor) { editor.execute(wordForward); },
         restoreCaret},
        {"MoveCaretVerticallyCommand", [&](MkDocumentEditor &editor) { editor.execute(moveDown); },
         restoreCaret},
        {"MoveCaretToLineBoundaryCommand",
         [&](MkDocumentEditor &editor) { editor.execute(lineEnd); }, restoreCaret},
        {"SelectWordCommand", [&](MkDocumentEditor &editor) { editor.execute(selectWord); },
         restoreCaret},
        // The word at the caret becomes bold and plain again.
        {"ToggleBoldCommand", [&](MkDocumentEditor &editor) { editor.execute(toggleBold); },
         [&](MkDocumentEditor &editor) { editor.execute(toggleBold); }},
        // The paragraph becomes a list item; undo brings the paragraph back.
        {"SetListTypeCommand", [&](MkDocumentEditor &editor) { editor.execute(unorderedList); },
         [&](MkDocumentEditor &editor) { editor.undo(); }},
        // The same level twice turns the heading on and off again.
        {"SetHeadingLevelCommand", [&](MkDocumentEditor &editor) { editor.execute(headingTwo); },
         [&](MkDocumentEditor &editor) { editor.execute(headingTwo); }},
        {"HandleTabKeyCommand", [&](MkDocumentEditor &editor) { editor.execute(tab); },
         [&](MkDocumentEditor &editor) { editor.execute(shiftTab); }, true},
        {"ToggleCardTagCommand",
         [&](MkDocumentEditor &editor) { editor.execute(ToggleCardTagCommand::toggle()); },
         [&](MkDocumentEditor &editor) { editor.execute(ToggleCardTagCommand::toggle()); }},
        {"ToggleTodoTagCommand", [&](MkDocumentEditor &editor) { editor.execute(todoToggle); },
         [&](MkDocumentEditor &editor) { editor.execute(todoToggle); }},
        {"PasteTextCommand.word", [&](MkDocumentEditor &editor) { editor.execute(pasteWord); },
         undo},
        {"PasteTextCommand.paragraphs",
         [&](MkDocumentEditor &editor) { editor.execute(pasteParagraphs); }, undo},
        {"InsertTableCommand",
         [&](MkDocumentEditor &editor) { editor.execute(InsertTableCommand::instance()); }, undo},
        {"InsertStructuralBlockCommand",
         [&](MkDocumentEditor &editor) {
             editor.execute(InsertStructuralBlockCommand::horizontalRule());
         },
         undo},
        // The target paragraph goes and the caret moves to the heading after it; undo brings
        // both back.
        {"DeleteParagraphCommand",
         [&](MkDocumentEditor &editor) { editor.execute(DeleteParagraphCommand::shared()); },
         undo},
        // The word at the caret is cut; undo brings it back with its selection.
        {"CutSelectionCommand (one word)",
         [&](MkDocumentEditor &editor) { editor.execute(CutSelectionCommand::shared()); }, undo,
         false, kCaretOffset, 1, false,
         [&](MkDocumentEditor &editor) { editor.execute(selectWord); }},
        // The target opens a section of the large note, so moving it up crosses into the section
        // before; the small note has one section.
        {"MoveBlockCommand (section)",
         [&](MkDocumentEditor &editor) {
             editor.execute(MoveBlockCommand::shared(BlockMoveDirection::up));
         },
         undo},
    };
    std::printf("%-32s %14s %12s %8s %8s %14s %12s\n", "command", "100,000 µs", "10 µs", "ratio",
                "goal", "materialised", "(10 blocks)");
    bool allMet = true;
    for (const Scenario &scenario : scenarios) {
        if (!selected(scenario.name)) {
            continue;
        }
        const Measurement large = measure(100'000, scenario);
        const Measurement small = measure(10, scenario);
        const double ratio = large.medianMicroseconds / small.medianMicroseconds;
        const bool met = ratio <= kRatioGoal && large.materialised <= scenario.blocksEdited;
        allMet = allMet && met;
        std::printf("%-32s %14.1f %12.1f %8.2f %8s %14lld %12lld\n", scenario.name,
                    large.medianMicroseconds, small.medianMicroseconds, ratio,
                    met ? "met" : "MISSED", static_cast<long long>(large.materialised),
                    static_cast<long long>(small.materialised));
    }
    if (selected("AssignCardIdsCommand (3)")) {
        allMet = measureCardIds() && allMet;
    }
    if (selected("PasteTextCommand (1 MB)")) {
        allMet = measureLargePaste() && allMet;
    }
    std::printf("goals: ratio <= %.1f and at most the edited block materialised: %s\n", kRatioGoal,
                allMet ? "met" : "MISSED");
    return 0;
}
