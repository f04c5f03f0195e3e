// document_search [--blocks N] [--seed S] [--query Q]: the in-document search over a lazily read
// generated note of 100,000 mixed blocks (about 5 MB). Prints the first and a warm query through
// the document view beside a case-insensitive indexOf count over the note's exported text in the
// same run (warm goal: at most 4 times that), the blocks that searching materialised (goal 0),
// and the reconciliation of the matches after one typed letter in that note and in a 10-block
// note, with their ratio (goal: at most 1.5).

#include "bench/support/mk_huge_note.h"
#include "bench/support/mk_timed_runs.h"
#include "editor/mk_editor/document/editing/mk_edit_codec.h"
#include "editor/mk_editor/document/model/mk_document_root_node.h"
#include "editor/mk_editor/document/model/mk_lazy_markdown_block.h"
#include "editor/mk_editor/document/model/mk_text_node.h"
#include "editor/mk_editor/document/model/mk_top_blocks.h"
#include "editor/mk_editor/mk_document_editor.h"
#include "editor/mk_editor/mk_editor_services.h"
#include "editor/mk_editor/view/mk_document_view.h"
#include "editor/mk_editor/view/search/mk_document_search_model.h"
#include "editor/mk_editor/view_model/helpers/mk_text_node_editing.h"
#include "editor/mk_editor/view_model/mk_document_view_model.h"

#include <QElapsedTimer>
#include <QGuiApplication>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace {

// Both goals are ratios of two medians taken in this run, not milliseconds, so they can be judged
// on a slow or a fast machine alike.
constexpr double kWarmQueryGoal = 4.0;
constexpr double kReconcileGoal = 1.5;
// Each letter gives one timing sample, so this is also the number of letters added to the
// paragraph in each note.
constexpr int kTypedLetters = 200;

// The goal itself still counts as met: 1.5 against 1.5 passes. The word only goes into the printed
// line; a missed goal does not change the exit code.
const char *verdict(double value, double goal)
{
    return value <= goal ? "met" : "MISSED";
}

// Blocks with no lazy part count as parsed too, so the number means little alone. The caller takes
// it before and after a query and uses the difference.
qsizetype parsedTopBlockCount(const MkDocument &document)
{
    qsizetype count = 0;
    for (MkNode::Ptr block = firstTopBlockNodeIn(*document.root()); block;
         block = nextTopBlockNode(*block)) {
        const MkLazyMarkdownBlock *lazy = block->lazyMarkdownBlock();
        if (!lazy || lazy->isMarkdownParsed()) {
            ++count;
        }
    }
    return count;
}

// A paragraph about the middle of the note, parsed, for typing into.
std::shared_ptr<MkTextNode> middleParagraph(MkDocument &document)
{
    // The paragraphs are gathered first because the middle one is known only once the walk has
    // ended. Of 7 paragraphs index 3 is taken, of 4 index 2; a note without any gives null.
    QList<MkNode::Ptr> paragraphs;
    for (MkNode::Ptr block = firstTopBlockNodeIn(*document.root()); block;
         block = nextTopBlockNode(*block)) {
        if (block->nodeKind() == MkNodeKind::Paragraph) {
            paragraphs.append(block);
        }
    }
    if (paragraphs.isEmpty()) {
        return nullptr;
    }
    const MkNode::Ptr paragraph = paragraphs.at(paragraphs.size() / 2);
    // The block must be materialised before its text is edited, and doing it here keeps that cost
    // out of the timed letters.
    document.ensureNodeMaterialized(*paragraph);
    return std::dynamic_pointer_cast<MkTextNode>(paragraph);
}

// The median time of reconciling the matches after one letter typed at the start of a paragraph.
double reconcileMilliseconds(MkDocumentEditor &editor, const QString &query)
{
    MkDocument &document = editor.document();
    MkDocumentView &view = editor.documentView();
    const std::shared_ptr<MkTextNode> paragraph = middleParagraph(document);
    if (!paragraph) {
        return 0;
    }
    // The matches must exist before the typing starts, otherwise there would be nothing to
    // reconcile.
    view.updateSearchQuery(query);
    const MkEditCodec &codec = *document.editCodec();
    // Takes and drops the changes recorded so far, so the first sample covers the first letter
    // alone.
    static_cast<void>(document.root()->takeChanges());
    QList<double> milliseconds;
    for (int letter = 0; letter < kTypedLetters; ++letter) {
        // An empty range at offset 0 makes this a pure insertion, so every match in the paragraph
        // moves right by one: one at offset 10 is at 210 after 200 letters. The edit and the
        // collecting of its changes stay outside the timer.
        replaceTextNodeRange(*paragraph, 0, 0, QStringLiteral("a"), codec);
        const MkDocumentChanges changes = document.root()->takeChanges();
        QElapsedTimer timer;
        timer.start();
        static_cast<void>(view.searchModel().reconcileDocumentChanges(changes));
        milliseconds.append(timer.nsecsElapsed() / 1e6);
    }
    std::sort(milliseconds.begin(), milliseconds.end());
    // With 200 samples this is index 100 of the sorted list, the upper of the two middle values.
    return milliseconds.at(milliseconds.size() / 2);
}

qsizetype indexOfCount(const QString &text, const QString &query)
{
    qsizetype count = 0;
    // The search resumes behind each hit, so overlapping hits are not counted: "aa" in "aaaa" is
    // found at 0 and 2, giving 2.
    for (qsizetype at = text.indexOf(query, 0, Qt::CaseInsensitive); at >= 0;
         at = text.indexOf(query, at + query.size(), Qt::CaseInsensitive)) {
        ++count;
    }
    return count;
}

} // namespace

