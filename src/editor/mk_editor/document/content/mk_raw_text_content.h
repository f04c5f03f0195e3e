#pragma once

#include "editor/mk_editor/document/content/mk_text_content.h"

#include <memory>

// The content of a text node in a plain-text note: the source is the text, offsets map one to one.
class MkRawTextContent : public MkTextContent
{
public:
    static const std::shared_ptr<const MkRawTextContent> &shared();

    QString sourceText(const MkNode &node) const override;
    qsizetype sourceLength(const MkNode &node) const override;
    qsizetype contentOffsetToSourceOffset(const MkNode &node, qsizetype offset) const override;
    qsizetype sourceOffsetToContentOffset(const MkNode &node, qsizetype offset) const override;
    qsizetype inlineContentOffsetToBlockSourceOffset(const MkNode &node,
                                                     const MkNode &inlineChild,
                                                     qsizetype offset) const override;
    qsizetype inlineSourceOffsetToBlockSourceOffset(const MkNode &node,
                                                    const MkNode &inlineChild,
                                                    qsizetype offset) const override;
};

// The one-to-one rules, shared with the plain-text paragraph content.
QString mkRawTextOf(const MkNode &node);
