/*
 * Renders an export's Mermaid diagrams, scratch boards and math into picture bytes without showing
 * a widget. Mermaid source goes to the injected engine, whose answer races a timer through a
 * shared MermaidRace. Boards and formulas are laid out here and painted into an image by
 * capturePainting, which encodes it as PNG. The timer factory is held by reference and the picture
 * factory by plain pointer, so both must outlive the renderer.
 */
#include "ui/note_export/mk_canvas_note_export_visual_renderer.h"

#include "editor/mk_editor/document/assets/mk_data_uri.h"
#include "editor/mk_editor/view/node_view/scratch_board/mk_scratch_board_canvas.h"
#include "editor/mk_editor/view/node_view/scratch_board/mk_scratch_board_document.h"
#include "editor/mk_editor/view/node_view/scratch_board/mk_scratch_board_error.h"
#include "editor/mk_editor/view/widget/node_view/mk_tex_math_view.h"
#include "theme/mk_app_themes.h"
#include "theme/mk_theme_font.h"
#include "ui/mk_view_context.h"

#include <QBuffer>
#include <QFuture>
#include <QGuiApplication>
#include <QImage>
#include <QLocale>
#include <QPainter>
#include <QPromise>

#include <QCoroFuture>

#include <cmath>
#include <memory>

namespace {

// The engine's answer or the time limit, whichever comes first; the later one is dropped.
struct MermaidRace
{
    QPromise<std::optional<NoteExportVisual>> promise;
    bool done = false;

    void finish(const std::optional<NoteExportVisual> &visual)
    {
        // The timer and the engine both end up here, so the second call must leave before it
        // touches a promise that is already finished.
        if (done) {
            return;
        }
        done = true;
        promise.addResult(visual);
        promise.finish();
    }
};

// Left to run on its own: the engine's request is not withdrawn when the time limit passes.
QCoro::Task<void> awaitMermaidEngine(QCoro::Task<MkMermaidRenderResult> request,
                                     std::shared_ptr<MermaidRace> race)
{
    try {
        const MkMermaidRenderResult result = co_await std::move(request);
        if (const auto *svg = std::get_if<MkMermaidSvgResult>(&result)) {
            // Only the height is taken over from the engine's result; the width stays unset.
            race->finish(NoteExportVisual(NoteExportVisualFormat::svg, svg->svg.toUtf8(),
                                          std::nullopt, svg->height));
        } else {
            race->finish(std::nullopt);
        }
    } catch (...) {
        // An exception counts as no picture, so the waiting export gets its answer at once instead
        // of at the time limit.
        race->finish(std::nullopt);
    }
}

// A view with an inset around it, at its natural size.
class PaddedView : public QWidget
{
public:
    // The widget is as large as the content's size hint plus the inset: content of 40 by 20 with
    // margins 2, 1, 2, 1 gives 44 by 22.
    PaddedView(std::unique_ptr<QWidget> content, QMargins padding) : m_padding(padding)
    {
        content->setParent(this);
        content->resize(content->sizeHint());
        content->move(padding.left(), padding.top());
        resize(content->width() + padding.left() + padding.right(),
               content->height() + padding.top() + padding.bottom());
        // From setParent on this widget owns the content, so the unique pointer must give up its
        // claim or it would delete the child here.
        content.release();
    }

private:
    QMargins m_padding;
};

} // namespace

MkThemeData CanvasNoteExportVisualRenderer::exportTheme(const QWidget *context)
{
    const MkThemeData &shown = MkViewContext::themeOf(context);
    // The light colours with the window's fonts, which follow its language.
    MkThemeData theme = buildLightTheme(QLocale());
    theme.fontFamilyFallback = shown.fontFamilyFallback;
    theme.textTheme = shown.textTheme;
    return theme;
}

CanvasNoteExportVisualRenderer::CanvasNoteExportVisualRenderer(
    ContextGetter contextGetter, MermaidRenderer renderMermaid, const MkTimerFactory &timers,
    const MkSvgPictureFactory *svgPictures)
    : m_contextGetter(std::move(contextGetter)), m_renderMermaid(std::move(renderMermaid)),
      m_timers(timers), m_svgPictures(svgPictures)
{
}

const MkSvgPictureFactory &CanvasNoteExportVisualRenderer::svgPictures() const
{
    return m_svgPictures ? *m_svgPictures : NoteExportVisualRenderer::svgPictures();
}

QCoro::Task<std::optional<NoteExportVisual>>
CanvasNoteExportVisualRenderer::renderMermaid(QString source)
{
    try {
        if (!m_renderMermaid) {
            co_return std::nullopt;
        }
        // Exports print light whatever the window shows: a diagram drawn for the dark theme
        // is drawn again.
        const MkBrightness brightness = MkBrightness::light;
        // Shared by the timer callback, the engine coroutine and this one, so whichever ends last
        // still finds it alive.
        auto race = std::make_shared<MermaidRace>();
        race->promise.start();
        const QFuture<std::optional<NoteExportVisual>> answer = race->promise.future();
        const std::unique_ptr<MkSingleShotTimer> limit =
            m_timers.createSingleShotTimer([race] { race->finish(std::nullopt); });
        // An engine that hangs holds up a diagram for 20000 ms, after which the answer is none.
        limit->start(kMermaidTimeout);
        // Kept but not awaited: a QCoro task starts running when it is created, and dropping the
        // handle on return does not stop it.
        QCoro::Task<void> running = awaitMermaidEngine(m_renderMermaid(brightness, source), race);
        const std::optional<NoteExportVisual> visual = co_await answer;
        limit->cancel();
        co_return visual;
    } catch (...) {
        co_return std::nullopt;
    }
}

