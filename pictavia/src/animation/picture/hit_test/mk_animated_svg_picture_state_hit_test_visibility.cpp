/*
 * Decides whether a point on an SVG node still shows once the node's clip path, mask and
 * foreignObject viewport are taken into account. The point is first brought into the node's own
 * space, and the three tests then work there. Clip and mask references are followed by id, and the
 * shapes found are mapped into the same space and collected in a HitTestRegion, which is asked for
 * the point. A reference that leads nowhere usable hides nothing. Both shape walks ask
 * takeHitTestVisit before handling a node, so a refusal ends that branch with no shape added.
 */
#include "pictavia/src/animation/mk_animated_svg_picture_state.h"

#include "foundation/mk_text.h"
#include "pictavia/src/animation/mk_svg_color.h"
#include "pictavia/src/animation/mk_svg_dom.h"
#include "pictavia/src/animation/mk_svg_number.h"
#include "pictavia/src/animation/mk_switch_processing.h"

#include <QColor>
#include <QHash>
#include <QRegularExpression>

#include <cmath>

namespace {

// A chain of clip paths or of masks is followed at most this many references deep.
constexpr qsizetype kMaxVisibilityReferenceChain = 10;

// Half-open test: the left and top edges belong to the rectangle, the right and bottom edges do
// not. With x running from 0 to 10, 0 is inside and 10 is outside, so two rectangles sharing an
// edge do not both claim it. QRectF::contains would accept both edges.
bool visibilityRectContains(const QRectF &rect, QPointF point)
{
    return point.x() >= rect.left() && point.x() < rect.right() && point.y() >= rect.top()
           && point.y() < rect.bottom();
}

// Takes channels from 0 to 255. The weights add up to 1, so white gives 1 and black gives 0, while
// pure blue gives only 0.0722.
double visibilityLuminance(double red, double green, double blue)
{
    return 0.2126 * red / 255 + 0.7152 * green / 255 + 0.0722 * blue / 255;
}

} // namespace

// The matrix leads from node space to the space of the point, so its inverse is applied before
// testing.
bool AnimatedSvgPictureState::isPointVisibleForNode(SvgNode &node, QPointF point,
                                                    const QTransform &matrix)
{
    bool invertible = false;
    const QTransform inverse = matrix.inverted(&invertible);
    // A matrix without an inverse, such as a scale by 0, flattens the node to no area, so there is
    // nothing to show.
    if (!invertible) {
        return false;
    }
    return isPointVisibleInNodeSpace(node, inverse.map(point));
}

// Expects a point already in node space. The node must pass all three tests, and the first failure
// stops the rest. The empty sets start new reference chains, one for clip paths and one for masks.
bool AnimatedSvgPictureState::isPointVisibleInNodeSpace(SvgNode &node, QPointF point)
{
    return isPointInsideClipPath(node, point, {}) && isPointInsideMask(node, point, {})
           && isPointInsideForeignObjectViewport(node, point);
}

