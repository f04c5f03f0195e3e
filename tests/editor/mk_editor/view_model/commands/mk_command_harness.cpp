/*
 * Runs editor commands on a note written as Markdown with caret and selection markers, and reads
 * the result back in the same notation. The constructor takes the markers out, builds the document
 * and editor, exports the tree with the span each node has in the text, and turns every marker
 * into a document position. run() executes one command and checks rules that do not depend on the
 * case, such as unique node ids, a stable round trip and an orderly undo stack. marked() maps the
 * selection back to markers. runCase() joins these and adds a full undo and redo. Spans fit only
 * the tree they were written from, so each step exports again.
 */
#include "mk_command_harness.h"

#include "mk_fake_document_layout.h"

#include "editor/mk_editor/document/editing/mk_raw_document_processor.h"
#include "editor/mk_editor/document/editing/mk_text_node_walk.h"
#include "editor/mk_editor/document/markdown/mk_markdown_document_codec.h"
#include "editor/mk_editor/document/model/blocks/mk_code_body_node.h"
#include "editor/mk_editor/document/model/blocks/mk_table_cell_node.h"
#include "editor/mk_editor/document/model/mk_document_root_node.h"
#include "editor/mk_editor/document/model/mk_rich_text_node.h"
#include "editor/mk_editor/document/model/mk_top_blocks.h"
#include "editor/mk_editor/document/mk_document.h"
#include "editor/mk_editor/mk_document_editor.h"
#include "editor/mk_editor/mk_editor_services.h"
#include "editor/mk_editor/spell_check/mk_asset_spell_check_service.h"
#include "editor/mk_editor/view/mk_document_view.h"
#include "editor/mk_editor/view_model/commands/mk_recorded_history_command.h"
#include "editor/mk_editor/view_model/commands/mk_rich_text_markdown_edit.h"
#include "editor/mk_editor/view_model/helpers/mk_caret_sentinel.h"
#include "editor/mk_editor/view_model/mk_document_view_model.h"
#include "foundation/mk_time.h"
#include "platform/clipboard/mk_fake_clipboard.h"
#include "platform/url_opener/mk_url_opener.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <exception>

