/*
 * Shows a rendered diagram, with a placeholder until the first answer arrives and a message when
 * rendering fails. A call to configure compares source, engine and page brightness with the
 * previous call and asks for a render when one of them changed. The answer comes back later
 * through acceptResult, which stores the result, the picture and the height that layout and paint
 * then use. Each render request takes a new generation number, and an answer with an older one is
 * dropped. Callbacks that may outlive the box test a weak pointer before they touch it.
 */
#include "editor/mk_editor/view/node_view/mermaid/mk_mermaid_diagram_preview.h"

#include "editor/mk_editor/view/layout/embedded/mk_mermaid_render_engine.h"
#include "editor/mk_editor/view/layout/embedded/mk_mermaid_render_scope.h"
#include "editor/mk_editor/view/render/mk_hit_test_result.h"
#include "editor/mk_editor/view/render/mk_pointer_event.h"
#include "editor/mk_editor/view/render/mk_svg_picture.h"
#include "foundation/mk_text.h"
#include "logging/mk_detached_task.h"
#include "platform/window/mk_frame_scheduler.h"
#include "theme/mk_theme_font.h"

#include <QGuiApplication>
#include <QObject>
#include <QPainter>

#include <algorithm>

namespace {

// The parameters are taken by value, so they live in the coroutine while it waits. The accept
// function holds a bare pointer to the preview, which is why it runs only if the preview still
// exists.
QCoro::Task<void> awaitMermaidPreviewRender(QCoro::Task<MkMermaidRenderResult> render,
                                            std::weak_ptr<MkRenderObject> preview,
                                            std::function<void(MkMermaidRenderResult)> accept)
{
    MkMermaidRenderResult result = co_await std::move(render);
    if (!preview.expired()) {
        accept(std::move(result));
    }
}

} // namespace

MermaidDiagramPreview::MermaidDiagramPreview() : m_frameContext(std::make_unique<QObject>()) {}

MermaidDiagramPreview::~MermaidDiagramPreview() = default;

void MermaidDiagramPreview::configure(const QString &source, TapAction onTap,
                                      PlaceholderBuilder placeholder,
                                      const MkNodeBuildContext &context)
{
    m_onTap = std::move(onTap);
    m_placeholderBuilder = std::move(placeholder);
    // A diagram is drawn in the colours of its page: a new theme draws it again.
    const bool pageChanged =
        m_configured && context.colorScheme.brightness != m_context.colorScheme.brightness;
    // Replaced only after the brightness was compared with the old context, and before a render
    // starts, which reads the brightness from here.
    m_context = context;
    MkMermaidRenderEngine *engine = MermaidRenderScope::of(context);
    // Read without a check, so the context must carry a render scope.
    m_svgPictures = context.mermaidRenderScope->svgPictures;
    const bool sourceChanged = !m_configured || source != m_source;
    const bool engineChanged = engine != m_engine;
    m_source = source;
    m_engine = engine;
    m_configured = true;
    // A new source or engine clears what is shown, as it no longer fits. A new brightness alone
    // keeps the old diagram on screen until the redrawn one arrives.
    if (engineChanged || sourceChanged) {
        requestRender();
    } else if (pageChanged) {
        requestRender(true);
    }
    updatePlaceholder();
    markNeedsLayout();
}

// Keeps the placeholder in step with the result. One already built stays through further configure
// calls, even if they bring another builder, and it goes as soon as there is a result.
void MermaidDiagramPreview::updatePlaceholder()
{
    if (m_result) {
        m_placeholder.set(nullptr);
    } else if (!m_placeholder && m_placeholderBuilder) {
        m_placeholder.set(m_placeholderBuilder());
    }
}

void MermaidDiagramPreview::visitChildren(const std::function<void(MkRenderObject &)> &visitor) const
{
    if (m_placeholder) {
        visitor(*m_placeholder.get());
    }
}

