#pragma once

#include <QElapsedTimer>
#include <QList>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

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

// One figure's line: cold run, warm median and the ratio of the medians to the baseline's.
inline void mkPrintTimedRuns(const char *name, const MkTimedRuns &runs,
                             const MkTimedRuns &baseline)
{
    std::printf("%-24s cold %9.2f ms  median %9.2f ms  ratio %.2f\n", name, runs.coldMilliseconds,
                runs.medianMilliseconds, runs.medianMilliseconds / baseline.medianMilliseconds);
}

// The number after `flag` on the command line ("--entries 500"), else `fallback`.
inline int mkIntArgument(int argc, char **argv, const char *flag, int fallback)
{
    for (int index = 1; index + 1 < argc; ++index) {
        if (std::strcmp(argv[index], flag) == 0) {
            return std::atoi(argv[index + 1]);
        }
    }
    return fallback;
}
