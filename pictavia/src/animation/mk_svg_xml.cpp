/*
 * Turns SVG text into a flat list of nodes in document order plus one list of attributes, and
 * answers lookups on them. read() makes a single pass over the reader's tokens with a stack of the
 * open elements: a node is linked to its parent and previous sibling as it is appended, and an
 * element gets its final end index when its end tag arrives. Nodes refer to one another by index,
 * which stays valid while the lists grow. The lookups depend on the order laid down by that pass.
 */
#include "pictavia/src/animation/mk_svg_xml.h"

#include "foundation/mk_exceptions.h"

#include <QHash>
#include <QXmlStreamReader>

#include <vector>

namespace {

struct OpenElement
{
    qint32 index;
    // Node index of the newest child, -1 while there is none; the next child is linked to it
    // without walking the sibling chain.
    qint32 lastChild;
    bool keepsText;
};

// Elements whose character content the parser reads, by local name.
bool keepsTextOf(const QString &localName)
{
    return localName == QLatin1String("text") || localName == QLatin1String("tspan") || localName == QLatin1String("textPath")
           || localName == QLatin1String("style") || localName == QLatin1String("script") || localName == QLatin1String("title")
           || localName == QLatin1String("desc");
}

// Element and attribute names repeat throughout a picture; one shared string per distinct name
// saves an allocation per element and attribute. The keys view the stored strings' own data.
class NameTable
{
public:
    QString intern(QStringView name)
    {
        const auto found = m_names.constFind(name);
        if (found != m_names.cend()) {
            return *found;
        }
        const QString stored = name.toString();
        // The stored value shares its characters with `stored`, so the key stays valid when the
        // hash moves its entries. A key made from `name` would view the reader's own buffer, which
        // changes as reading goes on.
        m_names.insert(QStringView(stored), stored);
        return stored;
    }

private:
    QHash<QStringView, QString> m_names;
};

} // namespace

QString SvgXmlDocument::localName(const QString &qualifiedName)
{
    const qsizetype colon = qualifiedName.indexOf(u':');
    return colon > 0 ? qualifiedName.mid(colon + 1) : qualifiedName;
}

SvgXmlDocument SvgXmlDocument::read(const QString &text)
{
    SvgXmlDocument document;
    QXmlStreamReader reader(text);
    reader.setNamespaceProcessing(false);
    std::vector<OpenElement> open;
    NameTable names;
    // Pictures average well over fifty characters per element and a few attributes each.
    document.m_nodes.reserve(text.size() / 64);
    document.m_attributes.reserve(text.size() / 16);
    int elementCount = 0;
    int keepTextDepth = 0;
    // Consecutive character tokens of one text node (the reader may split text at references)
    // join into one node; a comment or element between them keeps them apart.
    bool lastWasText = false;

    // Appends a node as the last child of the innermost open element and returns its index. With
    // nothing open, the node keeps parent -1, as the root does.
    const auto append = [&](Node node) {
        const qint32 index = qint32(document.m_nodes.size());
        if (!open.empty()) {
            OpenElement &parent = open.back();
            node.parent = parent.index;
            if (parent.lastChild < 0) {
                document.m_nodes[parent.index].firstChild = index;
            } else {
                document.m_nodes[parent.lastChild].nextSibling = index;
            }
            parent.lastChild = index;
        }
        // Right for a text node or an element without children; for an element the end tag moves
        // it past the descendants.
        node.end = index + 1;
        document.m_nodes.append(std::move(node));
        return index;
    };

    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement: {
            lastWasText = false;
            // Tested before the push, so 256 open elements are allowed and the 257th level throws.
            if (int(open.size()) >= kMaxDepth) {
                throw MkFormatException(
                    QStringLiteral("The SVG document nests elements more than 256 levels deep."));
            }
            if (++elementCount > kMaxElements) {
                throw MkFormatException(
                    QStringLiteral("The SVG document has more than 1,000,000 elements."));
            }
            Node node;
            node.text = names.intern(reader.qualifiedName());
            const QXmlStreamAttributes attributes = reader.attributes();
            // An element's attributes lie next to each other in the shared list, so a start and a
            // count are enough to find them.
            node.attributeBegin = qint32(document.m_attributes.size());
            node.attributeCount = qint32(attributes.size());
            for (const QXmlStreamAttribute &attribute : attributes) {
                document.m_attributes.append(
                    Attribute{names.intern(attribute.qualifiedName()), attribute.value().toString()});
            }
            // Has to be worked out before the node is moved from. The prefix is ignored, so
            // "svg:text" keeps its content like "text".
            const bool keepsText = keepsTextOf(localName(node.text));
            const qint32 index = append(std::move(node));
            open.push_back(OpenElement{index, -1, keepsText});
            // Counts the open elements that keep text, so content deeper down is kept too: in a
            // "text" holding an "a", the words inside the "a" survive.
            keepTextDepth += keepsText ? 1 : 0;
            break;
        }
        case QXmlStreamReader::EndElement:
            lastWasText = false;
            if (!open.empty()) {
                // The list's size is now one past the last descendant: for a "g" at index 0 with
                // two childless elements at 1 and 2, end becomes 3.
                document.m_nodes[open.back().index].end = qint32(document.m_nodes.size());
                keepTextDepth -= open.back().keepsText ? 1 : 0;
                open.pop_back();
            }
            break;
        case QXmlStreamReader::Characters: {
            if (open.empty() || keepTextDepth == 0 || reader.text().isEmpty()) {
                lastWasText = false;
                break;
            }
            const bool cdata = reader.isCDATA();
            // The last node is sure to be the text node to extend, because a start tag, an end tag
            // or CDATA clears the flag. CDATA gets a node of its own, and text after it starts
            // another.
            if (!cdata && lastWasText) {
                document.m_nodes.last().text.append(reader.text());
                break;
            }
            Node node;
            node.kind = cdata ? Kind::cdata : Kind::text;
            node.text = reader.text().toString();
            append(std::move(node));
            lastWasText = !cdata;
            break;
        }
        case QXmlStreamReader::Invalid:
            break;
        default:
            // Comments, processing instructions, the DTD and unresolved entity references.
            lastWasText = false;
            break;
        }
    }
    // An error also ends the loop above. Throwing here discards the partial tree, in which open
    // elements still lack their final end index.
    if (reader.hasError()) {
        throw MkFormatException(reader.errorString());
    }
    return document;
}

const QString *SvgXmlDocument::attribute(qint32 element, QStringView qualifiedName) const
{
    const Node &node = m_nodes.at(element);
    // The first match wins. The returned pointer goes into the document's attribute list, so it
    // must not outlive the document.
    for (qint32 at = node.attributeBegin; at < node.attributeBegin + node.attributeCount; ++at) {
        if (m_attributes.at(at).qualifiedName == qualifiedName) {
            return &m_attributes.at(at).value;
        }
    }
    return nullptr;
}

bool SvgXmlDocument::hasElementChild(qint32 element) const
{
    for (qint32 child = m_nodes.at(element).firstChild; child >= 0;
         child = m_nodes.at(child).nextSibling) {
        if (m_nodes.at(child).kind == Kind::element) {
            return true;
        }
    }
    return false;
}

QString SvgXmlDocument::descendantText(qint32 element) const
{
    QString text;
    // No recursion is needed: an element at 4 with end 7 has its descendants at 5 and 6, at
    // whatever depth they sit.
    for (qint32 at = element + 1; at < m_nodes.at(element).end; ++at) {
        if (m_nodes.at(at).kind != Kind::element) {
            text.append(m_nodes.at(at).text);
        }
    }
    return text;
}
