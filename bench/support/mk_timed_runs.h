#pragma once

#include <QElapsedTimer>
#include <QList>

#include <algorithm>

// How every timed figure of the read benchmarks is taken: one cold first run, which also warms
// up, then the median of five warm runs in the same process.
struct MkTimedRuns
{
    double coldMilliseconds = 0;
    double medianMilliseconds = 0;
};

// `run` does the work; `after`, when given, runs untimed after each run (dropping a result).
template<typename Run, typename After>
MkTimedRuns mkTimeRuns(Run run, After after)
{
    constexpr int kWarmRuns = 5;
    QList<double> warm;
    MkTimedRuns result;
    for (int index = 0; index <= kWarmRuns; ++index) {
        QElapsedTimer timer;
        timer.start();
        run();
        const double milliseconds = timer.nsecsElapsed() / 1e6;
        after();
        if (index == 0) {
            result.coldMilliseconds = milliseconds;
        } else {
            warm.append(milliseconds);
        }
    }
    std::sort(warm.begin(), warm.end());
    result.medianMilliseconds = warm.at(warm.size() / 2);
    return result;
}

template<typename Run>
MkTimedRuns mkTimeRuns(Run run)
{
    return mkTimeRuns(run, [] {});
}
