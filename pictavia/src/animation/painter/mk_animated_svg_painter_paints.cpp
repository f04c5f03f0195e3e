/*
 * Builds the paints for a shape's fill and stroke from its inherited properties, and cuts outlines
 * into dashes. Both paint kinds go through createPaint, which gives up early when there is nothing
 * to draw, then settles stroke geometry, opacity, and finally the shader or colour. Dashing is
 * separate: buildDashedPath returns a new path holding the dashes, or the given path when no
 * usable pattern exists. Limits on segments and steps keep its work bounded.
 */
#include "pictavia/src/animation/painter/mk_animated_svg_painter.h"

#include "foundation/mk_text.h"
#include "pictavia/src/animation/mk_animated_svg_picture_state.h"
#include "pictavia/src/animation/mk_svg_dom.h"
#include "pictavia/src/animation/painter/mk_svg_path_measure.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace {

// Dash segments one contour may give, and a whole path: a pathLength or dash that shrinks the
// dashes to nothing must not hang the paint or fill the memory.
constexpr int kMaxDashesPerContour = 100000;
// Needed beside the contour limit, because a path may have very many contours.
constexpr qint64 kMaxDashesPerPath = 1000000;
// A plain dash and gap pattern takes about two steps per dash, so it meets the dash limit first;
// this one stops patterns that step without drawing.
constexpr qint64 kMaxDashStepsPerPath = 4 * kMaxDashesPerPath;
// Entries up to this length count as having none: they give a dot or nothing, and do not move the
// pen.
constexpr double kShortDash = 1e-6;

// NaN needs its own case, as std::clamp would pass it through; it counts as opaque.
double clampedOpacity(double value)
{
    return std::isnan(value) ? 1.0 : std::clamp(value, 0.0, 1.0);
}

// A dash of no length draws only its caps; a hair of the path's direction orients a square one.
void appendDot(const MkSvgPathMeasure &measure, int contour, double at, QPainterPath &out)
{
    const std::optional<QPointF> point = measure.pointAt(contour, at);
    if (!point) {
        return;
    }
    // Where the contour has no tangent, the dot points along +x.
    const QPointF direction = measure.tangentAt(contour, at).value_or(QPointF(1, 0));
    out.moveTo(*point);
    out.lineTo(*point + direction * 1e-4);
}

} // namespace

// A style declaration wins over the attribute of the same name. The style is looked up in lower
// case, but the attribute under the name as given, since SVG attribute names such as viewBox are
// case-sensitive. Ancestors are not asked here.
QVariant AnimatedSvgPainter::getStyleOrAttributeValue(SvgNode &node, const QString &name)
{
    if (std::optional<QString> style = AnimatedSvgPictureState::extractStyleValue(node, name.toLower())) {
        return *style;
    }
    return node.getAttributeValue(name);
}

// Applies the sRGB transfer curve, which is linear near zero and a power above it: 0.5 becomes
// about 0.735, while 0 and 1 stay put.
double AnimatedSvgPainter::linearToSrgbOpacity(double opacity)
{
    const double x = clampedOpacity(opacity);
    const double encoded = x <= 0.0031308 ? 12.92 * x : 1.055 * std::pow(x, 1 / 2.4) - 0.055;
    return std::clamp(encoded, 0.0, 1.0);
}

// A missing color-interpolation, or one other than linearRGB in whatever case, leaves the opacity
// as it is.
double AnimatedSvgPainter::resolvePaintOpacityForColorInterpolation(SvgNode &node, double opacity)
{
    const QString interpolation =
        getInheritedString(node, QStringLiteral("color-interpolation")).value_or(QString()).toLower();
    return interpolation == u"linearrgb" ? linearToSrgbOpacity(opacity) : opacity;
}

