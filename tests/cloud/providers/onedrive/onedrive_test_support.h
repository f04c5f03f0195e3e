#pragma once

#include "foundation/mk_manual_timer_factory.h"
#include "onedrive_graph_fake.h"

#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>

// The exception `call` raised; a test failure when it raised none or another type.
template <typename Exception>
std::optional<Exception> oneDriveFailureOf(const std::function<void()> &call)
{
    try {
        call();
    } catch (const Exception &error) {
        return error;
    } catch (const std::exception &other) {
        ADD_FAILURE() << "another failure: " << other.what();
        return std::nullopt;
    }
    ADD_FAILURE() << "the call did not fail";
    return std::nullopt;
}

// While it lives, moves the manual timers on by `step` whenever one is waiting, from the event
// loop that a test's wait runs: time passes only while the code under test waits on a timer.
class OneDriveTimeDriver
{
public:
    OneDriveTimeDriver(MkManualTimerFactory &timers, std::chrono::milliseconds step)
    {
        QObject::connect(&m_tick, &QTimer::timeout, &m_tick, [&timers, step] {
            if (timers.activeTimerCount() > 0) {
                timers.advance(step);
            }
        });
        m_tick.start(0);
    }

private:
    QTimer m_tick;
};

inline MkDateTime oneDriveTestStart()
{
    return *MkDateTime::utc(2025, 3, 20, 9);
}
