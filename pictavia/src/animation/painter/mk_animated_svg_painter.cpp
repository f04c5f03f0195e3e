/*
 * Runs one frame from start to finish and holds the small services the rest of the painter leans
 * on. A paint readies the caches, publishes the document's style rules in a shared paint state,
 * maps the document into the given size, draws the background and then hands the root to the tree
 * walk. Any exception ends the frame: the canvas and shared state are put back and the failure is
 * logged. The visit budget bounds how much work a walk may do, and running out marks the picture
 * as too complex. Log entries outlive a painter, since they are tied to the document.
 */
#include "pictavia/src/animation/painter/mk_animated_svg_painter.h"

#include "foundation/mk_text.h"
#include "logging/mk_app_logger.h"
#include "pictavia/src/animation/css/mk_css_cascade.h"
#include "pictavia/src/animation/mk_preserve_aspect_ratio.h"
#include "pictavia/src/animation/mk_svg_dom.h"
#include "pictavia/src/animation/painter/mk_svg_canvas.h"

#include <vector>

namespace {

const QString kPaintLogArea = QStringLiteral("svg paint");

// Uses its own stack instead of recursion, so a deeply nested document cannot exhaust the call
// stack. Only children are followed, not references, so an element that many use elements point to
// counts once.
qint64 countElements(const SvgNode &root)
{
    qint64 count = 0;
    std::vector<const SvgNode *> pending{&root};
    while (!pending.empty()) {
        const SvgNode *node = pending.back();
        pending.pop_back();
        ++count;
        for (const std::shared_ptr<SvgNode> &child : node->children()) {
            pending.push_back(child.get());
        }
    }
    return count;
}

// Rethrowing is the way to get the exception's type back. The pointer must not be null.
QString exceptionText(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &exception) {
        return QString::fromUtf8(exception.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

} // namespace

// The document must not be null: the methods dereference it without a check.
AnimatedSvgPainter::AnimatedSvgPainter(std::shared_ptr<SvgDocument> document,
                                       ImageMap decodedImages, ImageMap lightingVariants, ImageMap displacementVariants,
                                       std::optional<double> currentTime, bool hasAnimations,
                                       bool clipToViewBox)
    : m_document(std::move(document)), m_decodedImages(std::move(decodedImages)),
      m_lightingVariants(std::move(lightingVariants)),
      m_displacementVariants(std::move(displacementVariants)), m_currentTime(currentTime),
      m_hasAnimations(hasAnimations), m_clipToViewBox(clipToViewBox)
{
}

void AnimatedSvgPainter::paint(MkSvgCanvas &canvas, QSizeF size)
{
    const AnimatedSvgInheritedValueMemoScope inheritedValues;
    // Taken before the first save, so a failure deep in the walk unwinds every save made since,
    // not just the one below.
    const int entrySaveCount = canvas.saveCount();
    m_tooComplex = false;
    try {
        m_renderCache.prepareFrame(m_currentTime, m_hasAnimations);
        // Definitions resolved for an earlier frame may hold outdated animated values. A still
        // picture keeps them from paint to paint.
        if (m_hasAnimations) {
            m_gradientDefinitionCache.clear();
            m_markerDefinitionCache.clear();
            m_patternDefinitionCache.clear();
        }
        AnimatedSvgPaintState &state = AnimatedSvgPaintState::current();
        state.activeStyleRules = &m_document->selectorRules();
        state.activeCascadeResolver =
            std::make_shared<CssCascadeResolver>(m_document->selectorRules());

        const Matrix4x4 viewBoxTransform = computeViewBoxTransform(size);
        canvas.save();
        canvas.transform(viewBoxTransform);
        const std::optional<QRectF> &viewBox = m_document->viewBox();
        // The clip follows the transform because the viewBox is in document units.
        if (m_clipToViewBox && viewBox) {
            canvas.clipRect(*viewBox, true);
        }
        if (const std::optional<QColor> background = resolveDocumentBackgroundColor()) {
            canvas.drawRect(viewBox ? *viewBox : QRectF(QPointF(0, 0), size), *background);
        }
        paintNode(canvas, m_document->root());
        canvas.restore();
        state.activeStyleRules = nullptr;
        state.activeCascadeResolver.reset();
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        // A canvas that failed once may fail again while it is put back; the state is
        // cleared either way so the next paint starts whole.
        try {
            canvas.restoreToCount(entrySaveCount);
        } catch (...) {
        }
        AnimatedSvgPaintState::clear();
        logOnce(LogKind::paintFailed,
                QStringLiteral("Painting the SVG picture failed: ") + exceptionText(error));
    }
}

Matrix4x4 AnimatedSvgPainter::computeViewBoxTransform(QSizeF size) const
{
    return computeViewBoxTransform(*m_document, size);
}

// Scales first, then moves. If the layout fills a 200 by 100 box from the viewBox 10 20 100 50,
// both scales are 2 and the shift is -20, -40, so the point (10, 20) lands on (0, 0).
Matrix4x4 AnimatedSvgPainter::computeViewBoxTransform(const SvgDocument &document, QSizeF size)
{
    QRectF source;
    if (const std::optional<QRectF> &viewBox = document.viewBox()) {
        source = *viewBox;
    } else if (document.width() && document.height() && *document.width() > 0
               && *document.height() > 0) {
        source = QRectF(0, 0, *document.width(), *document.height());
    } else {
        // Without a viewBox, both lengths must be present and positive; otherwise the content
        // keeps its own units.
        return Matrix4x4::identity();
    }
    const SvgViewportLayout layout =
        resolveSvgViewportLayout(document.activePreserveAspectRatio(), source.size(),
                                 QRectF(QPointF(0, 0), size));
    const QRectF &destination = layout.rect;
    const double sx = destination.width() / source.width();
    const double sy = destination.height() / source.height();
    const double tx = destination.left() - source.left() * sx;
    const double ty = destination.top() - source.top() * sy;
    return Matrix4x4::translation(tx, ty, 0) * Matrix4x4::scale(sx, sy, 1);
}

// The attribute wins over the style, but one that does not read as a colour falls through to it.
// Among style declarations the first readable one wins, not the last.
std::optional<QColor> AnimatedSvgPainter::resolveDocumentBackgroundColor() const
{
    const SvgNode &root = *m_document->root();
    if (const std::optional<QString> attribute = getString(root, QStringLiteral("background-color"));
        attribute && !mkTrim(*attribute).isEmpty()) {
        if (std::optional<QColor> color = parseColor(*attribute)) {
            return color;
        }
    }
    const std::optional<QString> style = getString(root, QStringLiteral("style"));
    if (!style || mkTrim(*style).isEmpty()) {
        return std::nullopt;
    }
    for (const QString &piece : style->split(u';')) {
        const qsizetype colon = piece.indexOf(u':');
        // Skips a piece with no colon (-1) and one with no name before it (0).
        if (colon <= 0) {
            continue;
        }
        if (mkTrim(piece.left(colon)).compare(QLatin1String("background-color"), Qt::CaseInsensitive)
            != 0) {
            continue;
        }
        const QString value = mkTrim(piece.mid(colon + 1));
        if (value.isEmpty()) {
            continue;
        }
        if (std::optional<QColor> color = parseColor(value)) {
            return color;
        }
    }
    return std::nullopt;
}

// A document of 10 elements gets 100000 + 4 * 10 = 100040 visits.
void AnimatedSvgPainter::resetVisitBudget()
{
    m_walkDepth = 0;
    m_visitsLeft = kBaseVisitBudget + kVisitsPerDocumentElement * countElements(*m_document->root());
}

// With one visit left the call succeeds and leaves 0; the next call fails, and the count never
// drops below zero here.
bool AnimatedSvgPainter::takeVisit()
{
    if (m_visitsLeft <= 0) {
        m_tooComplex = true;
        logOnce(LogKind::budgetSpent,
                QStringLiteral("The SVG picture reuses its content too often; the rest is not drawn"));
        return false;
    }
    --m_visitsLeft;
    return true;
}

void AnimatedSvgPainter::markTooComplex(const QString &what)
{
    // Set on every call, even when the log stays silent, because the flag describes this paint
    // alone.
    m_tooComplex = true;
    logOnce(LogKind::workBounded, QStringLiteral("The SVG picture is too complex to draw whole: ") + what);
}

// Only the kind is compared, not the text: a second workBounded message with another reason is
// dropped for the same document.
void AnimatedSvgPainter::logOnce(LogKind kind, const QString &message) const
{
    // Animated pictures repaint every frame with a new painter, so the memory of what was
    // logged is kept by document.
    struct Logged
    {
        // Weak, so that remembering a message does not keep its document alive.
        std::weak_ptr<SvgDocument> document;
        LogKind kind;
    };
    // Shared by all painters without a lock, which relies on painting staying on one thread.
    static std::vector<Logged> logged;
    std::erase_if(logged, [](const Logged &entry) { return entry.document.expired(); });
    const std::weak_ptr<SvgDocument> document = m_document;
    for (const Logged &entry : logged) {
        // Neither pointer ordering before the other means both share one owner, which tells
        // documents apart without locking them.
        if (entry.kind == kind && !entry.document.owner_before(document)
            && !document.owner_before(entry.document)) {
            return;
        }
    }
    logged.push_back({document, kind});
    MkAppLogger::error(message, kPaintLogArea);
}
