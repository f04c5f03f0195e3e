#pragma once

#include "editor/mk_editor/document/editing/mk_edit_codec.h"
#include "editor/mk_editor/document/content/mk_raw_contents.h"

// The edit codec of plain-text notes: one paragraph per line, written back with the note's
// line ending.
class MkRawEditCodec : public MkEditCodec
{
public:
    // Refuses any line ending but "\n" and "\r\n" (MkArgumentException on "lineEnding").
    MkRawEditCodec(std::shared_ptr<const MkRawContents> contents, QString lineEnding);

    static void requireSupportedLineEnding(const QString &lineEnding);

    const QString &lineEnding() const { return m_lineEnding; }
    const MkRawContents &contents() const override { return *m_contents; }

    QList<MkNode::Ptr> parseBlocks(const QString &text) const override;
    std::shared_ptr<MkParagraphNode> parseParagraph(const QString &line) const override;
    QList<MkNode::Ptr> parseInline(const QString &text) const override;
    QString serializeNodes(const QList<MkNode::Ptr> &nodes) const override;

private:
    std::shared_ptr<const MkRawContents> m_contents;
    QString m_lineEnding;
};
