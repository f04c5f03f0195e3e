// editor_adapter [--blocks N]: the caret's source line with the caret at the end of a huge note,
// against one export of the same note's source in the same run (goal: at most 1.5 times).

#include "bench/support/mk_huge_note.h"
#include "bench/support/mk_timed_runs.h"
#include "editor/mk_editor/document/editing/mk_md_document_processor.h"
#include "editor/mk_editor/document/mk_document.h"
#include "editor/mk_editor/document/model/mk_document_root_node.h"
#include "editor/mk_editor/document/model/mk_text_node.h"
#include "editor/mk_editor/document/model/mk_top_blocks.h"
#include "editor/mk_editor/mk_document_editor.h"
#include "editor/mk_editor/mk_editor_services.h"
#include "editor/mk_editor/view_model/mk_document_view_model.h"
#include "editor/note_editor/mk_editor_adapter.h"

#include <QGuiApplication>
#include <QStringList>

#include <cstdio>

namespace {

// The last text node of the note, the place a caret at its very end stands in.
MkNode::Ptr lastTextNode(MkDocument &document)
{
    MkNode::Ptr last = lastTopBlockNodeIn(*document.root());
    // The reader may leave a block unparsed until it is needed, so the last block is materialised
    // first. Without this the walk below could miss its text nodes.
    document.ensureNodeMaterialized(*last);
    MkNode::Ptr found;
    // Each text node overwrites the one before it, so the last one visited is kept. A block
    // without text leaves the pointer null, which main checks.
    last->forEachInSubtree([&](MkNode &node) {
        if (dynamic_cast<MkTextNode *>(&node)) {
            found = node.shared_from_this();
        }
    });
    return found;
}

} // namespace

int main(int argc, char **argv)
{
    // Qt picks its platform plugin while the application object is constructed, so this must come
    // first. The offscreen plugin needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    qsizetype blocks = 100000;
    const QStringList arguments = app.arguments();
    const qsizetype at = arguments.indexOf(QStringLiteral("--blocks"));
    // A trailing --blocks without a value keeps the default of 100000.
    if (at >= 0 && at + 1 < arguments.size()) {
        blocks = arguments.at(at + 1).toLongLong();
    }

    // The fixed seed gives every run with the same block count the same note.
    const QString source = QString::fromUtf8(mkGenerateHugeNote({.blocks = blocks, .bytes = 0, .seed = 1}));
    MkEditorServices services;
    MkEditorAdapter adapter(services);
    adapter.loadSource(source, MkMdDocumentProcessor::shared());
    MkDocumentEditor &editor = *adapter.editor();
    const MkNode::Ptr last = lastTextNode(editor.document());
    if (!last) {
        std::fprintf(stderr, "the note has no text node\n");
        return 1;
    }
    // The cast cannot give null here, since lastTextNode returns only nodes that passed the same
    // cast.
    const auto *text = dynamic_cast<const MkTextNode *>(last.get());
    // The offset equals the text's length, so the caret stands after the last character: offset 5
    // for a text of five.
    editor.documentViewModel().moveCaretToPosition(
        DocumentPosition(last, TextNodePosition(text->text().size())));

    // Every timed run overwrites this, so after timing it holds the last run's answer, and an
    // empty one ends the program before any ratio is printed.
    std::optional<int> line;
    const MkTimedRuns caretLine = mkTimeRuns([&] { line = adapter.currentCaretLineNumber(); });
    qsizetype exportedLength = 0;
    const MkTimedRuns exported = mkTimeRuns([&] { exportedLength = adapter.exportSource().size(); });
    if (!line) {
        std::fprintf(stderr, "no caret line\n");
        return 1;
    }
    // The medians are compared and the cold runs are only printed: 12 ms against 10 ms gives 1.20,
    // met, while 16 ms gives 1.60, missed. Either way the exit status is 0.
    const double ratio = caretLine.medianMilliseconds / exported.medianMilliseconds;
    std::printf("note: %lld top blocks, %lld UTF-16 units; caret on line %d\n",
                static_cast<long long>(blocks), static_cast<long long>(exportedLength), *line);
    std::printf("currentCaretLineNumber: %.2f ms (cold %.2f ms)\n", caretLine.medianMilliseconds,
                caretLine.coldMilliseconds);
    std::printf("exportSource:           %.2f ms (cold %.2f ms)\n", exported.medianMilliseconds,
                exported.coldMilliseconds);
    std::printf("ratio: %.2f (goal: at most 1.5): %s\n", ratio, ratio <= 1.5 ? "met" : "missed");
    std::fflush(stdout);
    return 0;
}
