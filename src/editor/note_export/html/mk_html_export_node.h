#pragma once

#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

// One node of the export's own HTML tree: an element (tag, attributes in insertion order, a
// child list or none, an optional generated id) or a text. Attribute values are plain text; the
// writer escapes them. Text holds what is written as it is: HTML-escaped text when the converter
// escapes, raw HTML for the note's own markup.
struct MkHtmlExportNode
{
    using Ptr = std::shared_ptr<MkHtmlExportNode>;

    // Where the writer breaks lines around the node, as libcmark-gfm's renderer does: `block`
    // starts on a fresh line and ends with one; `container` also breaks after its start tag and
    // before its end tag; `lineBreak` is followed by one; `rawBlock` (a text) stands on lines of
    // its own.
    enum class Layout
    {
        inlineFlow,
        block,
        container,
        lineBreak,
        rawBlock,
    };

    struct Attribute
    {
        QString name;
        // None writes the bare name (`data-footnote-ref`).
        std::optional<QString> value;

        bool operator==(const Attribute &) const = default;
    };

    bool isText = false;
    QString tag;
    QString text;
    QList<Attribute> attributes;
    std::optional<QList<Ptr>> children;
    std::optional<QString> generatedId;
    Layout layout = Layout::inlineFlow;
    // A text of the note's own HTML: never merged with neighbouring text.
    bool isRawHtml = false;

    MkHtmlExportNode() = default;
    MkHtmlExportNode(const MkHtmlExportNode &) = delete;
    MkHtmlExportNode &operator=(const MkHtmlExportNode &) = delete;
    // Frees the subtree without recursion: a note may nest quotes thousands deep.
    ~MkHtmlExportNode();

    // While a pool scope is open on the thread, nodes come out of its pool: a conversion makes
    // a node for nearly every text and element of a note, and they die together. The pool lives
    // as long as its scope or its last node, whichever ends later. Its count of nodes is not
    // atomic: nodes of one pool must not be made or die on two threads at once.
    class PoolScope
    {
    public:
        PoolScope();
        ~PoolScope();
        PoolScope(const PoolScope &) = delete;
        PoolScope &operator=(const PoolScope &) = delete;

    private:
        void *m_previous;
    };

    static Ptr makeText(QString text, Layout layout = Layout::inlineFlow);
    // An element with an empty child list; pass std::nullopt for one written self-closing.
    static Ptr makeElement(QString tag, QList<Attribute> attributes = {},
                           std::optional<QList<Ptr>> children = QList<Ptr>{},
                           Layout layout = Layout::inlineFlow);

    bool isElement(QStringView name) const { return !isText && tag == name; }
    std::optional<QString> attribute(QStringView name) const;
    // Replaces the value of an attribute in its place, or appends it.
    void setAttribute(const QString &name, const QString &value);
    // The concatenated text of the node and its descendants.
    QString textContent() const;
};

// A node the web passes or the page's transforms look at, noted while the tree is built so that
// neither walks the whole tree again: its kind, the element whose children hold it (none for the
// top list) and its index there when it was added (a later change may move it).
struct MkHtmlExportMark
{
    enum class Kind
    {
        text,       // outside code, not raw HTML
        code,       // inline code, or the code element of a block
        blockquote,
        heading,
        codeBlock, // "pre"
        math,       // "mk-math"
        image,
        paragraph,
    };

    Kind kind;
    MkHtmlExportNode *node;
    MkHtmlExportNode *parent;
    qsizetype index;
};

// A converted tree with its marks in document order. Nodes that a pass takes out of the tree are
// kept in `detached` while marks may still point at them.
struct MkHtmlExportTree
{
    QList<MkHtmlExportNode::Ptr> nodes;
    QList<MkHtmlExportMark> marks;
    QList<MkHtmlExportNode::Ptr> detached;

    // The list that holds a marked node now and its index there, or none when it left the tree.
    std::optional<std::pair<QList<MkHtmlExportNode::Ptr> *, qsizetype>>
    locate(const MkHtmlExportMark &mark);
};

// Calls `visit` for every node of the lists, each element before its children, depth first.
// The tree may be as deep as the note's nesting; this walks it without recursion.
void mkVisitHtmlExportNodes(const QList<MkHtmlExportNode::Ptr> &nodes,
                            const std::function<void(const MkHtmlExportNode::Ptr &)> &visit);
// The same, but a node's children are visited only when `enter` returns true for it.
void mkWalkHtmlExportNodes(const QList<MkHtmlExportNode::Ptr> &nodes,
                           const std::function<bool(const MkHtmlExportNode::Ptr &)> &enter);

// 1 to 6 for an element "h1" to "h6", else 0.
int mkHtmlExportHeadingLevel(const MkHtmlExportNode &node);
