#pragma once

#include <QList>
#include <QString>
#include <QStringView>

#include <memory>

// The XML tree of an SVG text as the parser reads it: elements with qualified names and
// attributes in source order, and the text and CDATA nodes that the parser uses. Nodes are kept
// in document order in one list, so an element's descendants are the nodes up to its end index.
// Comments and processing instructions are dropped, and so is text outside the elements whose
// content the parser reads (text containers, style, script, title and desc).
class SvgXmlDocument
{
public:
    enum class Kind : quint8 { element, text, cdata };

    struct Attribute
    {
        QString qualifiedName;
        QString value;
    };

    struct Node
    {
        Kind kind = Kind::element;
        qint32 parent = -1;
        qint32 firstChild = -1;
        qint32 nextSibling = -1;
        // One past the last descendant.
        qint32 end = 0;
        qint32 attributeBegin = 0;
        qint32 attributeCount = 0;
        // The qualified name of an element, the content of a text or CDATA node.
        QString text;
    };

    static constexpr int kMaxDepth = 256;
    static constexpr int kMaxElements = 1000000;

    // Reads the text with namespace processing off (pictures often use an undeclared "xlink:"
    // prefix). Internal entities expand within the reader's expansion limit; no entity resolver
    // is set, so no external entity or DTD is ever fetched and unresolved references are left out.
    // Throws MkFormatException with the reader's message for malformed text, and before building
    // anything further when the elements nest deeper than kMaxDepth or number more than
    // kMaxElements.
    static SvgXmlDocument read(const QString &text);

    const QList<Node> &nodes() const { return m_nodes; }
    const Node &node(qint32 index) const { return m_nodes.at(index); }
    // The first element of the document.
    qint32 rootIndex() const { return m_nodes.isEmpty() ? -1 : 0; }

    QStringView qualifiedName(qint32 element) const { return m_nodes.at(element).text; }
    // The qualified name without everything up to and including its first ":", when that ":" is
    // not the first character.
    static QString localName(const QString &qualifiedName);
    const Attribute *attributesOf(qint32 element) const
    {
        return m_attributes.constData() + m_nodes.at(element).attributeBegin;
    }
    // The attribute of that exact qualified name, or nullptr.
    const QString *attribute(qint32 element, QStringView qualifiedName) const;
    bool hasElementChild(qint32 element) const;
    // The text and CDATA of the element's descendants in document order, joined without separator.
    QString descendantText(qint32 element) const;

private:
    QList<Node> m_nodes;
    QList<Attribute> m_attributes;
};

// One element of an SvgXmlDocument; what the document's readers (filters, styles) receive.
class SvgXmlElement
{
public:
    SvgXmlElement(const SvgXmlDocument &document, qint32 index) : m_document(&document), m_index(index)
    {
    }

    const SvgXmlDocument &document() const { return *m_document; }
    qint32 index() const { return m_index; }
    QStringView qualifiedName() const { return m_document->qualifiedName(m_index); }
    const QString *attribute(QStringView qualifiedName) const
    {
        return m_document->attribute(m_index, qualifiedName);
    }

private:
    const SvgXmlDocument *m_document;
    qint32 m_index;
};