QCoro::Task<std::optional<NoteExportVisual>>
CanvasNoteExportVisualRenderer::renderScratch(QString source, Assets assets)
{
    try {
        // Looks up a reference such as "mk:logo" under the key "logo". Other prefixes, unknown
        // keys and data URIs that cannot be decoded give none, so one bad asset does not end the
        // parse with an exception.
        const auto resolveAsset = [&assets](const QString &reference) -> std::optional<QString> {
            if (!reference.startsWith(QLatin1String("mk:"))) {
                return std::nullopt;
            }
            const auto found = assets.constFind(reference.mid(3));
            if (found == assets.constEnd()) {
                return std::nullopt;
            }
            try {
                return QString::fromUtf8(MkDataUri::parse(*found).decodeBytes());
            } catch (const std::exception &) {
                return std::nullopt;
            }
        };
        auto board = std::make_shared<const ScratchBoardDocument>(
            ScratchBoardDocument::parse(source, resolveAsset));
        std::shared_ptr<MkRenderBox> box;
        if (board->isValid()) {
            auto canvas = std::make_shared<ScratchBoardCanvas>();
            canvas->configure(board, false, false);
            box = canvas;
        } else {
            // An invalid board is exported as the picture of its error box.
            box = std::make_shared<ScratchBoardError>(*board->errorMessage());
        }
        // Rounded once for both layout and picture, so the two agree: a board of 300.4 by 200.6
        // becomes 300 by 201. An error box gets the size its board reports.
        const QSize size(static_cast<int>(std::lround(board->width())),
                         static_cast<int>(std::lround(board->height())));
        box->layout(MkBoxConstraints::tight(QSizeF(size)));
        co_return capturePainting(size, 1.5, [&box](QPainter &painter) {
            box->paint(painter, QPointF());
        });
    } catch (...) {
        co_return std::nullopt;
    }
}

QCoro::Task<std::optional<NoteExportVisual>> CanvasNoteExportVisualRenderer::renderMath(QString tex)
{
    try {
        const QWidget *context = m_contextGetter ? m_contextGetter() : nullptr;
        const MkThemeData theme = exportTheme(context);
        MkTextStyle style = theme.textTheme.bodyMedium;
        // Replaces the theme's own size, so formulas come out the same whatever text size the
        // window uses.
        style.fontSize = 16;
        const QFont font =
            mkFontFromTextStyle(style, context ? context->font() : QGuiApplication::font());
        const QColor color = QColor::fromRgba(style.color.value_or(theme.colorScheme.onSurface));
        PaddedView view(std::make_unique<MkTexMathView>(tex, font, color), QMargins(2, 1, 2, 1));
        co_return captureView(view, 2);
    } catch (...) {
        co_return std::nullopt;
    }
}

std::optional<NoteExportVisual> CanvasNoteExportVisualRenderer::captureView(QWidget &view,
                                                                             double pixelRatio)
{
    // Qt sets this attribute once resize was called, so a view that sized itself, as PaddedView
    // does, keeps its size and only an unsized one takes its hint.
    if (!view.testAttribute(Qt::WA_Resized)) {
        view.resize(view.sizeHint());
    }
    // The view is never shown: it is painted straight into the picture, at full opacity.
    return capturePainting(view.size(), pixelRatio, [&view](QPainter &painter) {
        // Without DrawWindowBackground among the flags, the view's window background is not
        // painted and the picture stays transparent around the content.
        view.render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
    });
}

std::optional<NoteExportVisual>
CanvasNoteExportVisualRenderer::capturePainting(QSize size, double pixelRatio,
                                                const std::function<void(QPainter &)> &paint)
{
    if (size.isEmpty() || pixelRatio <= 0) {
        return std::nullopt;
    }
    // Only the bitmap is scaled, while the visual keeps the logical size: 300 by 201 at ratio 1.5
    // gives 450 by 302 pixels, 301.5 being rounded up.
    QImage image(QSize(static_cast<int>(std::lround(size.width() * pixelRatio)),
                       static_cast<int>(std::lround(size.height() * pixelRatio))),
                 QImage::Format_ARGB32_Premultiplied);
    // QImage is null when its memory cannot be allocated, for instance for a huge board.
    if (image.isNull()) {
        return std::nullopt;
    }
    // Set before painting, so the painter works in logical coordinates and the scaling needs no
    // transform.
    image.setDevicePixelRatio(pixelRatio);
    image.fill(Qt::transparent);
    {
        // The enclosing scope ends the painter before the image is encoded.
        QPainter painter(&image);
        paint(painter);
    }
    QByteArray png;
    QBuffer buffer(&png);
    if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG") || png.isEmpty()) {
        return std::nullopt;
    }
    return NoteExportVisual(NoteExportVisualFormat::png, png, size.width(), size.height());
}
