/*
 * Converts Markdown into a tree of HTML element nodes by letting libcmark-gfm parse the text and
 * then walking the syntax tree it returns. parseTree drives the whole path: it sets up the pools,
 * attaches the extensions, feeds the parser, hands the finished document to AstToTree and, if
 * asked, runs the web passes over the result. AstToTree follows the iterator's enter and exit
 * events with a stack of frames whose last entry says where the next child goes. While it builds,
 * it records marks that tell later passes which nodes to look at and where they sit. The marks
 * point into the tree, so they are taken after the conversion and belong with its nodes.
 */
#include "editor/note_export/html/mk_markdown_html_converter.h"

#include "editor/note_export/html/mk_cmark_memory_pool.h"
#include "editor/note_export/html/mk_html_export_writer.h"

#include "editor/note_export/mk_note_export_inline_syntaxes.h"
#include "editor/note_export/html/mk_markdown_html_web_passes.h"

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm-extension_api.h>
#include <cmark-gfm.h>
// The extension's layout, to copy the autolink extension's inline matcher.
#include <cmark-gfm/syntax_extension.h>

#include <QHash>
#include <QRegularExpression>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <string_view>

namespace {

using Node = MkHtmlExportNode;
using Ptr = MkHtmlExportNode::Ptr;
using Layout = MkHtmlExportNode::Layout;
using Mark = MkHtmlExportMark;
using MarkKind = MkHtmlExportMark::Kind;

// A node without a literal yields an empty string, so callers can append or filter the result
// without a check.
QString literalOf(cmark_node *node)
{
    const char *literal = cmark_node_get_literal(node);
    return literal ? QString::fromUtf8(literal) : QString();
}

// Appends a node's UTF-8 text, HTML-escaped as libcmark-gfm escapes text when `escape` is set.
// The ASCII text before the first other character, most often all of it, goes in without a
// decoded copy; the rest is decoded whole.
void appendLiteral(QString &out, const char *literal, bool escape)
{
    if (!literal) {
        return;
    }
    // The scan stops at the terminator or at the first byte from 0x80 up. In UTF-8 such a byte
    // starts a character when it follows ASCII, so the split never cuts one in half. The unsigned
    // cast matters where char is signed: 0xC3 would otherwise be negative and pass as ASCII.
    const char *end = literal;
    while (*end && static_cast<unsigned char>(*end) < 0x80) {
        ++end;
    }
    const QLatin1StringView ascii(literal, end);
    if (escape) {
        MkHtmlExportWriter::appendEscapedText(out, ascii);
    } else {
        out.append(ascii);
    }
    if (!*end) {
        return;
    }
    // For "abcé < d" the first three characters have gone in directly, and "é < d" is decoded here
    // together with its ASCII tail.
    const QString decoded = QString::fromUtf8(end);
    out += escape ? MkHtmlExportWriter::escapeText(decoded) : decoded;
}

// Lets a unique_ptr release the iterator on every way out of a scope.
struct CmarkIterDeleter
{
    void operator()(cmark_iter *iterator) const { cmark_iter_free(iterator); }
};

// Renders one node and everything below it with the library's own HTML renderer. It serves only to
// read back footnote data; the tree itself is never built from this text.
QString renderWithCmark(cmark_node *node, cmark_llist *extensions)
{
    // The system allocator, whatever the node's: the text is freed here.
    cmark_mem *memory = cmark_get_default_mem_allocator();
    char *html = cmark_render_html_with_mem(node, MkMarkdownHtmlConverter::cmarkOptions(),
                                            extensions, memory);
    // The text is copied before the buffer goes back to the allocator that made it.
    const QString text = QString::fromUtf8(html);
    memory->free(html);
    return text;
}

// A footnote reference as libcmark-gfm numbers it. The library keeps the definition's label and
// the reference's index private, so they are read back from its rendering of the node.
struct FootnoteReference
{
    // The label from the link target, entity-decoded; it is also the key under which references
    // are counted.
    QString label;
    // The label again, with a suffix such as "-2" for a repeated reference, so that every
    // reference has its own id.
    QString referenceId;
    // The visible text of the link, kept just as it was rendered.
    QString number;
};

// Builds the tree from libcmark-gfm's syntax tree, one iterator event at a time, so a deeply
// nested note needs no deep recursion.
class AstToTree
{
public:
    // The extension list is borrowed and must stay valid during the conversion, because the
    // footnote code renders nodes with it. An instance serves one document, as its state is never
    // reset.
    AstToTree(bool escape, cmark_llist *extensions) : m_escape(escape), m_extensions(extensions)
    {
        // Looked up once, to compare against each list item. It is null when the extension is not
        // registered, and then every item is treated as a plain one.
        m_tasklist = cmark_find_syntax_extension("tasklist");
    }

    // The tree is moved out; so are its marks, through takeMarks.
    QList<Ptr> convert(cmark_node *document, bool mayHaveFootnotes)
    {
        // A definition writes one back link per reference, so the counts must be complete before
        // the walk below reaches the first definition, including references that stand inside a
        // later one.
        if (mayHaveFootnotes) {
            collectFootnoteReferences(document);
        }
        std::unique_ptr<cmark_iter, CmarkIterDeleter> iterator(cmark_iter_new(document));
        cmark_event_type event;
        while ((event = cmark_iter_next(iterator.get())) != CMARK_EVENT_DONE) {
            cmark_node *node = cmark_iter_get_node(iterator.get());
            if (event == CMARK_EVENT_EXIT) {
                // Nodes that opened no frame, such as the document or a transparent node at the
                // top, also send an exit event. Comparing the node keeps such an exit from popping
                // a frame that belongs to an ancestor.
                if (!m_frames.isEmpty() && m_frames.last().node == node) {
                    exitFrame();
                }
                continue;
            }
            enter(node, iterator.get());
        }
        return std::move(m_top);
    }

