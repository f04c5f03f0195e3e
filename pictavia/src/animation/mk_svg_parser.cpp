/*
 * Builds an SvgDocument from XML text in one pass of fixed steps. The text is read and its root
 * checked first; then the filters, style rules, scripts and node tree are each taken from the same
 * XML document. The filters are linked to the nodes before all parts move into the document, and
 * the view elements are handled last, on the finished document.
 */
#include "pictavia/src/animation/mk_svg_parser.h"

#include "foundation/mk_exceptions.h"
#include "foundation/mk_text.h"
#include "pictavia/src/animation/filters/mk_svg_parser_filters.h"
#include "pictavia/src/animation/mk_svg_xml.h"

SvgDocument SvgParser::parse(const QString &text)
{
    const SvgXmlDocument xml = SvgXmlDocument::read(text);
    const qint32 root = xml.rootIndex();
    // The index is tested first, so the name is asked for only when there is a root.
    if (root < 0 || xml.qualifiedName(root) != u"svg") {
        throw MkStateException(QStringLiteral("The text has no top-level svg element."));
    }
    SvgFilters filters = SvgFilterParser::parseFilters(SvgXmlElement(xml, root));

    // Every reader of style texts sees the same texts; they are gathered once.
    QList<CssKeyframes> keyframes;
    QList<CssSelectorRule> selectorRules;
    QList<CssFontFaceRule> fontFaceRules;
    const QStringList styles = styleTexts(xml, u"style");
    for (const QString &style : styles) {
        if (!style.isEmpty()) {
            keyframes += parseKeyframes(style);
        }
    }
    for (const QString &style : styles) {
        if (!style.isEmpty()) {
            selectorRules += CssParser::parseSelectorRules(style);
        }
    }
    for (const QString &style : styles) {
        if (!style.isEmpty()) {
            fontFaceRules += extractFontFaceRules(style);
        }
    }
    QStringList scripts;
    for (const QString &script : styleTexts(xml, u"script")) {
        // A script of white space alone is dropped, so it cannot make the script list present.
        const QString trimmed = mkTrim(script);
        if (!trimmed.isEmpty()) {
            scripts.append(trimmed);
        }
    }

    std::shared_ptr<SvgNode> rootNode = parseElement(xml, root);
    // Needs both the node tree and the filters, so it must run before the constructor call below
    // moves them away.
    SvgFilterParser::linkFilterPrimitivesToNodes(rootNode, filters);

    // Keeps a missing attribute apart from an empty one: the first gives no value, the second an
    // empty string.
    const auto rootAttribute = [&](QStringView name) {
        const QString *value = xml.attribute(root, name);
        return value ? std::optional<QString>(*value) : std::nullopt;
    };
    SvgDocument document(std::move(rootNode), parseViewBox(rootAttribute(u"viewBox")),
                         parseLength(rootAttribute(u"width")), parseLength(rootAttribute(u"height")),
                         std::move(filters), std::move(keyframes), std::move(selectorRules),
                         fontFaceRules.isEmpty() ? std::nullopt
                                                 : std::optional<QList<CssFontFaceRule>>(fontFaceRules),
                         scripts.isEmpty() ? std::nullopt : std::optional<QStringList>(scripts));
    parseViewElements(xml, document);
    return document;
}
