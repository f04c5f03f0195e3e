// document_keystroke_bench [--shape plain|tables|long-line]: notes of 10 and of 100,000 blocks
// in a 1000 x 800 editor view, the caret in a 300-character paragraph in the middle and shown;
// with --shape tables, a note of one table against a 10 MB note of tables, the caret in a cell
// of the middle table; with --shape long-line, a line of 60 words against a 1 MB line, the
// caret in its middle. Each of 200 keystrokes is execute(InsertTextCommand("a")) with its refresh
// and the next frame's layout and paint; it prints their p50 and p99 per note, the big note's
// p50 over the small one's and its p99.

#include "bench/support/mk_bench_first_visible.h"
#include "bench/support/mk_document_host.h"
#include "bench/support/mk_editing_note.h"
#include "bench/support/mk_editing_note_target.h"
#include "bench/support/mk_huge_note.h"
#include "bench/support/mk_huge_note_arguments.h"
#include "editor/mk_editor/view_model/commands/insert/mk_insert_text_command.h"
#include "editor/mk_editor/view_model/mk_document_view_model.h"

#include <QApplication>
#include <QThread>

#include <cstdio>
#include <optional>

namespace {

constexpr int kKeystrokes = 200;
constexpr double kRatioGoal = 1.5;
constexpr double kP99GoalMs = 16;

struct Row
{
    QString name;
    qsizetype blocks = 0;
    MkBenchPercentiles keystrokes;
    bool shown = false;
};

// The note and the text block to type in: a paragraph in the middle of an editing note, or a
// cell of the middle table of a tables note (only that table is parsed).
struct Note
{
    QString name;
    std::unique_ptr<MkDocument> document;
    std::shared_ptr<MkRichTextNode> target;
    qsizetype blocks = 0;
    // Where in the target the caret goes; none: 150 characters in.
    std::optional<qsizetype> caret;
};

Note editingNote(qsizetype blocks)
{
    Note note{QStringLiteral("%1 blocks").arg(blocks),
              MkDocument::fromMarkdown(mkGenerateEditingNote(0, blocks), std::nullopt), nullptr,
              blocks, std::nullopt};
    note.target = mkFindEditingNoteTarget(*note.document);
    return note;
}

Note tablesNote(qsizetype bytes)
{
    const QByteArray markdown = bytes > 0
        ? mkGenerateHugeNote({.bytes = bytes, .shape = MkHugeNoteShape::Tables})
        : mkGenerateHugeNote({.blocks = 3, .shape = MkHugeNoteShape::Tables});
    Note note{bytes > 0 ? QStringLiteral("%1 MB of tables").arg(double(bytes) / (1024 * 1024))
                        : QStringLiteral("one table"),
              MkDocument::fromMarkdown(QString::fromUtf8(markdown), std::nullopt), nullptr, 0,
              std::nullopt};
    QList<MkNode::Ptr> tables;
    for (MkNode::Ptr block = firstTopBlockNodeIn(*note.document->root()); block;
         block = nextTopBlockNode(*block)) {
        ++note.blocks;
        if (block->nodeKind() == MkNodeKind::Table) {
            tables.append(block);
        }
    }
    if (tables.isEmpty()) {
        return note;
    }
    const MkNode::Ptr table = tables.at(tables.size() / 2);
    note.document->ensureNodeMaterialized(*table);
    // The notes column of a body row: "some *word* `word`".
    if (table->childCount() > 20 && table->childAt(20)->childCount() > 2) {
        note.target = std::dynamic_pointer_cast<MkRichTextNode>(table->childAt(20)->childAt(2));
    }
    return note;
}

// One paragraph of one line, the caret in its middle.
Note longLineNote(qsizetype bytes)
{
    const QByteArray markdown = bytes > 0
        ? mkGenerateHugeNote({.bytes = bytes, .shape = MkHugeNoteShape::LongLine})
        : mkGenerateHugeNote({.blocks = 60, .shape = MkHugeNoteShape::LongLine});
    Note note{bytes > 0 ? QStringLiteral("a %1 MB line").arg(double(bytes) / (1024 * 1024))
                        : QStringLiteral("a line of 60 words"),
              MkDocument::fromMarkdown(QString::fromUtf8(markdown), std::nullopt), nullptr, 1,
              std::nullopt};
    const MkNode::Ptr block = firstTopBlockNodeIn(*note.document->root());
    if (!block) {
        return note;
    }
    note.document->ensureNodeMaterialized(*block);
    note.target = std::dynamic_pointer_cast<MkRichTextNode>(block);
    if (note.target) {
        note.caret = note.target->contentLength() / 2;
    }
    return note;
}

Row measure(Note note)
{
    Row row;
    row.name = note.name;
    row.blocks = note.blocks;
    const std::unique_ptr<MkDocument> &document = note.document;
    const std::shared_ptr<MkRichTextNode> &target = note.target;
    if (!target) {
        std::fprintf(stderr, "no target block in the note of %s\n", qPrintable(note.name));
        return row;
    }
    MkEditorServices services;
    MkBenchDocumentHost host;
    host.open(*document, services, true);
    host.paint();
    MkDocumentView &view = host.view();
    view.documentViewModel().realizeTopBlock(topBlockNodeOf(*target));
    const qsizetype caret = std::min<qsizetype>(note.caret.value_or(150), target->contentLength());
    view.documentViewModel().moveCaretToPosition(DocumentPosition(target, TextNodePosition(caret)));
    view.scrollToNode(target->id());
    for (int frame = 0; frame < 40; ++frame) {
        QThread::msleep(4);
        host.frame();
    }
    const std::optional<double> top = mkBenchViewportTopOf(view, target->id());
    row.shown = top && *top >= 0 && *top < MkBenchDocumentHost::kHeight;

    const InsertTextCommand insert(QStringLiteral("a"));
    QList<double> times;
    for (int keystroke = 0; keystroke < kKeystrokes; ++keystroke) {
        QElapsedTimer timer;
        timer.start();
        host.editor().execute(insert);
        host.frame();
        times.append(timer.nsecsElapsed() / 1e6);
    }
    row.keystrokes = mkBenchPercentilesOf(times);
    return row;
}

} // namespace

