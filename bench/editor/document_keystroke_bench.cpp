// document_keystroke_bench [--shape plain|tables|long-line]: notes of 10 and of 100,000 blocks
// in a 1000 x 800 editor view, the caret in a 300-character paragraph in the middle and shown;
// with --shape tables, a note of one table against a 10 MB note of tables, the caret in a cell
// of the middle table; with --shape long-line, a line of 60 words against a 1 MB line, the
// caret in its middle. A keystroke is execute(InsertTextCommand("a")) with its refresh and the
// next frame's layout and paint. Both notes stay open in views of their own and are typed in by
// turns of 20 keystrokes, so that a machine that gets busier or quieter during the run moves
// both alike, and both get the same characters into the same kind of block. It prints per note
// the p50, p99 and longest keystroke and the p50s of its command with the refresh and of its
// frame, and the big note's p50 over the small one's, over the run and over each quarter of it.

#include "bench/support/mk_bench_first_visible.h"
#include "bench/support/mk_document_host.h"
#include "bench/support/mk_editing_note.h"
#include "bench/support/mk_editing_note_target.h"
#include "bench/support/mk_huge_note.h"
#include "bench/support/mk_huge_note_arguments.h"
#include "editor/mk_editor/view_model/commands/insert/mk_insert_text_command.h"
#include "editor/mk_editor/view_model/mk_document_view_model.h"

#include <QApplication>
#include <QStringList>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <optional>

namespace {

// The notes are typed in by turns of a few keystrokes, as a user types, the first two of each
// turn untimed (they pay for the caches that the other note's turn took over).
constexpr int kTurns = 20;
constexpr int kKeystrokesPerTurn = 20;
constexpr int kWarmKeystrokesPerTurn = 2;
constexpr int kTimedKeystrokes = kTurns * (kKeystrokesPerTurn - kWarmKeystrokesPerTurn);
// The ratio is printed for each quarter of the run, too.
constexpr int kParts = 4;
constexpr double kRatioGoal = 1.5;
constexpr double kP99GoalMs = 16;

struct Row
{
    QString name;
    qsizetype blocks = 0;
    // Every timed keystroke in order: the whole of it, its command with the refresh, its frame.
    QList<double> keystrokes = {};
    QList<double> commands = {};
    QList<double> frames = {};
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

double medianOf(QList<double> values)
{
    return mkBenchPercentilesOf(std::move(values)).p50;
}

// A note open in a view of its own, the caret in its target.
struct Typist
{
    const Note &note;
    Row row;
    MkEditorServices services = {};
    std::unique_ptr<MkBenchDocumentHost> host = {};
};

// Opens the note's view, brings the caret's block into it and lets it settle. False when the
// note has no target.
bool open(Typist &typist)
{
    const std::shared_ptr<MkRichTextNode> &target = typist.note.target;
    if (!target) {
        std::fprintf(stderr, "no target block in the note of %s\n", qPrintable(typist.note.name));
        return false;
    }
    typist.host = std::make_unique<MkBenchDocumentHost>();
    MkBenchDocumentHost &host = *typist.host;
    host.makeCurrent();
    host.open(*typist.note.document, typist.services, true);
    host.paint();
    MkDocumentView &view = host.view();
    view.documentViewModel().realizeTopBlock(topBlockNodeOf(*target));
    const qsizetype caret =
        std::min<qsizetype>(typist.note.caret.value_or(150), target->contentLength());
    view.documentViewModel().moveCaretToPosition(DocumentPosition(target, TextNodePosition(caret)));
    view.scrollToNode(target->id());
    for (int frame = 0; frame < 40; ++frame) {
        QThread::msleep(4);
        host.frame();
    }
    const std::optional<double> top = mkBenchViewportTopOf(view, target->id());
    typist.row.shown = top && *top >= 0 && *top < MkBenchDocumentHost::kHeight;
    return true;
}

// One keystroke and the frame after it, timed on the wall clock (a keystroke's cost is what the
// user waits for).
void type(Typist &typist, bool timed)
{
    MkBenchDocumentHost &host = *typist.host;
    host.makeCurrent();
    const InsertTextCommand insert(QStringLiteral("a"));
    QElapsedTimer timer;
    timer.start();
    host.editor().execute(insert);
    const double command = timer.nsecsElapsed() / 1e6;
    host.frame();
    const double whole = timer.nsecsElapsed() / 1e6;
    if (timed) {
        typist.row.keystrokes.append(whole);
        typist.row.commands.append(command);
        typist.row.frames.append(whole - command);
    }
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
    const Note smallNote = note(false);
    const Note largeNote = note(true);
    // Destroyed in the reverse order, each host putting back the frame scheduler before it.
    Typist small{smallNote, {smallNote.name, smallNote.blocks}};
    Typist large{largeNote, {largeNote.name, largeNote.blocks}};
    if (!open(small) || !open(large)) {
        return 1;
    }
    for (int turn = 0; turn < kTurns; ++turn) {
        Typist &typist = turn % 2 == 0 ? small : large;
        for (int keystroke = 0; keystroke < kKeystrokesPerTurn; ++keystroke) {
            type(typist, keystroke >= kWarmKeystrokesPerTurn);
        }
        Typist &other = turn % 2 == 0 ? large : small;
        for (int keystroke = 0; keystroke < kKeystrokesPerTurn; ++keystroke) {
            type(other, keystroke >= kWarmKeystrokesPerTurn);
        }
    }
    for (const Row *row : {&small.row, &large.row}) {
        const MkBenchPercentiles keystrokes = mkBenchPercentilesOf(row->keystrokes);
        std::printf("%s (%lld top blocks): keystroke p50 %.3f ms, p99 %.3f ms, longest %.3f ms"
                    " (command and refresh p50 %.3f ms, frame p50 %.3f ms; %lld keystrokes)%s\n",
                    qPrintable(row->name), static_cast<long long>(row->blocks), keystrokes.p50,
                    keystrokes.p99, keystrokes.longest, medianOf(row->commands),
                    medianOf(row->frames), static_cast<long long>(row->keystrokes.size()),
                    row->shown ? "" : " (the caret's block was not shown)");
    }
    const double ratio = medianOf(large.row.keystrokes) / medianOf(small.row.keystrokes);
    QStringList parts;
    const qsizetype part = kTimedKeystrokes / kParts;
    for (int index = 0; index < kParts; ++index) {
        parts.append(QString::number(medianOf(large.row.keystrokes.mid(index * part, part))
                                         / medianOf(small.row.keystrokes.mid(index * part, part)),
                                     'f', 2));
    }
    std::printf("p50 %s / %s: %.2f (by quarters of the run: %s; goal <= %.1f: %s)\n",
                qPrintable(large.row.name), qPrintable(small.row.name), ratio,
                qPrintable(parts.join(QStringLiteral(", "))), kRatioGoal,
                ratio <= kRatioGoal ? "met" : "MISSED");
    const double largeP99 = mkBenchPercentilesOf(large.row.keystrokes).p99;
    std::printf("p99 at %s: %.3f ms (goal < %.0f ms: %s)\n", qPrintable(large.row.name),
                largeP99, kP99GoalMs, largeP99 < kP99GoalMs ? "met" : "MISSED");
    return 0;
}
