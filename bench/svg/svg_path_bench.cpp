// svg_path_bench: PathParser::parse of 10 MB of generated path data (about a million commands of
// the ten kinds) in MB/s beside a std::from_chars scan of the same numbers, and
// PathNormalizer::normalize of two 1,000-command paths with arcs beside parsing their two texts.
// Goals: parse ≤ 2.0 × the scan, normalise ≤ 3.0 × the parse.

#include "pictavia/src/animation/path/mk_path_normalizer.h"
#include "pictavia/src/animation/path/mk_path_parser.h"

#include "bench/support/mk_bench_random.h"
#include "bench/support/mk_timed_runs.h"

#include <QByteArray>
#include <QString>

#include <charconv>
#include <limits>
#include <cstdio>

namespace {

QString number(MkBenchRandom &random)
{
    // Short numbers, as icon exporters write them: mostly integers and one decimal, now and then
    // more digits or an exponent.
    const int kind = random.between(1, 100);
    if (kind <= 60) {
        return QString::number(random.between(-99, 99));
    }
    if (kind <= 90) {
        return QString::number(random.between(-999, 999) / 10.0, 'g', 10);
    }
    if (kind <= 97) {
        return QString::number(random.between(-1000000, 1000000) / 1000.0, 'g', 10);
    }
    return QString::number(random.between(-99999, 99999) / 100.0, 'e', 3);
}

// One command of the given kind, its letter in either case, numbers separated as real files do.
void appendCommand(MkBenchRandom &random, int kind, QString &text)
{
    static const char letters[] = "MLHVCSQTAZ";
    static const int counts[] = {2, 2, 1, 1, 6, 4, 4, 2, 0, 0};
    const char letter = letters[kind];
    text += QLatin1Char(random.chance(50) ? char(letter - 'A' + 'a') : letter);
    if (letter == 'A') {
        text += QString::number(random.between(1, 500)) + QLatin1Char(' ')
                + QString::number(random.between(1, 500)) + QLatin1Char(' ')
                + QString::number(random.between(0, 359)) + QLatin1Char(' ')
                + QLatin1Char(random.chance(50) ? '1' : '0') + QLatin1Char(' ')
                + QLatin1Char(random.chance(50) ? '1' : '0') + QLatin1Char(' ') + number(random)
                + QLatin1Char(',') + number(random);
    }
    for (int index = 0; index < counts[kind]; ++index) {
        if (index > 0) {
            text += QLatin1Char(random.chance(50) ? ' ' : ',');
        }
        text += number(random);
    }
    text += QLatin1Char(' ');
}

QString generatedPath(quint64 seed, qsizetype characters, qsizetype commandLimit)
{
    MkBenchRandom random(seed);
    QString text = QStringLiteral("M0 0 ");
    for (qsizetype commands = 1; text.size() < characters && commands < commandLimit; ++commands) {
        appendCommand(random, random.between(0, 9), text);
    }
    return text;
}

// The same numbers read by a bare std::from_chars loop over the bytes: every number start is
// converted, everything else skipped.
double fromCharsScan(const QByteArray &bytes)
{
    const char *at = bytes.constData();
    const char *end = at + bytes.size();
    double sum = 0;
    while (at < end) {
        const char character = *at;
        if ((character >= '0' && character <= '9') || character == '-' || character == '.') {
            double value = 0;
            const std::from_chars_result result = std::from_chars(at, end, value);
            if (result.ec == std::errc()) {
                sum += value;
                at = result.ptr;
                continue;
            }
        }
        ++at;
    }
    return sum;
}

} // namespace

int main()
{
    const QString big = generatedPath(173, 10 * 1000 * 1000, std::numeric_limits<qsizetype>::max());
    const QByteArray bytes = big.toLatin1();
    qsizetype commandCount = 0;
    double sink = 0;
    const MkTimedRuns parse = mkTimeRuns([&] { commandCount = PathParser::parse(big).size(); });
    const MkTimedRuns scan = mkTimeRuns([&] { sink += fromCharsScan(bytes); });
    const double megabytes = bytes.size() / 1e6;
    std::printf("PathParser::parse  %.1f MB, %lld commands: %.1f ms (%.1f MB/s)\n", megabytes,
                static_cast<long long>(commandCount), parse.medianMilliseconds,
                megabytes / (parse.medianMilliseconds / 1000));
    std::printf("from_chars scan    %.1f MB: %.1f ms (%.1f MB/s)\n", megabytes,
                scan.medianMilliseconds, megabytes / (scan.medianMilliseconds / 1000));
    std::printf("parse / scan ratio %.2f (goal <= 2.0)\n",
                parse.medianMilliseconds / scan.medianMilliseconds);

    // Two paths of 1,000 commands each, with arcs among the ten kinds.
    const QString from = generatedPath(1, std::numeric_limits<qsizetype>::max(), 1000);
    const QString to = generatedPath(2, std::numeric_limits<qsizetype>::max(), 1000);
    const PathCommandList fromCommands = PathParser::parse(from);
    const PathCommandList toCommands = PathParser::parse(to);
    constexpr int kRounds = 200;
    qsizetype normalizedCount = 0;
    const MkTimedRuns normalize = mkTimeRuns([&] {
        for (int round = 0; round < kRounds; ++round) {
            const std::optional<NormalizedPathPair> pair = PathNormalizer::normalize(fromCommands, toCommands);
            normalizedCount += pair ? pair->from.size() : 1;
        }
    });
    const MkTimedRuns parseBoth = mkTimeRuns([&] {
        for (int round = 0; round < kRounds; ++round) {
            normalizedCount += PathParser::parse(from).size() + PathParser::parse(to).size();
        }
    });
    std::printf("normalize 2 x %lld commands: %.1f us; parse both texts: %.1f us\n",
                static_cast<long long>(fromCommands.size()), normalize.medianMilliseconds * 1000 / kRounds,
                parseBoth.medianMilliseconds * 1000 / kRounds);
    std::printf("normalize / parse ratio %.2f (goal <= 3.0)\n",
                normalize.medianMilliseconds / parseBoth.medianMilliseconds);
    return sink == 0.123 && normalizedCount == 0 ? 1 : 0;
}
