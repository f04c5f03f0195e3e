/*
 * Keeps a formula's last measurement together with the TeX and signature it was taken for, and
 * hands it out as current only while these still fit. An edit clears nothing: the outdated
 * measurement stays behind as a lower bound for the placeholder. The caret mapping at the end
 * works on the dollar-delimited text alone and needs no measurement.
 */
#include "editor/mk_editor/view_model/node_view_model/mk_inline_math_node_view_model.h"

#include "editor/mk_editor/document/model/mk_child_offsets.h"

#include <algorithm>

std::optional<MkInlineMathLayoutMetrics> MkInlineMathNodeViewModel::inlineMetrics() const
{
    if (!m_measuredMetrics || m_measuredTex != node().tex()) {
        return std::nullopt;
    }
    // Without a current signature a measurement from any context is accepted; only the TeX has to
    // match.
    if (m_currentSignature && m_metricsSignature != m_currentSignature) {
        return std::nullopt;
    }
    return m_measuredMetrics;
}

bool MkInlineMathNodeViewModel::hasInlineMetricsForSignature(const QString &signature) const
{
    return m_measuredMetrics && m_measuredTex == node().tex() && m_metricsSignature == signature;
}

bool MkInlineMathNodeViewModel::updateInlineMetrics(const MkInlineMathLayoutMetrics &metrics,
                                                    std::optional<QString> signature)
{
    const std::optional<QString> effective = signature ? signature : m_currentSignature;
    // Equal metrics for changed TeX still count as a change: the stored TeX must move on, or
    // inlineMetrics() would go on answering none. Metrics holding a NaN never compare equal, so
    // they are stored and reported each time.
    if (m_measuredMetrics && *m_measuredMetrics == metrics && m_measuredTex == node().tex()
        && m_metricsSignature == effective) {
        return false;
    }
    m_measuredMetrics = metrics;
    m_measuredTex = node().tex();
    m_metricsSignature = effective;
    return true;
}

MkInlineMathLayoutMetrics MkInlineMathNodeViewModel::defaultPlaceholderMetrics() const
{
    // The length is in UTF-16 units, not glyphs: 3 units give 3 * 12 + 4 = 40, raised to 48, and
    // 10 units give 124.
    const double width = std::max(
        node().tex().size() * kPlaceholderWidthPerUnit + kPlaceholderPadding, kPlaceholderMinWidth);
    return MkInlineMathLayoutMetrics{QSizeF(width, kPlaceholderHeight), kPlaceholderHeight * 0.8};
}

MkInlineMathLayoutMetrics MkInlineMathNodeViewModel::placeholderMetrics() const
{
    if (const auto current = inlineMetrics()) {
        return *current;
    }
    const MkInlineMathLayoutMetrics fallback = defaultPlaceholderMetrics();
    if (!m_measuredMetrics) {
        return fallback;
    }
    // A formula keeps at least its last known room while it changes, so the line does not
    // shrink and grow back.
    const MkInlineMathLayoutMetrics &stale = *m_measuredMetrics;
    const double width = std::max(stale.size.width(), fallback.size.width());
    // The baseline follows the height that wins, so the two stay a pair. A stale 60 x 20 against a
    // fallback of 48 x 28 gives 60 x 28 with the baseline at 22.4.
    if (stale.size.height() >= fallback.size.height()) {
        return MkInlineMathLayoutMetrics{QSizeF(width, stale.size.height()), stale.baseline};
    }
    return MkInlineMathLayoutMetrics{QSizeF(width, fallback.size.height()), fallback.baseline};
}

qsizetype MkInlineMathNodeViewModel::contentOffsetToDisplayOffset(qsizetype offset,
                                                                  std::optional<bool> isActive) const
{
    if (!resolveActive(isActive)) {
        return mkClampOffset(offset, 0, 1);
    }
    const qsizetype rawLength = rawMarkdown().size();
    // The two dollars keep rawLength at 2 or more. For "$ab$" offset 0 maps to 1 and any positive
    // offset to 3; for empty TeX both land on 1, between the dollars.
    return mkClampOffset(offset <= 0 ? 1 : rawLength - 1, 0, rawLength);
}