    // To be called after convert, which fills the marks. They hold raw pointers into the tree;
    // moving the node lists leaves the nodes where they are, but the marks are valid only as long
    // as those nodes live.
    QList<Mark> takeMarks() { return std::move(m_marks); }

private:
    // A syntax tree node that has been entered and whose exit event is still to come.
    struct Frame
    {
        cmark_node *node;
        // Where the node's children go: its element, or the parent's for a transparent node.
        Node *target;
        // Null for a transparent node, which is how exitFrame tells a tight list's paragraph from
        // one with an element of its own.
        Node *element;
    };

    // A table under construction. The syntax tree has rows directly below the table, while HTML
    // wants them in head and body sections, so the body must be remembered between rows.
    struct TableState
    {
        cmark_node *table;
        Node *element;
        // Null until the first body row arrives, so a table with only a header gets no empty body.
        Node *body = nullptr;
    };

    // For text that arrives already decoded, such as code blocks; appendLiteral does the same for
    // UTF-8 literals.
    QString text(const QString &plain) const
    {
        return m_escape ? MkHtmlExportWriter::escapeText(plain) : plain;
    }

    // The list that takes the next node: the innermost frame's target, or the top list without a
    // frame. A target must have a child list, so void elements are never given a frame.
    QList<Ptr> &children()
    {
        return m_frames.isEmpty() ? m_top : *m_frames.last().target->children;
    }

    // Null stands for the top list, and marks store it with that meaning.
    Node *currentParent() const { return m_frames.isEmpty() ? nullptr : m_frames.last().target; }

    // Nodes are moved in: a copy of a shared pointer costs two atomic counts.
    void append(Ptr node) { appendTo(children(), std::move(node)); }

    // Appends an element that a later pass looks at, noting where it went.
    Node *appendMarked(Ptr node, MarkKind kind)
    {
        // The raw pointer, the parent and the index are all taken before the node is moved in. The
        // size of the list before the append is the index the element gets.
        QList<Ptr> &list = children();
        Node *element = node.get();
        m_marks.append({kind, element, currentParent(), list.size()});
        list.append(std::move(node));
        return element;
    }

    // Text joins a text before it without a node of its own: the parser splits text at every
    // character that may start a construct.
    void appendText(cmark_node *node, const char *literal)
    {
        QList<Ptr> &list = children();
        if (!list.isEmpty()) {
            // Raw HTML is left out of the merge because its text is not escaped and carries its
            // own flag; ordinary text joined to it would be treated as markup.
            Node &previous = *list.last();
            if (previous.isText && previous.layout == Layout::inlineFlow && !previous.isRawHtml) {
                appendLiteral(previous.text, literal, m_escape);
                return;
            }
        }
        // The mark is made first because the list's size is still the index of the coming text;
        // its node pointer is filled in once the text exists. Texts that join this one later add
        // no mark, so a merged run has exactly one.
        m_marks.append({MarkKind::text, nullptr, currentParent(), list.size()});
        list.append(textOfLiteral(literal, mergedTextLength(node)));
        m_marks.last().node = list.last().get();
    }

    // Also used for inline code, where the length is left at zero and nothing is reserved ahead.
    Ptr textOfLiteral(const char *literal, qsizetype expectedLength = 0) const
    {
        Ptr node = Node::makeText(QString());
        node->text.reserve(expectedLength);
        appendLiteral(node->text, literal, m_escape);
        return node;
    }

    // The length of a text that starts at `node` and takes in the texts and soft breaks after
    // it, so that the merged text is allocated once.
    static qsizetype mergedTextLength(cmark_node *node)
    {
        // Texts "ab" and "cd" with a soft break between them give 2 + 1 + 2 = 5. The count is in
        // UTF-8 bytes before escaping, so the final text may be shorter or longer; it only sizes
        // the reservation.
        qsizetype length = 0;
        for (; node; node = cmark_node_next(node)) {
            const cmark_node_type type = cmark_node_get_type(node);
            if (type == CMARK_NODE_SOFTBREAK) {
                ++length;
            } else if (type == CMARK_NODE_TEXT) {
                const char *literal = cmark_node_get_literal(node);
                length += literal ? qsizetype(std::strlen(literal)) : 0;
            } else {
                break;
            }
        }
        return length;
    }

    // Takes the list as an argument because exitFrame appends to an element whose frame is already
    // popped, which children() would no longer return.
    static void appendTo(QList<Ptr> &list, Ptr node)
    {
        // Adjacent texts are one node, as "[toc]" must be, which the parser splits at "[".
        if (node->isText && node->layout == Layout::inlineFlow && !node->isRawHtml
            && !list.isEmpty()) {
            Node &previous = *list.last();
            if (previous.isText && previous.layout == Layout::inlineFlow && !previous.isRawHtml) {
                // The earlier node stays and the new one is dropped, so pointers and marks to the
                // earlier text remain valid.
                previous.text += node->text;
                return;
            }
        }
        list.append(std::move(node));
    }

