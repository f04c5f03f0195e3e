#include "pictavia/src/animation/mk_svg_parser.h"

#include "foundation/mk_text.h"
#include "pictavia/src/animation/mk_svg_xml.h"

#include <vector>

namespace {

QString stripImportantSuffix(const QString &value)
{
    // Searched in the text itself: a lower-cased copy can be longer than it ("İ" lowers to two).
    const qsizetype important = value.lastIndexOf(QStringLiteral("!important"), -1, Qt::CaseInsensitive);
    return important < 0 ? value : mkTrim(value.left(important));
}

struct ViewCandidate
{
    qint32 element = -1;
    // The innermost defs element around the view, -1 outside any.
    qint32 defs = -1;
};

} // namespace

SvgOrderedMap<QString> SvgParser::parseInlineStyleDeclarations(const std::optional<QString> &text)
{
    SvgOrderedMap<QString> declarations;
    if (!text || mkIsBlank(*text)) {
        return declarations;
    }
    for (QStringView piece : QStringView(*text).tokenize(u';')) {
        const qsizetype colon = piece.indexOf(u':');
        if (colon <= 0) {
            continue;
        }
        const QString name = mkTrim(piece.first(colon).toString()).toLower();
        if (name.isEmpty()) {
            continue;
        }
        const QString value = stripImportantSuffix(mkTrim(piece.sliced(colon + 1).toString()));
        if (!value.isEmpty()) {
            declarations.insertOrAssign(name, value);
        }
    }
    return declarations;
}

QStringList SvgParser::styleTexts(const SvgXmlDocument &xml, QStringView qualifiedName)
{
    QStringList texts;
    const qint32 root = xml.rootIndex();
    for (qint32 at = root + 1; at < xml.node(root).end; ++at) {
        if (xml.node(at).kind == SvgXmlDocument::Kind::element && xml.qualifiedName(at) == qualifiedName) {
            texts.append(xml.descendantText(at));
        }
    }
    return texts;
}

void SvgParser::parseViewElements(const SvgXmlDocument &xml, SvgDocument &document)
{
    // Views are stored in document order, and then once more for each defs element around them
    // in the order of those defs, so the value that stays for an id is the one stored last: the
    // view inside the latest defs (its innermost), latest in document order; without a view in
    // any defs, the latest view. Finding that directly keeps deep defs nesting linear.
    const qint32 root = xml.rootIndex();
    std::vector<qint32> openDefs;
    QHash<QString, ViewCandidate> winners;
    QStringList order;
    for (qint32 at = root + 1; at < xml.node(root).end; ++at) {
        while (!openDefs.empty() && at >= xml.node(openDefs.back()).end) {
            openDefs.pop_back();
        }
        if (xml.node(at).kind != SvgXmlDocument::Kind::element) {
            continue;
        }
        const QStringView name = xml.qualifiedName(at);
        if (name == u"defs") {
            openDefs.push_back(at);
            continue;
        }
        if (name != u"view") {
            continue;
        }
        const QString *id = xml.attribute(at, u"id");
        if (!id || id->isEmpty()) {
            continue;
        }
        const ViewCandidate candidate{at, openDefs.empty() ? -1 : openDefs.back()};
        auto existing = winners.find(*id);
        if (existing == winners.end()) {
            winners.insert(*id, candidate);
            order.append(*id);
        } else if (candidate.defs >= existing->defs) {
            *existing = candidate;
        }
    }
    for (const QString &id : std::as_const(order)) {
        const qint32 element = winners.value(id).element;
        const QString *viewBox = xml.attribute(element, u"viewBox");
        const QString *preserveAspectRatio = xml.attribute(element, u"preserveAspectRatio");
        document.views().insertOrAssign(
            id, SvgViewElement{id, parseViewBox(viewBox ? std::optional<QString>(*viewBox) : std::nullopt),
                               preserveAspectRatio ? std::optional<QString>(*preserveAspectRatio)
                                                   : std::nullopt});
    }
}
