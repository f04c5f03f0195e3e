/*
 * Keeps a fenced code block in two forms, a language with a text and three child nodes, and
 * converts between them and the block's Markdown. The fields build the children, and after an edit
 * in the children syncFieldsFromChildren carries it back into the fields. While lazy Markdown is
 * pending, it is the block's Markdown as it stands; otherwise the Markdown is put together from
 * the fields. The offset methods rely on that fixed layout and on the order of the children.
 */
#include "editor/mk_editor/document/model/blocks/mk_code_block_node.h"

#include "editor/mk_editor/document/model/mk_child_offsets.h"
#include "editor/mk_editor/document/model/blocks/mk_code_body_node.h"
#include "editor/mk_editor/document/model/blocks/mk_code_fence_node.h"
#include "editor/mk_editor/document/model/mk_node_value.h"
#include "foundation/mk_text.h"

namespace {

const QString kCodeFence = QStringLiteral("```");
// Three backticks and the line break before the body; the closing side adds as many.
constexpr qsizetype kOpeningOverhead = 4;

} // namespace

MkCodeBlockNode::MkCodeBlockNode(QString id, std::optional<QString> language, QString text,
                                 std::optional<QString> lazyMarkdown)
    : MkTextNode({}, std::move(id), std::move(text)), m_language(std::move(language))
{
    // A block with pending Markdown starts without children; otherwise they are built at once from
    // the language and text.
    if (lazyMarkdown) {
        setLazyMarkdown(*lazyMarkdown);
    } else {
        resetChildrenFromFields();
    }
}

void MkCodeBlockNode::setLanguage(const std::optional<QString> &language)
{
    if (setRecorded("language", &MkCodeBlockNode::m_language, language,
                    &MkCodeBlockNode::setLanguage)) {
        markModified();
    }
}

// The order matters: other methods find the opening fence at index 0 and the body at index 1, and
// take any later child for the closing fence. No language gives a bare fence.
QList<MkNode::Ptr> MkCodeBlockNode::childrenFromFields() const
{
    return {std::make_shared<MkCodeFenceNode>(id() + QStringLiteral("-opening-fence"),
                                              kCodeFence + m_language.value_or(QString())),
            std::make_shared<MkCodeBodyNode>(QList<Ptr>{}, id() + QStringLiteral("-body"),
                                             storedText()),
            std::make_shared<MkCodeFenceNode>(id() + QStringLiteral("-closing-fence"), kCodeFence)};
}

void MkCodeBlockNode::resetChildrenFromFields()
{
    // Without this the new three would be added behind the old ones. The fields are the source, so
    // nothing is lost by clearing first.
    clearChildren();
    addChildren(childrenFromFields());
}

void MkCodeBlockNode::resetChildrenFromFieldsSilently()
{
    replaceChildrenSilently(childrenFromFields());
}

// An opening fence "```  cpp " gives the language "cpp", and a bare "```" gives none. The body's
// text is taken untrimmed, and with fewer than two children the text stays as it was.
void MkCodeBlockNode::syncFieldsFromChildren()
{
    std::optional<QString> language;
    if (hasChildren()) {
        if (const auto *fence = dynamic_cast<const MkTextNode *>(childAt(0).get())) {
            if (fence->text().startsWith(kCodeFence)) {
                const QString rest = mkTrim(fence->text().mid(kCodeFence.size()));
                if (!rest.isEmpty()) {
                    language = rest;
                }
            }
        }
    }
    // Also called with no language, so that deleting it from the fence clears the field.
    setLanguage(language);
    if (childCount() > 1) {
        if (const auto *body = dynamic_cast<const MkTextNode *>(childAt(1).get())) {
            setText(body->text());
        }
    }
}

QString MkCodeBlockNode::markdownText() const
{
    // The pending source is returned untouched, so a block that was not parsed keeps its own fence
    // style.
    if (lazyMarkdown()) {
        return *lazyMarkdown();
    }
    return kCodeFence + m_language.value_or(QString()) + QLatin1Char('\n') + storedText()
        + QLatin1Char('\n') + kCodeFence;
}

// Must agree with markdownText without building the string. Language "cpp" and text "a=1;" give 3
// + 4 + 8 = 15, the length of both fences, both line breaks, the language and the code.
qsizetype MkCodeBlockNode::markdownLength() const
{
    if (const std::optional<QStringView> lazy = lazyMarkdownView()) {
        return lazy->size();
    }
    return (m_language ? m_language->size() : 0) + storedText().size() + 2 * kOpeningOverhead;
}

qsizetype MkCodeBlockNode::contentOffsetToMarkdownOffset(qsizetype offset) const
{
    const qsizetype languageLength = m_language ? m_language->size() : 0;
    // With language "cpp", offset 2 in the code lands at 2 + 3 + 4 = 9. The outer clamp matters
    // for pending Markdown, which can be shorter than the canonical form.
    return mkClampOffset(mkClampOffset(offset, 0, storedText().size()) + languageLength
                             + kOpeningOverhead,
                         0, markdownLength());
}

qsizetype MkCodeBlockNode::markdownOffsetToContentOffset(qsizetype offset) const
{
    const qsizetype languageLength = m_language ? m_language->size() : 0;
    // Positions in the opening line go to the start of the code and those past it to its end: with
    // "cpp" and "a=1;", offset 5 gives -2, so 0, and offset 13 gives 6, so 4.
    return mkClampOffset(offset - languageLength - kOpeningOverhead, 0, storedText().size());
}

qsizetype MkCodeBlockNode::inlineContentOffsetToBlockMarkdownOffset(const MkNode &inlineChild,
                                                                    qsizetype offset) const
{
    return inlineMarkdownOffsetToBlockMarkdownOffset(
        inlineChild, inlineChild.contentOffsetToMarkdownOffset(offset));
}

qsizetype MkCodeBlockNode::inlineMarkdownOffsetToBlockMarkdownOffset(const MkNode &inlineChild,
                                                                     qsizetype offset) const
{
    // Children exist once the block is parsed, and its Markdown is then the canonical fence,
    // language, line feed, body, line feed and fence.
    const qsizetype index = indexOfChild(inlineChild);
    // A node that is not a direct child, or a block whose source is still pending, has no place in
    // the fixed layout, so the base class answers.
    if (index < 0 || lazyMarkdown()) {
        return MkTextNode::inlineMarkdownOffsetToBlockMarkdownOffset(inlineChild, offset);
    }
    const qsizetype inChild = mkClampOffset(offset, 0, inlineChild.markdownLength());
    if (index == 0) {
        return mkClampOffset(inChild, 0, kCodeFence.size() + (m_language ? m_language->size() : 0));
    }
    // An offset in the body's Markdown is used directly as an offset in the code.
    if (index == 1) {
        return contentOffsetToMarkdownOffset(inChild);
    }
    // The closing fence is measured back from the end: in a block of length 15 it starts at 12, so
    // offset 1 in it gives 13.
    return mkClampOffset(markdownLength() - kCodeFence.size() + inChild, 0, markdownLength());
}
