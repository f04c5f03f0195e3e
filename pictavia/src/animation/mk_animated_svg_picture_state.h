#pragma once

#include <QRectF>
#include <QString>
#include <QVariant>

#include <optional>

class SvgNode;

// The animated picture's state. So far it holds the small readers over document nodes that the
// picture shares with the painter; the picture itself joins with the picture views.
class AnimatedSvgPictureState
{
public:
    enum class FontStyle { normal, italic };

    AnimatedSvgPictureState() = delete;

    // One property of the node's own "style" attribute, "!important" removed and var()
    // references resolved; none when missing or empty. Records the style's custom properties
    // on the node first.
    static std::optional<QString> extractStyleValue(SvgNode &node, const QString &property);
    // "href", else "xlink:href", trimmed; none when empty.
    static std::optional<QString> extractImageHref(const SvgNode &node);
    // A colour without alpha, or the text "none" in any case.
    static bool isPaintNone(const QVariant &value);
    static bool isUseReferenceAllowedTag(const QString &tag);
    static bool isUseViewportReferenceTag(const QString &tag);
    // A mask region value as a number, a percentage as a fraction.
    static std::optional<double> parseMaskRegionBoundingBoxValueForHitTest(const SvgNode &node,
                                                                           const QString &name);
    // The "startOffset" against a path of the length, clamped into 0..length.
    static double parseTextPathStartOffset(const SvgNode &node, double length);
    // A positive "textLength", else none.
    static std::optional<double> resolveTextLength(const SvgNode &node);
    // At least four numbers: (min-x, min-y, min-x + width, min-y + height), signs unchecked.
    static std::optional<QRectF> parseViewBoxRect(const QString &text);
    static FontStyle resolveFontStyle(const std::optional<QString> &text);
    // 100 to 900; anything not named is 400.
    static int resolveFontWeight(const std::optional<QString> &text);
};
