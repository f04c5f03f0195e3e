// doc_type_resolver: the time of MkDocTypeResolver::resolveAndReadLocalPath on 10 MB and 100 MB
// UTF-8 files against QFile::readAll plus the strict UTF-8 decode of the same files in the same
// run, and their ratio (goal: at most 1.3). Median of five runs each, alternating.

#include "editor/doc_type/mk_doc_type_resolver.h"
#include "editor/doc_type/mk_doc_types.h"
#include "foundation/mk_async.h"
#include "foundation/mk_text.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

namespace {

// Writes a temporary text file for each size and times both ways of reading it back to back in
// each run, so they meet similar machine and cache conditions. main passes the sizes to measure in
// turn and joins the verdicts; a file that can't be written or read as text counts as missed. The
// exit code is 0 either way, so only the printed lines tell the outcome.
constexpr int kRuns = 5;
constexpr double kRatioGoal = 1.3;

// Lines of a note with some characters beyond ASCII, `megabytes` long.
QByteArray noteBytes(qsizetype megabytes)
{
    const QByteArray line = QStringLiteral("A line of a long note with ümlauts, € signs and 日本語 text.\n").toUtf8();
    QByteArray bytes;
    // The loop stops at the first whole line that reaches the size, so the result can run over by
    // less than one line; the extra room keeps that last append from reallocating.
    bytes.reserve(megabytes * 1'000'000 + line.size());
    while (bytes.size() < megabytes * 1'000'000) {
        bytes.append(line);
    }
    return bytes;
}

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    // With five runs this is index 2 of the sorted values. The list must not be empty.
    return values.at(values.size() / 2);
}

bool measure(const QTemporaryDir &directory, qsizetype megabytes)
{
    // The block below closes the file, and so flushes it, before the first timed read.
    const QString path = directory.filePath(QStringLiteral("note-%1.txt").arg(megabytes));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(noteBytes(megabytes)) < 0) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return false;
        }
    }
    QList<double> resolved;
    QList<double> baseline;
    QElapsedTimer timer;
    for (int run = 0; run < kRuns; ++run) {
        timer.start();
        const auto file = mkWaitFor(MkDocTypes::resolver().resolveAndReadLocalPath(path));
        resolved.append(timer.nsecsElapsed() / 1e6);
        timer.start();
        // Opening the file belongs to the baseline time, because the resolver also starts from a
        // bare path.
        QFile plain(path);
        plain.open(QIODevice::ReadOnly);
        const std::optional<QString> text = mkDecodeUtf8Strict(plain.readAll());
        baseline.append(timer.nsecsElapsed() / 1e6);
        // Only the lengths in UTF-16 units are compared, which is cheap and happens after both
        // times are taken.
        if (!file || !text || file->sourceText.size() != text->size()) {
            std::fprintf(stderr, "the %lld MB file did not resolve as text\n",
                         static_cast<long long>(megabytes));
            return false;
        }
    }
    const double ratio = median(resolved) / median(baseline);
    const bool met = ratio <= kRatioGoal;
    std::printf("%4lld MB  resolveAndReadLocalPath %9.1f ms  readAll + decode %9.1f ms  ratio %5.2f  %s\n",
                static_cast<long long>(megabytes), median(resolved), median(baseline), ratio,
                met ? "met" : "MISSED");
    return met;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    QTemporaryDir directory;
    bool met = true;
    for (const qsizetype megabytes : {10, 100}) {
        // measure stands on the left of && so that the larger size still runs after the smaller
        // one has missed.
        met = measure(directory, megabytes) && met;
    }
    std::printf("goal: ratio <= %.1f: %s\n", kRatioGoal, met ? "met" : "MISSED");
    return 0;
}
