#pragma once

#include "editor/mk_editor/document/editing/mk_document_processor.h"
#include "editor/mk_editor/document/content/mk_raw_contents.h"
#include "editor/mk_editor/document/editing/mk_raw_edit_codec.h"
#include "editor/outline/mk_outline_rule.h"

class MkTxtOutline;

struct MkRawDocumentProcessorOptions
{
    // "\n" or "\r\n"; none: adopt the line ending of each parsed source.
    std::optional<QString> lineEnding = {};
    // None: the outline's built-in rules.
    std::optional<QList<MkOutlineRule>> outlineRules = {};
    // False: the outline gets no rules, so no line counts as a heading.
    bool styleMarkdownHeadings = true;
};

// The processor of plain-text notes: one paragraph per line, written back with the note's line
// ending, headings found by the outline's rules. Belongs to one document.
class MkRawDocumentProcessor : public MkDocumentProcessor
{
public:
    using Options = MkRawDocumentProcessorOptions;

    // Refuses a line ending other than "\n" and "\r\n", and rules that do not compile
    // (MkArgumentException).
    explicit MkRawDocumentProcessor(Options options = {});
    ~MkRawDocumentProcessor() override;

    bool styleMarkdownHeadings() const { return m_styleMarkdownHeadings; }
    bool detectsLineEnding() const { return m_detectsLineEnding; }
    const QString &lineEnding() const { return m_lineEnding; }
    // The outline's rules may be replaced (the user's rules).
    MkTxtOutline &txtOutline() const { return *m_outline; }

    const MkDocOutline &outline() const override;
    const MkContents &contents() const override { return *m_contents; }
    const MkDocOps &ops() const override;
    std::shared_ptr<const MkEditCodec> editCodec() const override { return m_editCodec; }

    MkDocumentParseResult parse(const QString &source) override;
    QString serialize(const MkNode &root, bool includeAssets) const override;
    void ensureNodeMaterialized(MkNode &) const override {}
    std::optional<MkSourceBlockPosition>
    blockPositionForSourceOffset(const MkNode &root, qsizetype offset) const override;
    std::optional<qsizetype> sourceOffsetForBlockPosition(const MkNode &root, const MkNode &node,
                                                          qsizetype offset) const override;

    // The line ending of most breaks in the text; on a tie the first break's, "\n" without any.
    static QString detectLineEnding(const QString &text);

private:
    bool m_styleMarkdownHeadings;
    bool m_detectsLineEnding;
    QString m_lineEnding;
    std::shared_ptr<MkTxtOutline> m_outline;
    std::shared_ptr<const MkRawContents> m_contents;
    std::shared_ptr<const MkRawEditCodec> m_editCodec;
};
