// document_view_demo (NOTE.md | --blocks N) [--seed S] [--scroll-to F] [--fling PX_PER_S]
// [--screenshot OUT.png]: opens a note, or a generated one of N blocks, in a real window with the
// editor view. With --scroll-to the view jumps to that fraction of its extent; with --fling it
// then scrolls on at that speed in 16 ms steps, as a fling does. With --screenshot it grabs the
// whole screen and quits: once the view has settled, or mid-fling.

#include "bench/support/mk_huge_note.h"
#include "editor/mk_editor/document/mk_document.h"
#include "editor/mk_editor/mk_document_editor.h"
#include "editor/mk_editor/mk_editor_services.h"
#include "editor/mk_editor/view/lazy/mk_lazy_viewport_controller.h"
#include "editor/mk_editor/view/mk_document_view.h"
#include "editor/mk_editor/view/render/mk_scroll_position.h"
#include "editor/mk_editor/view/widget/mk_document_widget.h"
#include "theme/mk_app_themes.h"
#include "ui/app/mk_application.h"
#include "ui/mk_view_context.h"

#include <QFile>
#include <QGuiApplication>
#include <QLocale>
#include <QMainWindow>
#include <QScreen>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace {

// Long enough for the jump's landing and the realisation passes after it.
constexpr int kSettleMilliseconds = 2500;
// A fling starts after the jump and is grabbed while it runs.
constexpr int kFlingStartMilliseconds = 600;
// With a fling, the screenshot falls due 600 + 1400 = 2000 ms after the timers are set, unless the
// preview check in main takes it sooner.
constexpr int kFlingGrabMilliseconds = 1400;
constexpr int kFlingStepMilliseconds = 16;

// What the command line asked for. An empty notePath means a generated note, and blocks of 0 means
// that --blocks was not given, since the parser rejects an explicit 0.
struct DemoOptions
{
    QString notePath;
    qsizetype blocks = 0;
    quint64 seed = 1;
    // Empty means no jump at all, which differs from 0, a jump to the very top.
    std::optional<double> scrollTo;
    std::optional<double> fling;
    QString screenshotPath;
};

// Reads the arguments left to right and stops at the first bad one. The result is empty for any
// mistake, and main answers that with the usage text and exit code 2.
std::optional<DemoOptions> parseOptions(const QStringList &arguments)
{
    DemoOptions options;
    bool ok = true;
    for (qsizetype index = 1; index < arguments.size() && ok; ++index) {
        const QString &argument = arguments.at(index);
        // An option that comes last without its value matches no option branch, and its leading
        // "--" keeps it from being taken for a note path, so it ends in the final branch and fails
        // the parse.
        const bool hasValue = index + 1 < arguments.size();
        if (argument == QLatin1String("--blocks") && hasValue) {
            // Stepping index here consumes the value, so the loop does not read it again as a note
            // path. A value that is not a number clears ok.
            options.blocks = arguments.at(++index).toLongLong(&ok);
            ok = ok && options.blocks > 0;
        } else if (argument == QLatin1String("--seed") && hasValue) {
            options.seed = arguments.at(++index).toULongLong(&ok);
        } else if (argument == QLatin1String("--scroll-to") && hasValue) {
            options.scrollTo = arguments.at(++index).toDouble(&ok);
            ok = ok && *options.scrollTo >= 0 && *options.scrollTo <= 1;
        } else if (argument == QLatin1String("--fling") && hasValue) {
            options.fling = arguments.at(++index).toDouble(&ok);
            ok = ok && *options.fling > 0;
        } else if (argument == QLatin1String("--screenshot") && hasValue) {
            options.screenshotPath = arguments.at(++index);
        } else if (!argument.startsWith(QLatin1String("--")) && options.notePath.isEmpty()) {
            options.notePath = argument;
        } else {
            ok = false;
        }
    }
    // Exactly one source must be given. With neither, both sides are true; with both, both sides
    // are false; either way they are equal and the parse fails.
    if (!ok || options.notePath.isEmpty() == (options.blocks == 0)) {
        return std::nullopt;
    }
    return options;
}

} // namespace