namespace {

// ‸ is a caret, and ⟦ and ⟧ are the base and extent of a selection. The superscripts ᵐ, ᵘ and ⁱ
// are flags and have a meaning only directly after one of those three.
constexpr QChar kCaretMarker(0x2038);
constexpr QChar kBaseMarker(0x27E6);
constexpr QChar kExtentMarker(0x27E7);
constexpr QChar kMarkdownFlag(0x1D50);
constexpr QChar kUpstreamFlag(0x1D58);
constexpr QChar kInlineFlag(0x2071);

struct Marker
{
    QChar kind;
    // From parseMarkers() this counts in the note's text without markers; from markerFor() it
    // counts in the whole written Markdown, surrounding context included. Users add or subtract
    // the window's start to go between the two.
    qsizetype offset = 0;
    bool markdown = false;
    bool upstream = false;
    bool inlineNode = false;
};

struct MarkedText
{
    QString text;
    QList<Marker> markers;
};

// Splits a marked note into its text and its markers. "a‸ᵐb" gives the text "ab" and one marker at
// offset 1 with the Markdown flag. A flag character that doesn't follow a marker stays in the
// text.
MarkedText parseMarkers(const QString &marked)
{
    MarkedText result;
    for (qsizetype index = 0; index < marked.size(); ++index) {
        const QChar character = marked.at(index);
        if (character != kCaretMarker && character != kBaseMarker && character != kExtentMarker) {
            result.text.append(character);
            continue;
        }
        // The text gathered so far holds no markers, so its size is the marker's offset in the
        // clean note however many markers came before.
        Marker marker{character, result.text.size()};
        // Takes flags in whatever order they stand and stops at the first other character, which
        // the outer loop then reads as text or as the next marker.
        while (index + 1 < marked.size()) {
            const QChar flag = marked.at(index + 1);
            if (flag == kMarkdownFlag) {
                marker.markdown = true;
            } else if (flag == kUpstreamFlag) {
                marker.upstream = true;
            } else if (flag == kInlineFlag) {
                marker.inlineNode = true;
            } else {
                break;
            }
            ++index;
        }
        result.markers.append(marker);
    }
    return result;
}

QString withoutMarkers(const QString &marked)
{
    return parseMarkers(marked).text;
}

// Where the markers stand, without the offset space and node they are given in: a replay
// restores the stored selection, which is always kept in Markdown space on the block.
QString markerPlaces(QString marked)
{
    // The upstream flag is kept, so the affinity of the caret is still compared after undo and
    // redo.
    marked.remove(kMarkdownFlag);
    marked.remove(kInlineFlag);
    return marked;
}

// Drops all white space, so two texts compare equal when they differ in blanks and line breaks
// alone.
QString visibleCharacters(const QString &text)
{
    QString visible;
    for (const QChar character : text) {
        if (!character.isSpace()) {
            visible.append(character);
        }
    }
    return visible;
}

// The text node that carries the caret for a block: a code block's body, else the node.
bool isCaretTextNode(const MkNode &node)
{
    // Leaving out the code block itself means a marker inside a fence resolves to the body, the
    // node whose offsets it is meant to use.
    return dynamic_cast<const MkCodeBodyNode *>(&node)
        || (isBlockTextNode(node) && node.nodeKind() != MkNodeKind::CodeBlock);
}

// The segments of a table row line between its unescaped pipes, blanks trimmed, as spans of the
// line; the empty ends outside a leading and a trailing pipe are no cells.
QList<MkMarkdownSpan> tableRowCellSpans(QStringView line)
{
    QList<MkMarkdownSpan> cells;
    qsizetype segmentStart = 0;
    // Trims blanks from both ends of a segment. In a segment of blanks the start runs up to the
    // end, which leaves an empty span there and not a negative one, so an empty cell still has a
    // place for the caret.
    const auto addSegment = [&](qsizetype end) {
        qsizetype start = segmentStart;
        while (start < end && line.at(start).isSpace()) {
            ++start;
        }
        qsizetype trimmedEnd = end;
        while (trimmedEnd > start && line.at(trimmedEnd - 1).isSpace()) {
            --trimmedEnd;
        }
        cells.append({start, trimmedEnd});
    };
    for (qsizetype index = 0; index < line.size(); ++index) {
        // The character after a backslash is passed over, so "\\|" does not end a cell. A
        // backslash at the very end merely finishes the loop.
        if (line.at(index) == u'\\') {
            ++index;
        } else if (line.at(index) == u'|') {
            addSegment(index);
            segmentStart = index + 1;
        }
    }
    addSegment(line.size());
    // At most one empty segment is dropped at each end. "| a | |" splits into four segments; the
    // outer two go, and "a" and the empty second cell remain.
    if (!cells.isEmpty() && cells.first().length() == 0 && line.trimmed().startsWith(u'|')) {
        cells.removeFirst();
    }
    if (!cells.isEmpty() && cells.last().length() == 0 && line.trimmed().endsWith(u'|')) {
        cells.removeLast();
    }
    return cells;
}

// The writer records no positions inside a table, but markers go into its cells: each cell's
// span is its text between the pipes of its row's line (a quote's "> " before the first pipe is
// skipped). A cell whose written text differs in length from its Markdown gets none.
MkMarkdownExport withTableCellSpans(const MkMarkdownExport &written, const MkNode &root)
{
    QHash<QString, MkMarkdownSpan> spans = written.spans();
    root.forEachInSubtree([&](const MkNode &node) {
        // Nodes other than tables, and tables the writer gave no span, add nothing here.
        const std::optional<MkMarkdownSpan> table =
            node.nodeKind() == MkNodeKind::Table ? written.spanOf(node) : std::nullopt;
        if (!table) {
            return;
        }
        QList<qsizetype> rowLineStarts;
        qsizetype lineStart = table->start;
        // Collects the start of every line of the table that has a pipe. The end is clamped to the
        // table's span, and stepping one past it ends the loop on the last line.
        while (lineStart <= table->end) {
            qsizetype lineEnd = written.markdown().indexOf(u'\n', lineStart);
            if (lineEnd < 0 || lineEnd > table->end) {
                lineEnd = table->end;
            }
            if (QStringView(written.markdown()).mid(lineStart, lineEnd - lineStart).contains(u'|')) {
                rowLineStarts.append(lineStart);
            }
            lineStart = lineEnd + 1;
        }
        if (rowLineStarts.size() > 1) {
            rowLineStarts.removeAt(1); // the divider
        }
        for (qsizetype row = 0; row < node.childCount() && row < rowLineStarts.size(); ++row) {
            const qsizetype start = rowLineStarts.at(row);
            qsizetype end = written.markdown().indexOf(u'\n', start);
            end = end < 0 || end > table->end ? table->end : end;
            QStringView line = QStringView(written.markdown()).mid(start, end - start);
            // Cell spans are measured from the first pipe and need the skipped length added back.
            // In "> | a |" the first pipe is at 2 and "a" is at 2 after it, so the cell starts at
            // 4 in the line.
            const qsizetype firstPipe = line.indexOf(u'|');
            const qsizetype skipped = firstPipe < 0 ? 0 : firstPipe;
            const QList<MkMarkdownSpan> cells = tableRowCellSpans(line.mid(skipped));
            const MkNode &rowNode = *node.childAt(row);
            for (qsizetype column = 0; column < rowNode.childCount() && column < cells.size();
                 ++column) {
                const MkNode &cell = *rowNode.childAt(column);
                const MkMarkdownSpan &span = cells.at(column);
                // Positions in a cell are found by subtracting the span's start, so a written text
                // of another length, for example with added escapes, would put the caret in the
                // wrong place.
                if (span.length() == cell.markdownLength()) {
                    spans.insert(cell.id(), {start + skipped + span.start,
                                             start + skipped + span.end});
                }
            }
        }
    });
    return MkMarkdownExport(written.markdown(), std::move(spans));
}

} // namespace

