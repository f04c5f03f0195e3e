/*
 * Serialises a node tree to HTML and holds the entity escaping that goes with it. The writer walks
 * the tree with an explicit stack: a start tag goes out when a node is met, its end tag when its
 * child list runs out, and the node's layout decides the line breaks around both. Attribute values
 * are escaped here, but node text is copied as it stands, so it has to be in its final form
 * beforehand.
 */
#include "editor/note_export/mk_html_export_writer.h"

#include <algorithm>
#include <type_traits>

namespace {

using Layout = MkHtmlExportNode::Layout;

// Declared ahead because the start tag needs it before the escaping helpers are defined.
void appendEscaped(QString &out, QStringView text, bool apostrophe);

// A line break unless the output is empty or already ends with one (the renderer's "cr").
void putLineBreakIfNeeded(QString &out)
{
    if (!out.isEmpty() && !out.endsWith(QLatin1Char('\n'))) {
        out += QLatin1Char('\n');
    }
}

// Leaves the tag open, since the caller picks the ending by whether the element has children.
void writeStartTag(QString &out, const MkHtmlExportNode &element)
{
    out += QLatin1Char('<');
    out += element.tag;
    for (const MkHtmlExportNode::Attribute &attribute : element.attributes) {
        out += QLatin1Char(' ');
        out += attribute.name;
        // No value writes the bare name, while an empty value still writes an equals sign and two
        // quotes.
        if (attribute.value) {
            out += QLatin1String("=\"");
            appendEscaped(out, *attribute.value, true);
            out += QLatin1Char('"');
        }
    }
    if (element.generatedId) {
        out += QLatin1String(" id=\"");
        appendEscaped(out, *element.generatedId, true);
        out += QLatin1Char('"');
    }
}

void writeEnd(QString &out, const MkHtmlExportNode &element)
{
    // After a block child the output already ends with a line break, so none is added; after
    // inline text the end tag moves to a line of its own.
    if (element.layout == Layout::container) {
        putLineBreakIfNeeded(out);
    }
    out += QLatin1String("</");
    out += element.tag;
    out += QLatin1Char('>');
    if (element.layout == Layout::block || element.layout == Layout::container
        || element.layout == Layout::lineBreak) {
        out += QLatin1Char('\n');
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

// Appends to what is there: a leading block starts on a new line if the existing output does not
// end with one.
void MkHtmlExportWriter::write(QString &out, const QList<MkHtmlExportNode::Ptr> &nodes)
{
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
            // Copied first, because removing the entry ends the life of the frame that the
            // reference names.
            const MkHtmlExportNode *owner = frame.owner;
            stack.removeLast();
            if (owner) {
                writeEnd(out, *owner);
            }
            continue;
        }
        const MkHtmlExportNode &node = *frame.list->at(frame.index++);
        if (node.isText) {
            if (node.layout == Layout::rawBlock) {
                putLineBreakIfNeeded(out);
                out += node.text;
                putLineBreakIfNeeded(out);
            } else {
                out += node.text;
            }
            continue;
        }
        if (node.layout == Layout::block || node.layout == Layout::container) {
            putLineBreakIfNeeded(out);
        }
        writeStartTag(out, node);
        if (!node.children) {
            out += QLatin1String(" />");
            if (node.layout != Layout::inlineFlow) {
                out += QLatin1Char('\n');
            }
            continue;
        }
        out += QLatin1Char('>');
        if (node.layout == Layout::container) {
            out += QLatin1Char('\n');
        }
        // The node reference stays valid when the stack grows, as it points into the tree, which
        // must not change during the write. The frame reference does not, so it is not used after
        // this.
        stack.append({&*node.children, 0, &node});
    }
}

namespace {

bool isEscaped(char16_t unit, bool apostrophe)
{
    return unit == u'&' || unit == u'<' || unit == u'>' || unit == u'"'
           || (apostrophe && unit == u'\'');
}

// Expects a unit that isEscaped() accepted: anything outside the four cases comes out as an
// apostrophe, so a new character has to be added to both functions.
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
        // Where char is signed, the Latin-1 byte 0xE9 would widen to 0xFFE9; going through the
        // unsigned type keeps it 0x00E9.
        const auto unit = static_cast<char16_t>(static_cast<std::make_unsigned_t<Unit>>(*at));
        if (isEscaped(unit, apostrophe)) {
            // For "a<b" this appends "a" and the entity, then run starts at "b", which the append
            // after the loop writes.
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
    // Text without special characters comes back as the same implicitly shared string, with no new
    // buffer.
    if (first == text.cend()) {
        return text;
    }
    QString escaped;
    // Each ampersand grows by four characters, so the spare 16 cover four of them before the
    // buffer has to grow.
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

// Undoes escapeHtml() and also takes the hexadecimal apostrophe; other entities stay as they are.
QString MkHtmlExportWriter::decodeEntities(QString text)
{
    if (!text.contains(QLatin1Char('&'))) {
        return text;
    }
    text.replace(QLatin1String("&quot;"), QLatin1String("\""));
    text.replace(QLatin1String("&#39;"), QLatin1String("'"));
    text.replace(QLatin1String("&#x27;"), QLatin1String("'"));
    text.replace(QLatin1String("&lt;"), QLatin1String("<"));
    text.replace(QLatin1String("&gt;"), QLatin1String(">"));
    // Last, so "&amp;lt;" gives "&lt;" and not "<".
    text.replace(QLatin1String("&amp;"), QLatin1String("&"));
    return text;
}