    // Places an element below the current parent and makes it the target for what follows.
    void push(cmark_node *node, Ptr element, std::optional<MarkKind> kind = std::nullopt)
    {
        // Room for a child per node child at once, rather than growing list by list; merged
        // texts leave some of it unused.
        qsizetype count = 0;
        for (cmark_node *child = cmark_node_first_child(node); child;
             child = cmark_node_next(child)) {
            ++count;
        }
        // The current size is added because the element may already have children, such as a task
        // item's checkbox and space.
        element->children->reserve(element->children->size() + count);
        Node *target = element.get();
        if (kind) {
            appendMarked(std::move(element), *kind);
        } else {
            append(std::move(element));
        }
        // The frame comes last: append and appendMarked use the innermost frame to find the
        // parent, and with the new frame in place the element would be put into itself. The raw
        // pointer stays valid because the parent's list now owns the element.
        m_frames.append({node, target, target});
    }

    // For a node that has no HTML element of its own but whose children must be kept.
    void pushTransparent(cmark_node *node)
    {
        if (m_frames.isEmpty()) {
            // At the top its children go to the top list, as without a frame.
            return;
        }
        // The children go to the enclosing target, while the frame still matches the node's exit
        // event.
        m_frames.append({node, m_frames.last().target, nullptr});
    }

    // Closes the innermost frame and adds what can only be written once the children are complete.
    void exitFrame()
    {
        const Frame frame = m_frames.takeLast();
        const cmark_node_type type = cmark_node_get_type(frame.node);
        // The back links belong at the end of a definition's last paragraph, on the same line as
        // its text. Only a paragraph without a next sibling is the last one, and one with no
        // element of its own is passed over.
        if (type == CMARK_NODE_PARAGRAPH && frame.element) {
            cmark_node *parent = cmark_node_parent(frame.node);
            if (parent && cmark_node_get_type(parent) == CMARK_NODE_FOOTNOTE_DEFINITION
                && !cmark_node_next(frame.node)) {
                appendTo(*frame.element->children, Node::makeText(QStringLiteral(" ")));
                appendBackReferences(*frame.element->children);
            }
        } else if (type == CMARK_NODE_FOOTNOTE_DEFINITION) {
            // Reached after the last paragraph's exit. It writes the links into the item itself
            // when the definition ends in something else, such as a code block; after a closing
            // paragraph the written flag turns this call into nothing.
            appendBackReferences(*frame.element->children);
        } else if (!m_tables.isEmpty() && m_tables.last().table == frame.node) {
            m_tables.removeLast();
        }
    }

