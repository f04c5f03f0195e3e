/*
 * Turns plain text into a flat run of paragraph blocks, one per line, writes them back, and maps
 * between offsets in the text and positions inside blocks. The constructor chains three shared
 * objects: the outline, the contents that ask it for heading levels, and the codec built on those
 * contents and the line ending. Parsing may swap the line ending and the codec, and serializing
 * and both offset mappings then work with the new ending. Offsets therefore refer to the text as
 * serialize writes it.
 */
#include "editor/mk_editor/document/editing/mk_raw_document_processor.h"

#include "editor/mk_editor/document/model/blocks/mk_paragraph_node.h"
#include "editor/mk_editor/document/editing/mk_raw_ops.h"
#include "editor/outline/mk_txt_outline.h"

#include <algorithm>

namespace {

const QString kLf = QStringLiteral("\n");

// Sections are unwrapped one level and other children kept as they are, so the blocks come out in
// document order whether or not the root groups them.
QList<MkNode::Ptr> topBlocksOf(const MkNode &root)
{
    QList<MkNode::Ptr> blocks;
    for (const MkNode::Ptr &child : root.children()) {
        if (child->isSectionNode()) {
            blocks.append(child->children());
        } else {
            blocks.append(child);
        }
    }
    return blocks;
}

// Nodes that outlive the processor (kept by an undo step) must not reach a dead outline.
MkHeadingLevelOf headingLevelsFrom(const std::shared_ptr<MkTxtOutline> &outline)
{
    return [weakOutline = std::weak_ptr<MkTxtOutline>(outline)](
               const MkParagraphNode &paragraph) -> std::optional<int> {
        const std::shared_ptr<MkTxtOutline> alive = weakOutline.lock();
        return alive ? alive->headingLevelOf(paragraph) : std::nullopt;
    };
}

} // namespace

// Whether to detect is stored apart from the ending, because m_lineEnding holds a value even
// before the first parse: LF unless the options gave one.
MkRawDocumentProcessor::MkRawDocumentProcessor(Options options)
    : m_styleMarkdownHeadings(options.styleMarkdownHeadings),
      m_detectsLineEnding(!options.lineEnding.has_value()),
      m_lineEnding(options.lineEnding.value_or(kLf))
{
    MkRawEditCodec::requireSupportedLineEnding(m_lineEnding);
    // An empty list means no rules, while an unset optional selects the built-in ones, so the
    // switched-off case has to pass a list that is set but empty.
    m_outline = std::make_shared<MkTxtOutline>(
        m_styleMarkdownHeadings ? options.outlineRules
                                : std::optional<QList<MkOutlineRule>>(QList<MkOutlineRule>{}));
    m_contents = std::make_shared<const MkRawContents>(headingLevelsFrom(m_outline));
    m_editCodec = std::make_shared<const MkRawEditCodec>(m_contents, m_lineEnding);
}

MkRawDocumentProcessor::~MkRawDocumentProcessor() = default;

const MkDocOutline &MkRawDocumentProcessor::outline() const
{
    return *m_outline;
}

const MkDocOps &MkRawDocumentProcessor::ops() const
{
    return MkRawOps::instance();
}

// Only breaks that contain "\n" are counted. "a\r\nb\nc" has one of each kind, so the tie goes to
// the first break and the result is "\r\n".
QString MkRawDocumentProcessor::detectLineEnding(const QString &text)
{
    qsizetype lf = 0;
    qsizetype crlf = 0;
    std::optional<bool> firstIsCrlf;
    for (qsizetype at = text.indexOf(u'\n'); at >= 0; at = text.indexOf(u'\n', at + 1)) {
        // The at > 0 test keeps a text that begins with "\n" from being read at index -1.
        const bool isCrlf = at > 0 && text[at - 1] == u'\r';
        (isCrlf ? crlf : lf) += 1;
        if (!firstIsCrlf) {
            firstIsCrlf = isCrlf;
        }
    }
    const bool useCrlf = crlf == lf ? firstIsCrlf.value_or(false) : crlf > lf;
    return useCrlf ? QStringLiteral("\r\n") : kLf;
}

MkDocumentParseResult MkRawDocumentProcessor::parse(const QString &source)
{
    // An ending fixed in the options skips this step and stays for the processor's life. Otherwise
    // the codec, which is const and may be held by others, is replaced rather than changed:
    // earlier holders keep the old ending, and the contents with their link to the outline are
    // reused.
    if (m_detectsLineEnding) {
        const QString detected = detectLineEnding(source);
        if (detected != m_lineEnding) {
            m_lineEnding = detected;
            m_editCodec = std::make_shared<const MkRawEditCodec>(m_contents, m_lineEnding);
        }
    }
    return MkDocumentParseResult(m_editCodec->parseBlocks(source));
}

QString MkRawDocumentProcessor::serialize(const MkNode &root, bool) const
{
    return m_editCodec->serializeNodes(topBlocksOf(root));
}

// With blocks "ab" and "cd" and CRLF the total is 2 + 2 + 2 = 6. Offset 2 gives the end of "ab",
// offset 3 falls between "\r" and "\n" and gives the start of "cd", and offset 5 gives position 1
// in "cd".
std::optional<MkSourceBlockPosition>
MkRawDocumentProcessor::blockPositionForSourceOffset(const MkNode &root, qsizetype offset) const
{
    const QList<MkNode::Ptr> blocks = topBlocksOf(root);
    if (blocks.isEmpty()) {
        return std::nullopt;
    }
    const qsizetype separator = m_lineEnding.size();
    qsizetype total = (blocks.size() - 1) * separator;
    for (const MkNode::Ptr &block : blocks) {
        total += block->markdownLength();
    }
    // Negative offsets land at the start of the first block and offsets past the text at the end
    // of the last.
    const qsizetype target = std::clamp<qsizetype>(offset, 0, total);
    qsizetype start = 0;
    for (qsizetype index = 0; index < blocks.size(); ++index) {
        const qsizetype length = blocks[index]->markdownLength();
        // The comparison includes equality so that an offset right after a line's last character
        // stays on that line instead of moving past its break.
        if (start + length >= target) {
            return MkSourceBlockPosition(blocks[index], target - start);
        }
        start += length + separator;
        if (target < start && index + 1 < blocks.size()) {
            // Inside the line ending: the caret belongs at the start of the next line.
            return MkSourceBlockPosition(blocks[index + 1], 0);
        }
    }
    return MkSourceBlockPosition(blocks.constLast(), blocks.constLast()->markdownLength());
}

// Blocks are matched by id, not by address, and only top blocks are searched, so a node nested
// deeper gives none. With "ab", "cd" and CRLF, position 1 in "cd" is 2 + 2 + 1 = 5.
std::optional<qsizetype>
MkRawDocumentProcessor::sourceOffsetForBlockPosition(const MkNode &root, const MkNode &node,
                                                     qsizetype offset) const
{
    const QList<MkNode::Ptr> blocks = topBlocksOf(root);
    qsizetype start = 0;
    for (qsizetype index = 0; index < blocks.size(); ++index) {
        const qsizetype length = blocks[index]->markdownLength();
        if (blocks[index]->id() == node.id()) {
            return start + std::clamp<qsizetype>(offset, 0, length);
        }
        start += length + (index + 1 < blocks.size() ? m_lineEnding.size() : 0);
    }
    return std::nullopt;
}