std::optional<MkSvgPaint> AnimatedSvgPainter::createFillPaint(SvgNode &node,
                                                             std::optional<SvgBlendMode> blendMode,
                                                             const SvgColorFilter *colorFilter,
                                                             const SvgImageFilter *imageFilter,
                                                             const QRectF &bounds)
{
    // The switch is tested before any property is read, so a painter with fills turned off yields
    // no paint whatever the node says.
    if (!paintFill) {
        return std::nullopt;
    }
    return createPaint(node, MkSvgPaint::Style::fill, blendMode, colorFilter, imageFilter, bounds);
}

std::optional<MkSvgPaint> AnimatedSvgPainter::createStrokePaint(SvgNode &node,
                                                               std::optional<SvgBlendMode> blendMode,
                                                               const SvgColorFilter *colorFilter,
                                                               const SvgImageFilter *imageFilter,
                                                               const QRectF &bounds)
{
    if (!paintStroke) {
        return std::nullopt;
    }
    return createPaint(node, MkSvgPaint::Style::stroke, blendMode, colorFilter, imageFilter, bounds);
}

// Returns nullopt when nothing should be drawn. The order matters: stroke checks come first, then
// opacity, then the colour or shader that carries it, and the overrides last.
std::optional<MkSvgPaint> AnimatedSvgPainter::createPaint(SvgNode &node, MkSvgPaint::Style style,
                                                         std::optional<SvgBlendMode> blendMode,
                                                         const SvgColorFilter *colorFilter,
                                                         const SvgImageFilter *imageFilter,
                                                         const QRectF &bounds)
{
    const bool fill = style == MkSvgPaint::Style::fill;
    const QString property = fill ? QStringLiteral("fill") : QStringLiteral("stroke");
    const QVariant value = getInheritedAttributeValue(node, property);
    // A missing stroke means no stroke, but a missing fill goes on and ends up black, the SVG
    // default.
    if ((!fill && !value.isValid()) || AnimatedSvgPictureState::isPaintNone(value)) {
        return std::nullopt;
    }
    MkSvgPaint paint;
    paint.style = style;
    if (!fill) {
        const double width = getInheritedNumber(node, QStringLiteral("stroke-width")).value_or(1.0);
        // Qt strokes a width of 0 as a one-pixel hairline where SVG draws nothing, and a width
        // that is not a finite number has no outline to draw.
        if (!(width > 0) || !std::isfinite(width)) {
            return std::nullopt;
        }
        paint.strokeWidth = width;
        const QString effect =
            getInheritedString(node, QStringLiteral("vector-effect")).value_or(QString()).toLower();
        if (effect == u"non-scaling-stroke") {
            // Dividing by the scale cancels it again when the canvas applies it: width 2 under
            // scale 4 is stored as 0.5 and shows as 2. A scale that is zero, negative or not
            // finite leaves the width alone.
            const double scale = computeAccumulatedScale(node);
            if (scale > 0 && scale != 1 && std::isfinite(scale)) {
                paint.strokeWidth = width / scale;
            }
        }
        paint.cap = resolveStrokeLinecap(node);
        paint.join = resolveStrokeLinejoin(node);
        const double miterLimit =
            getInheritedNumber(node, QStringLiteral("stroke-miterlimit")).value_or(4.0);
        paint.miterLimit = std::isfinite(miterLimit) ? miterLimit : 4.0;
    }
    // With m_opacityInLayer set, the node's own opacity is kept out of the paint and just
    // fill-opacity or stroke-opacity counts.
    const double own = m_opacityInLayer ? 1.0 : getInheritedNumber(node, QStringLiteral("opacity")).value_or(1.0);
    const double ofPaint =
        getInheritedNumber(node, fill ? QStringLiteral("fill-opacity") : QStringLiteral("stroke-opacity"))
            .value_or(1.0);
    // Each factor is clamped before multiplying, so an opacity of 2 with a fill-opacity of 0.5
    // gives 0.5 and not 1.
    const double opacity =
        resolvePaintOpacityForColorInterpolation(node, clampedOpacity(clampedOpacity(own) * clampedOpacity(ofPaint)));
    paint.antiAlias = resolveShapeRendering(node);

    // A paint server is tried first. With a shader, the white colour serves to carry the opacity
    // in its alpha.
    if (std::optional<QBrush> shader = resolvePaintServerShader(value, bounds)) {
        paint.shader = std::move(shader);
        paint.color = QColor::fromRgbF(1, 1, 1, float(opacity));
    } else {
        // The colour is resolved on the node that supplied the value, which may be an ancestor, so
        // a colour that depends on its node is read where it was written.
        SvgNode *source = findInheritedAttributeSourceNode(node, property);
        const std::optional<QColor> color = resolveColorForNode(value, source ? *source : node);
        // A stroke colour that cannot be resolved drops the stroke, whereas a fill falls back to
        // black.
        if (!color && !fill) {
            return std::nullopt;
        }
        paint.color = applyOpacity(color.value_or(QColor(Qt::black)), opacity);
    }
    // The override replaces shader, colour and computed opacity alike. It cannot bring back a
    // paint of "none" or a stroke of no width, since those have already returned.
    if (const std::optional<QColor> &override = fill ? fillColorOverride : strokeColorOverride) {
        paint.shader.reset();
        paint.color = *override;
    }
    paint.imageFilter = imageFilter;
    paint.colorFilter = colorFilter;
    // The caller's blend mode wins; the node's mix-blend-mode is looked up only without one.
    paint.blendMode = blendMode ? blendMode : resolveMixBlendMode(node);
    return paint;
}

