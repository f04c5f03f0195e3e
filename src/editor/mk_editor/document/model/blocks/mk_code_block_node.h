#pragma once

#include "editor/mk_editor/document/model/mk_lazy_markdown_block.h"
#include "editor/mk_editor/document/model/mk_text_node.h"

// A fenced code block. Its text is the code; once parsed it has exactly three children, the
// opening fence, the body and the closing fence, whose ids derive from the block's id.
class MkCodeBlockNode : public MkTextNode, public MkLazyMarkdownBlock
{
public:
    MkNodeKind nodeKind() const override { return MkNodeKind::CodeBlock; }
    MkCodeBlockNode(QString id, std::optional<QString> language, QString text,
                    std::optional<QString> lazyMarkdown = std::nullopt);

    const std::optional<QString> &language() const { return m_language; }
    void setLanguage(const std::optional<QString> &language);
    // For materialising the block from its own source: no history, no report.
    void replaceLanguageSilently(const std::optional<QString> &language)
    {
        m_language = language;
        noteTreeChange();
    }

    // Rebuilds fence and body children from the language and the text.
    void resetChildrenFromFields();
    // The same without history or report: for materialising the block from its own source.
    void resetChildrenFromFieldsSilently();
    // Reads the language from the opening fence and the text from the body.
    void syncFieldsFromChildren();

    QString markdownText() const override;
    qsizetype markdownLength() const override;
    // Assume the canonical shape (backticks, language, line break) before the body; for pending
    // lazy Markdown with another fence this only approximates the source position.
    qsizetype contentOffsetToMarkdownOffset(qsizetype offset) const override;
    qsizetype markdownOffsetToContentOffset(qsizetype offset) const override;
    // The fence lines and the body sit on lines of their own in the block's Markdown.
    qsizetype inlineContentOffsetToBlockMarkdownOffset(const MkNode &inlineChild,
                                                       qsizetype offset) const override;
    qsizetype inlineMarkdownOffsetToBlockMarkdownOffset(const MkNode &inlineChild,
                                                        qsizetype offset) const override;

    MkLazyMarkdownBlock *lazyMarkdownBlock() override { return this; }
    const MkLazyMarkdownBlock *lazyMarkdownBlock() const override { return this; }

private:
    QList<Ptr> childrenFromFields() const;

    std::optional<QString> m_language;
};