// Holds what one case needs for its lifetime. Members are destroyed in reverse order, so the
// editor goes before the document, services and clock it was built on; keep that order when adding
// members.
struct MkCommandCase::State
{
    MkCommandCaseOptions options;
    std::unique_ptr<MkManualClock> clock;
    MkFakeClipboard clipboard;
    MkFakeUrlOpener urlOpener;
    MkEditorServices services;
    // Stays null for a fragment, where the editor is created straight from the source. That is why
    // doc() asks the editor for its document instead of using this member.
    std::unique_ptr<MkDocument> document;
    std::unique_ptr<MkDocumentEditor> editor;
    std::unique_ptr<MkFakeDocumentLayout> layout;
    // How many sentinel characters the export should hold: those of the note itself plus the ones
    // the options expect each command to add.
    qsizetype sentinelCount = 0;

    MkDocument &doc() const { return editor->document(); }

    MkMarkdownExport exported() const
    {
        // The cast below relies on the constructor, which gives plain-text notes an
        // MkRawDocumentProcessor. Spans are then added up by hand: with a one-character line
        // ending, "ab" and "cd" get 0 to 2 and 3 to 5.
        if (options.plainText) {
            // One line per top block, joined by the note's line ending.
            const auto &processor =
                static_cast<const MkRawDocumentProcessor &>(*doc().processor());
            QHash<QString, MkMarkdownSpan> spans;
            qsizetype start = 0;
            for (MkNode::Ptr block = firstTopBlockNodeIn(*doc().root()); block;
                 block = nextTopBlockNode(*block)) {
                spans.insert(block->id(), {start, start + block->markdownLength()});
                start += block->markdownLength() + processor.lineEnding().size();
            }
            return MkMarkdownExport(doc().exportSource(), spans);
        }
        return withTableCellSpans(MkMarkdownDocumentCodec::exportNodesWithRawSegmentsAndPositions(
                                      doc().root()->children()),
                                  *doc().root());
    }

    // The part of the export that the case is about. A whole note uses all of it; a fragment uses
    // the range from the first start to the last end of its scoped blocks, and an empty range at 0
    // when none of them was written.
    std::pair<qsizetype, qsizetype> window(const MkMarkdownExport &written) const
    {
        if (!options.leadingContext && !options.trailingContext) {
            return {0, written.markdown().size()};
        }
        std::optional<qsizetype> start;
        qsizetype end = 0;
        for (const MkNode::Ptr &block :
             editor->documentViewModel().rootNodeViewModel().scopedRootNodes()) {
            if (const std::optional<MkMarkdownSpan> span = written.spanOf(*block)) {
                start = start ? std::min(*start, span->start) : span->start;
                end = std::max(end, span->end);
            }
        }
        return {start.value_or(0), std::max(start.value_or(0), end)};
    }

