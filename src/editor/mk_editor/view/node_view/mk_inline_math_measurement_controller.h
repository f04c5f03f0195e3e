#pragma once

#include "editor/mk_editor/view_model/node_view_model/mk_inline_math_layout_metrics.h"
#include "theme/mk_text_style.h"

#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class MkInlineMathNodeViewModel;

// Off-screen measurement of inline formulas, owned by the document view. Text views ask for the
// formulas they place while they build; equal formulas in equal styles share one request, whose
// targets are the view models that wait for it. The measurement host lays the waiting formulas
// out after the frame and completes them, and the metrics land in the view models under the
// request's signature. `changed()` follows a change of what waits, at most once a frame.
class MkInlineMathMeasurementController : public QObject
{
    Q_OBJECT

public:
    struct Target
    {
        std::weak_ptr<MkInlineMathNodeViewModel> viewModel;
        // The containing text view's layout-change callback; may be empty.
        std::function<void()> onMeasured;
    };
    struct Request
    {
        QString signature;
        QString tex;
        MkTextStyle style;
        double textScaleFactor = 1.0;
        QList<Target> targets;
    };

    // What the size of a formula depends on, as one text compared for equality.
    static QString signature(const QString &tex, const MkTextStyle &mathStyle,
                             double textScaleFactor, bool boldText);

    void request(bool boldText, std::function<void()> onMeasured, const MkTextStyle &mathStyle,
                 const std::shared_ptr<MkInlineMathNodeViewModel> &viewModel,
                 double textScaleFactor);
    // Metrics measured elsewhere (the preview) for the view model's formula; false when
    // disposed, when the node no longer holds that TeX, or when nothing changed.
    bool recordMeasuredMetrics(bool boldText, const MkInlineMathLayoutMetrics &metrics,
                               const std::function<void()> &onMeasured, const QString &tex,
                               const MkTextStyle &mathStyle, double textScaleFactor,
                               const std::shared_ptr<MkInlineMathNodeViewModel> &viewModel);
    // For the host: stores the metrics in the targets that still show the request's TeX and
    // drops the request. Nothing for a signature that does not wait.
    void complete(const QString &signature, const MkInlineMathLayoutMetrics &metrics);
    // The same for a formula still being typeset, measured as its source meanwhile: the targets
    // take the metrics and the request keeps waiting for the final ones.
    void completeForNow(const QString &signature, const MkInlineMathLayoutMetrics &metrics);

    // In the order they were first asked for.
    const QList<Request> &pendingRequests() const { return m_pending; }
    qsizetype pendingCount() const { return m_pending.size(); }
    // Whether formulas wait for their measurement, which an export waits for.
    bool hasPendingMeasurements() const { return !m_pending.isEmpty(); }
    bool isDisposed() const { return m_disposed; }
    // Drops every request; every later call does nothing.
    void dispose();

Q_SIGNALS:
    void changed();

private:
    void scheduleNotify();
    Request *findRequest(const QString &signature);
    // Runs the targets' callbacks when any target took the metrics.
    static void storeInTargets(const Request &request, const MkInlineMathLayoutMetrics &metrics);

    QList<Request> m_pending;
    bool m_notifyScheduled = false;
    bool m_disposed = false;
};