void MermaidDiagramPreview::requestRender(bool keepShown)
{
    if (!m_engine || mkTrim(m_source).isEmpty()) {
        return;
    }
    // Makes every earlier request stale. If requests 4 and 5 follow each other quickly, the answer
    // to 4 is ignored whenever it comes.
    const int generation = ++m_renderGeneration;
    if (!keepShown || !m_result) {
        // The result has to go first, because updatePlaceholder builds a placeholder only while
        // there is none.
        m_result.reset();
        m_picture.reset();
        updatePlaceholder();
        markNeedsLayout();
    }
    if (m_engine->isHostReady()) {
        startRender(generation);
        return;
    }
    // The page appears with the editor's next frame; start once that frame is done.
    const std::weak_ptr<MkRenderObject> self = weak_from_this();
    MkFrameScheduler &frames = MkFrameScheduler::instance();
    frames.addPostFrameCallback(m_frameContext.get(), [this, self, generation] {
        // A newer request may have come in while this one waited for the frame, and that one
        // starts its own render.
        if (!self.expired() && generation == m_renderGeneration) {
            startRender(generation);
        }
    });
    // Asks for a frame, so that the start does not depend on something else causing one.
    frames.requestFrame();
}

void MermaidDiagramPreview::startRender(int generation)
{
    // A later configure without an engine returns from requestRender before the generation
    // changes, so a waiting frame callback can still get here with no engine.
    if (!m_engine) {
        return;
    }
    const std::weak_ptr<MkRenderObject> self = weak_from_this();
    // Nobody waits for this task. It may finish after the preview is gone or after a newer
    // request, and the weak pointer and the generation cover these two cases.
    mkRunDetached(awaitMermaidPreviewRender(
                      m_engine->render(m_context.colorScheme.brightness, m_source), self,
                      [this, generation](MkMermaidRenderResult result) {
                          acceptResult(generation, std::move(result));
                      }),
                  QStringLiteral("A diagram preview failed"), QStringLiteral("mermaid"));
}

void MermaidDiagramPreview::acceptResult(int generation, MkMermaidRenderResult result)
{
    if (generation != m_renderGeneration) {
        return; // an answer for an older source
    }
    if (const auto *svg = std::get_if<MkMermaidSvgResult>(&result)) {
        // The padded height is kept within the two bounds. A result that names no height leaves
        // the box as high as it was.
        if (svg->height) {
            m_boxHeight = std::clamp(*svg->height + kHeightPadding, kMinimumHeight, kMaximumHeight);
        }
        // Without a factory from the scope, the one based on Qt SVG parses the picture.
        const MkSvgPictureFactory &pictures =
            m_svgPictures ? *m_svgPictures : MkSvgPictureFactory::qtSvg();
        const MermaidRenderScope &scope = *m_context.mermaidRenderScope;
        std::shared_ptr<MkSvgPicture> picture =
            pictures.parse(svg->svg, scope.imageFolder ? scope.imageFolder() : QString());
        // A picture that completes its load later asks for the paint it then needs.
        const std::weak_ptr<MkRenderObject> self = weak_from_this();
        // The callback captures a bare pointer to the preview, so the weak pointer is tested
        // before it is used.
        picture->setRepaintCallback([this, self] {
            if (!self.expired()) {
                markNeedsPaint();
            }
        });
        m_picture = std::move(picture);
    } else {
        // After a theme change the old picture may still be held, and it must not stay behind an
        // error.
        m_boxHeight = kMinimumHeight;
        m_picture.reset();
    }
    // Moved only now, since svg points into the local result and was read above.
    m_result = std::move(result);
    updatePlaceholder();
    markNeedsLayout();
    markNeedsPaint();
}

// While waiting, the box takes the size of its placeholder. With a result, or with no placeholder
// to show, it uses the stored height and the full width.
void MermaidDiagramPreview::performLayout()
{
    const MkBoxConstraints &box = constraints();
    if (!m_result) {
        if (m_placeholder) {
            m_placeholder->setOffset({});
            setSize(box.constrain(m_placeholder->layout(box)));
            return;
        }
    }
    // An unbounded width cannot be filled, so the smallest allowed width is taken instead.
    const double width = std::isfinite(box.maxWidth) ? box.maxWidth : box.minWidth;
    setSize(box.constrain(QSizeF(width, m_boxHeight)));
}