int main(int argc, char **argv)
{
    // Qt picks its platform plugin when the application object is built, so the variable has to be
    // set before that. A value from the caller is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QGuiApplication application(argc, argv);
    qsizetype blocks = 100000;
    quint64 seed = 1;
    QString query = QStringLiteral("the");
    const QStringList arguments = application.arguments();
    // Arguments are read as name and value pairs. A last name without a value is ignored: in
    // "--seed 7 --query" only the seed is set. An unknown name is skipped together with its value.
    for (qsizetype index = 1; index + 1 < arguments.size(); index += 2) {
        if (arguments.at(index) == QLatin1String("--blocks")) {
            blocks = arguments.at(index + 1).toLongLong();
        } else if (arguments.at(index) == QLatin1String("--seed")) {
            seed = arguments.at(index + 1).toULongLong();
        } else if (arguments.at(index) == QLatin1String("--query")) {
            query = arguments.at(index + 1);
        }
    }

    const QString markdown = QString::fromUtf8(mkGenerateHugeNote({blocks, 0, seed}));
    MkEditorServices services;
    // The editor works on this document by reference, so the document is declared first and is
    // destroyed after it.
    std::unique_ptr<MkDocument> document = MkDocument::fromMarkdown(markdown, std::nullopt);
    MkDocumentEditor editor(*document, services);
    editor.setEditable(true);
    MkDocumentView &view = editor.documentView();
    const MkDocumentRootNodeViewModel &root = editor.documentViewModel().rootNodeViewModel();
    std::printf("note: %lld blocks, %.1f MB, query \"%s\"\n", static_cast<long long>(blocks),
                markdown.toUtf8().size() / 1e6, qPrintable(query));

    // Counted once the editor exists, so blocks parsed while it was set up are not charged to the
    // search.
    const qsizetype parsedBefore = parsedTopBlockCount(*document);
    QElapsedTimer timer;
    timer.start();
    // This has to be the first search in the note, as the warm runs below repeat the same query.
    view.updateSearchQuery(query);
    const double firstMilliseconds = timer.nsecsElapsed() / 1e6;
    // Counted right after the query, before later steps such as the typing test can materialise
    // blocks of their own.
    const qsizetype parsedAfter = parsedTopBlockCount(*document);
    const qsizetype matches = root.searchMatchCount();
    // The block of the active match is materialised to select it; the search itself may not
    // materialise any other.
    qsizetype activeBlockMaterialised = 0;
    // One block is allowed only if the count rose. From 40 to 41 with an active match leaves 0 for
    // the search; if that block was already parsed, nothing is subtracted and the result cannot
    // fall to -1.
    if (root.activeSearchMatch()) {
        activeBlockMaterialised = parsedAfter > parsedBefore ? 1 : 0;
    }
    const qsizetype searchMaterialised = parsedAfter - parsedBefore - activeBlockMaterialised;

    const MkTimedRuns warm = mkTimeRuns([&] { view.updateSearchQuery(query); });

    // Exported once outside the timer, so the baseline measures only the text scan.
    const QString exported = document->exportSource();
    qsizetype baselineCount = 0;
    const MkTimedRuns baseline = mkTimeRuns([&] { baselineCount = indexOfCount(exported, query); });

    std::printf("first query: %.1f ms, warm query: %.1f ms, %lld matches\n", firstMilliseconds,
                warm.medianMilliseconds, static_cast<long long>(matches));
    std::printf("baseline indexOf over the exported text: %.1f ms, %lld occurrences\n",
                baseline.medianMilliseconds, static_cast<long long>(baselineCount));
    // The floor of 1e-6 ms avoids a division by zero. A warm query of 12 ms over a baseline of 4
    // ms gives 3.00, which meets the goal.
    const double warmRatio = warm.medianMilliseconds / std::max(baseline.medianMilliseconds, 1e-6);
    std::printf("warm query / baseline: %.2f (goal <= %.1f: %s)\n", warmRatio, kWarmQueryGoal,
                verdict(warmRatio, kWarmQueryGoal));
    std::printf("blocks materialised by searching: %lld (goal 0: %s); the active match's own "
                "block: %lld\n",
                static_cast<long long>(searchMaterialised), searchMaterialised == 0 ? "met" : "MISSED",
                static_cast<long long>(activeBlockMaterialised));

    // Runs after the query figures are taken, because it materialises a paragraph and leaves 200
    // letters in the note.
    const double hugeReconcile = reconcileMilliseconds(editor, query);
    const QString small = QString::fromUtf8(mkGenerateHugeNote({10, 0, seed}));
    std::unique_ptr<MkDocument> smallDocument = MkDocument::fromMarkdown(small, std::nullopt);
    MkDocumentEditor smallEditor(*smallDocument, services);
    smallEditor.setEditable(true);
    const double smallReconcile = reconcileMilliseconds(smallEditor, query);
    // A ratio near 1 means the cost of a letter does not grow with the note: 0.012 ms against
    // 0.010 ms gives 1.20, which is met.
    const double reconcileRatio = hugeReconcile / std::max(smallReconcile, 1e-6);
    std::printf("reconciliation after one typed letter: %.4f ms (%lld blocks), %.4f ms (10 "
                "blocks), ratio %.2f (goal <= %.1f: %s)\n",
                hugeReconcile, static_cast<long long>(blocks), smallReconcile, reconcileRatio,
                kReconcileGoal, verdict(reconcileRatio, kReconcileGoal));
    return 0;
}
