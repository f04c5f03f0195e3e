// editor_keystroke_bench: opens generated notes of 1 KB, 100 KB and 10 MB (headings, paragraphs,
// lists and code; 100 blocks per section) in a document editor and prints the editor's
// construction beside MkDocument::fromMarkdown of the same text, then the median and 99th
// percentile of one keystroke through the editor's execute, refresh included: typing "a" and a
// Backspace in a 300-character paragraph in the middle of the note.

#include "bench/support/mk_editing_note.h"
#include "bench/support/mk_editing_note_target.h"
#include "bench/support/mk_timed_runs.h"
#include "editor/mk_editor/document/mk_document.h"
#include "editor/mk_editor/document/model/blocks/mk_paragraph_node.h"
#include "editor/mk_editor/document/model/mk_document_root_node.h"
#include "editor/mk_editor/document/model/mk_top_blocks.h"
#include "editor/mk_editor/mk_document_editor.h"
#include "editor/mk_editor/mk_editor_services.h"
#include "editor/mk_editor/view_model/commands/delete/mk_delete_text_command.h"
#include "editor/mk_editor/view_model/commands/insert/mk_insert_text_command.h"
#include "editor/mk_editor/view_model/mk_document_view_model.h"

#include <QElapsedTimer>
#include <QGuiApplication>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace {

// Limit for the 10 MB median divided by the 1 KB median, so it bounds how keystroke cost grows
// with the note, not the cost itself.
constexpr double kKeystrokeGoal = 1.5;
// Constructing the editor may take at most a tenth of the time that reading the same text takes.
constexpr double kConstructionGoal = 0.1;
// Rounds per note; each round gives one insert sample and one Backspace sample.
constexpr int kKeystrokes = 2000;

// The goal itself still counts as met. A ratio that is not a number compares false and reads as
// MISSED.
const char *verdict(double value, double goal)
{
    return value <= goal ? "met" : "MISSED";
}

struct Percentiles
{
    double median = 0;
    double p99 = 0;
};

// Takes the list by value because it sorts its own copy. The list must not be empty, which holds
// as long as kKeystrokes is positive.
Percentiles percentilesOf(QList<double> microseconds)
{
    std::sort(microseconds.begin(), microseconds.end());
    const auto at = [&](double fraction) {
        // The cast rounds down to a real sample without interpolating: for 2000 samples the median
        // is index 999 (from 999.5) and the 99th percentile index 1979 (from 1979.01).
        const auto index = static_cast<qsizetype>(fraction * (microseconds.size() - 1));
        return microseconds.at(index);
    };
    return {at(0.5), at(0.99)};
}

// One line of the printed table. Reading and construction are in milliseconds, the keystroke
// percentiles in microseconds.
struct Row
{
    QString label;
    double readMilliseconds = 0;
    double constructionMilliseconds = 0;
    Percentiles insert;
    Percentiles backspace;
};

// One keystroke at a time through the editor, in a note read once as the application does.
void measureKeystrokes(Row &row, const QString &markdown)
{
    MkEditorServices services;
    std::unique_ptr<MkDocument> document = MkDocument::fromMarkdown(markdown, std::nullopt);
    MkDocumentEditor editor(*document, services);
    editor.setEditable(true);
    const std::shared_ptr<MkParagraphNode> target = mkFindEditingNoteTarget(*document);
    // The row then keeps its zero percentiles, and the run goes on with the other measurements.
    if (!target) {
        std::fprintf(stderr, "no target paragraph in the %s note\n", qPrintable(row.label));
        return;
    }
    MkDocumentViewModel &viewModel = editor.documentViewModel();
    // The target is realized and the caret placed before any timing, so the first sample does not
    // carry that work.
    viewModel.realizeTopBlock(target);
    // Offset 150 is the middle of the 300-character paragraph, so each edit has text on both
    // sides.
    viewModel.moveCaretToPosition(DocumentPosition(target, TextNodePosition(150)));

    // Both commands are built once and reused, which keeps their construction out of the samples.
    const InsertTextCommand insert(QStringLiteral("a"));
    const DeleteTextCommand backspace(DeleteDirection::backward);
    QList<double> inserts;
    QList<double> backspaces;
    QElapsedTimer timer;
    // Each Backspace removes the "a" just typed, so every round starts from the same text and
    // caret and the paragraph does not grow over the 2000 rounds.
    for (int round = 0; round < kKeystrokes; ++round) {
        timer.start();
        editor.execute(insert);
        inserts.append(timer.nsecsElapsed() / 1e3);
        timer.start();
        editor.execute(backspace);
        backspaces.append(timer.nsecsElapsed() / 1e3);
    }
    // Checks that inserts and deletions balanced: a single Backspace without effect would leave
    // 301 characters. It only warns, and the samples are still reported.
    if (target->text().size() != 300) {
        std::fprintf(stderr, "the target paragraph of the %s note changed its length\n",
                     qPrintable(row.label));
    }
    row.insert = percentilesOf(inserts);
    row.backspace = percentilesOf(backspaces);
    // Disposed explicitly while the document and the services are still there.
    editor.dispose();
}

