/*
 * Keeps an inline run's display text and its Markdown source in step and maps offsets between
 * them. The base class stores the display text, the text source holds the escaped form, and the
 * flags select one marker placed on both sides. Lengths and offsets shift by the marker's length,
 * so marker and length must follow the same precedence.
 */
#include "editor/mk_editor/document/model/inline/mk_inline_text_node.h"

// The text is copied into the base, not moved, because bases are initialized before members and
// the default source still reads it.
MkInlineTextNode::MkInlineTextNode(QString id, QString text, Options options)
    : MkTextNode({}, std::move(id), text, std::move(options.nodeContent)),
      m_textSource(options.textSource ? std::move(*options.textSource)
                                      : MkInlineTextSource::plain(text)),
      m_isBold(options.isBold), m_isItalic(options.isItalic), m_isCode(options.isCode),
      m_isStrikethrough(options.isStrikethrough), m_isHighlight(options.isHighlight),
      m_emphasisMarkerFamily(options.emphasisMarkerFamily)
{
}

QString MkInlineTextNode::markdownMarker() const
{
    if (m_isCode) {
        return QStringLiteral("`");
    }
    if (m_isStrikethrough) {
        return QStringLiteral("~~");
    }
    if (m_isHighlight) {
        return QStringLiteral("==");
    }
    const QChar marker = m_emphasisMarkerFamily == MkInlineEmphasisMarkerFamily::underscore
        ? QLatin1Char('_')
        : QLatin1Char('*');
    if (m_isBold && m_isItalic) {
        return QString(3, marker);
    }
    if (m_isBold) {
        return QString(2, marker);
    }
    if (m_isItalic) {
        return QString(1, marker);
    }
    return {};
}

// Offsets ask this of every run they pass, so it builds no marker.
qsizetype MkInlineTextNode::markdownMarkerLength() const
{
    // Has to agree with markdownMarker() for each flag combination: bold and italic give 2 + 1 =
    // 3, but code with bold gives 1.
    if (m_isCode) {
        return 1;
    }
    if (m_isStrikethrough || m_isHighlight) {
        return 2;
    }
    return (m_isBold ? 2 : 0) + (m_isItalic ? 1 : 0);
}

QString MkInlineTextNode::markdownText() const
{
    // Most runs of a long paragraph are plain: they share their source instead of copying it.
    if (markdownMarkerLength() == 0) {
        return m_textSource.markdown();
    }
    const QString marker = markdownMarker();
    return marker + m_textSource.markdown() + marker;
}

qsizetype MkInlineTextNode::markdownLength() const
{
    return 2 * markdownMarkerLength() + m_textSource.markdown().size();
}

qsizetype MkInlineTextNode::contentOffsetToMarkdownOffset(qsizetype offset) const
{
    return markdownMarkerLength() + m_textSource.contentOffsetToMarkdownOffset(offset);
}

qsizetype MkInlineTextNode::markdownOffsetToContentOffset(qsizetype offset) const
{
    // Offsets inside a marker clamp to the nearer end of the text: in "**ab**", offset 5 becomes 3
    // and then 2.
    return m_textSource.markdownOffsetToContentOffset(offset - markdownMarkerLength());
}

void MkInlineTextNode::setText(const QString &text)
{
    // The source mirrors the stored text (a link being edited shows its Markdown instead).
    const QString old = storedText();
    if (text == old) {
        return;
    }
    // Example: "a*b" with source "a\*b" becomes "a*cb". The prefix is 2, the suffix 1 and the
    // middle "c", so the new source is "a\*cb" and the escape survives.
    qsizetype prefix = 0;
    while (prefix < old.size() && prefix < text.size() && old.at(prefix) == text.at(prefix)) {
        ++prefix;
    }
    qsizetype suffix = 0;
    // The suffix may not reach into the prefix, or a repeated character would count twice: "aa" to
    // "aaa" has prefix 2 and suffix 0.
    while (old.size() - suffix > prefix && text.size() - suffix > prefix
           && old.at(old.size() - 1 - suffix) == text.at(text.size() - 1 - suffix)) {
        ++suffix;
    }
    MkInlineTextSource next = m_textSource.slice(0, prefix)
                                  .append(MkInlineTextSource::plain(
                                      text.mid(prefix, text.size() - prefix - suffix)))
                                  .append(m_textSource.slice(old.size() - suffix));
    // The history records the change while the run still holds its old source.
    MkTextNode::setText(text);
    m_textSource = std::move(next);
    noteTreeChange();
}

void MkInlineTextNode::restoreText(const QString &text, const MkInlineTextSource &source)
{
    if (text == storedText()) {
        // Equal display text can have different Markdown, as "*" and "\*" do. The base setter is
        // not called on this path, so the node is marked modified here.
        if (source.markdown() != m_textSource.markdown()) {
            m_textSource = source;
            noteTreeChange();
            markModified();
        }
        return;
    }
    MkTextNode::setText(text);
    m_textSource = source;
    noteTreeChange();
}
