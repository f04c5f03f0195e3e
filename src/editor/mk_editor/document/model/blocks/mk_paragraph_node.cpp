/*
 * Builds paragraphs and headings, and keeps the heading level and the unread tail of a long line.
 * The Markdown prefix is derived from the level on each call, so no text has to be updated when
 * the level changes. An edit goes through setHeadingLevel, which records the change and marks the
 * node modified, while setPendingTailSilently only notes a tree change.
 */
#include "editor/mk_editor/document/model/blocks/mk_paragraph_node.h"

#include "editor/mk_editor/document/content/mk_md_paragraph_content.h"
#include "editor/mk_editor/document/model/mk_node_value.h"

#include <algorithm>
#include <limits>

MkParagraphNode::MkParagraphNode(QString id, QString text, Options options)
    : MkRichTextNode(std::move(options.children), std::move(id), std::move(text),
                     options.nodeContent ? std::move(options.nodeContent)
                                         : MkMdParagraphContent::shared()),
      m_headingLevel(storedHeadingLevel(options.headingLevel))
{
    if (options.lazyMarkdown) {
        setLazyMarkdown(*options.lazyMarkdown);
    }
}

std::optional<qint16> MkParagraphNode::storedHeadingLevel(std::optional<int> level)
{
    if (!level) {
        return std::nullopt;
    }
    // Clamped before the cast, so 40000 is kept as 32767 instead of wrapping to a negative level.
    return static_cast<qint16>(std::clamp<int>(*level, std::numeric_limits<qint16>::min(),
                                                std::numeric_limits<qint16>::max()));
}

void MkParagraphNode::setHeadingLevel(std::optional<int> level)
{
    // Compared after clamping, so two levels that are stored alike count as no change.
    const std::optional<qint16> stored = storedHeadingLevel(level);
    if (stored == m_headingLevel) {
        return;
    }
    // Recorded before the field is assigned, because headingLevel() must still give the old value.
    // The new value is recorded as stored, so applying it again gives the same level.
    if (recordsValueChanges()) {
        recordValueChange(QStringLiteral("headingLevel"), mkNodeValue(headingLevel()),
                          mkNodeValue(std::optional<int>(stored)),
                          [](MkNode &node, const QVariant &value) {
                              static_cast<MkParagraphNode &>(node).setHeadingLevel(
                                  mkReadNodeValue<std::optional<int>>(value));
                          });
    }
    m_headingLevel = stored;
    noteTreeChange();
    markModified();
}

void MkParagraphNode::setPendingTailSilently(std::optional<MkParagraphPendingTail> tail)
{
    // A tail with nothing left to read is dropped, so hasPendingTail() is true only while source()
    // has text.
    if (tail && tail->from < tail->line.size()) {
        m_pendingTail = std::make_unique<MkParagraphPendingTail>(std::move(*tail));
    } else {
        m_pendingTail.reset();
    }
    noteTreeChange();
}

QString MkParagraphNode::markdownPrefix() const
{
    // Level 0 and negative levels write no prefix, as for a body paragraph; markdownPrefixLength
    // has the same condition.
    if (!m_headingLevel || *m_headingLevel <= 0) {
        return {};
    }
    return QString(*m_headingLevel, QLatin1Char('#')) + QLatin1Char(' ');
}

qsizetype MkParagraphNode::markdownPrefixLength() const
{
    return m_headingLevel && *m_headingLevel > 0 ? *m_headingLevel + 1 : 0;
}

const MkParagraphContent &MkParagraphNode::paragraphContent() const
{
    return static_cast<const MkParagraphContent &>(*nodeContent());
}
