#pragma once

#include "platform/window/mk_frame_scheduler.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <functional>

// The review views' tests run their frames by hand: each round handles the pending events
// (paints and finished coroutines among them) and then one frame.
inline void mkPumpReviewFrames(MkManualFrameScheduler &scheduler, int rounds = 8)
{
    for (int round = 0; round < rounds; ++round) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        scheduler.pumpFrame();
    }
}

// Rounds until `condition` holds or the time is up; whether it holds.
inline bool mkPumpReviewFramesUntil(MkManualFrameScheduler &scheduler,
                                    const std::function<bool()> &condition,
                                    int milliseconds = 5000)
{
    QElapsedTimer waited;
    waited.start();
    while (!condition() && waited.elapsed() < milliseconds) {
        mkPumpReviewFrames(scheduler, 1);
    }
    return condition();
}
