#pragma once

#include <QElapsedTimer>
#include <QList>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <utility>

// How every timed figure of the read benchmarks is taken: one cold first run, which also warms
// up, then the median of five warm runs in the same process.
struct MkTimedRuns
{
    double coldMilliseconds = 0;
    double medianMilliseconds = 0;
    // The fastest warm run: what the work costs when nothing else got in its way.
    double bestMilliseconds = 0;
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
    result.bestMilliseconds = warm.constFirst();
    return result;
}

template<typename Run>
MkTimedRuns mkTimeRuns(Run run)
{
    return mkTimeRuns(run, [] {});
}

// Two figures of CPU-bound work taken in turns (a, b, a, b, ...) as this thread's CPU time: on a
// shared machine, other processes' turns on the core count for neither side, and a machine that
// gets busier during the run moves both medians alike.
template<typename RunA, typename RunB>
std::pair<MkTimedRuns, MkTimedRuns> mkTimeCpuRunsInTurns(RunA runA, RunB runB, int warmRuns = 9)
{
    QList<double> warmA;
    QList<double> warmB;
    std::pair<MkTimedRuns, MkTimedRuns> result;
    const auto now = [] {
        timespec time {};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &time);
        return double(time.tv_sec) * 1e3 + double(time.tv_nsec) / 1e6;
    };
    const auto timed = [&now](auto &run) {
        const double start = now();
        run();
        return now() - start;
    };
    for (int index = 0; index <= warmRuns; ++index) {
        const double a = timed(runA);
        const double b = timed(runB);
        if (index == 0) {
            result.first.coldMilliseconds = a;
            result.second.coldMilliseconds = b;
        } else {
            warmA.append(a);
            warmB.append(b);
        }
    }
    std::sort(warmA.begin(), warmA.end());
    std::sort(warmB.begin(), warmB.end());
    result.first.medianMilliseconds = warmA.at(warmA.size() / 2);
    result.second.medianMilliseconds = warmB.at(warmB.size() / 2);
    result.first.bestMilliseconds = warmA.constFirst();
    result.second.bestMilliseconds = warmB.constFirst();
    return result;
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
