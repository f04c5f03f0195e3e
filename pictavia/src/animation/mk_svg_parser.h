#pragma once

#include "pictavia/src/animation/mk_svg_color.h"
#include "pictavia/src/animation/mk_svg_dom.h"

#include <QRectF>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <memory>
#include <optional>

class SvgXmlDocument;

// Turns the text of an SVG picture into an SvgDocument. It keeps no state between calls and
// may run on any thread. The value readers are shared with the filter parser; they never fail,
// and a value they cannot read becomes a default or stays text.
class SvgParser
{
public:
    // Throws MkFormatException for text that is not well-formed XML (the reader's message) or
    // that nests or numbers its elements past SvgXmlDocument's limits, and MkStateException when
    // the top-level element is not exactly "svg".
    static SvgDocument parse(const QString &text);

    // The declarations of a style attribute: names trimmed and lower-cased, values trimmed with
    // a trailing "!important" removed; a repeated name keeps its first place.
    static SvgOrderedMap<QString> parseInlineStyleDeclarations(const std::optional<QString> &text);

    // Colours (mk_svg_parser_color).
    static SvgColorValue parseColor(const QString &text);
    static SvgColor parseHexColor(const QString &text);
    static std::optional<SvgColor> parseRgbColor(const QString &text);
    static int parseRgbChannel(QStringView text);
    static std::optional<SvgColor> parseHslColor(const QString &text);
    static SvgColor hslToColor(double hue, double saturation, double lightness, double alpha);
    static QStringList parseColorFunctionArgs(const QString &text);
    // The named colour of a lower-case CSS colour keyword ("transparent" is not one).
    static std::optional<SvgColor> colorKeyword(const QString &lowerName);

    // Numbers and geometry (mk_svg_parser_values).
    static double parseNumber(const QString &text);
    static std::optional<double> parseLength(const std::optional<QString> &text);
    static std::optional<QRectF> parseViewBox(const std::optional<QString> &text);

private:
    // Elements (mk_svg_parser_elements).
    static std::shared_ptr<SvgNode> parseElement(const SvgXmlDocument &xml, qint32 element);
    static bool parseChildElement(const SvgXmlDocument &xml, SvgNode &node, qint32 element);
    static void parseTextContainerChildren(const SvgXmlDocument &xml, qint32 element, SvgNode &node);
    static SvgAttributeType inferAttributeType(const QString &name, bool isAnimationElement);
    static QVariant parseAttributeValue(const QString &text, SvgAttributeType type);

    // Style sheets, scripts and views (mk_svg_parser_css).
    static QStringList styleTexts(const SvgXmlDocument &xml, QStringView qualifiedName);
    static void parseViewElements(const SvgXmlDocument &xml, SvgDocument &document);
};