// Gives the bare id from either "#shape" or "url(#shape)", with optional quotes around the
// reference. Values such as "none", blank text and an invalid variant give nullopt, which callers
// take as having no reference. The '#' has to follow the bracket or quote directly, so
// "url(other.svg#shape)" gives nullopt as well.
std::optional<QString> AnimatedSvgPictureState::extractUrlId(const QVariant &value)
{
    if (!value.isValid()) {
        return std::nullopt;
    }
    const QString text = mkTrim(valueText(value));
    if (text.isEmpty()) {
        return std::nullopt;
    }
    // The size check keeps a lone "#" from yielding an empty id; it falls through to the pattern,
    // which does not match it either.
    if (text.startsWith(u'#') && text.size() > 1) {
        return text.mid(1);
    }
    // The pattern is not anchored, so a longer value such as "url(#m) luminance" still gives "m".
    static const QRegularExpression url(
        QStringLiteral("url\\(\\s*['\"]?#([^'\")\\s]+)['\"]?\\s*\\)"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = url.match(text);
    return match.hasMatch() ? std::optional<QString>(match.captured(1)) : std::nullopt;
}

// Returns true when the clip path lets the point through and also when no usable clip path is
// found. The visited set holds the ids of the clip paths already followed on the way here.
bool AnimatedSvgPictureState::isPointInsideClipPath(SvgNode &node, QPointF point,
                                                    const QSet<QString> &visited)
{
    QVariant reference;
    // A style declaration replaces the attribute even when it names no id: with "none" in the
    // style, a clip-path attribute on the same node is not looked at.
    if (const std::optional<QString> style = extractStyleValue(node, QStringLiteral("clip-path"))) {
        reference = *style;
    } else {
        reference = node.getAttributeValue(QStringLiteral("clip-path"));
    }
    const std::optional<QString> id = extractUrlId(reference);
    // An id already in the chain means the references form a loop, and a chain of ten ids is not
    // extended by an eleventh. Both end the recursion by treating the last reference as no clip.
    if (!id || visited.contains(*id) || visited.size() >= kMaxVisibilityReferenceChain) {
        return true;
    }
    const std::shared_ptr<SvgNode> clipPath = m_document->root()->findById(*id);
    if (!clipPath || clipPath->tag() != QLatin1String("clipPath")) {
        return true;
    }
    // The chain is a copy, so the caller's set stays as it was.
    QSet<QString> chain = visited;
    chain.insert(*id);
    // A clipPath element may itself be clipped. The point has to pass that clip too, and checking
    // it first avoids building this one's geometry for a point that is already out.
    if (!isPointInsideClipPath(*clipPath, point, chain)) {
        return false;
    }
    const QVariant units = clipPath->getAttributeValue(QStringLiteral("clipPathUnits"));
    // The units are resolved against the clipped node, not the clipPath element, because
    // objectBoundingBox refers to the bounds of the thing being clipped.
    const std::optional<QTransform> matrix = resolveContainerRootTransformForUnits(
        node, units.isValid() ? std::optional<QString>(valueText(units)) : std::nullopt);
    // Bounding box units were asked for but the node has no bounds to scale by, so the clip is not
    // applied.
    if (!matrix) {
        return true;
    }
    const std::optional<HitTestRegion> region = buildClipPathGeometryWithTransforms(*clipPath, *matrix);
    return !region || region->contains(point);
}

// Returns nullopt when no shape was added, which lets the caller tell that apart from a region
// that merely misses the point.
std::optional<HitTestRegion>
AnimatedSvgPictureState::buildClipPathGeometryWithTransforms(SvgNode &clipPath, const QTransform &matrix)
{
    HitTestRegion region;
    if (!appendClipPathGeometryWithTransforms(matrix, clipPath, region, {})) {
        return std::nullopt;
    }
    return region;
}

// Adds the outlines under this node to the region and returns whether at least one was added. The
// matrix leads from the space around the node to the clipped node's space; the node's own
// transform is applied to a copy, so siblings start from the same matrix. The uses set holds the
// ids of the use references entered on the way down.
bool AnimatedSvgPictureState::appendClipPathGeometryWithTransforms(const QTransform &matrix,
                                                                   SvgNode &node,
                                                                   HitTestRegion &region,
                                                                   const QSet<QString> &uses)
{
    if (!takeHitTestVisit()) {
        return false;
    }
    QTransform local = matrix;
    applyNodeTransform(local, node);
    const QString &tag = node.tag();
    if (tag == QLatin1String("clipPath") || tag == QLatin1String("g") || tag == QLatin1String("svg") || tag == QLatin1String("symbol")) {
        bool added = false;
        for (const std::shared_ptr<SvgNode> &child : node.children()) {
            // The recursive call has to stay on the left of ||. With "added" first, the walk would
            // stop at the first child that gave a shape and leave its later siblings out of the
            // region.
            added = appendClipPathGeometryWithTransforms(local, *child, region, uses) || added;
        }
        return added;
    }
    // Only the child that the switch selects takes part; its siblings are not drawn and so must
    // not clip.
    if (tag == QLatin1String("switch")) {
        const std::shared_ptr<SvgNode> active = resolveActiveSwitchChild(node);
        return active && appendClipPathGeometryWithTransforms(local, *active, region, uses);
    }
    if (tag == QLatin1String("use")) {
        const std::optional<QString> href = extractHrefId(node);
        // An id already entered on this path means a use that leads back to itself, which would
        // otherwise recurse without end.
        if (!href || href->isEmpty() || uses.contains(*href)) {
            return false;
        }
        const std::shared_ptr<SvgNode> reference = m_document->root()->findById(*href);
        if (!reference || !isUseReferenceAllowedTag(reference->tag())) {
            return false;
        }
        // QTransform::translate acts before the transform already held, so x and y count in the
        // use element's own units. If local scales by 2 and x is 5, the content moves by 10 in the
        // clipped node's space.
        QTransform useMatrix = local;
        useMatrix.translate(getNumber(node, QStringLiteral("x")).value_or(0),
                            getNumber(node, QStringLiteral("y")).value_or(0));
        if (isUseViewportReferenceTag(reference->tag())) {
            applyUseViewportTransform(useMatrix, node, *reference);
        }
        // Copying the set limits the check to nested references. Two sibling use elements may both
        // point at the same shape and both contribute.
        QSet<QString> chain = uses;
        chain.insert(*href);
        return appendClipPathGeometryWithTransforms(useMatrix, *reference, region, chain);
    }
    std::optional<QPainterPath> geometry = buildGeometryPath(node);
    if (!geometry) {
        return false;
    }
    // The fill rule belongs to this one shape, so it is set before the path joins the region,
    // where shapes with different rules can sit side by side.
    applyClipRuleToHitTestPath(*geometry, node);
    // Mapping the outline here means the region can later be asked about the node-space point
    // directly.
    region.shapes.append(local.map(*geometry));
    return true;
}

// Uses the inherited clip-rule; the shape's fill-rule plays no part here. Only "evenodd", in
// whatever letter case, selects the odd-even rule, and a missing or unknown value gives winding.
// Winding has to be set explicitly because a new QPainterPath starts as odd-even.
void AnimatedSvgPictureState::applyClipRuleToHitTestPath(QPainterPath &path, SvgNode &node)
{
    const std::optional<QString> rule = getInheritedString(node, QStringLiteral("clip-rule"));
    path.setFillRule(rule && mkTrim(*rule).toLower() == QLatin1String("evenodd") ? Qt::OddEvenFill : Qt::WindingFill);
}

// Finds its reference and limits the chain in the same way as isPointInsideClipPath. The point
// then has to pass the mask's own mask, the mask region rectangle and finally the mask's visible
// shapes. The answer is yes or no, so partial transparency is reduced to thresholds in
// hasMaskVisiblePaint.
bool AnimatedSvgPictureState::isPointInsideMask(SvgNode &node, QPointF point, const QSet<QString> &visited)
{
    QVariant reference;
    if (const std::optional<QString> style = extractStyleValue(node, QStringLiteral("mask"))) {
        reference = *style;
    } else {
        reference = node.getAttributeValue(QStringLiteral("mask"));
    }
    const std::optional<QString> id = extractUrlId(reference);
    if (!id || visited.contains(*id) || visited.size() >= kMaxVisibilityReferenceChain) {
        return true;
    }
    const std::shared_ptr<SvgNode> mask = m_document->root()->findById(*id);
    if (!mask || mask->tag() != QLatin1String("mask")) {
        return true;
    }
    QSet<QString> chain = visited;
    chain.insert(*id);
    if (!isPointInsideMask(*mask, point, chain)) {
        return false;
    }
    // Comparing against a rectangle is cheap, so it comes before the content is walked. If no
    // region can be worked out, this step sets no limit.
    if (const std::optional<QRectF> maskRegion = resolveMaskRegionRectForNodeSpace(*mask, node);
        maskRegion && !visibilityRectContains(*maskRegion, point)) {
        return false;
    }
    // maskContentUnits governs the coordinates of the mask's children, while maskUnits governs the
    // region rectangle above; one can be in bounding box units while the other is not.
    const QVariant units = mask->getAttributeValue(QStringLiteral("maskContentUnits"));
    const std::optional<QTransform> matrix = resolveContainerRootTransformForUnits(
        node, units.isValid() ? std::optional<QString>(valueText(units)) : std::nullopt);
    if (!matrix) {
        return true;
    }
    const bool luminance = resolveMaskTypeForHitTest(*mask, node) == QLatin1String("luminance");
    const std::optional<HitTestRegion> region = buildVisibleMaskGeometryPath(*mask, *matrix, luminance);
    return !region || region->contains(point);
}

// As with clip paths, nullopt means that no shape with visible paint was added.
std::optional<HitTestRegion> AnimatedSvgPictureState::buildVisibleMaskGeometryPath(
    SvgNode &mask, const QTransform &matrix, bool luminance)
{
    HitTestRegion region;
    if (!appendVisibleMaskGeometry(matrix, mask, region, luminance, {})) {
        return std::nullopt;
    }
    return region;
}

// Walks like appendClipPathGeometryWithTransforms, with the same meaning for the matrix, the
// return value and the uses set. The differences are that links are entered too, that a shape
// counts only if its paint shows, and that clip-rule is not applied.
bool AnimatedSvgPictureState::appendVisibleMaskGeometry(const QTransform &matrix, SvgNode &node,
                                                        HitTestRegion &region, bool luminance,
                                                        const QSet<QString> &uses)
{
    if (!takeHitTestVisit()) {
        return false;
    }
    QTransform local = matrix;
    applyNodeTransform(local, node);
    const QString &tag = node.tag();
    if (tag == QLatin1String("a") || tag == QLatin1String("mask") || tag == QLatin1String("g") || tag == QLatin1String("svg") || tag == QLatin1String("symbol")) {
        bool added = false;
        for (const std::shared_ptr<SvgNode> &child : node.children()) {
            // Recursing on the left of || makes sure that later children are still visited after
            // one has added a shape.
            added = appendVisibleMaskGeometry(local, *child, region, luminance, uses) || added;
        }
        return added;
    }
    if (tag == QLatin1String("switch")) {
        const std::shared_ptr<SvgNode> active = resolveActiveSwitchChild(node);
        return active && appendVisibleMaskGeometry(local, *active, region, luminance, uses);
    }
    if (tag == QLatin1String("use")) {
        const std::optional<QString> href = extractHrefId(node);
        if (!href || href->isEmpty() || uses.contains(*href)) {
            return false;
        }
        const std::shared_ptr<SvgNode> reference = m_document->root()->findById(*href);
        if (!reference || !isUseReferenceAllowedTag(reference->tag())) {
            return false;
        }
        QTransform useMatrix = local;
        useMatrix.translate(getNumber(node, QStringLiteral("x")).value_or(0),
                            getNumber(node, QStringLiteral("y")).value_or(0));
        if (isUseViewportReferenceTag(reference->tag())) {
            applyUseViewportTransform(useMatrix, node, *reference);
        }
        QSet<QString> chain = uses;
        chain.insert(*href);
        return appendVisibleMaskGeometry(useMatrix, *reference, region, luminance, chain);
    }
    // Checking the paint first avoids building a path for a shape that would be dropped.
    if (!hasMaskVisiblePaint(node, luminance)) {
        return false;
    }
    const std::optional<QPainterPath> geometry = buildGeometryPath(node);
    if (!geometry) {
        return false;
    }
    region.shapes.append(local.map(*geometry));
    return true;
}

// Reduces the paint to a yes or no. In luminance mode the colour has to be bright enough; in alpha
// mode the colour is ignored and only opacity counts. One of fill and stroke passing is enough.
bool AnimatedSvgPictureState::hasMaskVisiblePaint(SvgNode &node, bool luminance)
{
    const QVariant fill = getInheritedAttributeValue(node, QStringLiteral("fill"));
    const QVariant stroke = getInheritedAttributeValue(node, QStringLiteral("stroke"));
    const bool fillPainted = !isPaintNone(fill);
    // A stroke that is not set counts as unpainted, in line with SVG's default of no stroke.
    const bool strokePainted = stroke.isValid() && !isPaintNone(stroke);
    const double opacity = getInheritedNumber(node, QStringLiteral("opacity")).value_or(1);
    if (opacity <= 0) {
        return false;
    }
    const double fillOpacity = getInheritedNumber(node, QStringLiteral("fill-opacity")).value_or(1);
    const double strokeOpacity = getInheritedNumber(node, QStringLiteral("stroke-opacity")).value_or(1);
    // With a threshold of 0.05, blue at 0.0722 counts but navy at about 0.036 does not. The fill
    // must be set, since the SVG default is black, which gives no light. The opacities need only
    // be above 0 here and do not dim the colour.
    if (luminance) {
        if (fillPainted && fill.isValid() && fillOpacity > 0
            && computeColorLuminanceForHitTest(fill) >= 0.05) {
            return true;
        }
        return strokePainted && strokeOpacity > 0 && computeColorLuminanceForHitTest(stroke) >= 0.05;
    }
    // The two opacities multiply: 0.1 times 0.05 is 0.005, below the threshold, so such a fill
    // does not show.
    if (fillPainted && fillOpacity * opacity >= 0.01) {
        return true;
    }
    return strokePainted && opacity * strokeOpacity >= 0.01;
}

// Returns 0 for black and 1 for white. Paint whose brightness cannot be told gives 0.5, well above
// the 0.05 that hasMaskVisiblePaint asks for, so it counts as visible. Typed colours that are not
// fully opaque get the same 0.5.
double AnimatedSvgPictureState::computeColorLuminanceForHitTest(const QVariant &paint)
{
    // The parser keeps most colours as values, whose text is not the colour as written.
    if (paint.metaType() == QMetaType::fromType<SvgColor>()) {
        const SvgColor color = paint.value<SvgColor>();
        return color.alpha() == 255 ? visibilityLuminance(color.red(), color.green(), color.blue()) : 0.5;
    }
    if (paint.metaType() == QMetaType::fromType<QColor>()) {
        const QColor color = paint.value<QColor>();
        return color.alpha() == 255 ? visibilityLuminance(color.red(), color.green(), color.blue()) : 0.5;
    }
    // Lower case is needed by what follows: the name table and the "url(" and "rgb" checks are all
    // written in lower case.
    const QString text = mkTrim(valueText(paint)).toLower();
    if (text == QLatin1String("none")) {
        return 0;
    }
    // A gradient or pattern has no single colour to weigh.
    if (text.startsWith(u"url(")) {
        return 0.5;
    }
    if (const std::optional<std::array<int, 3>> named = resolveNamedColorForHitTest(text)) {
        return visibilityLuminance((*named)[0], (*named)[1], (*named)[2]);
    }
    if (text.startsWith(u'#') && (text.size() == 4 || text.size() == 7)) {
        const bool shortForm = text.size() == 4;
        int components[3];
        bool read = true;
        for (int index = 0; index < 3 && read; ++index) {
            // The short form doubles its digits, so "#f80" reads as ff, 88 and 00, or 255, 136 and
            // 0. The long form takes pairs starting at positions 1, 3 and 5.
            const QString digits = shortForm ? QString(2, text.at(1 + index)) : text.mid(1 + 2 * index, 2);
            components[index] = digits.toInt(&read, 16);
        }
        // The loop stops at the first pair that is not hexadecimal and may leave later components
        // unset, so they are used only if the whole colour was read.
        if (read) {
            return visibilityLuminance(components[0], components[1], components[2]);
        }
    }
    // Matches whole numbers separated by commas. Percentages and "rgba(" do not match and end at
    // the 0.5 below.
    static const QRegularExpression rgb(
        QStringLiteral("rgb\\s*\\(\\s*(\\d+)\\s*,\\s*(\\d+)\\s*,\\s*(\\d+)\\s*\\)"));
    const QRegularExpressionMatch match = rgb.match(text);
    if (match.hasMatch()) {
        return visibilityLuminance(match.captured(1).toDouble(), match.captured(2).toDouble(),
                                   match.captured(3).toDouble());
    }
    return 0.5;
}

// The keyword must already be trimmed and in lower case. A name outside the table gives nullopt,
// and the caller goes on to try the hex and rgb forms. "transparent" is listed as black, so its
// luminance is 0.
std::optional<std::array<int, 3>> AnimatedSvgPictureState::resolveNamedColorForHitTest(const QString &keyword)
{
    static const QHash<QString, std::array<int, 3>> colors = {
        {QStringLiteral("white"), {255, 255, 255}}, {QStringLiteral("black"), {0, 0, 0}},
        {QStringLiteral("red"), {255, 0, 0}},       {QStringLiteral("lime"), {0, 255, 0}},
        {QStringLiteral("green"), {0, 128, 0}},     {QStringLiteral("blue"), {0, 0, 255}},
        {QStringLiteral("yellow"), {255, 255, 0}},  {QStringLiteral("cyan"), {0, 255, 255}},
        {QStringLiteral("aqua"), {0, 255, 255}},    {QStringLiteral("magenta"), {255, 0, 255}},
        {QStringLiteral("fuchsia"), {255, 0, 255}}, {QStringLiteral("gray"), {128, 128, 128}},
        {QStringLiteral("grey"), {128, 128, 128}},  {QStringLiteral("silver"), {192, 192, 192}},
        {QStringLiteral("maroon"), {128, 0, 0}},    {QStringLiteral("olive"), {128, 128, 0}},
        {QStringLiteral("purple"), {128, 0, 128}},  {QStringLiteral("teal"), {0, 128, 128}},
        {QStringLiteral("navy"), {0, 0, 128}},      {QStringLiteral("orange"), {255, 165, 0}},
        {QStringLiteral("transparent"), {0, 0, 0}},
    };
    const auto found = colors.constFind(keyword);
    if (found == colors.cend()) {
        return std::nullopt;
    }
    return *found;
}

// Chooses between "luminance" and "alpha". The masked node's declarations come before the mask's
// own, and the first source with a recognised value wins; with none, the result is "luminance".
QString AnimatedSvgPictureState::resolveMaskTypeForHitTest(SvgNode &mask, SvgNode &masked)
{
    // A value other than the two recognised words counts as not set, so "match-source" in
    // mask-mode passes the decision on to the next source.
    const auto decides = [](const std::optional<QString> &value) -> std::optional<QString> {
        if (!value) {
            return std::nullopt;
        }
        const QString text = mkTrim(*value).toLower();
        if (text == QLatin1String("luminance") || text == QLatin1String("alpha")) {
            return text;
        }
        return std::nullopt;
    };
    if (const auto mode = decides(extractStyleValue(masked, QStringLiteral("mask-mode")))) {
        return *mode;
    }
    if (const auto type = decides(extractStyleValue(masked, QStringLiteral("mask-type")))) {
        return *type;
    }
    if (const auto type = decides(mask.getRawAttributeValue(QStringLiteral("type")))) {
        return *type;
    }
    if (const auto type = decides(extractStyleValue(mask, QStringLiteral("mask-type")))) {
        return *type;
    }
    return QStringLiteral("luminance");
}

// Gives the matrix from the content's units to the node's space. Only objectBoundingBox, in
// whatever letter case, needs scaling; missing or other units give the identity. nullopt is kept
// for a node whose bounds are not known.
std::optional<QTransform> AnimatedSvgPictureState::resolveContainerRootTransformForUnits(
    SvgNode &node, const std::optional<QString> &units)
{
    if (!units || mkTrim(*units).toLower() != QLatin1String("objectboundingbox")) {
        return QTransform();
    }
    const std::optional<QRectF> bounds = computeNodeLocalBounds(node);
    if (!bounds) {
        return std::nullopt;
    }
    // Stretches the unit square over the bounds. With bounds at (10, 20) and a size of 100 by 50,
    // the content point (0.5, 0.5) lands on (60, 45).
    return QTransform(bounds->width(), 0, 0, bounds->height(), bounds->left(), bounds->top());
}

// Gives the rectangle outside which the mask shows nothing, in the masked node's space, or nullopt
// when it cannot be worked out.
std::optional<QRectF> AnimatedSvgPictureState::resolveMaskRegionRectForNodeSpace(SvgNode &mask,
                                                                                SvgNode &masked)
{
    const std::optional<QString> unitsText = mask.getRawAttributeValue(QStringLiteral("maskUnits"));
    // Missing maskUnits means bounding box units, the opposite of the default for
    // maskContentUnits. Other values go to the user space branch below.
    const QString units = unitsText ? mkTrim(*unitsText).toLower() : QStringLiteral("objectboundingbox");
    if (units == QLatin1String("objectboundingbox")) {
        const std::optional<QRectF> bounds = computeNodeLocalBounds(masked);
        if (!bounds) {
            return std::nullopt;
        }
        const auto fraction = [&](const char *name, double fallback) {
            return parseMaskRegionBoundingBoxValueForHitTest(mask, QString::fromLatin1(name)).value_or(fallback);
        };
        // The defaults extend the bounds by a tenth on each side: a box at (0, 0) of 100 by 50
        // gives a region at (-10, -5) of 120 by 60.
        const double x = fraction("x", -0.1);
        const double y = fraction("y", -0.1);
        const double width = fraction("width", 1.2);
        const double height = fraction("height", 1.2);
        // Written as !(width > 0) so that a NaN is rejected along with zero and negative sizes.
        if (!(width > 0) || !(height > 0)) {
            return std::nullopt;
        }
        return QRectF(bounds->left() + x * bounds->width(), bounds->top() + y * bounds->height(),
                      width * bounds->width(), height * bounds->height());
    }
    // The same default margins, but as percentages of the viewport. The first flag picks the
    // horizontal or vertical axis, and the second marks a size as opposed to a position.
    const std::optional<double> x = resolveMaskUserSpaceLength(QStringLiteral("x"), QStringLiteral("-10%"), true, false, mask);
    const std::optional<double> y = resolveMaskUserSpaceLength(QStringLiteral("y"), QStringLiteral("-10%"), false, false, mask);
    const std::optional<double> width =
        resolveMaskUserSpaceLength(QStringLiteral("width"), QStringLiteral("120%"), true, true, mask);
    const std::optional<double> height =
        resolveMaskUserSpaceLength(QStringLiteral("height"), QStringLiteral("120%"), false, true, mask);
    if (!x || !y || !width || !height || !(*width > 0) || !(*height > 0)) {
        return std::nullopt;
    }
    return QRectF(*x, *y, *width, *height);
}

// Reads a plain number, a percentage of the viewport or a number with a unit suffix, in that
// order.
std::optional<double> AnimatedSvgPictureState::resolveMaskUserSpaceLength(const QString &name,
                                                                          const QString &fallback,
                                                                          bool horizontal,
                                                                          bool isSize,
                                                                          const SvgNode &mask) const
{
    const QVariant value = mask.getAttributeValue(name);
    if (value.isValid() && svgIsNumberValue(value)) {
        return value.toDouble();
    }
    // The fallback stands in only for a missing attribute. One that is present but blank gives
    // nullopt.
    const QString text = mkTrim(value.isValid() ? valueText(value) : fallback);
    if (text.isEmpty()) {
        return std::nullopt;
    }
    if (text.endsWith(u'%')) {
        const std::optional<double> percent = svgReadDecimal(mkTrim(text.chopped(1)));
        const std::optional<QRectF> viewport = resolveMaskUnitsViewportRect();
        if (!percent || !viewport) {
            return std::nullopt;
        }
        const double size = horizontal ? viewport->width() : viewport->height();
        // Positions start from the viewport's edge and sizes do not. With a viewport starting at
        // 50 and 200 wide, x of "-10%" gives 50 - 20 = 30, while a width of "120%" gives 240.
        const double offset = isSize ? 0 : (horizontal ? viewport->left() : viewport->top());
        return offset + size * *percent / 100;
    }
    // Unit letters are dropped without conversion, so "12px" and "12" both read as 12. The pattern
    // is tied to the end, which leaves the "e" in "1e3" alone.
    static const QRegularExpression trailingLetters(QStringLiteral("[a-zA-Z]+$"));
    QString number = text;
    number.remove(trailingLetters);
    return svgReadDecimal(mkTrim(number));
}

// Supplies the base for percentages: the document's viewBox if it has a positive size, else the
// root's width and height with the origin at 0. Without either, percentages cannot be resolved.
std::optional<QRectF> AnimatedSvgPictureState::resolveMaskUnitsViewportRect() const
{
    if (!m_document) {
        return std::nullopt;
    }
    if (const std::optional<QRectF> &viewBox = m_document->viewBox();
        viewBox && viewBox->width() > 0 && viewBox->height() > 0) {
        return *viewBox;
    }
    const SvgNode &root = *m_document->root();
    const std::optional<double> width = getNumber(root, QStringLiteral("width"));
    const std::optional<double> height = getNumber(root, QStringLiteral("height"));
    if (width && height && *width > 0 && *height > 0) {
        return QRectF(0, 0, *width, *height);
    }
    return std::nullopt;
}

// Nodes other than foreignObject pass straight through.
bool AnimatedSvgPictureState::isPointInsideForeignObjectViewport(SvgNode &node, QPointF point)
{
    if (node.tag() != QLatin1String("foreignObject")) {
        return true;
    }
    // An element that names a required extension is treated as not drawn, so no point in it can be
    // hit.
    if (const std::optional<QString> extensions = node.getRawAttributeValue(QStringLiteral("requiredExtensions"));
        extensions && !mkTrim(*extensions).isEmpty()) {
        return false;
    }
    const double width = getNumber(node, QStringLiteral("width")).value_or(0);
    const double height = getNumber(node, QStringLiteral("height")).value_or(0);
    // Comes before the overflow check, so an element without a size stays hidden even if its
    // overflow is visible.
    if (!(width > 0) || !(height > 0)) {
        return false;
    }
    // Visible overflow lets content show beyond the box, so the rectangle no longer limits the
    // point.
    const std::optional<QString> overflow = getInheritedString(node, QStringLiteral("overflow"));
    if (overflow && overflow->toLower() == QLatin1String("visible")) {
        return true;
    }
    return visibilityRectContains(QRectF(getNumber(node, QStringLiteral("x")).value_or(0),
                                         getNumber(node, QStringLiteral("y")).value_or(0), width, height),
                                  point);
}