    // Finds the node and offset for a marker, or nothing when no text node's span holds it. Both
    // ends of a span count as inside, so a caret at the end of a text is found.
    std::optional<DocumentPosition> positionFor(const MkMarkdownExport &written,
                                                const Marker &marker, qsizetype windowStart) const
    {
        const qsizetype absolute = windowStart + marker.offset;
        MkNode::Ptr best;
        std::optional<MkMarkdownSpan> bestSpan;
        for (auto it = written.spans().cbegin(); it != written.spans().cend(); ++it) {
            const MkNode::Ptr node = doc().root()->nodeById(it.key());
            if (!node || !isCaretTextNode(*node) || absolute < it->start || absolute > it->end) {
                continue;
            }
            // The shortest span wins, so the innermost text node is chosen, and on equal length
            // the earlier one. Spans come from a hash with no fixed order, so without the second
            // rule the choice could change from run to run.
            if (!bestSpan || it->length() < bestSpan->length()
                || (it->length() == bestSpan->length() && it->start < bestSpan->start)) {
                best = node;
                bestSpan = *it;
            }
        }
        if (!best) {
            return std::nullopt;
        }
        const qsizetype local = absolute - bestSpan->start;
        const MkPositionAffinity affinity =
            marker.upstream ? MkPositionAffinity::upstream : MkPositionAffinity::downstream;
        auto block = std::dynamic_pointer_cast<MkRichTextNode>(best);
        // A node that isn't rich text, such as a code body, has no markers to skip, so the same
        // offset is used for content and Markdown.
        if (!block) {
            return DocumentPosition(best, TextNodePosition(local), affinity,
                                    marker.markdown ? OffsetSpace::markdown : OffsetSpace::content);
        }
        if (marker.inlineNode) {
            // Children are written after the block's prefix, such as "## ", so the walk starts
            // behind it. At the border of two runs the left one is taken: in "**b**c" offset 5 is
            // the end of the bold run, not the start of "c".
            qsizetype start = richTextBlockPrefixLength(*block, block->markdownText());
            for (const MkNode::Ptr &child : block->children()) {
                const qsizetype length = child->markdownLength();
                if (local >= start && local <= start + length) {
                    return marker.markdown
                        ? DocumentPosition::inlineMarkdown(child, local - start, affinity)
                        : DocumentPosition(child,
                                           TextNodePosition(
                                               child->markdownOffsetToContentOffset(local - start)),
                                           affinity);
                }
                start += length;
            }
            // Reached when the offset lies in the prefix or no child touches it; the constructor
            // reports this as a failure.
            return std::nullopt;
        }
        return marker.markdown
            ? DocumentPosition(block, TextNodePosition(local), affinity, OffsetSpace::markdown)
            : DocumentPosition(block, TextNodePosition(block->markdownOffsetToContentOffset(local)),
                               affinity);
    }

    // The marker for a position, at its offset in the written Markdown.
    std::optional<Marker> markerFor(const MkMarkdownExport &written, QChar kind,
                                    const DocumentPosition &position) const
    {
        // Does the reverse of positionFor(). The offset is first brought into the block's
        // Markdown, and the start of the block's span is added afterwards.
        const MkNode::Ptr &node = position.node();
        MkNode::Ptr block = node;
        qsizetype markdown = 0;
        const bool inMarkdown = position.offsetSpace() == OffsetSpace::markdown;
        if (isCaretTextNode(*node)) {
            markdown = inMarkdown || dynamic_cast<MkCodeBodyNode *>(node.get())
                ? position.offset()
                : node->contentOffsetToMarkdownOffset(position.offset());
        } else {
            // The position is held by an inline node, which has no place of its own here, so its
            // offset is converted to one in the enclosing text block.
            const std::shared_ptr<MkRichTextNode> richText = richTextBlockOfNode(node);
            if (!richText) {
                return std::nullopt;
            }
            block = richText;
            markdown = inMarkdown
                ? richText->inlineMarkdownOffsetToBlockMarkdownOffset(*node, position.offset())
                : richText->inlineContentOffsetToBlockMarkdownOffset(*node, position.offset());
        }
        const std::optional<MkMarkdownSpan> span = written.spanOf(*block);
        if (!span) {
            return std::nullopt;
        }
        Marker marker{kind, span->start + markdown};
        marker.markdown = inMarkdown;
        marker.upstream = position.affinity() == MkPositionAffinity::upstream;
        // Set when the node holding the position isn't the block itself, so a case can tell a
        // caret on a run from one on its paragraph.
        marker.inlineNode = block != node;
        return marker;
    }
};