    // Handles one enter event. A node whose children belong in the tree opens a frame and is
    // filled by the events that follow; a leaf is appended complete.
    void enter(cmark_node *node, cmark_iter *iterator)
    {
        const cmark_node_type type = cmark_node_get_type(node);
        switch (type) {
        // The document has no element; with no frame open, its children land in the top list.
        case CMARK_NODE_DOCUMENT:
            return;
        case CMARK_NODE_BLOCK_QUOTE:
            push(node,
                 Node::makeElement(QStringLiteral("blockquote"), {}, QList<Ptr>{},
                                   Layout::container),
                 MarkKind::blockquote);
            return;
        case CMARK_NODE_LIST: {
            if (cmark_node_get_list_type(node) == CMARK_BULLET_LIST) {
                push(node, Node::makeElement(QStringLiteral("ul"), {}, QList<Ptr>{},
                                             Layout::container));
                return;
            }
            QList<Node::Attribute> attributes;
            const int start = cmark_node_get_list_start(node);
            // One is the default of an ordered list in HTML, so the attribute appears only for
            // other values; a list that begins at 0 keeps start 0.
            if (start != 1) {
                attributes.append({QStringLiteral("start"), QString::number(start)});
            }
            push(node, Node::makeElement(QStringLiteral("ol"), attributes, QList<Ptr>{},
                                         Layout::container));
            return;
        }
        case CMARK_NODE_ITEM: {
            const Ptr item =
                Node::makeElement(QStringLiteral("li"), {}, QList<Ptr>{}, Layout::block);
            // A task item is an ordinary list item whose extension pointer is the tasklist
            // extension.
            if (m_tasklist && cmark_node_get_syntax_extension(node) == m_tasklist) {
                QList<Node::Attribute> attributes{{QStringLiteral("type"),
                                                   QStringLiteral("checkbox")}};
                if (cmark_gfm_extensions_get_tasklist_item_checked(node)) {
                    // The flag is present with an empty value, unlike the footnote data
                    // attributes, which are given no value at all.
                    attributes.append({QStringLiteral("checked"), QString()});
                }
                attributes.append({QStringLiteral("disabled"), QString()});
                item->children->append(
                    Node::makeElement(QStringLiteral("input"), attributes, std::nullopt));
                item->children->append(Node::makeText(QStringLiteral(" ")));
            }
            push(node, item);
            // Two children mean a task item, with the box at index 0 and the space at index 1; a
            // plain item is still empty here. The mark is set by hand because appendText records
            // none when it joins an existing text.
            if (item->children->size() == 2) {
                // The item's text joins the space after the box.
                m_marks.append({MarkKind::text, item->children->last().get(), item.get(), 1});
            }
            return;
        }
        case CMARK_NODE_HEADING:
            push(node,
                 Node::makeElement(QStringLiteral("h%1").arg(cmark_node_get_heading_level(node)),
                                   {}, QList<Ptr>{}, Layout::block),
                 MarkKind::heading);
            return;
        case CMARK_NODE_CODE_BLOCK: {
            QList<Node::Attribute> attributes;
            const QString info = QString::fromUtf8(cmark_node_get_fence_info(node));
            if (!info.isEmpty()) {
                // The first word, ending at the library's ASCII white space.
                static const QRegularExpression space(QStringLiteral("[ \\t\\n\\v\\f\\r]"));
                // The info "cpp linenos" has its first space at index 3 and gives "language-cpp".
                // Without white space the search returns -1 and the whole info is used.
                const qsizetype end = info.indexOf(space);
                attributes.append({QStringLiteral("class"),
                                   QLatin1String("language-") + info.left(end < 0 ? info.size() : end)});
            }
            Ptr code = Node::makeElement(QStringLiteral("code"), attributes,
                                         QList<Ptr>{Node::makeText(text(literalOf(node)))});
            // Taken before the element is moved into its parent, because the code block needs two
            // marks: one for the outer element and one for the code inside it.
            Node *codeElement = code.get();
            Node *pre = appendMarked(
                Node::makeElement(QStringLiteral("pre"), {}, QList<Ptr>{std::move(code)},
                                  Layout::block),
                MarkKind::codeBlock);
            m_marks.append({MarkKind::code, codeElement, pre, 0});
            return;
        }
        case CMARK_NODE_HTML_BLOCK: {
            // The library applies its tag filter while rendering HTML, a step this tree bypasses,
            // so the filter is run here. Raw HTML is never escaped, even when the option asks for
            // escaped text.
            const Ptr raw = Node::makeText(MkMarkdownHtmlConverter::filterRawHtml(literalOf(node)),
                                           Layout::rawBlock);
            raw->isRawHtml = true;
            append(std::move(raw));
            return;
        }
        case CMARK_NODE_THEMATIC_BREAK:
            append(Node::makeElement(QStringLiteral("hr"), {}, std::nullopt, Layout::block));
            return;
        case CMARK_NODE_PARAGRAPH: {
            cmark_node *parent = cmark_node_parent(node);
            cmark_node *grandparent = parent ? cmark_node_parent(parent) : nullptr;
            // In a tight list the paragraph's content goes straight into the item, as HTML output
            // for Markdown expects. The parent is the item and the grandparent the list, so "- a"
            // alone gives an item that holds just the text "a".
            if (grandparent && cmark_node_get_type(grandparent) == CMARK_NODE_LIST
                && cmark_node_get_list_tight(grandparent)) {
                pushTransparent(node);
                return;
            }
            push(node, Node::makeElement(QStringLiteral("p"), {}, QList<Ptr>{}, Layout::block),
                 MarkKind::paragraph);
            return;
        }
        case CMARK_NODE_TEXT:
            appendText(node, cmark_node_get_literal(node));
            return;
        case CMARK_NODE_SOFTBREAK:
            // A soft break is a plain newline character, so two lines of a paragraph become one
            // text node such as "a\nb".
            appendText(node, "\n");
            return;
        case CMARK_NODE_LINEBREAK:
            append(Node::makeElement(QStringLiteral("br"), {}, std::nullopt, Layout::lineBreak));
            return;
        case CMARK_NODE_CODE:
            appendMarked(Node::makeElement(QStringLiteral("code"), {},
                                           QList<Ptr>{textOfLiteral(cmark_node_get_literal(node))}),
                         MarkKind::code);
            return;
        case CMARK_NODE_HTML_INLINE: {
            const Ptr raw = Node::makeText(MkMarkdownHtmlConverter::filterRawHtml(literalOf(node)));
            // The flag keeps neighbouring text from being merged into this node.
            raw->isRawHtml = true;
            append(std::move(raw));
            return;
        }
        case CMARK_NODE_CUSTOM_INLINE: {
            // Only the exports' inline syntaxes make these: the content and the element's tag.
            const QString content = QString::fromUtf8(cmark_node_get_on_enter(node));
            // The two fields carry data here rather than markup to print: the entry field holds
            // the content and the exit field the bare tag name.
            const QString tag = QString::fromUtf8(cmark_node_get_on_exit(node));
            Ptr element = Node::makeElement(tag, {}, QList<Ptr>{Node::makeText(text(content))});
            // Both raw pointers are taken before the element is moved away, for the text mark that
            // is added after it.
            Node *textNode = element->children->first().get();
            Node *parent = element.get();
            // Math gets a mark for its element as well as the one for its text; other tags get
            // only the text mark.
            if (tag == QLatin1String("mk-math")) {
                appendMarked(std::move(element), MarkKind::math);
            } else {
                append(std::move(element));
            }
            m_marks.append({MarkKind::text, textNode, parent, 0});
            return;
        }
        case CMARK_NODE_EMPH:
            push(node, Node::makeElement(QStringLiteral("em")));
            return;
        case CMARK_NODE_STRONG:
            push(node, Node::makeElement(QStringLiteral("strong")));
            return;
        case CMARK_NODE_LINK: {
            // The destination is percent-encoded here, while HTML escaping of attribute values is
            // left to the writer.
            QList<Node::Attribute> attributes{
                {QStringLiteral("href"),
                 MkMarkdownHtmlConverter::encodeHref(QByteArray(cmark_node_get_url(node)))}};
            const QString title = QString::fromUtf8(cmark_node_get_title(node));
            if (!title.isEmpty()) {
                attributes.append({QStringLiteral("title"), title});
            }
            push(node, Node::makeElement(QStringLiteral("a"), attributes));
            return;
        }
        case CMARK_NODE_IMAGE: {
            // The alt text is gathered by an iterator of its own, so the main iterator still
            // stands on the image when it is reset.
            QList<Node::Attribute> attributes{
                {QStringLiteral("src"),
                 MkMarkdownHtmlConverter::encodeHref(QByteArray(cmark_node_get_url(node)))},
                {QStringLiteral("alt"), plainTextOf(node)}};
            const QString title = QString::fromUtf8(cmark_node_get_title(node));
            if (!title.isEmpty()) {
                attributes.append({QStringLiteral("title"), title});
            }
            // The image has no child list and opens no frame. Resetting the iterator to the exit
            // makes the walk go on with what follows the image; otherwise the description's nodes
            // would be added to the surrounding element.
            appendMarked(Node::makeElement(QStringLiteral("img"), attributes, std::nullopt),
                         MarkKind::image);
            // The description is the alt text; its nodes are not part of the tree.
            cmark_iter_reset(iterator, node, CMARK_EVENT_EXIT);
            return;
        }
        case CMARK_NODE_FOOTNOTE_REFERENCE:
            appendFootnoteReference(node);
            return;
        case CMARK_NODE_FOOTNOTE_DEFINITION:
            enterFootnoteDefinition(node);
            return;
        default:
            break;
        }
        // Extension node types get their numbers at run time when they are registered, so they
        // cannot be case labels and are told apart by name instead.
        enterExtensionNode(node);
    }