// Commas and white space separate alike, so "5, 3 2" gives 5, 3, 2. A token that cannot be read
// counts as 0, which keeps later entries in their dash or gap role.
QList<double> AnimatedSvgPainter::parseDashArray(const QString &text)
{
    static const QRegularExpression separators(QStringLiteral("[\\s,]+"));
    QList<double> values;
    for (const QString &token : mkTrim(text).split(separators, Qt::SkipEmptyParts)) {
        const double value = readNumberText(token).value_or(0.0);
        if (value >= 0) {
            values.append(value);
        }
    }
    // Dashes of no length stay: with round or square caps they are the dots of a dotted line.
    return values;
}

// Walks each contour with a pen position, the current pattern entry and the length left of it,
// copying the stretches that fall on dashes. Even entries are dashes and odd ones gaps.
QPainterPath AnimatedSvgPainter::buildDashedPath(const QPainterPath &path, SvgNode &node, bool *limitReached)
{
    const QString text =
        getInheritedString(node, QStringLiteral("stroke-dasharray")).value_or(QString());
    if (text.isEmpty() || text.toLower() == u"none") {
        return path;
    }
    QList<double> dashes = parseDashArray(text);
    // An empty list or one of nothing but zeros has no dash to draw, so the line stays solid.
    if (std::none_of(dashes.cbegin(), dashes.cend(), [](double value) { return value > 0; })) {
        return path;
    }
    // Repeating an odd list makes its length even, so the even index still means a dash after
    // wrapping: 5 3 2 becomes 5 3 2 5 3 2.
    if (dashes.size() % 2 == 1) {
        dashes += dashes;
    }
    const MkSvgPathMeasure measure(path);
    double scale = 1;
    bool scaled = false;
    // pathLength restates the length of the whole path, all contours together. An outline 200 long
    // with pathLength 100 doubles each dash, and the offset below as well.
    if (const std::optional<double> pathLength = getNumber(node, QStringLiteral("pathLength"));
        pathLength && *pathLength > 0) {
        const double total = measure.totalLength();
        if (total > 0) {
            scale = total / *pathLength;
            scaled = true;
            for (double &value : dashes) {
                value *= scale;
            }
        }
    }
    double period = 0;
    for (const double value : dashes) {
        period += value;
    }
    // Scaling or adding may have pushed the sum to zero or infinity; the phase below needs a
    // finite, positive divisor.
    if (!(period > 0) || !std::isfinite(period)) {
        return path;
    }
    double offset = getInheritedNumber(node, QStringLiteral("stroke-dashoffset")).value_or(0.0);
    if (scaled) {
        offset *= scale;
    }
    // fmod keeps the sign of the offset, so a negative result is moved up by one period: with
    // period 10, an offset of -3 becomes 7.
    double phase = std::isfinite(offset) ? std::fmod(offset, period) : 0.0;
    if (phase < 0) {
        phase += period;
    }
    // The entry the pattern starts in: the first whose end passes the phase, or a dash of no
    // length standing exactly at it.
    qsizetype startEntry = 0;
    double startRest = dashes.first();
    double runningEnd = 0;
    // For dashes 5 3 and phase 6 the ends are 5 and 8, so the pattern starts in entry 1, a gap,
    // with 2 units left.
    for (qsizetype index = 0; index < dashes.size(); ++index) {
        runningEnd += dashes.at(index);
        const bool dotHere = index % 2 == 0 && dashes.at(index) <= kShortDash && runningEnd == phase;
        if (runningEnd > phase || dotHere) {
            startEntry = index;
            startRest = runningEnd - phase;
            break;
        }
    }
    const bool drawsDots = resolveStrokeLinecap(node) != Qt::FlatCap;

    QPainterPath dashed;
    dashed.setFillRule(path.fillRule());
    qint64 pathSegments = 0;
    // Gaps and dots without caps add no segment, so the steps are bounded on their own.
    qint64 pathSteps = 0;
    bool bounded = false;
    for (int contour = 0; contour < measure.contourCount() && pathSegments < kMaxDashesPerPath
                          && pathSteps < kMaxDashStepsPerPath;
         ++contour) {
        const double length = measure.length(contour);
        if (!(length > 0)) {
            continue;
        }
        // Each contour starts the pattern afresh at the same phase instead of carrying on from the
        // previous one.
        double pos = 0;
        qsizetype entry = startEntry;
        double rest = startRest;
        int segments = 0;
        int shortSteps = 0;
        bool contourBounded = false;
        while (pos < length) {
            if (segments >= kMaxDashesPerContour || pathSegments >= kMaxDashesPerPath
                || ++pathSteps > kMaxDashStepsPerPath) {
                contourBounded = true;
                break;
            }
            const bool drawing = entry % 2 == 0;
            // A used-up entry also arrives here, with nothing left of it, and this branch is where
            // the pattern moves to the next entry. The pen stays where it is.
            if (rest <= kShortDash) {
                if (drawing && drawsDots) {
                    appendDot(measure, contour, pos, dashed);
                    ++segments;
                    ++pathSegments;
                }
                // Every entry this short: the pattern cannot move along the contour.
                if (++shortSteps > dashes.size()) {
                    break;
                }
                entry = (entry + 1) % dashes.size();
                rest = dashes.at(entry);
                continue;
            }
            shortSteps = 0;
            // The last entry is cut at the contour's end. What is left of it stays in rest, which
            // tells the check after the loop whether the entry ended right there.
            const double end = std::min(pos + rest, length);
            if (!(end > pos)) {
                // So far along that the entry is below the position's precision: the pen would
                // never move again.
                contourBounded = true;
                break;
            }
            if (drawing) {
                measure.appendSegment(contour, pos, end, dashed);
                ++segments;
                ++pathSegments;
            }
            rest -= end - pos;
            pos = end;
        }
        bounded = bounded || contourBounded;
        // A dash of no length due exactly at the end of an open contour still shows its caps.
        if (!contourBounded && drawsDots && rest <= kShortDash && !measure.isClosed(contour)
            && segments < kMaxDashesPerContour && pathSegments < kMaxDashesPerPath) {
            // With dashes 0 10 on an open line of length 20, the loop leaves dots at 0 and 10 and
            // stops at 20, before the next dot; this adds it. A closed contour ends on its own
            // start point, so it is left out.
            const qsizetype next = (entry + 1) % dashes.size();
            if (next % 2 == 0 && dashes.at(next) <= kShortDash) {
                appendDot(measure, contour, length, dashed);
                ++pathSegments;
            }
        }
    }
    // The flag is never cleared here, so the caller has to set it to false first and may share it
    // between calls.
    if (bounded && limitReached) {
        *limitReached = true;
    }
    return dashed;
}
