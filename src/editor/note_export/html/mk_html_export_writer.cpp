/*
 * Turns a tree of export nodes into HTML text and holds the escaping that goes with it. The tree
 * is walked with an explicit stack: a start tag is written when an element is met, its child list
 * is pushed, and the end tag follows once that list has run out. Output goes through a small
 * buffer that treats the target string as raw room and cuts it to its true length when the buffer
 * dies, so the string must not be read before then. Text nodes are copied as they stand, while
 * attribute values are escaped on the way out.
 */
#include "editor/note_export/html/mk_html_export_writer.h"

#include <algorithm>
#include <type_traits>

namespace {

using Layout = MkHtmlExportNode::Layout;

// Defined below beside the string escaping, so the buffer and the string functions agree on what
// is escaped and how.
bool isEscaped(char16_t unit, bool apostrophe);
QLatin1StringView entityOf(char16_t unit);

// Appends to a string through a pointer into its room, which is grown only when it runs out: a
// long note's page takes hundreds of thousands of small pieces, and QString's own append costs
// a call and its checks for each.
class HtmlExportOutput
{
public:
    // Takes over the capacity the caller reserved, or at least 1024 units past the present text,
    // so the first small pieces need no growth.
    explicit HtmlExportOutput(QString &out) : m_out(out), m_size(out.size())
    {
        claimRoom(std::max<qsizetype>(out.capacity(), m_size + 1024));
    }
    // Cuts off the unused room; until this runs, the string's size is its room and not the length
    // of its text.
    ~HtmlExportOutput() { m_out.resize(m_size); }
    HtmlExportOutput(const HtmlExportOutput &) = delete;
    HtmlExportOutput &operator=(const HtmlExportOutput &) = delete;

    void put(char16_t unit)
    {
        makeRoom(1);
        m_data[m_size++] = unit;
    }
    void put(QStringView text)
    {
        // The view must not point into the output string: growing may move that string's storage
        // before the copy.
        makeRoom(text.size());
        std::copy(text.utf16(), text.utf16() + text.size(), m_data + m_size);
        m_size += text.size();
    }
    void put(QLatin1StringView text)
    {
        makeRoom(text.size());
        // Each byte goes through uchar, or where char is signed a Latin-1 0xE9 would be extended
        // to 0xFFE9 instead of U+00E9.
        std::transform(text.begin(), text.end(), m_data + m_size,
                       [](char byte) { return static_cast<char16_t>(static_cast<uchar>(byte)); });
        m_size += text.size();
    }
    // The text with "&", "<", ">", the double quote and, where asked, the apostrophe as entities.
    void putEscaped(QStringView text, bool apostrophe)
    {
        const char16_t *run = text.utf16();
        const char16_t *end = run + text.size();
        // "run" marks the first unit not yet written: for "a<b", "a" is put, then "&lt;", then
        // "run" moves to "b", which the put after the loop writes.
        for (const char16_t *at = run; at != end; ++at) {
            if (isEscaped(*at, apostrophe)) {
                put(QStringView(run, at));
                put(entityOf(*at));
                run = at + 1;
            }
        }
        put(QStringView(run, end));
    }
    // A line break unless the output is empty or already ends with one (the renderer's "cr").
    void putLineBreakIfNeeded()
    {
        if (m_size > 0 && m_data[m_size - 1] != u'\n') {
            put(u'\n');
        }
    }

private:
    void makeRoom(qsizetype count)
    {
        if (m_size + count > m_room) {
            // Doubling keeps the number of moves low; the second value covers a piece larger than
            // that, such as 5000 units at size 900 with room 1000, which claims 5900.
            claimRoom(std::max(2 * m_room, m_size + count));
        }
    }
    void claimRoom(qsizetype room)
    {
        // Shrinks to the real text first, so that a reallocation moves no unused units.
        m_out.resize(m_size);
        m_out.reserve(room);
        // Uninitialised past the text: it is written before it is read.
        m_out.resize(m_out.capacity());
        m_room = m_out.size();
        // Fetched anew after each claim, since the storage may have moved.
        m_data = reinterpret_cast<char16_t *>(m_out.data());
    }

    QString &m_out;
    qsizetype m_size;
    qsizetype m_room = 0;
    char16_t *m_data = nullptr;
};

// Leaves the tag open: write() closes it with ">" or " />", depending on whether the element has a
// child list.
void writeStartTag(HtmlExportOutput &out, const MkHtmlExportNode &element)
{
    out.put(u'<');
    out.put(element.tag);
    for (const MkHtmlExportNode::Attribute &attribute : element.attributes) {
        out.put(u' ');
        out.put(attribute.name);
        if (attribute.value) {
            out.put(QLatin1StringView("=\""));
            out.putEscaped(*attribute.value, true);
            out.put(u'"');
        }
    }
    if (element.generatedId) {
        out.put(QLatin1StringView(" id=\""));
        out.putEscaped(*element.generatedId, true);
        out.put(u'"');
    }
}

// Called when an element's child list has run out, thus never for a self-closing element.
void writeEnd(HtmlExportOutput &out, const MkHtmlExportNode &element)
{
    if (element.layout == Layout::container) {
        out.putLineBreakIfNeeded();
    }
    out.put(QLatin1StringView("</"));
    out.put(element.tag);
    out.put(u'>');
    if (element.layout == Layout::block || element.layout == Layout::container
        || element.layout == Layout::lineBreak) {
        out.put(u'\n');
    }
}

} // namespace

