/*
 * Answers whether an element paints, shows and can be hit, and how far its stroke reaches. Fill,
 * stroke, visibility and stroke widths come through the inherited lookups, while display is read
 * from the node alone. Hit testing joins the display and visibility checks in isHitTestExcluded
 * under a pointer-events mode.
 */
#include "pictavia/src/animation/mk_animated_svg_picture_state.h"

#include "foundation/mk_text.h"
#include "pictavia/src/animation/mk_svg_color.h"
#include "pictavia/src/animation/mk_svg_dom.h"

#include <QColor>

#include <algorithm>

// An absent value is not "none": isFillEnabled then counts the fill as on, while hasStroke asks
// for a valid value first. Fully transparent colours count as none.
bool AnimatedSvgPictureState::isPaintNone(const QVariant &value)
{
    if (!value.isValid()) {
        return false;
    }
    if (value.metaType() == QMetaType::fromType<SvgColor>()) {
        return value.value<SvgColor>().alpha() <= 0;
    }
    if (value.metaType() == QMetaType::fromType<QColor>()) {
        return value.value<QColor>().alphaF() <= 0;
    }
    return mkTrim(value.toString()).toLower() == QLatin1String("none");
}

bool AnimatedSvgPictureState::isFillEnabled(SvgNode &node)
{
    return !isPaintNone(getInheritedAttributeValue(node, QStringLiteral("fill")));
}

bool AnimatedSvgPictureState::hasStroke(SvgNode &node)
{
    const QVariant stroke = getInheritedAttributeValue(node, QStringLiteral("stroke"));
    return stroke.isValid() && !isPaintNone(stroke);
}

bool AnimatedSvgPictureState::isVisibilityHidden(SvgNode &node)
{
    const std::optional<QString> visibility = getInheritedString(node, QStringLiteral("visibility"));
    if (!visibility) {
        return false;
    }
    const QString lower = visibility->toLower();
    return lower == u"hidden" || lower == u"collapse";
}

bool AnimatedSvgPictureState::isDisplayNone(SvgNode &node)
{
    // A style declaration wins over the attribute, which is read only when the style has no
    // display.
    std::optional<QString> display = extractStyleValue(node, QStringLiteral("display"));
    if (!display) {
        const QVariant value = node.getAttributeValue(QStringLiteral("display"));
        if (!value.isValid()) {
            return false;
        }
        display = valueText(value);
    }
    return mkTrim(*display).toLower() == u"none";
}

bool AnimatedSvgPictureState::pointerEventsRequiresVisibility(const QString &mode)
{
    // An unknown mode falls in with those that need a visible element.
    const QString lower = mode.toLower();
    return !(lower == u"painted" || lower == u"fill" || lower == u"stroke" || lower == u"all"
             || lower == u"bounding-box");
}

bool AnimatedSvgPictureState::isHitTestExcluded(SvgNode &node, const QString &pointerEventsMode)
{
    return isDisplayNone(node)
        || (pointerEventsRequiresVisibility(pointerEventsMode) && isVisibilityHidden(node));
}

double AnimatedSvgPictureState::strokeTolerance(SvgNode &node)
{
    const double width = getInheritedNumber(node, QStringLiteral("stroke-width")).value_or(1.0);
    // Half the stroke lies on each side of the path: a width of 6 gives 3, and 0.4 gives the floor
    // of 0.5.
    return std::max(0.5, width / 2);
}

double AnimatedSvgPictureState::strokeLinecapTolerance(SvgNode &node)
{
    const QString cap = getInheritedString(node, QStringLiteral("stroke-linecap"))
                            .value_or(QStringLiteral("butt"))
                            .toLower();
    if (cap == u"butt") {
        return 0;
    }
    const std::optional<double> width = getInheritedNumber(node, QStringLiteral("stroke-width"));
    // Caps other than butt reach half a width past the end; 0.5 is half the default width of 1.
    return width ? *width / 2 : 0.5;
}
