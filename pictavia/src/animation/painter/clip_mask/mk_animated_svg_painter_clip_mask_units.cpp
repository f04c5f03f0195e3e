/*
 * Works out which rectangle a mask covers and whether it acts through luminance or alpha. The
 * region is measured either in fractions of the masked element's box or in user-space lengths,
 * whose percentages refer to the document's viewport. An empty result means that no usable region
 * exists, and one unusable value is enough to cause it.
 */
#include "pictavia/src/animation/painter/mk_animated_svg_painter.h"

#include "foundation/mk_text.h"
#include "pictavia/src/animation/mk_animated_svg_picture_state.h"
#include "pictavia/src/animation/mk_svg_dom.h"
#include "pictavia/src/animation/mk_svg_number.h"

#include <QRegularExpression>

#include <cmath>

// Resolves one of the four region attributes. The raw text is preferred, then a numeric value as
// it stands, and the default text applies only when the attribute has no value at all.
std::optional<double> AnimatedSvgPainter::resolveMaskUserSpaceLength(const QString &name,
                                                                     const QString &defaultText,
                                                                     bool horizontal, bool size,
                                                                     const SvgNode &mask) const
{
    QString text;
    if (const std::optional<QString> raw = mask.getRawAttributeValue(name)) {
        text = *raw;
    } else {
        const QVariant value = mask.getAttributeValue(name);
        if (svgIsNumberValue(value)) {
            return value.toDouble();
        }
        text = value.isValid() ? valueText(value) : defaultText;
    }
    text = mkTrim(text);
    // An attribute that is present but blank ends here; it does not fall back to the default.
    if (text.isEmpty()) {
        return std::nullopt;
    }
    bool ok = false;
    if (text.endsWith(u'%')) {
        const double percent = text.chopped(1).toDouble(&ok);
        const std::optional<QRectF> reference = resolveMaskUnitsViewportRect();
        if (!ok || !reference) {
            return std::nullopt;
        }
        const double length = (horizontal ? reference->width() : reference->height()) * percent / 100.0;
        // Positions count from the viewport's origin, sizes do not. With a viewport starting at 50
        // and 200 wide, "-10%" gives 30 as x, and "120%" gives 240 as width.
        return size ? length : length + (horizontal ? reference->left() : reference->top());
    }
    // A trailing unit is dropped without conversion, so "12px" reads as 12. The pattern is static
    // so that it is built only once.
    static const QRegularExpression unit(QStringLiteral("[a-zA-Z]+$"));
    const double number = QString(text).remove(unit).toDouble(&ok);
    return ok ? std::optional<double>(number) : std::nullopt;
}

std::optional<QRectF> AnimatedSvgPainter::resolveMaskUnitsViewportRect() const
{
    // The document's viewBox wins over the root's size, and only positive extents count. With
    // neither, percentages cannot be resolved.
    const std::optional<QRectF> &viewBox = m_document->viewBox();
    if (viewBox && viewBox->width() > 0 && viewBox->height() > 0) {
        return viewBox;
    }
    const SvgNode *root = m_document->root().get();
    if (!root) {
        return std::nullopt;
    }
    const std::optional<double> width = getNumber(*root, QStringLiteral("width"));
    const std::optional<double> height = getNumber(*root, QStringLiteral("height"));
    if (width && height && *width > 0 && *height > 0) {
        return QRectF(0, 0, *width, *height);
    }
    return std::nullopt;
}

std::optional<QRectF> AnimatedSvgPainter::computeMaskBounds(SvgNode &mask, SvgNode &masked)
{
    const QString units =
        mkTrim(getString(mask, QStringLiteral("maskUnits")).value_or(QStringLiteral("objectBoundingBox"))).toLower();
    // A missing attribute means bounding-box units, while a value other than that keyword,
    // compared without regard to case, selects user space.
    return units == u"objectboundingbox" ? computeMaskBoundsObjectBoundingBox(mask, masked)
                                         : computeMaskBoundsUserSpaceOnUse(mask);
}

std::optional<QRectF> AnimatedSvgPainter::computeMaskBoundsUserSpaceOnUse(const SvgNode &mask) const
{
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

std::optional<QRectF> AnimatedSvgPainter::computeMaskBoundsObjectBoundingBox(const SvgNode &mask, SvgNode &masked)
{
    // Fractions are taken of the box including the stroke. A box of 100 by 50 at 10, 20 with the
    // default fractions gives a region from 0, 15 to 120, 75.
    const std::optional<QRectF> box = computeNodeLocalBoundsWithStroke(masked);
    if (!box || std::abs(box->width()) < 1e-6 || std::abs(box->height()) < 1e-6) {
        return std::nullopt;
    }
    const auto fraction = [&mask](const QString &name, double fallback) {
        return AnimatedSvgPictureState::parseMaskRegionBoundingBoxValueForHitTest(mask, name).value_or(fallback);
    };
    const double fx = fraction(QStringLiteral("x"), -0.1);
    const double fy = fraction(QStringLiteral("y"), -0.1);
    const double fw = fraction(QStringLiteral("width"), 1.2);
    const double fh = fraction(QStringLiteral("height"), 1.2);
    if (!(fw > 0) || !(fh > 0)) {
        return std::nullopt;
    }
    // Extents that passed the test above but are below 0.001 are raised to it, so that the region
    // keeps a measurable size.
    const auto atLeast = [](double extent) { return std::abs(extent) < 0.001 ? 0.001 : extent; };
    const double w = atLeast(box->width());
    const double h = atLeast(box->height());
    const double left = box->left() + fx * w;
    const double top = box->top() + fy * h;
    return QRectF(QPointF(left, top), QPointF(left + fw * w, top + fh * h));
}

SvgMaskType AnimatedSvgPainter::parseMaskType(SvgNode &mask, SvgNode &masked)
{
    const auto read = [](SvgNode &node, const QString &name) {
        return mkTrim(valueText(getStyleOrAttributeValue(node, name))).toLower();
    };
    // The first recognised word wins, and the masked element is asked before the mask. Other words
    // and missing values fall through to the next source.
    for (const QString &value : {read(masked, QStringLiteral("mask-mode")), read(masked, QStringLiteral("mask-type")),
                                 mkTrim(getString(mask, QStringLiteral("type")).value_or(QString())).toLower()}) {
        if (value == u"luminance") {
            return SvgMaskType::luminance;
        }
        if (value == u"alpha") {
            return SvgMaskType::alpha;
        }
    }
    // The mask's own mask-type is the last source, and only "alpha" changes the outcome; otherwise
    // luminance applies.
    return read(mask, QStringLiteral("mask-type")) == u"alpha" ? SvgMaskType::alpha : SvgMaskType::luminance;
}