    void enterExtensionNode(cmark_node *node)
    {
        const QLatin1String kind(cmark_node_get_type_string(node));
        if (kind == QLatin1String("table")) {
            const Ptr table = Node::makeElement(QStringLiteral("table"), {}, QList<Ptr>{},
                                                Layout::container);
            push(node, table);
            // The table stays on this stack until its exit event, so that rows and cells can find
            // their element and alignments.
            m_tables.append({node, table.get()});
            return;
        }
        if (kind == QLatin1String("table_header") && !m_tables.isEmpty()) {
            const Ptr row = Node::makeElement(QStringLiteral("tr"), {}, QList<Ptr>{},
                                              Layout::container);
            // The head section and its row are created together, but only the row gets a frame,
            // since the syntax tree has a single node for both.
            append(Node::makeElement(QStringLiteral("thead"), {}, QList<Ptr>{row},
                                     Layout::container));
            m_frames.append({node, row.get(), row.get()});
            return;
        }
        if (kind == QLatin1String("table_row") && !m_tables.isEmpty()) {
            TableState &table = m_tables.last();
            // The first body row creates the section and later rows reuse it. It is added to the
            // table element directly because the current target is the table, not the section.
            if (!table.body) {
                const Ptr body = Node::makeElement(QStringLiteral("tbody"), {}, QList<Ptr>{},
                                                   Layout::container);
                table.element->children->append(body);
                table.body = body.get();
            }
            const Ptr row = Node::makeElement(QStringLiteral("tr"), {}, QList<Ptr>{},
                                              Layout::container);
            table.body->children->append(row);
            m_frames.append({node, row.get(), row.get()});
            return;
        }
        if (kind == QLatin1String("table_cell") && !m_tables.isEmpty()) {
            cmark_node *row = cmark_node_parent(node);
            const bool header = row && cmark_gfm_extensions_get_table_row_is_header(row);
            int column = 0;
            // The column is the number of cells before this one, so the third cell of a row has
            // two earlier siblings and column 2.
            for (cmark_node *sibling = cmark_node_previous(node); sibling;
                 sibling = cmark_node_previous(sibling)) {
                ++column;
            }
            QList<Node::Attribute> attributes;
            cmark_node *table = m_tables.last().table;
            const uint8_t *alignments = cmark_gfm_extensions_get_table_alignments(table);
            // The alignment array has one entry per table column, so the index is checked against
            // the column count before it is read.
            if (alignments && column < cmark_gfm_extensions_get_table_columns(table)) {
                // A column without a colon in the delimiter row matches none of these letters and
                // gets no attribute.
                switch (alignments[column]) {
                case 'l':
                    attributes.append({QStringLiteral("align"), QStringLiteral("left")});
                    break;
                case 'c':
                    attributes.append({QStringLiteral("align"), QStringLiteral("center")});
                    break;
                case 'r':
                    attributes.append({QStringLiteral("align"), QStringLiteral("right")});
                    break;
                default:
                    break;
                }
            }
            push(node, Node::makeElement(header ? QStringLiteral("th") : QStringLiteral("td"),
                                         attributes, QList<Ptr>{}, Layout::block));
            return;
        }
        if (kind == QLatin1String("strikethrough")) {
            push(node, Node::makeElement(QStringLiteral("del")));
            return;
        }
        // Anything else keeps its content.
        pushTransparent(node);
    }

