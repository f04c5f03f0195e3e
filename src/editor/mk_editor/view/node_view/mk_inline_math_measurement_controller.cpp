/*
 * Keeps a queue of formulas waiting for their size, keyed by a text built from TeX, style, scale
 * and boldness. An ask joins the entry with its key or appends a new one, and a new entry
 * schedules one notification after the frame. The measuring side answers by signature, for good or
 * for the time being, and the metrics go to the view models that are alive and still hold the same
 * TeX. Disposal empties the queue and turns later asks and answers into no-ops.
 */
#include "editor/mk_editor/view/node_view/mk_inline_math_measurement_controller.h"

#include "editor/mk_editor/view_model/node_view_model/mk_inline_math_node_view_model.h"
#include "platform/window/mk_frame_scheduler.h"

#include <algorithm>

namespace {

// An unset value becomes "-", so it never equals a set one. Seventeen significant digits tell any
// two different doubles apart, so a tiny change of size still gives a new signature.
template <typename T>
QString optionalText(const std::optional<T> &value)
{
    if (!value) {
        return QStringLiteral("-");
    }
    if constexpr (std::is_same_v<T, bool>) {
        return *value ? QStringLiteral("italic") : QStringLiteral("normal");
    } else {
        return QString::number(*value, 'g', 17);
    }
}

} // namespace

// TeX "x^2" at size 16 with weight and slant unset, scale 1 and no bold gives
// "x^2|16|-|-|1|regular". Only the TeX can contain a bar itself, and it comes first, so the five
// fields after it stay unambiguous.
QString MkInlineMathMeasurementController::signature(const QString &tex,
                                                     const MkTextStyle &mathStyle,
                                                     double textScaleFactor, bool boldText)
{
    return QStringList{tex,
                       optionalText(mathStyle.fontSize),
                       optionalText(mathStyle.fontWeight),
                       optionalText(mathStyle.italic),
                       QString::number(textScaleFactor, 'g', 17),
                       boldText ? QStringLiteral("bold") : QStringLiteral("regular")}
        .join(QLatin1Char('|'));
}

// The pointer goes into m_pending and holds only until the list is changed.
MkInlineMathMeasurementController::Request *
MkInlineMathMeasurementController::findRequest(const QString &signature)
{
    const auto found = std::find_if(m_pending.begin(), m_pending.end(), [&](const Request &request) {
        return request.signature == signature;
    });
    return found == m_pending.end() ? nullptr : &*found;
}

void MkInlineMathMeasurementController::request(
    bool boldText, std::function<void()> onMeasured, const MkTextStyle &mathStyle,
    const std::shared_ptr<MkInlineMathNodeViewModel> &viewModel, double textScaleFactor)
{
    if (m_disposed || !viewModel) {
        return;
    }
    const QString tex = viewModel->node().tex();
    const QString key = signature(tex, mathStyle, textScaleFactor, boldText);
    // Metrics for this very key are there already, so neither the queue nor the callback is
    // needed.
    if (viewModel->hasInlineMetricsForSignature(key)) {
        return;
    }
    viewModel->setCurrentSignature(key);
    // Joining an entry schedules no notification, since the formulas to measure stay the same. A
    // view model that asks twice keeps its first callback; the later one is dropped.
    if (Request *pending = findRequest(key)) {
        const bool known = std::any_of(pending->targets.begin(), pending->targets.end(),
                                       [&](const Target &target) {
                                           return target.viewModel.lock() == viewModel;
                                       });
        if (!known) {
            pending->targets.append(Target{viewModel, std::move(onMeasured)});
        }
        return;
    }
    m_pending.append(Request{key, tex, mathStyle, textScaleFactor,
                             {Target{viewModel, std::move(onMeasured)}}});
    scheduleNotify();
}

void MkInlineMathMeasurementController::complete(const QString &signature,
                                                 const MkInlineMathLayoutMetrics &metrics)
{
    if (m_disposed) {
        return;
    }
    const auto found = std::find_if(m_pending.begin(), m_pending.end(), [&](const Request &request) {
        return request.signature == signature;
    });
    if (found == m_pending.end()) {
        return;
    }
    // Taken out of the list before any callback runs: a callback may call request(), which can
    // grow m_pending and invalidate the iterator, and a repeated ask for this key must start a new
    // entry instead of joining one about to go.
    const Request request = std::move(*found);
    m_pending.erase(found);
    storeInTargets(request, metrics);
    scheduleNotify();
}

void MkInlineMathMeasurementController::completeForNow(const QString &signature,
                                                       const MkInlineMathLayoutMetrics &metrics)
{
    if (m_disposed) {
        return;
    }
    if (const Request *request = findRequest(signature)) {
        // Copied: a callback may ask for more and grow the list.
        storeInTargets(Request(*request), metrics);
    }
}

// Works in two passes, so that the first callback to lay text out already finds the new metrics in
// all the targets. One changed target is enough to run the callbacks of the others too.
void MkInlineMathMeasurementController::storeInTargets(const Request &request,
                                                       const MkInlineMathLayoutMetrics &metrics)
{
    bool anyChanged = false;
    for (const Target &target : request.targets) {
        const std::shared_ptr<MkInlineMathNodeViewModel> viewModel = target.viewModel.lock();
        // A formula edited since it was asked for must not take the old formula's room.
        if (viewModel && viewModel->node().tex() == request.tex
            && viewModel->updateInlineMetrics(metrics, request.signature)) {
            anyChanged = true;
        }
    }
    if (anyChanged) {
        for (const Target &target : request.targets) {
            if (target.onMeasured) {
                target.onMeasured();
            }
        }
    }
}

bool MkInlineMathMeasurementController::recordMeasuredMetrics(
    bool boldText, const MkInlineMathLayoutMetrics &metrics, const std::function<void()> &onMeasured,
    const QString &tex, const MkTextStyle &mathStyle, double textScaleFactor,
    const std::shared_ptr<MkInlineMathNodeViewModel> &viewModel)
{
    if (m_disposed || !viewModel || viewModel->node().tex() != tex) {
        return false;
    }
    const QString key = signature(tex, mathStyle, textScaleFactor, boldText);
    // The view model is switched to this key before the metrics arrive under it, as in request().
    // An entry waiting in the queue under the same key is left there.
    viewModel->setCurrentSignature(key);
    const bool changed = viewModel->updateInlineMetrics(metrics, key);
    if (changed && onMeasured) {
        onMeasured();
    }
    return changed;
}

void MkInlineMathMeasurementController::scheduleNotify()
{
    if (m_notifyScheduled || m_disposed) {
        return;
    }
    m_notifyScheduled = true;
    MkFrameScheduler &scheduler = MkFrameScheduler::instance();
    scheduler.addPostFrameCallback(this, [this] {
        // Cleared before the signal, so a slot that asks for another formula can schedule the next
        // notification.
        m_notifyScheduled = false;
        if (!m_disposed) {
            Q_EMIT changed();
        }
    });
    // The callback alone brings no frame about; without this, an idle window could leave the
    // formulas waiting.
    scheduler.requestFrame();
}

void MkInlineMathMeasurementController::dispose()
{
    if (m_disposed) {
        return;
    }
    // Set before the signal, which is sent at once here: slots see an empty queue, and a
    // notification still scheduled stays silent.
    m_disposed = true;
    m_pending.clear();
    Q_EMIT changed();
}