int main(int argc, char **argv)
{
    MkApplication application(argc, argv);
    // The argument list is read from the application object, so this has to follow its
    // construction.
    const std::optional<DemoOptions> options = parseOptions(QCoreApplication::arguments());
    if (!options) {
        std::fprintf(stderr, "usage: document_view_demo (NOTE.md | --blocks N) [--seed S] "
                             "[--scroll-to FRACTION] [--fling PX_PER_S] [--screenshot OUT.png]\n");
        return 2;
    }

    QString markdown;
    // Stays empty for a generated note, which has no file behind it.
    std::optional<QString> sourcePath;
    if (!options->notePath.isEmpty()) {
        QFile file(options->notePath);
        if (!file.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "cannot read %s: %s\n", qPrintable(options->notePath),
                         qPrintable(file.errorString()));
            return 1;
        }
        markdown = QString::fromUtf8(file.readAll());
        sourcePath = options->notePath;
    } else {
        MkHugeNoteOptions generate;
        generate.blocks = options->blocks;
        generate.seed = options->seed;
        markdown = QString::fromUtf8(mkGenerateHugeNote(generate));
    }

    std::unique_ptr<MkDocument> document = MkDocument::fromMarkdown(markdown, sourcePath);
    MkEditorServices services;
    // The editor is built on references to the document and the services, so both are declared
    // before it and outlive it.
    auto editor = std::make_unique<MkDocumentEditor>(*document, services);
    editor->setEditable(true);
    MkDocumentView &view = editor->documentView();

    auto window = std::make_unique<QMainWindow>();
    window->setWindowTitle(options->notePath.isEmpty()
                               ? QStringLiteral("Generated note, %1 blocks").arg(options->blocks)
                               : options->notePath);
    MkViewContext::install(window.get(), buildLightTheme(QLocale::c()), true);
    std::unique_ptr<MkDocumentWidget> widget = mkBuildDocumentWidget(view);
    // The window takes ownership of its central widget, hence the release; the pointer is fetched
    // back from the window below.
    window->setCentralWidget(widget.release());
    window->resize(1200, 840);
    window->move(40, 30);
    window->show();

    MkDocumentWidget *shown = static_cast<MkDocumentWidget *>(window->centralWidget());
    // The widget is the context object of the timers and connections below, so they die with it
    // and cannot reach the view after the window is gone.
    if (options->scrollTo) {
        // After the first frames, once the view knows its estimated extent.
        QTimer::singleShot(300, shown, [&view, fraction = *options->scrollTo] {
            MkScrollPosition &position = view.scrollController();
            view.beginUserViewportAnchor();
            // The extent is read when the timer fires, not when it is set, so the fraction applies
            // to what the view has estimated by then.
            position.jumpTo(position.maxScrollExtent() * fraction);
        });
    }
    QTimer flingTimer;
    if (options->fling) {
        // Pixels per tick: 3000 px/s gives 3000 * 16 / 1000 = 48. The step is not scaled by real
        // elapsed time, so late ticks slow the fling instead of making it leap.
        const double step = *options->fling * kFlingStepMilliseconds / 1000.0;
        QObject::connect(&flingTimer, &QTimer::timeout, shown, [&view, step] {
            MkScrollPosition &position = view.scrollController();
            view.beginUserViewportAnchor();
            // Clamped to the current end of the note. The timer is not stopped there; further
            // ticks just jump to the end again.
            position.jumpTo(std::min(position.pixels() + step, position.maxScrollExtent()));
        });
        // Starts at 600 ms, after the jump at 300 ms, so the fling runs on from the place that
        // --scroll-to chose.
        QTimer::singleShot(kFlingStartMilliseconds, shown,
                           [&flingTimer] { flingTimer.start(kFlingStepMilliseconds); });
    }
    if (!options->screenshotPath.isEmpty()) {
        const int grabAt = options->fling ? kFlingStartMilliseconds + kFlingGrabMilliseconds
                                          : kSettleMilliseconds;
        // Shared by the fixed timer and the preview check below. The path is copied into the
        // lambda, while the view is held by reference and must outlive both uses.
        const auto grab = [&, path = options->screenshotPath] {
            QScreen *screen = QGuiApplication::primaryScreen();
            // Window id 0 stands for the whole screen. Without a primary screen the test stops
            // early and counts as a failed save.
            const bool saved = screen && screen->grabWindow(0).save(path);
            if (!saved) {
                std::fprintf(stderr, "cannot write the screenshot to %s\n", qPrintable(path));
            }
            std::printf("offset %.1f of %.1f; previews %s, %lld blocks shown as previews\n",
                        view.scrollController().pixels(), view.scrollController().maxScrollExtent(),
                        view.lazyViewport().usesLazyPreview() ? "on" : "off",
                        qlonglong(view.lazyViewport().previewTopBlockIds().size()));
            // Ends the event loop below, and the code given here becomes the result that main
            // returns.
            QCoreApplication::exit(saved ? 0 : 1);
        };
        // During a fling this is the fallback: it takes the picture at 2000 ms if previews have
        // not stood long enough before then.
        QTimer::singleShot(grabAt, shown, grab);
        if (options->fling) {
            // Mid-fling, the first time previews have stood on screen for a few steps.
            QObject::connect(&flingTimer, &QTimer::timeout, shown, [&view, grab, steps = 0]() mutable {
                // This slot is connected after the one that scrolls, and slots run in connection
                // order, so it sees the view as the same tick's jump left it.
                const bool previews = view.lazyViewport().usesLazyPreview()
                    && !view.lazyViewport().previewTopBlockIds().isEmpty();
                // Only consecutive ticks count: two with previews, one without and two more leave
                // steps at 2. Testing for exactly 3 makes one unbroken stretch grab once.
                steps = previews ? steps + 1 : 0;
                if (steps == 3)
                    grab();
            });
        }
    }
    const int result = QApplication::exec();
    // The host goes before the editor that owns the view it shows.
    window.reset();
    // The document and the services are still alive here, as they are locals that go only when
    // main returns.
    editor.reset();
    return result;
}