// The order of steps matters: services and clock are filled in before the editor that takes them,
// the settings and layout come next, and markers are resolved last, against an export of the
// finished tree.
MkCommandCase::MkCommandCase(const QString &marked, const MkCommandCaseOptions &options)
    : m_state(std::make_unique<State>())
{
    State &state = *m_state;
    state.options = options;
    const MkClock *clock = &MkDocument::defaultClock();
    // Either option brings in the manual clock. With a start alone, time stands still between
    // commands, because run() advances it only when a step is given.
    if (options.manualClockStepMicroseconds || options.manualClockStart) {
        state.clock = options.manualClockStart
            ? std::make_unique<MkManualClock>(*options.manualClockStart)
            : std::make_unique<MkManualClock>();
        clock = state.clock.get();
    }
    state.services.clipboard = &state.clipboard;
    state.services.urlOpener = &state.urlOpener;
    state.services.initialScheduleProvider = options.reviewScheduleProvider;
    state.services.onWorkspaceRequest = options.workspaceRequestHandler;
    state.services.keyEventNormalizer = options.keyEventNormalizer;
    const MarkedText parsed = parseMarkers(marked);
    // Either context makes the note a fragment. The editor gets the joined source and the range of
    // the case's own text in it: with a leading part of 3 characters and a text of 2, that is 3 to
    // 5.
    if (options.leadingContext || options.trailingContext) {
        const QString leading = options.leadingContext.value_or(QString());
        const QString source = leading + parsed.text + options.trailingContext.value_or(QString());
        state.editor = MkDocumentEditor::fromMarkdownFragment(
            source, leading.size(), leading.size() + parsed.text.size(), state.services, {}, true,
            *clock);
    } else {
        state.document = options.plainText
            ? MkDocument::fromSource(parsed.text, std::make_shared<MkRawDocumentProcessor>(),
                                     std::nullopt, *clock)
            : MkDocument::fromMarkdown(parsed.text, std::nullopt, *clock);
        // A spell checker whose dictionary never loads: its fallback table answers, so the
        // corrections typing makes do not depend on the machine's dictionary.
        MkDocumentEditorOptions editorOptions;
        editorOptions.spellChecker =
            MkDocumentSpellChecker{std::make_shared<MkAssetSpellCheckService>(), {}};
        state.editor = std::make_unique<MkDocumentEditor>(*state.document, state.services,
                                                          std::move(editorOptions));
        state.editor->documentView().realizeScopedContentNow();
    }
    MkDocumentEditor &editor = *state.editor;
    editor.setEditable(true);
    editor.setAutoPairMarkdownSyntaxEnabled(options.autoPairMarkdownSyntaxEnabled);
    if (options.autoPairMarkdownSyntaxSymbols) {
        editor.setAutoPairMarkdownSyntaxSymbols(*options.autoPairMarkdownSyntaxSymbols);
    }
    editor.setAutoCorrectTypingEnabled(options.autoCorrectTypingEnabled);
    state.layout = std::make_unique<MkFakeDocumentLayout>(editor.documentView(), options.wrapColumn);
    editor.documentView().setLayoutOracle(state.layout.get());

    const MkMarkdownExport written = state.exported();
    const auto [windowStart, windowEnd] = state.window(written);
    // Marker offsets count in the case's text but are looked up in the written one, so the two
    // must agree. A note written in a form the exporter would change fails here, before a command
    // can be blamed for it.
    EXPECT_EQ(written.markdown().mid(windowStart, windowEnd - windowStart), parsed.text)
        << "the note does not read back as written";
    std::optional<DocumentPosition> base;
    std::optional<DocumentPosition> extent;
    for (const Marker &marker : parsed.markers) {
        const std::optional<DocumentPosition> position =
            state.positionFor(written, marker, windowStart);
        if (!position) {
            ADD_FAILURE() << "no text node at marker offset " << marker.offset;
            continue;
        }
        if (marker.kind == kBaseMarker) {
            base = position;
        } else {
            // A lone caret is stored as the extent as well, so an extent without a base means a
            // caret below.
            extent = position;
        }
    }
    MkDocumentViewModel &viewModel = editor.documentViewModel();
    if (base && extent) {
        viewModel.setSelectionSilently(DocumentSelection(*base, *extent));
    } else if (extent) {
        viewModel.setCaretPositionAtPositionSilently(*extent);
    } else if (base) {
        ADD_FAILURE() << "a selection base without its extent";
    }
    // Counted before any command runs, so a note that contains the sentinel character as its own
    // text isn't reported for it later.
    state.sentinelCount = written.markdown().count(kMkCaretSentinel);
}

