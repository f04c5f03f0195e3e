#pragma once

#include <QList>
#include <QObject>

#include <memory>

class MkInlineMathNodeViewModel;

// Off-screen measurement of inline formulas, owned by the document view. Until a measurement
// host exists it only keeps the formulas waiting to be measured; disposing drops them.
// `changed()` follows every change of what waits, so a view that holds its content back until
// the measurements are done knows when to look again.
class MkInlineMathMeasurementController : public QObject
{
    Q_OBJECT

public:
    // Queues a formula whose metrics for the signature are not known yet.
    void requestMeasurement(const std::shared_ptr<MkInlineMathNodeViewModel> &viewModel,
                            const QString &signature);
    qsizetype pendingCount() const;
    // Whether formulas are being measured, which an export waits for. Nothing measures until
    // a measurement host exists, so a queued formula is never awaited.
    bool hasPendingMeasurements() const { return false; }
    bool isDisposed() const { return m_disposed; }
    void dispose();

Q_SIGNALS:
    void changed();

private:
    QList<std::weak_ptr<MkInlineMathNodeViewModel>> m_pending;
    bool m_disposed = false;
};
