// editor_typing_bench [--presses N]: the latency of typing in the editing surface. Types N
// (200) letters, 50 ms apart so that frame pacing adds no wait, at the end of a paragraph in
// notes of 50 and 5,000 blocks, each timed from the key event to the end of the next paint of
// the document's viewport, and the same in a QPlainTextEdit holding the same text, all in one
// run on the application's own frame scheduler. Prints p50 and p99 in milliseconds with the
// ratios the goals name: the 5,000-block p50 within 1.5 times the 50-block p50, and every p99
// within one 60 Hz frame (16.7 ms).

#include "bench/support/mk_document_host.h"
#include "editor/mk_editor/document/mk_document.h"
#include "editor/mk_editor/document/model/mk_text_node.h"
#include "editor/mk_editor/document/model/mk_top_blocks.h"
#include "editor/mk_editor/mk_document_editor.h"
#include "editor/mk_editor/mk_editor_services.h"
#include "editor/mk_editor/view/mk_document_view.h"
#include "editor/mk_editor/view/widget/mk_document_surface.h"
#include "editor/mk_editor/view/widget/mk_document_widget.h"
#include "editor/mk_editor/view/widget/mk_widget_frame_scheduler.h"
#include "editor/mk_editor/view_model/mk_document_view_model.h"
#include "platform/window/mk_frame_scheduler.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QPaintEvent>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextBlock>

#include <cstdio>
#include <functional>
#include <memory>

namespace {

constexpr int kWidth = 1000;
constexpr int kHeight = 800;
constexpr int kPressGapMilliseconds = 50;
constexpr double kScalingGoal = 1.5;
constexpr double kFrameGoalMilliseconds = 1000.0 / 60.0;
// The paragraph typed into: near the top, so it is on screen from the start.
constexpr int kTargetBlock = 3;

QString noteOf(int blocks)
{
    QString markdown;
    for (int index = 0; index < blocks; ++index) {
        markdown += QStringLiteral("Paragraph %1 of the note, with a few words to wrap a little "
                                   "further than the shortest lines do.\n\n")
                        .arg(index);
    }
    return markdown;
}

// Notes when the watched widget gets a paint event.
class PaintWatch : public QObject
{
public:
    bool painted = false;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        // The paint that shows the edit, not a repaint of the caret's column alone.
        if (event->type() == QEvent::Paint
            && static_cast<QPaintEvent *>(event)->rect().width() > 1) {
            painted = true;
        }
        return false;
    }
};