// Defined here because State is completed in this source file, and the unique_ptr that holds it
// needs the complete type to delete it.
MkCommandCase::~MkCommandCase() = default;

MkDocument &MkCommandCase::document() const
{
    return m_state->doc();
}

MkDocumentEditor &MkCommandCase::editor() const
{
    return *m_state->editor;
}

MkFakeClipboard &MkCommandCase::clipboard() const
{
    return m_state->clipboard;
}

MkFakeUrlOpener &MkCommandCase::urlOpener() const
{
    return m_state->urlOpener;
}

// Leaves out the context around a fragment, so the result can be compared with the case's text
// directly.
QString MkCommandCase::text() const
{
    const MkMarkdownExport written = m_state->exported();
    const auto [start, end] = m_state->window(written);
    return written.markdown().mid(start, end - start);
}

// Writes the note back in case notation: the base and extent of an open selection, else the caret,
// else the bare text when there is neither.
QString MkCommandCase::marked() const
{
    const State &state = *m_state;
    const MkMarkdownExport written = state.exported();
    const auto [start, end] = state.window(written);
    const MkDocumentRootNodeViewModel &root = state.editor->documentViewModel().rootNodeViewModel();
    QList<Marker> markers;
    const std::optional<DocumentSelection> &selection = root.selection();
    const auto add = [&](QChar kind, const DocumentPosition &position) {
        if (const std::optional<Marker> marker = state.markerFor(written, kind, position)) {
            markers.append(*marker);
        } else {
            ADD_FAILURE() << "the caret stands in no written text node";
        }
    };
    if (selection && !selection->isCollapsed()) {
        add(kBaseMarker, selection->base());
        add(kExtentMarker, selection->extent());
    } else if (root.caretPosition()) {
        add(kCaretMarker, *root.caretPosition());
    }
    QString text = written.markdown().mid(start, end - start);
    // From the back, so earlier offsets stay; of two markers at one offset the base comes first.
    std::stable_sort(markers.begin(), markers.end(), [](const Marker &left, const Marker &right) {
        return left.offset > right.offset;
    });
    // Working from the back keeps earlier offsets valid. For a selection from 1 to 3 in "abcd",
    // inserting the extent gives "abc⟧d", and offset 1 still fits for "a⟦bc⟧d".
    for (const Marker &marker : markers) {
        // In a fragment a command could move the caret into the context. Such a marker has no
        // place in the returned text, so it is reported and left out.
        if (marker.offset < start || marker.offset > end) {
            ADD_FAILURE() << "the caret left the edited window";
            continue;
        }
        QString inserted(marker.kind);
        // The flags are written in the fixed order ᵐ, ᵘ, ⁱ. Expected notes must use that order to
        // compare equal, although parseMarkers() reads any order.
        if (marker.markdown) {
            inserted.append(kMarkdownFlag);
        }
        if (marker.upstream) {
            inserted.append(kUpstreamFlag);
        }
        if (marker.inlineNode) {
            inserted.append(kInlineFlag);
        }
        text.insert(marker.offset - start, inserted);
    }
    return text;
}

