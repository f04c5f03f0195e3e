#include "editor/mk_editor/view/node_view/mk_inline_math_measurement_controller.h"

#include "editor/mk_editor/view_model/node_view_model/mk_inline_math_node_view_model.h"

#include <algorithm>

void MkInlineMathMeasurementController::requestMeasurement(
    const std::shared_ptr<MkInlineMathNodeViewModel> &viewModel, const QString &signature)
{
    if (m_disposed || !viewModel || viewModel->hasInlineMetricsForSignature(signature))
        return;
    for (const auto &pending : m_pending) {
        if (pending.lock() == viewModel)
            return;
    }
    m_pending.append(viewModel);
    Q_EMIT changed();
}

qsizetype MkInlineMathMeasurementController::pendingCount() const
{
    return std::count_if(m_pending.begin(), m_pending.end(),
                         [](const auto &pending) { return !pending.expired(); });
}

void MkInlineMathMeasurementController::dispose()
{
    if (m_disposed)
        return;
    m_disposed = true;
    m_pending.clear();
    Q_EMIT changed();
}
