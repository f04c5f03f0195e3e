#pragma once

#include "editor/mk_editor/document/model/mk_node.h"
#include "editor/mk_editor/document/position/mk_document_text_range.h"
#include "editor/mk_editor/view/lazy/mk_lazy_preview_style.h"
#include "editor/mk_editor/view/node_view/mk_node_build_context.h"
#include "editor/mk_editor/view/render/mk_render_box.h"

#include <QFont>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QTextLayout;

// A block's raw Markdown drawn as plain text in the style of its kind (heading, body, quote or
// code), clipped to the box and never ellipsised: the one-line preview of an unrealised block,
// and the raw view of a diagram. The part of the selection inside the shown text is painted on
// the character grid above it. The laid-out text is kept for its (text, font, width), because a
// fling builds many previews per frame.
class MkRawMarkdownBlockPreview : public MkRenderBox
{
public:
    // Asked at each paint, so the highlight follows the selection without a rebuild.
    using SelectionRangeProvider = std::function<std::optional<DocumentTextRange>()>;

    static constexpr MkArgb kQuoteTextColor = 0xFF5A5F6A;
    static constexpr MkArgb kQuoteBorderColor = 0xFFCBD0D6;
    static constexpr double kQuoteBorderWidth = 5;
    static constexpr double kQuoteGap = 14;

    struct Configuration
    {
        MkNode::Ptr node;
        QString markdown;
        // None: as high as the content.
        std::optional<double> height;
        // None: no limit. One line never wraps.
        std::optional<int> maxLines;
        std::optional<qsizetype> maxCharacters;
        SelectionRangeProvider selectionRange;
    };

    MkRawMarkdownBlockPreview();
    ~MkRawMarkdownBlockPreview() override;

    void configure(Configuration configuration, const MkNodeBuildContext &context);

    const MkNode::Ptr &node() const { return m_configuration.node; }
    // The text drawn: the Markdown cut to its most characters.
    const QString &shownText() const { return m_shownText; }
    const LazyPreviewStyle &style() const { return m_style; }
    const QFont &font() const { return m_font; }
    MkArgb textColor() const { return m_textColor; }
    // Where the text's first line starts, in the box's coordinates; none for a blank text.
    std::optional<QPointF> textOrigin() const;
    // The selection layer's rectangle, in the box's coordinates.
    QRectF contentRect() const;
    // Text layouts made so far, for the tests of the cache.
    int textLayoutsBuilt() const { return m_textLayoutsBuilt; }

    void paint(QPainter &painter, QPointF offset) override;

protected:
    void performLayout() override;

private:
    bool isBlank() const { return m_blank; }
    bool isCode() const { return m_style.monospace; }
    double lineBoxHeight() const { return m_style.fontSize * m_style.lineHeight; }
    // The rectangle the text is laid out in, in the box's coordinates.
    QRectF textRect() const;
    void ensureTextLayout(double width);
    // Lays the text out anew; the number of lines.
    int layOutText(const QString &text, double width, int maxLines);
    double contentHeight(int lines) const;

    Configuration m_configuration;
    MkEdgeInsets m_codePadding;
    MkEdgeInsets m_codeMargin;
    MkArgb m_codeBackground = 0;
    MkArgb m_codeBorder = 0;
    LazyPreviewStyle m_style;
    QFont m_font;
    MkArgb m_textColor = 0xFF000000;
    QString m_shownText;
    bool m_blank = true;

    std::unique_ptr<QTextLayout> m_textLayout;
    QString m_layoutText;
    QFont m_layoutFont;
    double m_layoutWidth = -1;
    int m_layoutMaxLines = 0;
    int m_layoutLines = 0;
    int m_textLayoutsBuilt = 0;
};