// Executes one command between two snapshots and checks what should hold after any command. The
// checks use EXPECT, so a broken rule is reported and the case goes on.
void MkCommandCase::run(const MkViewCommand &command)
{
    State &state = *m_state;
    MkDocumentEditor &editor = *state.editor;
    const MkDocumentHistory &history = state.doc().history();
    // Time moves before the command, so two commands in a row are exactly one step apart as the
    // undo history sees them.
    if (state.clock && state.options.manualClockStepMicroseconds) {
        state.clock->advanceMicroseconds(*state.options.manualClockStepMicroseconds);
    }
    const QString exportBefore = state.exported().markdown();
    // A copy, since the history is live and the stack is compared with its earlier content after
    // the command.
    const auto undoBefore = history.undoStack();
    const int revisionBefore = editor.revision();
    const bool recorded = dynamic_cast<const MkRecordedHistoryCommand *>(&command) != nullptr;
    try {
        editor.execute(command);
    } catch (const std::exception &error) {
        // Leaves at once, because the other checks would add failures about a half-done edit and
        // hide the exception.
        ADD_FAILURE() << "the command threw: " << error.what();
        return;
    }
    const QString exportAfter = state.exported().markdown();
    // Raised before the check, for cases whose commands really add the sentinel character to the
    // note.
    state.sentinelCount += state.options.sentinelsAddedByEachCommand;
    EXPECT_EQ(exportAfter.count(kMkCaretSentinel), state.sentinelCount)
        << "a caret sentinel was left behind or a character of the note was taken for one";

    QSet<QString> ids;
    bool unique = true;
    // Spans and node lookups are keyed by id, so two nodes sharing one would make markers and
    // exports point at the wrong node.
    state.doc().root()->forEachInSubtree([&](const MkNode &node) {
        if (ids.contains(node.id())) {
            unique = false;
        }
        ids.insert(node.id());
    });
    EXPECT_TRUE(unique) << "two nodes share an id after the command";

    if (!state.options.plainText) {
        // Reads the saved text back twice. The first pass may rewrite its form, but the second
        // must change nothing, otherwise the file would drift with each open and save.
        const QString saved = state.doc().exportSource();
        const QString reread = MkDocument::fromMarkdown(saved, std::nullopt)->exportSource();
        const QString again = MkDocument::fromMarkdown(reread, std::nullopt)->exportSource();
        EXPECT_EQ(again, reread) << "the saved text does not settle: " << qPrintable(reread)
                                 << " became " << qPrintable(again);
        // The reader drops blank lines before the first block and blanks that end a heading
        // holding nothing else; those losses are the codec's, so only the visible characters
        // must come back.
        EXPECT_EQ(visibleCharacters(reread), visibleCharacters(saved))
            << "the saved text does not read back: " << qPrintable(saved) << " became "
            << qPrintable(reread);
    }

    const auto &undoAfter = history.undoStack();
    const bool changed = editor.revision() != revisionBefore;
    // The revision tells whether a change was recorded. If it stands still, both the text and the
    // undo stack must be as before, which catches edits made behind the history's back.
    if (!changed) {
        EXPECT_EQ(exportAfter, exportBefore) << "the tree changed without a change set";
        EXPECT_EQ(undoAfter, undoBefore) << "a command that changed nothing changed the history";
        return;
    }
    if (recorded) {
        EXPECT_FALSE(undoAfter.isEmpty()) << "a recorded command cleared the history";
        // The size may stay equal because typing can merge into the last step. A stack already at
        // the limit is exempt, since it has to drop steps to take new ones.
        EXPECT_TRUE(undoAfter.size() >= undoBefore.size()
                    || undoBefore.size() == MkDocumentHistory::kDefaultUndoLimit)
            << "a recorded command cleared the history";
    } else {
        // Only the exit-block shortcut may add a step to a view-only command.
        EXPECT_TRUE(undoAfter.mid(0, undoBefore.size()) == undoBefore
                    && undoAfter.size() <= undoBefore.size() + 1)
            << "a view-only command touched the undo stack";
    }
}

