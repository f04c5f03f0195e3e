/*
 * Checks how scratch boards, TeX formulas and Mermaid diagrams become pictures for an exported
 * note, mostly by decoding the PNG and sampling pixels. Board coordinates in the tests are
 * multiplied by 1.5 to find the matching pixel, and math by 2. The Mermaid engine is a callback
 * passed to the renderer, so tests can answer with an SVG, an error or not at all, and a manual
 * clock replaces real waiting. A failed board or formula still gives a picture, while a failed
 * diagram gives no value and leaves the fallback to the page.
 */
#include "ui/note_export/mk_canvas_note_export_visual_renderer.h"

#include "editor/note_export/html/mk_html_note_renderer.h"
#include "foundation/mk_async.h"
#include "foundation/mk_manual_timer_factory.h"
#include "theme/mk_app_themes.h"
#include "ui/mk_view_context.h"

#include <QImage>
#include <QPromise>
#include <QTimer>

#include <QCoroFuture>

#include <gtest/gtest.h>

namespace {

QImage pictureOf(const NoteExportVisual &visual)
{
    return QImage::fromData(visual.bytes(), "PNG");
}

CanvasNoteExportVisualRenderer rendererWithoutMermaid()
{
    // No widget and an empty Mermaid callback: enough for boards and math, which must render
    // without either.
    return CanvasNoteExportVisualRenderer([] { return nullptr; }, {});
}

} // namespace

TEST(CanvasNoteExportVisualRendererTest, BoardIsCapturedAtOneAndAHalf)
{
    CanvasNoteExportVisualRenderer renderer = rendererWithoutMermaid();
    const auto visual = mkWaitFor(renderer.renderScratch(
        QStringLiteral("{\"width\": 800, \"height\": 600, \"strokes\": [{\"color\": \"#FF0000\","
                       " \"width\": 10, \"points\": [[100, 100], [300, 100]]}]}"),
        {}));
    ASSERT_TRUE(visual);
    EXPECT_EQ(visual->format(), NoteExportVisualFormat::png);
    // The visual reports the board's own size, 800 x 600, while the PNG inside holds 1200 x 900
    // pixels, so the page lays it out at board size with finer detail.
    EXPECT_EQ(visual->width(), 800);
    EXPECT_EQ(visual->height(), 600);
    EXPECT_TRUE(visual->dataUri().startsWith(QLatin1String("data:image/png;base64,")));
    const QImage picture = pictureOf(*visual);
    EXPECT_EQ(picture.size(), QSize(1200, 900));
    EXPECT_EQ(picture.pixelColor(5, 5), QColor(Qt::white));
    // 24 x 1.5 = 36. The row y = 5 stays near the top edge, away from the stroke.
    EXPECT_EQ(picture.pixelColor(36, 5), QColor(0xEF, 0xEF, 0xEF)); // the grid line at x = 24
    // (200, 100) x 1.5 = (300, 150), the middle of a stroke that runs from x = 100 to 300 and is
    // 10 wide, so smoothing at its edges cannot change the colour.
    EXPECT_EQ(picture.pixelColor(300, 150), QColor(Qt::red));      // the stroke at (200, 100)
}

TEST(CanvasNoteExportVisualRendererTest, BoardStrokesFromAnAssetOfTheNote)
{
    CanvasNoteExportVisualRenderer renderer = rendererWithoutMermaid();
    const QString asset = QLatin1String("data:application/vnd.mnemark.scratch+json;base64,")
                          + QString::fromLatin1(QByteArrayLiteral(
                                "{\"strokes\": [{\"color\": \"#0000FF\", \"width\": 20, "
                                "\"points\": [[50, 50]]}]}")
                                                    .toBase64());
    // The board names its strokes as mk:scratch_a, while the asset map is keyed by scratch_a
    // without the prefix. The width and height come from the board and the strokes from the asset.
    const auto visual = mkWaitFor(renderer.renderScratch(
        QStringLiteral("{\"width\": 100, \"height\": 100, \"asset\": \"mk:scratch_a\"}"),
        {{QStringLiteral("scratch_a"), asset}}));
    ASSERT_TRUE(visual);
    // The single point (50, 50) must show as a dot: its centre lands at 50 x 1.5 = 75.
    EXPECT_EQ(pictureOf(*visual).pixelColor(75, 75), QColor(Qt::blue));
}