QString MkHtmlExportWriter::write(const QList<MkHtmlExportNode::Ptr> &nodes)
{
    QString out;
    out.reserve(64 * 1024);
    write(out, nodes);
    return out;
}

void MkHtmlExportWriter::write(QString &page, const QList<MkHtmlExportNode::Ptr> &nodes)
{
    HtmlExportOutput out(page);
    // Each entry is a list, the index of its next node and the element that owns it (null for
    // the top list); deep trees are written without recursion.
    struct Frame
    {
        const QList<MkHtmlExportNode::Ptr> *list;
        qsizetype index;
        const MkHtmlExportNode *owner;
    };
    QList<Frame> stack{{&nodes, 0, nullptr}};
    while (!stack.isEmpty()) {
        Frame &frame = stack.last();
        if (frame.index >= frame.list->size()) {
            // Copied before the entry is removed, because "frame" refers into the stack and is
            // gone after removeLast().
            const MkHtmlExportNode *owner = frame.owner;
            stack.removeLast();
            if (owner) {
                writeEnd(out, *owner);
            }
            continue;
        }
        // The index moves on before any children are pushed, so the walk resumes at the next
        // sibling when it returns to this list.
        const MkHtmlExportNode &node = *frame.list->at(frame.index++);
        if (node.isText) {
            if (node.layout == Layout::rawBlock) {
                out.putLineBreakIfNeeded();
                out.put(node.text);
                out.putLineBreakIfNeeded();
            } else {
                out.put(node.text);
            }
            continue;
        }
        if (node.layout == Layout::block || node.layout == Layout::container) {
            out.putLineBreakIfNeeded();
        }
        writeStartTag(out, node);
        if (!node.children) {
            out.put(QLatin1StringView(" />"));
            if (node.layout != Layout::inlineFlow) {
                out.put(u'\n');
            }
            continue;
        }
        out.put(u'>');
        if (node.layout == Layout::container) {
            out.put(u'\n');
        }
        // An empty child list is pushed too and runs out at once, which still writes the end tag:
        // an empty container "nav" gives its start tag, one line feed and its end tag.
        stack.append({&*node.children, 0, &node});
    }
}

namespace {

bool isEscaped(char16_t unit, bool apostrophe)
{
    return unit == u'&' || unit == u'<' || unit == u'>' || unit == u'"'
           || (apostrophe && unit == u'\'');
}

QLatin1StringView entityOf(char16_t unit)
{
    switch (unit) {
    case u'&':
        return QLatin1StringView("&amp;");
    case u'<':
        return QLatin1StringView("&lt;");
    case u'>':
        return QLatin1StringView("&gt;");
    case u'"':
        return QLatin1StringView("&quot;");
    // The apostrophe: callers pass only units that isEscaped() accepted.
    default:
        return QLatin1StringView("&#39;");
    }
}

// One pass over the text; the apostrophe is escaped only where asked. Runs without an entity
// are appended whole.
template<typename View, typename Unit>
void appendEscapedUnits(QString &out, const Unit *run, const Unit *end, bool apostrophe)
{
    for (const Unit *at = run; at != end; ++at) {
        const auto unit = static_cast<char16_t>(static_cast<std::make_unsigned_t<Unit>>(*at));
        if (isEscaped(unit, apostrophe)) {
            out.append(View(run, at)).append(entityOf(unit));
            run = at + 1;
        }
    }
    out.append(View(run, end));
}

void appendEscaped(QString &out, QStringView text, bool apostrophe)
{
    appendEscapedUnits<QStringView>(out, text.utf16(), text.utf16() + text.size(), apostrophe);
}

QString escapeEntities(const QString &text, bool apostrophe)
{
    const auto first = std::find_if(text.cbegin(), text.cend(), [apostrophe](QChar character) {
        return isEscaped(character.unicode(), apostrophe);
    });
    // Nothing to escape: the string itself is returned and shares its data, so plain text costs no
    // new buffer.
    if (first == text.cend()) {
        return text;
    }
    QString escaped;
    // Room for a few entities, each of which adds three to five units; with more of them the
    // string grows.
    escaped.reserve(text.size() + 16);
    appendEscaped(escaped, text, apostrophe);
    return escaped;
}

} // namespace

QString MkHtmlExportWriter::escapeHtml(const QString &text)
{
    return escapeEntities(text, true);
}

QString MkHtmlExportWriter::escapeText(const QString &text)
{
    return escapeEntities(text, false);
}

void MkHtmlExportWriter::appendEscapedText(QString &out, QLatin1StringView text)
{
    appendEscapedUnits<QLatin1StringView>(out, text.data(), text.data() + text.size(), false);
}

QString MkHtmlExportWriter::decodeEntities(QString text)
{
    if (!text.contains(QLatin1Char('&'))) {
        return text;
    }
    // Undoes just these forms; another entity, such as "&nbsp;", stays as written.
    text.replace(QLatin1String("&quot;"), QLatin1String("\""));
    text.replace(QLatin1String("&#39;"), QLatin1String("'"));
    text.replace(QLatin1String("&#x27;"), QLatin1String("'"));
    text.replace(QLatin1String("&lt;"), QLatin1String("<"));
    text.replace(QLatin1String("&gt;"), QLatin1String(">"));
    // Last, so "&amp;lt;" gives "&lt;" and not "<".
    text.replace(QLatin1String("&amp;"), QLatin1String("&"));
    return text;
}
