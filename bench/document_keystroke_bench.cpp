// document_keystroke_bench: notes of 10 and of 100,000 blocks in a 1000 x 800 editor view, the
// caret in a 300-character paragraph in the middle and shown. Each of 200 keystrokes is
// execute(InsertTextCommand("a")) with its refresh and the next frame's layout and paint; it
// prints their p50 and p99 per note, the big note's p50 over the small one's and its p99.

#include "bench/support/mk_bench_first_visible.h"
#include "bench/support/mk_document_host.h"
#include "bench/support/mk_editing_note.h"
#include "bench/support/mk_editing_note_target.h"
#include "editor/mk_editor/view_model/commands/insert/mk_insert_text_command.h"
#include "editor/mk_editor/view_model/mk_document_view_model.h"

#include <QApplication>
#include <QThread>

#include <cstdio>

namespace {

// With 200 samples only about two keystrokes lie above the p99, so one or two slow frames can move
// it.
constexpr int kKeystrokes = 200;
constexpr double kRatioGoal = 1.5;
constexpr double kP99GoalMs = 16;

struct Row
{
    qsizetype blocks = 0;
    MkBenchPercentiles keystrokes;
    // Found once, before the typing starts. It adds a remark to the printed line and does not stop
    // the measurement.
    bool shown = false;
};

Row measure(qsizetype blocks)
{
    Row row;
    row.blocks = blocks;
    // The document and the services are declared before the host, so they are destroyed after the
    // host that was opened on them.
    std::unique_ptr<MkDocument> document =
        MkDocument::fromMarkdown(mkGenerateEditingNote(0, blocks), std::nullopt);
    const std::shared_ptr<MkParagraphNode> target = mkFindEditingNoteTarget(*document);
    if (!target) {
        std::fprintf(stderr, "no target paragraph in the %lld-block note\n",
                     static_cast<long long>(blocks));
        return row;
    }
    MkEditorServices services;
    MkBenchDocumentHost host;
    host.open(*document, services, true);
    host.paint();
    MkDocumentView &view = host.view();
    view.documentViewModel().realizeTopBlock(target);
    // Offset 150 is the middle of the 300-character paragraph, so each insertion has text on both
    // sides.
    view.documentViewModel().moveCaretToPosition(DocumentPosition(target, TextNodePosition(150)));
    view.scrollToNode(target->id());
    // The sleeps let at least 160 ms of real time pass, so work started by opening and scrolling
    // can run in these frames rather than in the timed ones.
    for (int frame = 0; frame < 40; ++frame) {
        QThread::msleep(4);
        host.frame();
    }
    const std::optional<double> top = mkBenchViewportTopOf(view, target->id());
    // Only the top edge is tested: a paragraph that begins above the viewport counts as not shown,
    // even if its end is visible.
    row.shown = top && *top >= 0 && *top < MkBenchDocumentHost::kHeight;

    // The same command runs for every keystroke, so the paragraph grows by 200 characters during
    // the measurement.
    const InsertTextCommand insert(QStringLiteral("a"));
    QList<double> times;
    for (int keystroke = 0; keystroke < kKeystrokes; ++keystroke) {
        QElapsedTimer timer;
        timer.start();
        host.editor().execute(insert);
        host.frame();
        // Nanoseconds become milliseconds: 2,500,000 ns is recorded as 2.5.
        times.append(timer.nsecsElapsed() / 1e6);
    }
    row.keystrokes = mkBenchPercentilesOf(times);
    return row;
}

} // namespace

int main(int argc, char **argv)
{
    // Must come before the application is constructed, which picks the platform. Any value already
    // set is left alone, even an empty one.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication application(argc, argv);
    const Row small = measure(10);
    const Row large = measure(100000);
    for (const Row &row : {small, large}) {
        std::printf("%7lld blocks: keystroke p50 %.3f ms, p99 %.3f ms, longest %.3f ms%s\n",
                    static_cast<long long>(row.blocks), row.keystrokes.p50, row.keystrokes.p99,
                    row.keystrokes.longest, row.shown ? "" : " (the caret's paragraph was not shown)");
    }
    // Near 1 means a keystroke costs the same whatever the note's length; 2.4 ms over 2.0 ms gives
    // 1.20 and meets the goal.
    const double ratio = large.keystrokes.p50 / small.keystrokes.p50;
    std::printf("p50 100,000 / 10 blocks: %.2f (goal <= %.1f: %s)\n", ratio, kRatioGoal,
                ratio <= kRatioGoal ? "met" : "MISSED");
    std::printf("p99 at 100,000 blocks: %.3f ms (goal < %.0f ms: %s)\n", large.keystrokes.p99,
                kP99GoalMs, large.keystrokes.p99 < kP99GoalMs ? "met" : "MISSED");
    return 0;
}
