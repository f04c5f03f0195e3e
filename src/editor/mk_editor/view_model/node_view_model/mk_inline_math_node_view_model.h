#pragma once

#include "editor/mk_editor/document/model/inline/mk_inline_math_node.h"
#include "editor/mk_editor/view_model/node_view_model/mk_inline_math_layout_metrics.h"
#include "editor/mk_editor/view_model/node_view_model/mk_node_view_model.h"

// The view model of an inline formula: rendered, one object replacement character; raw,
// "$" + TeX + "$". A formula turns raw only under the caret, not merely beside it. It keeps the
// measured size and baseline of its rendering, and a placeholder for the time before (or after
// an edit, until) the next measurement, never smaller than the last measured room.
class MkInlineMathNodeViewModel : public MkNodeViewModel
{
public:
    static constexpr double kPlaceholderWidthPerUnit = 12.0;
    static constexpr double kPlaceholderPadding = 4.0;
    static constexpr double kPlaceholderMinWidth = 48.0;
    static constexpr double kPlaceholderHeight = 28.0;

    explicit MkInlineMathNodeViewModel(std::shared_ptr<MkInlineMathNode> node)
        : MkNodeViewModel(std::move(node))
    {
    }

    MkInlineMathNode &node() const
    {
        return static_cast<MkInlineMathNode &>(MkNodeViewModel::node());
    }

    QString rawMarkdown() const { return QLatin1Char('$') + node().tex() + QLatin1Char('$'); }

    // Measured for the node's current TeX and, when a context is set, for that context.
    std::optional<MkInlineMathLayoutMetrics> inlineMetrics() const;
    bool hasInlineMetricsForSignature(const QString &signature) const;
    // The signature defaults to the current one; true when anything stored changed.
    bool updateInlineMetrics(const MkInlineMathLayoutMetrics &metrics,
                             std::optional<QString> signature = std::nullopt);
    MkInlineMathLayoutMetrics placeholderMetrics() const;
    const std::optional<QString> &currentSignature() const { return m_currentSignature; }
    // Set by the measurement controller to the signature of the context it measures in.
    void setCurrentSignature(std::optional<QString> signature)
    {
        m_currentSignature = std::move(signature);
    }

    bool showsRawMarkdownByOwnState() const override { return isActive(); }
    qsizetype getDisplayLength(std::optional<bool> isActive = std::nullopt) const override
    {
        return resolveActive(isActive) ? rawMarkdown().size() : 1;
    }
    // Raw, the caret stays inside the dollars: after the opening one at the start, before the
    // closing one anywhere else.
    qsizetype contentOffsetToDisplayOffset(qsizetype offset,
                                           std::optional<bool> isActive = std::nullopt) const override;
    qsizetype nonActiveOffsetToActiveOffset(qsizetype offset) const override
    {
        return contentOffsetToDisplayOffset(offset, true);
    }

private:
    MkInlineMathLayoutMetrics defaultPlaceholderMetrics() const;

    std::optional<MkInlineMathLayoutMetrics> m_measuredMetrics;
    std::optional<QString> m_measuredTex;
    std::optional<QString> m_metricsSignature;
    std::optional<QString> m_currentSignature;
};