TEST(CanvasNoteExportVisualRendererTest, MissingAssetIsPicturedAsTheErrorBox)
{
    CanvasNoteExportVisualRenderer renderer = rendererWithoutMermaid();
    const auto visual =
        mkWaitFor(renderer.renderScratch(QStringLiteral("{\"asset\": \"mk:scratch_x\"}"), {}));
    ASSERT_TRUE(visual);
    EXPECT_EQ(visual->width(), 640);
    EXPECT_EQ(visual->height(), 360);
    const QImage picture = pictureOf(*visual);
    // Two pixels in from the far corner is still plain background, clear of the message. It is
    // counted from the picture's real size, which differs from the reported 640 x 360 if the
    // picture is scaled.
    EXPECT_EQ(picture.pixelColor(picture.width() - 2, picture.height() - 2), QColor(0xFF, 0xF3, 0xF3));
    // The message is drawn in its dark red inside the insets.
    bool hasMessageInk = false;
    for (int y = 12; y < 60 && !hasMessageInk; ++y) {
        for (int x = 18; x < 600 && !hasMessageInk; ++x) {
            const QColor pixel = picture.pixelColor(x, y);
            // The background's green of 0xF3 is far above the limit of 0x90, so only darker ink
            // can match.
            hasMessageInk = pixel.red() < 0xC0 && pixel.green() < 0x90;
        }
    }
    EXPECT_TRUE(hasMessageInk);
}

TEST(CanvasNoteExportVisualRendererTest, InvalidTexIsPicturedAtTwiceItsSize)
{
    CanvasNoteExportVisualRenderer renderer = rendererWithoutMermaid();
    const auto visual = mkWaitFor(renderer.renderMath(QStringLiteral("\\frac{")));
    ASSERT_TRUE(visual);
    // Both sizes are optional, so this asks whether they are set, not whether they are above zero;
    // the lines below dereference them.
    ASSERT_TRUE(visual->width() && visual->height());
    EXPECT_GT(*visual->width(), 20);
    const QImage picture = pictureOf(*visual);
    EXPECT_EQ(picture.size(), QSize(qRound(*visual->width() * 2), qRound(*visual->height() * 2)));
    bool hasInk = false;
    for (int y = 0; y < picture.height() && !hasInk; ++y) {
        for (int x = 0; x < picture.width() && !hasInk; ++x) {
            // The formula lies on a transparent ground, so ink is found by its opacity, whatever
            // its colour.
            hasInk = picture.pixelColor(x, y).alpha() > 128;
        }
    }
    EXPECT_TRUE(hasInk);
}

TEST(CanvasNoteExportVisualRendererTest, MermaidAnswersBecomeSvgOrNothing)
{
    // Starts as dark so that the later check for light can pass only if the callback ran and was
    // given light.
    MkBrightness asked = MkBrightness::dark;
    CanvasNoteExportVisualRenderer renderer(
        [] { return nullptr; },
        [&asked](MkBrightness brightness, QString source) -> QCoro::Task<MkMermaidRenderResult> {
            asked = brightness;
            if (source == QLatin1String("bad")) {
                co_return MkMermaidRenderError{QStringLiteral("Parse error")};
            }
            co_return MkMermaidSvgResult{QStringLiteral("<svg/>"), 120.0};
        });
    const auto visual = mkWaitFor(renderer.renderMermaid(QStringLiteral("graph TD")));
    ASSERT_TRUE(visual);
    EXPECT_EQ(*visual, NoteExportVisual(NoteExportVisualFormat::svg, QByteArrayLiteral("<svg/>"),
                                        std::nullopt, 120.0));
    EXPECT_EQ(asked, MkBrightness::light);
    // An engine error is not thrown on to the caller: it arrives as an empty optional.
    EXPECT_FALSE(mkWaitFor(renderer.renderMermaid(QStringLiteral("bad"))));
}