// Sends one key press and release of "a" and turns the event loop until the watched paint has
// happened; milliseconds from the press to the return of the turn that painted.
double timeOneKey(QWidget &target, PaintWatch &watch)
{
    QTest::qWait(kPressGapMilliseconds);
    watch.painted = false;
    QElapsedTimer timer;
    timer.start();
    QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    QApplication::sendEvent(&target, &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    QApplication::sendEvent(&target, &release);
    while (!watch.painted && timer.elapsed() < 1000) {
        QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    }
    return timer.nsecsElapsed() / 1e6;
}

MkBenchPercentiles typeInEditor(int blocks, int presses, QWidget &window)
{
    std::unique_ptr<MkDocument> document = MkDocument::fromMarkdown(noteOf(blocks), std::nullopt);
    MkEditorServices services;
    MkDocumentEditor editor(*document, services);
    editor.setEditable(true);
    std::unique_ptr<MkDocumentWidget> widget = mkBuildDocumentWidget(editor.documentView(), &window);
    widget->setGeometry(0, 0, kWidth, kHeight);
    widget->show();
    widget->setFocus(Qt::OtherFocusReason);
    QTest::qWait(200);

    MkNode::Ptr target = firstTopBlockNodeIn(*document->root());
    for (int index = 0; index < kTargetBlock && target; ++index) {
        target = nextTopBlockNode(*target);
    }
    document->ensureNodeMaterialized(*target);
    const auto paragraph = std::dynamic_pointer_cast<MkTextNode>(target);
    const qsizetype end = paragraph ? paragraph->text().size() : 0;
    editor.documentViewModel().moveCaretToPosition(DocumentPosition(target, TextNodePosition(end)));
    QTest::qWait(200);

    PaintWatch watch;
    widget->surface().viewport()->installEventFilter(&watch);
    QList<double> milliseconds;
    for (int press = 0; press < presses; ++press) {
        milliseconds.append(timeOneKey(*widget, watch));
    }
    widget->surface().viewport()->removeEventFilter(&watch);
    widget.reset();
    editor.dispose();
    return mkBenchPercentilesOf(milliseconds);
}

MkBenchPercentiles typeInPlainTextEdit(int blocks, int presses, QWidget &window)
{
    QPlainTextEdit edit(&window);
    edit.setPlainText(noteOf(blocks));
    edit.setGeometry(0, 0, kWidth, kHeight);
    edit.show();
    edit.setFocus(Qt::OtherFocusReason);
    QTextCursor cursor(edit.document()->findBlockByNumber(kTargetBlock * 2));
    cursor.movePosition(QTextCursor::EndOfBlock);
    edit.setTextCursor(cursor);
    QTest::qWait(200);

    PaintWatch watch;
    edit.viewport()->installEventFilter(&watch);
    QList<double> milliseconds;
    for (int press = 0; press < presses; ++press) {
        milliseconds.append(timeOneKey(edit, watch));
    }
    edit.viewport()->removeEventFilter(&watch);
    return mkBenchPercentilesOf(milliseconds);
}

void printRow(const char *label, const MkBenchPercentiles &figures)
{
    std::printf("%-34s p50 %7.3f ms   p99 %7.3f ms   max %7.3f ms   p99 goal %s\n", label,
                figures.p50, figures.p99, figures.longest,
                figures.p99 <= kFrameGoalMilliseconds ? "met" : "MISSED");
}

} // namespace

int main(int argc, char **argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication application(argc, argv);
    int presses = 200;
    for (int index = 1; index + 1 < argc; ++index) {
        if (QString::fromLocal8Bit(argv[index]) == QStringLiteral("--presses")) {
            presses = std::max(1, QString::fromLocal8Bit(argv[index + 1]).toInt());
        }
    }

    MkWidgetFrameScheduler scheduler;
    MkFrameScheduler::install(&scheduler);
    QWidget window;
    window.resize(kWidth, kHeight);
    window.show();
    window.activateWindow();
    QApplication::setActiveWindow(&window);
    QTest::qWait(100);

    std::printf("editor_typing_bench: %d key presses %d ms apart, key event to end of paint\n",
                presses, kPressGapMilliseconds);
    const MkBenchPercentiles small = typeInEditor(50, presses, window);
    const MkBenchPercentiles large = typeInEditor(5000, presses, window);
    const MkBenchPercentiles plainSmall = typeInPlainTextEdit(50, presses, window);
    const MkBenchPercentiles plainLarge = typeInPlainTextEdit(5000, presses, window);
    MkFrameScheduler::install(nullptr);

    printRow("editor, 50 blocks", small);
    printRow("editor, 5,000 blocks", large);
    printRow("QPlainTextEdit, 50 blocks", plainSmall);
    printRow("QPlainTextEdit, 5,000 blocks", plainLarge);
    const double scaling = small.p50 > 0 ? large.p50 / small.p50 : 0;
    std::printf("5,000-block p50 / 50-block p50: %.2f (goal <= %.1f: %s)\n", scaling, kScalingGoal,
                scaling <= kScalingGoal ? "met" : "MISSED");
    if (plainSmall.p50 > 0 && plainLarge.p50 > 0) {
        std::printf("editor p50 / QPlainTextEdit p50: %.2f at 50 blocks, %.2f at 5,000 blocks\n",
                    small.p50 / plainSmall.p50, large.p50 / plainLarge.p50);
    }
    return 0;
}