void MermaidDiagramPreview::paint(QPainter &painter, QPointF offset)
{
    if (!m_result) {
        if (m_placeholder) {
            paintChild(*m_placeholder.get(), painter, offset);
        }
        return;
    }
    const QRectF box(offset, size());
    painter.save();
    painter.setClipRect(box, Qt::IntersectClip);
    // A dark page's diagram is drawn in light ink, which the light box would swallow.
    const MkArgb background = m_context.colorScheme.brightness == MkBrightness::dark
                                  ? m_context.colors.codeBlockBackground
                                  : kBackground;
    painter.fillRect(box, QColor::fromRgba(background));
    if (const auto *error = std::get_if<MkMermaidRenderError>(&*m_result)) {
        paintError(painter, box, error->message);
    } else if (m_picture) {
        // A picture cut short at a bound would look whole, only wrong: the words say why it
        // is not drawn. Once known, it is not drawn again, which would take as long each time.
        if (!m_picture->isTooComplex()) {
            m_picture->paint(painter, box);
        }
        // Asked a second time because the paint just above may be what finds this out. The
        // background then covers the partly drawn picture before the message goes on top.
        if (m_picture->isTooComplex()) {
            painter.fillRect(box, QColor::fromRgba(background));
            paintError(painter, box, tooComplexText());
        }
    }
    painter.restore();
}

// The fixed sentence is used when the scope offers no text or an empty one.
QString MermaidDiagramPreview::tooComplexText() const
{
    const MermaidRenderScope *scope = m_context.mermaidRenderScope.get();
    const QString text = scope && scope->tooComplexText ? scope->tooComplexText() : QString();
    return text.isEmpty() ? QStringLiteral("This picture is too complex to draw.") : text;
}

void MermaidDiagramPreview::paintError(QPainter &painter, const QRectF &box,
                                       const QString &message) const
{
    // The error box is as high as its text, and the preview's box clips a long message.
    MkTextStyle style = m_context.baseTextStyle;
    style.fontSize = kErrorTextSize;
    style.color = kErrorText;
    const QFont font = mkFontFromTextStyle(style, QGuiApplication::font());
    const QFontMetricsF metrics(font);
    constexpr double horizontalPadding = 12;
    constexpr double verticalPadding = 10;
    // Leaves room for the padding and a border of 1 on both sides: a box 200 wide has 200 - 24 - 2
    // = 174 for text. A very narrow box gives 0 rather than a negative width.
    const double textWidth = std::max(0.0, box.width() - 2 * horizontalPadding - 2);
    // The height of 1e6 leaves room for the text to wrap freely. The width and flags match those
    // of the drawing below, so both break lines at the same places.
    const QRectF measured = metrics.boundingRect(QRectF(0, 0, textWidth, 1e6),
                                                 Qt::TextWordWrap | Qt::AlignLeft, message);
    // Text 30 high gives a container of 30 + 20 + 2 = 52, whatever the height of the preview.
    const QRectF container(box.left(), box.top(), box.width(),
                           measured.height() + 2 * verticalPadding + 2);
    painter.fillRect(container, QColor::fromRgba(kErrorBackground));
    painter.setPen(QPen(QColor::fromRgba(kErrorBorder), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(container.adjusted(0.5, 0.5, -0.5, -0.5));
    painter.setFont(font);
    painter.setPen(QColor::fromRgba(kErrorText));
    painter.drawText(QRectF(container.left() + 1 + horizontalPadding,
                            container.top() + 1 + verticalPadding, textWidth, measured.height()),
                     Qt::TextWordWrap | Qt::AlignLeft, message);
}

// The placeholder is the only child, so a diagram already shown is hit through hitTestSelf alone.
bool MermaidDiagramPreview::hitTestChildren(MkHitTestResult &result, QPointF position)
{
    return placeholder() && hitTestChild(*m_placeholder.get(), result, position);
}

bool MermaidDiagramPreview::hitTestSelf(QPointF)
{
    // The whole box takes the hit, so that a tap on the empty ground around the drawing works too.
    return true;
}

void MermaidDiagramPreview::handlePointerEvent(const MkPointerEvent &event)
{
    // The tap happens on release, and only inside the box, so dragging out before letting go does
    // nothing.
    if (event.type == QEvent::MouseButtonRelease && event.button == Qt::LeftButton && m_onTap
        && QRectF(QPointF(), size()).contains(event.localPosition)) {
        m_onTap();
    }
}