    // The image description as the renderer writes it into alt: text, code and raw HTML as
    // plain text, line breaks as spaces.
    static QString plainTextOf(cmark_node *image)
    {
        // The walk is flat and takes only leaves, so formatting disappears and its content stays:
        // a description written as "a *b* `c`" gives "a b c". The result is not escaped, like
        // other attribute values.
        QString plain;
        std::unique_ptr<cmark_iter, CmarkIterDeleter> iterator(cmark_iter_new(image));
        cmark_event_type event;
        while ((event = cmark_iter_next(iterator.get())) != CMARK_EVENT_DONE) {
            if (event != CMARK_EVENT_ENTER) {
                continue;
            }
            cmark_node *node = cmark_iter_get_node(iterator.get());
            switch (cmark_node_get_type(node)) {
            case CMARK_NODE_TEXT:
            case CMARK_NODE_CODE:
            case CMARK_NODE_HTML_INLINE:
                plain += literalOf(node);
                break;
            case CMARK_NODE_SOFTBREAK:
            case CMARK_NODE_LINEBREAK:
                plain += QLatin1Char(' ');
                break;
            default:
                break;
            }
        }
        return plain;
    }

    void collectFootnoteReferences(cmark_node *document)
    {
        // The pattern follows the library's markup exactly and captures label, id and number. A
        // second reference to the label "note", the first footnote of the page, gives "note",
        // "note-2" and "1".
        static const QRegularExpression rendered(QStringLiteral(
            R"re(^<sup class="footnote-ref"><a href="#fn-([^"]*)" id="fnref-([^"]*)" data-footnote-ref>([^<]*)</a></sup>)re"));
        std::unique_ptr<cmark_iter, CmarkIterDeleter> iterator(cmark_iter_new(document));
        cmark_event_type event;
        while ((event = cmark_iter_next(iterator.get())) != CMARK_EVENT_DONE) {
            cmark_node *node = cmark_iter_get_node(iterator.get());
            if (event != CMARK_EVENT_ENTER
                || cmark_node_get_type(node) != CMARK_NODE_FOOTNOTE_REFERENCE) {
                continue;
            }
            const QRegularExpressionMatch match =
                rendered.match(renderWithCmark(node, m_extensions));
            if (!match.hasMatch()) {
                // A reference that does not match is neither stored nor counted, so it gets no
                // link and no back link.
                continue;
            }
            // The captures come from HTML output, so their entities are decoded; attribute values
            // in the tree are kept unescaped, and the writer would otherwise escape them twice.
            FootnoteReference reference{MkHtmlExportWriter::decodeEntities(match.captured(1)),
                                        MkHtmlExportWriter::decodeEntities(match.captured(2)),
                                        match.captured(3)};
            // Counted under the definition's label, not the reference's id, so repeats add up.
            ++m_referenceCounts[reference.label];
            m_references.insert(node, reference);
        }
    }

    void appendFootnoteReference(cmark_node *node)
    {
        // Looked up by node address, which works because both walks go over the same syntax tree.
        // An unknown reference leaves nothing in the page.
        const auto found = m_references.constFind(node);
        if (found == m_references.constEnd()) {
            return;
        }
        const Ptr anchor = Node::makeElement(
            QStringLiteral("a"),
            {{QStringLiteral("href"), QLatin1String("#fn-") + found->label},
             {QStringLiteral("id"), QLatin1String("fnref-") + found->referenceId},
             {QStringLiteral("data-footnote-ref"), std::nullopt}},
            QList<Ptr>{Node::makeText(found->number)});
        append(Node::makeElement(QStringLiteral("sup"),
                                 {{QStringLiteral("class"), QStringLiteral("footnote-ref")}},
                                 QList<Ptr>{anchor}));
    }

    void enterFootnoteDefinition(cmark_node *node)
    {
        static const QRegularExpression rendered(QStringLiteral(R"re(<li id="fn-([^"]*)">)re"));
        // The first definition creates the footnote section in the top list, and later ones add
        // their items to the same list. The section itself opens no frame; only the definition's
        // item does.
        if (!m_footnoteList) {
            const Ptr list =
                Node::makeElement(QStringLiteral("ol"), {}, QList<Ptr>{}, Layout::container);
            m_top.append(Node::makeElement(
                QStringLiteral("section"),
                {{QStringLiteral("class"), QStringLiteral("footnotes")},
                 {QStringLiteral("data-footnotes"), std::nullopt}},
                QList<Ptr>{list}, Layout::container));
            m_footnoteList = list.get();
        }
        // The pattern is not anchored, unlike the one for references, because the rendered
        // definition may begin with the markup of the surrounding section. The first match is the
        // definition's own item.
        const QRegularExpressionMatch match = rendered.match(renderWithCmark(node, m_extensions));
        m_definitionLabel = match.hasMatch() ? MkHtmlExportWriter::decodeEntities(match.captured(1)) : QString();
        // Cleared for each definition, so that its closing paragraph or its own exit may write the
        // links once.
        m_backReferencesWritten = false;
        const Ptr item = Node::makeElement(
            QStringLiteral("li"), {{QStringLiteral("id"), QLatin1String("fn-") + m_definitionLabel}},
            QList<Ptr>{}, Layout::container);
        m_footnoteList->children->append(item);
        m_frames.append({node, item.get(), item.get()});
    }

    // The links back to each reference of the current definition, written once.
    void appendBackReferences(QList<Ptr> &list)
    {
        if (m_backReferencesWritten) {
            return;
        }
        m_backReferencesWritten = true;
        // A label nobody counted gives 0, and then no link is written.
        const int count = m_referenceCounts.value(m_definitionLabel);
        // With the label "note" and a count of 2, the first link goes to "#fnref-note" with a bare
        // arrow, and the second, after a space, to "#fnref-note-2" with an arrow and a raised 2.
        // These targets must equal the ids that appendFootnoteReference writes.
        for (int index = 1; index <= count; ++index) {
            QString reference = QLatin1String("#fnref-") + m_definitionLabel;
            QList<Ptr> content{Node::makeText(QStringLiteral("\u21a9"))};
            if (index > 1) {
                list.append(Node::makeText(QStringLiteral(" ")));
                reference += QLatin1Char('-') + QString::number(index);
                content.append(Node::makeElement(
                    QStringLiteral("sup"), {{QStringLiteral("class"), QStringLiteral("footnote-ref")}},
                    QList<Ptr>{Node::makeText(QString::number(index))}));
            }
            list.append(Node::makeElement(
                QStringLiteral("a"),
                {{QStringLiteral("href"), reference},
                 {QStringLiteral("class"), QStringLiteral("footnote-backref")},
                 {QStringLiteral("data-footnote-backref"), std::nullopt},
                 {QStringLiteral("aria-label"), QStringLiteral("Back to content")}},
                content));
        }
    }

    // Applies to text nodes only; raw HTML and attribute values are stored unescaped either way.
    bool m_escape;
    // Borrowed from the parser, and used only to render footnote nodes.
    cmark_llist *m_extensions;
    cmark_syntax_extension *m_tasklist = nullptr;
    QList<Ptr> m_top;
    QList<Mark> m_marks;
    // The open nodes from the outside in; the last one receives new children.
    QList<Frame> m_frames;
    QList<TableState> m_tables;
    // Keyed by addresses in the syntax tree, so the entries mean something only while that tree
    // exists.
    QHash<cmark_node *, FootnoteReference> m_references;
    QHash<QString, int> m_referenceCounts;
    // Null until the first definition; the element is owned by the section in the top list.
    Node *m_footnoteList = nullptr;
    QString m_definitionLabel;
    // Starts as true because no definition is open yet and there is nothing to write.
    bool m_backReferencesWritten = true;
};

// libcmark-gfm's autolink extension without its pass over the finished tree. That pass links
// e-mail addresses, which need an "@" in a text, and walks every node of a long note to find
// none; the URLs and "www." links are matched inline, which the copy does as the original.
cmark_syntax_extension *autolinkWithoutEmailPass()
{
    // Built on the first call and kept for the life of the program. A null result is kept too, so
    // the core extensions must be registered before the first call, which parseTree sees to.
    static cmark_syntax_extension *const copy = []() -> cmark_syntax_extension * {
        const cmark_syntax_extension *autolink = cmark_find_syntax_extension("autolink");
        if (!autolink) {
            return nullptr;
        }
        cmark_syntax_extension *extension = cmark_syntax_extension_new("autolink");
        // Only the inline matcher is taken over. The hook for the finished tree stays unset, and
        // that is what leaves out the e-mail pass.
        cmark_syntax_extension_set_match_inline_func(extension, autolink->match_inline);
        cmark_llist *characters = nullptr;
        // The list is rebuilt item by item so that the two extensions share no list nodes. It
        // comes from the default allocator because it outlives the parse, whose pool is given back
        // at the end.
        for (cmark_llist *item = autolink->special_inline_chars; item; item = item->next) {
            characters = cmark_llist_append(cmark_get_default_mem_allocator(), characters,
                                            item->data);
        }
        cmark_syntax_extension_set_special_inline_chars(extension, characters);
        return extension;
    }();
    return copy;
}

} // namespace

// The first option matters when the library renders HTML: raw HTML and all link schemes are then
// written out instead of being dropped. The second enables footnotes and is masked out by
// parseTree when the text cannot contain any.
int MkMarkdownHtmlConverter::cmarkOptions()
{
    return CMARK_OPT_UNSAFE | CMARK_OPT_FOOTNOTES;
}

// The names under which the library registers its extensions, in the order in which they are
// attached. The last one acts only in the library's renderer; for the tree, filterRawHtml does its
// work.
QList<const char *> MkMarkdownHtmlConverter::gfmExtensionNames()
{
    return {"table", "strikethrough", "autolink", "tasklist", "tagfilter"};
}

// For callers that need only the nodes; the marks are dropped.
QList<MkHtmlExportNode::Ptr> MkMarkdownHtmlConverter::parse(const QString &markdown,
                                                            const Options &options)
{
    return parseTree(markdown, options).nodes;
}

MkHtmlExportTree MkMarkdownHtmlConverter::parseTree(const QString &markdown,
                                                   const Options &options)
{
    // Must come first, as every lookup of an extension by name further down depends on the
    // registration.
    cmark_gfm_core_extensions_ensure_registered();
    const MkHtmlExportNode::PoolScope nodePool;
    // The parser and its syntax tree live wholly in this pool, which gives their memory back at
    // once when the parse ends; they are not freed node by node.
    MkCmarkMemoryPool cmarkMemory;
    // Declared after the pool, so it is undone before the pool itself is destroyed.
    const MkCmarkMemoryPool::Installation installation(cmarkMemory);
    // Kept in a named variable because the view below and the parser's input point into it.
    const QByteArray bytes = markdown.toUtf8();
    // A footnote, its definition or a reference, needs a "^", written or as a character
    // reference; without one the parser's footnote passes over the whole tree find nothing, and
    // its output is the same without them.
    const std::string_view text(bytes.constData(), std::size_t(bytes.size()));
    // A hit only means that a footnote is possible: any numeric character reference, even one for
    // an apostrophe, counts, since it might stand for the caret. A false hit costs time but does
    // not change the result.
    const bool mayHaveFootnotes = text.find('^') != std::string_view::npos
                                  || text.find("&#") != std::string_view::npos
                                  || text.find("&Hat;") != std::string_view::npos;
    const int cmarkParseOptions =
        mayHaveFootnotes ? cmarkOptions() : cmarkOptions() & ~CMARK_OPT_FOOTNOTES;
    // Likewise an e-mail autolink needs an "@", written or as a character reference.
    const bool mayHaveEmailAddresses = text.find('@') != std::string_view::npos
                                       || text.find("&#") != std::string_view::npos
                                       || text.find("&commat;") != std::string_view::npos;
    cmark_parser *parser = cmark_parser_new_with_mem(cmarkParseOptions, MkCmarkMemoryPool::memory());
    for (const char *name : gfmExtensionNames()) {
        cmark_syntax_extension *extension = cmark_find_syntax_extension(name);
        if (!mayHaveEmailAddresses && std::strcmp(name, "autolink") == 0) {
            // The same syntax is matched inline; just the search for addresses in the finished
            // tree is saved.
            extension = autolinkWithoutEmailPass();
        }
        // A name that is not registered is skipped, and the text is then parsed without that
        // syntax.
        if (extension) {
            cmark_parser_attach_syntax_extension(parser, extension);
        }
    }
    // These syntaxes produce the custom inline nodes that AstToTree turns into elements, so
    // without the option none of those appear.
    if (options.inlineSyntaxes) {
        NoteExportInlineSyntax::startDocument(MkCmarkMemoryPool::memory());
        for (const NoteExportInlineSyntax *syntax : noteExportInlineSyntaxes()) {
            cmark_parser_attach_syntax_extension(parser, syntax->cmarkExtension());
        }
    }
    cmark_parser_feed(parser, bytes.constData(), static_cast<size_t>(bytes.size()));
    cmark_node *document = cmark_parser_finish(parser);
    MkHtmlExportTree tree;
    AstToTree converter(options.escapeText, cmark_parser_get_syntax_extensions(parser));
    // Runs before takeMarks, since it is the conversion that fills the marks. Text is copied into
    // Qt strings on the way, so the finished tree does not depend on the syntax tree's memory.
    tree.nodes = converter.convert(document, mayHaveFootnotes);
    tree.marks = converter.takeMarks();
    // The passes come last and receive nodes and marks together, because the marks refer to
    // positions in these very lists.
    if (options.webExtensions) {
        mkApplyMarkdownHtmlWebPasses(tree);
    }
    return tree;
}

QString MkMarkdownHtmlConverter::filterRawHtml(const QString &html)
{
    // The lookahead leaves the tag name out of the match, so only the opening bracket is replaced
    // and the rest stays readable. The name must be followed by white space, a closing bracket or
    // a slash with one, so "script" is caught in any case while a longer name such as "scripts" is
    // not.
    static const QRegularExpression filteredTag(
        QStringLiteral("<(?=/?(?:title|textarea|style|xmp|iframe|noembed|noframes|script|"
                       "plaintext)(?:[ \\t\\n\\v\\f\\r>]|/>))"),
        QRegularExpression::CaseInsensitiveOption);
    // Avoids the regular expression for text that holds no tag at all.
    if (!html.contains(QLatin1Char('<'))) {
        return html;
    }
    QString filtered = html;
    filtered.replace(filteredTag, QStringLiteral("&lt;"));
    return filtered;
}

// Encodes byte by byte, so a UTF-8 character becomes one escape per byte: "é" gives "%C3%A9". The
// percent sign is kept, which leaves an already encoded "%20" as it is instead of encoding it
// twice.
QString MkMarkdownHtmlConverter::encodeHref(const QByteArray &url)
{
    // The characters that libcmark-gfm keeps in a destination: URL characters, reserved
    // characters in their role as separators, and "&" and "'", which only the HTML escaping of
    // the writer touches.
    static const std::array<bool, 256> safe = [] {
        // Starts with every entry false, so control characters, spaces and all bytes outside ASCII
        // are encoded.
        std::array<bool, 256> table{};
        for (const char byte : std::string_view("-_.+!*(),%#@?=;:/,+$~&'"
                                                "abcdefghijklmnopqrstuvwxyz"
                                                "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789")) {
            table[static_cast<unsigned char>(byte)] = true;
        }
        return table;
    }();
    static const char hex[] = "0123456789ABCDEF";
    // Written through a pointer into room for the longest encoding, then cut to its length.
    QString encoded(3 * url.size(), Qt::Uninitialized);
    char16_t *out = reinterpret_cast<char16_t *>(encoded.data());
    for (const char byte : url) {
        // The unsigned value keeps bytes from 0x80 up from becoming negative table indexes. Its
        // upper and lower four bits then select the two hex digits, so a space, 0x20, becomes
        // "%20".
        const auto value = static_cast<unsigned char>(byte);
        if (safe[value]) {
            *out++ = value;
        } else {
            *out++ = u'%';
            *out++ = static_cast<unsigned char>(hex[value >> 4]);
            *out++ = static_cast<unsigned char>(hex[value & 0x0F]);
        }
    }
    // The pointer difference counts UTF-16 units: "a b" reserves 9, writes the 5 of "a%20b" and is
    // cut to that length.
    encoded.truncate(out - reinterpret_cast<char16_t *>(encoded.data()));
    return encoded;
}