int main(int argc, char **argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication application(argc, argv);
    MkHugeNoteShape shape = MkHugeNoteShape::Plain;
    for (int index = 1; index < argc; ++index) {
        const std::optional<MkHugeNoteShape> named =
            index + 1 < argc && QLatin1String(argv[index]) == QLatin1String("--shape")
            ? mkHugeNoteShapeNamed(QString::fromLocal8Bit(argv[++index]))
            : std::nullopt;
        if (!named) {
            std::fprintf(stderr,
                         "usage: document_keystroke_bench [--shape plain|tables|long-line]\n");
            return 2;
        }
        shape = *named;
    }
    const auto note = [shape](bool large) {
        switch (shape) {
        case MkHugeNoteShape::Tables:
            return large ? tablesNote(10 * 1024 * 1024) : tablesNote(0);
        case MkHugeNoteShape::LongLine:
            return large ? longLineNote(1024 * 1024) : longLineNote(0);
        case MkHugeNoteShape::Plain:
            break;
        }
        return large ? editingNote(100000) : editingNote(10);
    };
    const Row small = measure(note(false));
    const Row large = measure(note(true));
    for (const Row &row : {small, large}) {
        std::printf("%s (%lld top blocks): keystroke p50 %.3f ms, p99 %.3f ms, longest %.3f ms%s\n",
                    qPrintable(row.name), static_cast<long long>(row.blocks), row.keystrokes.p50,
                    row.keystrokes.p99, row.keystrokes.longest,
                    row.shown ? "" : " (the caret's block was not shown)");
    }
    const double ratio = large.keystrokes.p50 / small.keystrokes.p50;
    std::printf("p50 %s / %s: %.2f (goal <= %.1f: %s)\n", qPrintable(large.name),
                qPrintable(small.name), ratio, kRatioGoal, ratio <= kRatioGoal ? "met" : "MISSED");
    std::printf("p99 at %s: %.3f ms (goal < %.0f ms: %s)\n", qPrintable(large.name),
                large.keystrokes.p99, kP99GoalMs,
                large.keystrokes.p99 < kP99GoalMs ? "met" : "MISSED");
    return 0;
}
