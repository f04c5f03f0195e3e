#include "editor/mk_editor/document/model/blocks/mk_paragraph_node.h"

#include "editor/mk_editor/document/content/mk_md_paragraph_content.h"
#include "editor/mk_editor/document/model/mk_node_value.h"

MkParagraphNode::MkParagraphNode(QString id, QString text, Options options)
    : MkRichTextNode(std::move(options.children), std::move(id), std::move(text),
                     options.nodeContent ? std::move(options.nodeContent)
                                         : MkMdParagraphContent::shared()),
      m_headingLevel(options.headingLevel)
{
    if (options.lazyMarkdown) {
        setLazyMarkdown(*options.lazyMarkdown);
    }
}

void MkParagraphNode::setHeadingLevel(std::optional<int> level)
{
    if (setRecorded("headingLevel", &MkParagraphNode::m_headingLevel, level,
                    &MkParagraphNode::setHeadingLevel)) {
        markModified();
    }
}

QString MkParagraphNode::markdownPrefix() const
{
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
