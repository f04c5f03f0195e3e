/*
 * Implements the timer interface on QTimer, which delivers its timeouts through the event loop of
 * the thread it lives in. The factory wraps the given callback in a handler that logs what it
 * throws, and start, cancel and isActive go straight to the QTimer.
 */
#include "foundation/mk_single_shot_timer.h"

#include "logging/mk_app_log_catch.h"

#include <QTimer>

namespace {

class MkQtSingleShotTimer : public MkSingleShotTimer
{
public:
    explicit MkQtSingleShotTimer(std::function<void()> callback)
    {
        m_timer.setSingleShot(true);
        // A coarse timer may fire up to 5% late; debounces of the interface want their delay.
        m_timer.setTimerType(Qt::PreciseTimer);
        // The connection belongs to m_timer, so destroying this object also ends it and the
        // callback cannot run afterwards.
        QObject::connect(&m_timer, &QTimer::timeout,
                         mkCatchingAndLogging(QStringLiteral("app"),
                                              QStringLiteral("Timer callback failed"),
                                              std::move(callback)));
    }

    void start(std::chrono::milliseconds delay) override { m_timer.start(delay); }
    void cancel() override { m_timer.stop(); }
    bool isActive() const override { return m_timer.isActive(); }

private:
    QTimer m_timer;
};

class MkQtTimerFactory : public MkTimerFactory
{
public:
    std::unique_ptr<MkSingleShotTimer>
    createSingleShotTimer(std::function<void()> callback) const override
    {
        return std::make_unique<MkQtSingleShotTimer>(std::move(callback));
    }
};

} // namespace

const MkTimerFactory &MkTimerFactory::system()
{
    static const MkQtTimerFactory factory;
    return factory;
}
