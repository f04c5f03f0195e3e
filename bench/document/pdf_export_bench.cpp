// pdf_export_bench [--paragraphs N]: the time and size of exporting a note of about a hundred
// pages through PdfNoteRenderer::render, against QTextDocument::print of the same text as plain
// text to a QPdfWriter in the same run, and both ratios (goal for the time: at most 3).

#include "bench/support/mk_no_export_visuals.h"
#include "bench/support/mk_timed_runs.h"
#include "editor/note_export/pdf/mk_pdf_note_renderer.h"
#include "foundation/mk_async.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QStringList>
#include <QTextDocument>

#include <cstdio>

namespace {

// This bounds the time ratio only, and a ratio of exactly 3.0 still meets it. The size ratio is
// printed without a goal.
constexpr double kGoal = 3.0;

// Prose with formatting, headings, lists, code, quotes and tables, in a fixed mix.
QString benchNote(int paragraphs)
{
    QStringList blocks;
    for (int index = 0; index < paragraphs; ++index) {
        // The mix repeats every twelve blocks: one heading, list, code block, quote and table
        // each, and seven prose paragraphs. The default of 1500 gives 125 whole rounds, so 125
        // headings and 875 paragraphs.
        switch (index % 12) {
        case 0:
            blocks.append(QStringLiteral("## Section %1").arg(index / 12 + 1));
            break;
        case 4:
            blocks.append(QStringLiteral("- First point of %1\n- Second point with **bold** text\n"
                                         "- [x] A finished task\n- [ ] An open task")
                              .arg(index));
            break;
        case 7:
            blocks.append(QStringLiteral("```cpp\nint value = %1;\nreturn value * 2;\n```").arg(index));
            break;
        case 9:
            blocks.append(QStringLiteral("> A quoted remark number %1 that runs over a line or so "
                                         "of text before it ends.")
                              .arg(index));
            break;
        case 11:
            // The first arg fills each %1 and the second fills %2, so block 11 has the body rows
            // "a11 | 11" and "b11 | 22".
            blocks.append(QStringLiteral("| Key | Value |\n| --- | --- |\n| a%1 | %1 |\n| b%1 | %2 |")
                              .arg(index)
                              .arg(index * 2));
            break;
        default:
            blocks.append(QStringLiteral("Paragraph %1 holds *italic*, **bold** and `code` words, "
                                         "a [link](https://example.com/%1) and enough ordinary text "
                                         "to wrap over two or three lines of the page, as the "
                                         "paragraphs of a real note do.")
                              .arg(index));
            break;
        }
    }
    // The blank line keeps neighbours apart in Markdown. With a single line break, the paragraph
    // after a list or a quote would be read as a continuation of it.
    return blocks.join(QStringLiteral("\n\n"));
}

// Prints into memory, so no disk time enters the baseline. The Markdown marks are not interpreted
// here: asterisks, pipes and backquotes are printed as ordinary characters.
QByteArray printPlainText(const QString &text)
{
    // Declared before the buffer and the writer, which write into it through a pointer, so it
    // outlives both.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    // At 72 dots per inch one device unit is one point, the unit the margins below are given in;
    // 54 points are three quarters of an inch.
    writer.setResolution(72);
    writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                     QMarginsF(54, 54, 54, 54), QPageLayout::Point));
    QTextDocument document;
    document.setPlainText(text);
    document.print(&writer);
    return bytes;
}

} // namespace

int main(int argc, char **argv)
{
    // The platform plugin is chosen while the application object is constructed, so the variable
    // has to be set before that. A platform named by the caller is kept; a variable that is set
    // but empty counts as missing.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QGuiApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    int paragraphs = 1500;
    // Arguments are read as pairs of name and value. A last name without a value ends the loop
    // unread, and a pair with another name is skipped.
    for (qsizetype index = 1; index + 1 < arguments.size(); index += 2) {
        if (arguments[index] == QLatin1String("--paragraphs")) {
            paragraphs = arguments[index + 1].toInt();
        }
    }
    const QString note = benchNote(paragraphs);
    MkNoExportVisuals visuals;
    const PdfExportSettings settings;

    // One untimed layout supplies the page count for the report. The inner scope releases it
    // before the timed runs begin, so its memory is not held during them.
    int pages = 0;
    {
        const auto layout = mkWaitFor(PdfNoteRenderer::layout(note, {}, settings, std::nullopt,
                                                              QStringLiteral("Benchmark"),
                                                              visuals));
        pages = layout->pageCount();
    }
    // Building and measuring the blocks and placing them on pages, without painting.
    const MkTimedRuns layoutOnly = mkTimeRuns([&] {
        // The finished layout is dropped at once, since only the time it took matters here.
        mkWaitFor(PdfNoteRenderer::layout(note, {}, settings, std::nullopt,
                                          QStringLiteral("Benchmark"), visuals));
    });
    // Each run overwrites the size, so the report shows that of the last run.
    qsizetype exportSize = 0;
    const MkTimedRuns render = mkTimeRuns([&] {
        const QByteArray bytes = mkWaitFor(PdfNoteRenderer::render(
            note, {}, settings, std::nullopt, QStringLiteral("Benchmark"), visuals));
        exportSize = bytes.size();
    });
    qsizetype baselineSize = 0;
    const MkTimedRuns baseline = mkTimeRuns([&] { baselineSize = printPlainText(note).size(); });

    // The medians are compared, not the cold runs, so start-up costs stay out of the ratio. A
    // render median of 600 ms against 250 ms for the baseline gives 2.40, which meets the goal.
    const double timeRatio = render.medianMilliseconds / baseline.medianMilliseconds;
    const double sizeRatio = double(exportSize) / double(baselineSize);
    std::printf("note: %d blocks, %lld characters, %d pages\n", paragraphs,
                static_cast<long long>(note.size()), pages);
    std::printf("PdfNoteRenderer::render:  cold %.1f ms, median %.1f ms, %lld bytes\n",
                render.coldMilliseconds, render.medianMilliseconds,
                static_cast<long long>(exportSize));
    // The layout was timed in runs of its own, not inside the render runs, so subtracting it from
    // the render time only estimates the cost of painting and writing.
    std::printf("  of which the layout:    cold %.1f ms, median %.1f ms\n",
                layoutOnly.coldMilliseconds, layoutOnly.medianMilliseconds);
    std::printf("QTextDocument::print:     cold %.1f ms, median %.1f ms, %lld bytes\n",
                baseline.coldMilliseconds, baseline.medianMilliseconds,
                static_cast<long long>(baselineSize));
    std::printf("time ratio %.2f (goal at most %.1f): %s\n", timeRatio, kGoal,
                timeRatio <= kGoal ? "met" : "missed");
    std::printf("size ratio %.2f\n", sizeRatio);
    // A missed goal shows only in the printed text; the exit code stays 0.
    return 0;
}