TEST(CanvasNoteExportVisualRendererTest, SilentMermaidEngineGivesUpAfterTwentySecondsAndExportGoesOn)
{
    MkManualClock clock;
    MkManualTimerFactory timers(clock);
    // Started but given no result, so the future stays pending and the engine looks alive but
    // silent.
    QPromise<MkMermaidRenderResult> never;
    never.start();
    CanvasNoteExportVisualRenderer renderer(
        [] { return nullptr; },
        [&never](MkBrightness, QString) -> QCoro::Task<MkMermaidRenderResult> {
            co_return co_await never.future();
        },
        timers);
    // Queued before the blocking wait so that the clock moves while the render is already waiting.
    // Advancing it earlier would pass before the timeout timer exists.
    QTimer::singleShot(0, [&] {
        timers.advance(std::chrono::milliseconds(19999));
        // At 19999 ms the timer must still be running; one more millisecond reaches 20000 and ends
        // the wait.
        EXPECT_EQ(timers.activeTimerCount(), 1);
        timers.advance(std::chrono::milliseconds(1));
    });
    const QString page = mkWaitFor(HtmlNoteRenderer::render(
        QStringLiteral("```mermaid\nA-->B\n```\n\nAfter."), {}, QStringLiteral("T"), renderer));
    // The diagram falls back to its escaped source as a code block, and the paragraph after it is
    // still rendered.
    EXPECT_TRUE(page.contains(QLatin1String("<pre><code class=\"language-mermaid\">A--&gt;B\n")));
    EXPECT_TRUE(page.contains(QLatin1String("<p>After.</p>")));
    // A late answer is dropped.
    never.addResult(MkMermaidSvgResult{QStringLiteral("<svg/>"), std::nullopt});
    never.finish();
}

// Exports print on white: a window in the black theme still gets light diagrams and dark math.
TEST(CanvasNoteExportVisualRendererTest, PicturesArePrintLightInABlackWindow)
{
    // Unlike the tests above, the renderer gets a real widget here, so the black theme is there to
    // be picked up by mistake.
    QWidget page;
    MkViewContext::install(&page, buildBlackTheme(QLocale(QLocale::English)), false);
    QList<MkBrightness> asked;
    CanvasNoteExportVisualRenderer renderer(
        [&page] { return &page; },
        [&asked](MkBrightness brightness, QString) -> QCoro::Task<MkMermaidRenderResult> {
            asked.append(brightness);
            co_return MkMermaidSvgResult{QStringLiteral("<svg/>"), std::nullopt};
        });
    ASSERT_TRUE(mkWaitFor(renderer.renderMermaid(QStringLiteral("graph TD"))));
    EXPECT_EQ(asked, QList<MkBrightness>{MkBrightness::light});
    // Math takes the light theme's text colour: dark ink for a white page.
    const auto math = mkWaitFor(renderer.renderMath(QStringLiteral("x+y")));
    ASSERT_TRUE(math);
    const QImage picture = pictureOf(*math);
    // Starts at alpha 0, so the loop ends with the most opaque pixel. That is a point inside a
    // glyph rather than a smoothed edge, which makes its colour the true text colour.
    QColor ink(Qt::transparent);
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            if (picture.pixelColor(x, y).alpha() > ink.alpha()) {
                ink = picture.pixelColor(x, y);
            }
        }
    }
    EXPECT_EQ(ink.alpha(), 255);
    // Lightness runs from 0 to 255, so a light text colour meant for a black window would fail
    // here.
    EXPECT_LT(ink.lightness(), 96);
}
