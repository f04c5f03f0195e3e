#pragma once

#include "editor/mk_editor/document/model/inline/mk_inline_text_source.h"
#include "editor/mk_editor/document/model/mk_text_node.h"

enum class MkInlineEmphasisMarkerFamily
{
    asterisk,
    underscore,
};

// The optional construction arguments of an inline run.
struct MkInlineTextNodeOptions
{
    MkInlineEmphasisMarkerFamily emphasisMarkerFamily = MkInlineEmphasisMarkerFamily::asterisk;
    bool isBold = false;
    bool isCode = false;
    bool isHighlight = false;
    bool isItalic = false;
    bool isStrikethrough = false;
    std::shared_ptr<const MkTextContent> nodeContent = {};
    // Defaults to the plain source of the text.
    std::optional<MkInlineTextSource> textSource = {};
};

// A run of inline text with its emphasis flags. Its Markdown is the run's source (escapes kept)
// wrapped in the one marker its flags call for.
class MkInlineTextNode : public MkTextNode
{
public:
    MkNodeKind nodeKind() const override { return MkNodeKind::InlineText; }
    using Options = MkInlineTextNodeOptions;

    MkInlineTextNode(QString id, QString text, Options options = {});

    const MkInlineTextSource &textSource() const { return m_textSource; }
    bool hasEscapes() const { return !m_textSource.escapeOffsets().isEmpty(); }
    bool isBold() const { return m_isBold; }
    bool isItalic() const { return m_isItalic; }
    bool isCode() const { return m_isCode; }
    bool isStrikethrough() const { return m_isStrikethrough; }
    bool isHighlight() const { return m_isHighlight; }
    MkInlineEmphasisMarkerFamily emphasisMarkerFamily() const { return m_emphasisMarkerFamily; }

    // Code, then strike-through, then highlight win; they hide bold and italic.
    QString markdownMarker() const;
    qsizetype markdownMarkerLength() const;

    QString markdownText() const override;
    qsizetype markdownLength() const override;
    qsizetype contentOffsetToMarkdownOffset(qsizetype offset) const override;
    qsizetype markdownOffsetToContentOffset(qsizetype offset) const override;

    // Keeps the escapes of the unchanged prefix and suffix; the typed middle has none.
    void setText(const QString &text) override;
    // Sets the text together with the source it was shown from, escapes included; undo and redo
    // bring a run back this way instead of deriving its source from the display text.
    void restoreText(const QString &text, const MkInlineTextSource &source);

private:
    MkInlineTextSource m_textSource;
    bool m_isBold;
    bool m_isItalic;
    bool m_isCode;
    bool m_isStrikethrough;
    bool m_isHighlight;
    MkInlineEmphasisMarkerFamily m_emphasisMarkerFamily;
};