namespace {

// Puts off building the real command until it executes, because a table's id is not known while
// the list of commands is written. It derives from MkRecordedHistoryCommand so that run() and
// runCase() hold it to the rules for recorded commands.
class OnFirstTableCommand : public MkRecordedHistoryCommand
{
public:
    explicit OnFirstTableCommand(
        std::function<std::shared_ptr<const MkViewCommand>(const QString &)> build)
        : m_build(std::move(build))
    {
    }

    void execute(MkDocumentView &view) const override
    {
        QString id;
        view.document().root()->forEachInSubtree([&id](const MkNode &node) {
            // Once an id is found the test fails for later tables, so the first one in the walk is
            // used.
            if (id.isEmpty() && node.nodeKind() == MkNodeKind::Table) {
                id = node.id();
            }
        });
        m_build(id)->execute(view);
    }

private:
    std::function<std::shared_ptr<const MkViewCommand>(const QString &)> m_build;
};

} // namespace

MkCommandCaseOptions mkPlainTextCaseOptions()
{
    MkCommandCaseOptions options;
    options.plainText = true;
    return options;
}

// Sets both contexts even when a text is empty. An optional holding an empty string still counts
// as set, so the note is built as a fragment either way.
MkCommandCaseOptions mkFragmentCaseOptions(const QString &leading, const QString &trailing)
{
    MkCommandCaseOptions options;
    options.leadingContext = leading;
    options.trailingContext = trailing;
    return options;
}

// Lets a case name a command that needs a table id before its note exists; the function gets the
// id when the command runs.
std::shared_ptr<const MkViewCommand>
mkOnFirstTable(std::function<std::shared_ptr<const MkViewCommand>(const QString &tableId)> build)
{
    return std::make_shared<const OnFirstTableCommand>(std::move(build));
}

// Runs a whole case: all commands, then a check of text and caret, then undo to the start and redo
// to the end with a check after each.
void runCase(const QString &before, const MkCommandList &commands, const QString &after,
             const MkCommandCaseOptions &options)
{
    MkCommandCase note(before, options);
    for (const std::shared_ptr<const MkViewCommand> &command : commands) {
        note.run(*command);
    }
    EXPECT_EQ(note.marked(), after) << "after the commands";

    MkDocumentEditor &editor = note.editor();
    int steps = 0;
    while (editor.undo()) {
        ++steps;
    }
    const auto recordedCommand = [](const std::shared_ptr<const MkViewCommand> &command) {
        return dynamic_cast<const MkRecordedHistoryCommand *>(command.get()) != nullptr;
    };
    // Carets are compared after undo only if the first command was a recorded one. A view-only
    // command may have moved the caret before the first step stored it, so in that case the text
    // alone must match.
    if (steps > 0 && recordedCommand(commands.first())) {
        EXPECT_EQ(markerPlaces(note.marked()), markerPlaces(before))
            << "after undoing every step";
    } else {
        EXPECT_EQ(note.text(), withoutMarkers(before)) << "after undoing every step";
    }
    while (editor.redo()) {
    }
    // The same holds at the other end: after a last command that records nothing, redo cannot
    // bring back where it left the caret, so the text alone is compared.
    if (steps > 0 && recordedCommand(commands.last())) {
        EXPECT_EQ(markerPlaces(note.marked()), markerPlaces(after))
            << "after redoing every step";
    } else {
        EXPECT_EQ(note.text(), withoutMarkers(after)) << "after redoing every step";
    }
}

// Returns the first cell in tree order with exactly this text, or null when there is none, so
// callers must check the result. When texts repeat, later cells cannot be reached this way.
std::shared_ptr<MkTableCellNode> mkTableCellWithText(MkDocument &document, const QString &text)
{
    std::shared_ptr<MkTableCellNode> found;
    document.root()->forEachInSubtree([&](MkNode &node) {
        if (auto *cell = dynamic_cast<MkTableCellNode *>(&node); cell && !found
            && cell->text() == text) {
            // The walk hands out plain references, so shared ownership is taken from the node
            // itself. The cast is sound because the dynamic_cast above has already proved the
            // type.
            found = std::static_pointer_cast<MkTableCellNode>(cell->shared_from_this());
        }
    });
    return found;
}