Row measureNote(const QString &label, qsizetype bytes)
{
    Row row;
    row.label = label;
    const QString markdown = mkGenerateEditingNote(bytes);
    // Keystrokes first: the repeated reads below leave a heap no open note would have.
    measureKeystrokes(row, markdown);

    // The document is local to the timed lambda, so each read figure includes freeing it again.
    row.readMilliseconds = mkTimeRuns([&] {
        std::unique_ptr<MkDocument> document = MkDocument::fromMarkdown(markdown, std::nullopt);
    }).medianMilliseconds;
    MkEditorServices services;
    std::unique_ptr<MkDocument> document = MkDocument::fromMarkdown(markdown, std::nullopt);
    std::unique_ptr<MkDocumentEditor> editor;
    // All runs construct on the same document. The second lambda destroys the editor between runs,
    // so its teardown is not counted.
    row.constructionMilliseconds =
        mkTimeRuns([&] { editor = std::make_unique<MkDocumentEditor>(*document, services); },
                   [&] { editor.reset(); })
            .medianMilliseconds;
    return row;
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication application(argc, argv);
    // Braced initialisers are evaluated in order, so the notes are measured from smallest to
    // largest. The ratios below rely on the 1 KB row being first and the 10 MB row last.
    const QList<Row> rows{measureNote(QStringLiteral("1 KB"), 1024),
                          measureNote(QStringLiteral("100 KB"), 100 * 1024),
                          measureNote(QStringLiteral("10 MB"), 10 * 1024 * 1024)};
    std::printf("%-8s %12s %14s %8s %12s %12s %14s %14s\n", "note", "read ms", "editor ms",
                "ratio", "insert med", "insert p99", "backspace med", "backspace p99");
    for (const Row &row : rows) {
        std::printf("%-8s %12.2f %14.3f %8.4f %12.1f %12.1f %14.1f %14.1f\n",
                    qPrintable(row.label), row.readMilliseconds, row.constructionMilliseconds,
                    row.constructionMilliseconds / row.readMilliseconds, row.insert.median,
                    row.insert.p99, row.backspace.median, row.backspace.p99);
    }
    const Row &small = rows.first();
    const Row &large = rows.last();
    // For example, 6 us in the large note against 5 us in the small one gives 1.20, within the
    // goal of 1.5.
    const double insertRatio = large.insert.median / small.insert.median;
    const double backspaceRatio = large.backspace.median / small.backspace.median;
    const double constructionRatio = large.constructionMilliseconds / large.readMilliseconds;
    std::printf("insert median 10 MB / 1 KB: %.2f (goal <= %.1f, %s)\n", insertRatio,
                kKeystrokeGoal, verdict(insertRatio, kKeystrokeGoal));
    std::printf("backspace median 10 MB / 1 KB: %.2f (goal <= %.1f, %s)\n", backspaceRatio,
                kKeystrokeGoal, verdict(backspaceRatio, kKeystrokeGoal));
    // The tail ratios are printed for information, with no goal attached.
    std::printf("insert p99 10 MB / 1 KB: %.2f; backspace p99: %.2f\n",
                large.insert.p99 / small.insert.p99, large.backspace.p99 / small.backspace.p99);
    std::printf("editor construction / read at 10 MB: %.4f (goal <= %.1f, %s)\n",
                constructionRatio, kConstructionGoal, verdict(constructionRatio, kConstructionGoal));
    // Returned whether or not the goals were met, so a script has to read the printed verdicts.
    return 0;
}
