// Decoding web fonts: decodeFontIfWoff on WOFF 1.0 and WOFF2 files made from installed fonts by
// the reference tools, against the bare decompression of the same data in this process (zlib's
// inflate of every WOFF 1.0 table, one Brotli call for the WOFF2 block) and against the
// reference woff2_decompress less its start-up. Figures are MB of decoded font per second; the
// ratio is our time over the baseline's, measured in this run.
//
//   woff_decode_bench [--rounds R] [FONT...]
#include "woff2/src/mk_font_data_reader.h"
#include "woff2/src/mk_woff_decoder.h"
#include "woff2/src/mk_woff_decoder_parts.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtEndian>

#include <brotli/decode.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <cstdio>
#include <ctime>
#include <functional>

namespace {

const char *const kDefaultFonts[] = {
    "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSerif-Bold.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf",
    "/usr/share/fonts/opentype/cantarell/Cantarell-Regular.otf",
};

// This thread's CPU seconds per call of `work`, repeated until at least 50 ms of it have passed.
// CPU time rather than wall time: on a shared machine, the turns other processes take on this
// core would otherwise count against whichever side happened to be running.
double threadSeconds()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

double secondsPerCall(const std::function<void()> &work)
{
    const double start = threadSeconds();
    qint64 calls = 0;
    double elapsed = 0;
    do {
        work();
        ++calls;
        elapsed = threadSeconds() - start;
    } while (elapsed < 0.05);
    return elapsed / double(calls);
}

// The machine is shared: the pair is measured alternately and each side's best round is kept.
std::pair<double, double> bestOfRounds(int rounds, const std::function<void()> &measured,
                                       const std::function<void()> &baseline)
{
    double best = 1e30;
    double bestBaseline = 1e30;
    for (int round = 0; round < rounds; ++round) {
        best = std::min(best, secondsPerCall(measured));
        bestBaseline = std::min(bestBaseline, secondsPerCall(baseline));
    }
    return {best, bestBaseline};
}

bool run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    return process.waitForFinished(120000) && process.exitStatus() == QProcess::NormalExit
           && process.exitCode() == 0;
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Every WOFF 1.0 table inflated (or copied) into one new buffer, as bare zlib does it.
void inflateTables(const QByteArray &woff, qsizetype length)
{
    QByteArray scratch(length, Qt::Uninitialized);
    const char *data = woff.constData();
    const quint16 numTables = qFromBigEndian<quint16>(data + 12);
    qsizetype at = 0;
    for (int i = 0; i < numTables; ++i) {
        const char *entry = data + 44 + 20 * i;
        const quint32 offset = qFromBigEndian<quint32>(entry + 4);
        const quint32 compLength = qFromBigEndian<quint32>(entry + 8);
        const quint32 origLength = qFromBigEndian<quint32>(entry + 12);
        if (compLength == origLength) {
            std::memcpy(scratch.data() + at, data + offset, origLength);
        } else {
            uLongf length = origLength;
            uncompress(reinterpret_cast<Bytef *>(scratch.data() + at), &length,
                       reinterpret_cast<const Bytef *>(data + offset), compLength);
        }
        at += origLength;
    }
}

qsizetype woff1TablesLength(const QByteArray &woff)
{
    qsizetype total = 0;
    for (int i = 0; i < qFromBigEndian<quint16>(woff.constData() + 12); ++i) {
        total += qFromBigEndian<quint32>(woff.constData() + 44 + 20 * i + 12);
    }
    return total;
}

// The Brotli block of a WOFF2 file, right after its table directory, and the length of its
// content, the sum of the tables' lengths.
std::pair<QByteArrayView, qsizetype> woff2BlockAndLength(const QByteArray &woff2)
{
    MkFontDataReader reader(woff2, 48);
    const quint16 numTables = qFromBigEndian<quint16>(woff2.constData() + 12);
    qsizetype content = 0;
    for (int i = 0; i < numTables; ++i) {
        const quint8 flags = reader.u8();
        const quint32 tag =
            (flags & 0x3F) == 63 ? reader.u32() : mk_woff::knownTableTag(flags & 0x3F);
        const bool glyfOrLoca = tag == mk_woff::kTagGlyf || tag == mk_woff::kTagLoca;
        qsizetype length = mk_woff::base128(reader).value_or(0);
        if (glyfOrLoca ? (flags >> 6) == 0 : (flags >> 6) != 0) {
            length = mk_woff::base128(reader).value_or(0);
        }
        content += length;
    }
    const quint32 length = qFromBigEndian<quint32>(woff2.constData() + 20);
    return {QByteArrayView(woff2).sliced(reader.position(), length), content};
}

QByteArrayView woff2Block(const QByteArray &woff2)
{
    return woff2BlockAndLength(woff2).first;
}

qsizetype woff2BlockOutLength(const QByteArray &woff2)
{
    return woff2BlockAndLength(woff2).second;
}

double megabytesPerSecond(qsizetype bytes, double seconds)
{
    return bytes / 1e6 / seconds;
}

// Seconds of the fastest of `runs` runs of the program, whether it succeeds or not.
double processSeconds(const QString &program, const QStringList &arguments, int runs)
{
    double best = 1e30;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        run(program, arguments);
        best = std::min(best, timer.nsecsElapsed() / 1e9);
    }
    return best;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    int rounds = 5;
    QStringList fonts;
    const QStringList arguments = app.arguments().mid(1);
    for (int i = 0; i < arguments.size(); ++i) {
        if (arguments[i] == QLatin1String("--rounds") && i + 1 < arguments.size()) {
            rounds = arguments[++i].toInt();
        } else {
            fonts.append(arguments[i]);
        }
    }
    if (fonts.isEmpty()) {
        for (const char *font : kDefaultFonts) {
            fonts.append(QString::fromLatin1(font));
        }
    }
    QTemporaryDir work;
    std::printf("%-22s %6s %9s %9s %7s %9s %9s %7s %9s\n", "font", "KB", "woff MB/s", "zlib",
                "ratio", "woff2", "brotli", "ratio", "woff2_dec");
    for (const QString &fontPath : fonts) {
        const QString base = QFileInfo(fontPath).completeBaseName();
        const QString ttf = QDir(work.path()).filePath(base + QStringLiteral(".ttf"));
        QFile::remove(ttf);
        if (!QFile::copy(fontPath, ttf) || !run(QStringLiteral("sfnt2woff"), {ttf})
            || !run(QStringLiteral("woff2_compress"), {ttf})) {
            std::fprintf(stderr, "%s: conversion failed (are woff2 and woff-tools installed?)\n",
                         qPrintable(fontPath));
            return 1;
        }
        const QString woff2Path = QDir(work.path()).filePath(base + QStringLiteral(".woff2"));
        const QByteArray woff1 =
            readAll(QDir(work.path()).filePath(base + QStringLiteral(".woff")));
        const QByteArray woff2 = readAll(woff2Path);
        const auto [result1, decoded1] = decodeFontIfWoff(woff1);
        const auto [result2, decoded2] = decodeFontIfWoff(woff2);
        if (result1 != WoffDecodeResult::ok || result2 != WoffDecodeResult::ok) {
            std::fprintf(stderr, "%s: does not decode\n", qPrintable(fontPath));
            return 1;
        }

        // Both baselines decompress into a new buffer, as decoding does.
        const qsizetype tablesLength = woff1TablesLength(woff1);
        const auto [woff1Seconds, zlibSeconds] = bestOfRounds(
            rounds, [&] { (void)decodeFontIfWoff(woff1); },
            [&] { inflateTables(woff1, tablesLength); });

        const QByteArrayView block = woff2Block(woff2);
        const qsizetype blockOutLength = woff2BlockOutLength(woff2);
        size_t blockLength = 0;
        const auto [woff2Seconds, brotliSeconds] = bestOfRounds(
            rounds, [&] { (void)decodeFontIfWoff(woff2); },
            [&] {
                QByteArray blockOut(blockOutLength, Qt::Uninitialized);
                blockLength = size_t(blockOut.size());
                if (BrotliDecoderDecompress(size_t(block.size()),
                                            reinterpret_cast<const uint8_t *>(block.data()),
                                            &blockLength,
                                            reinterpret_cast<uint8_t *>(blockOut.data()))
                    != BROTLI_DECODER_RESULT_SUCCESS) {
                    std::fprintf(stderr, "the Brotli block does not decompress\n");
                    std::exit(1);
                }
            });

        // woff2_decompress less its start-up, taken as its run on a file that is not there.
        const double startSeconds = processSeconds(
            QStringLiteral("woff2_decompress"), {work.filePath(QStringLiteral("none.woff2"))},
            rounds * 2);
        const double referenceSeconds =
            processSeconds(QStringLiteral("woff2_decompress"), {woff2Path}, rounds * 2)
            - startSeconds;
        std::printf("%-22s %6lld %9.1f %9.1f %7.2f %9.1f %9.1f %7.2f %9.1f\n", qPrintable(base),
                    static_cast<long long>(decoded2->size() / 1024),
                    megabytesPerSecond(decoded1->size(), woff1Seconds),
                    megabytesPerSecond(decoded1->size(), zlibSeconds), woff1Seconds / zlibSeconds,
                    megabytesPerSecond(decoded2->size(), woff2Seconds),
                    megabytesPerSecond(decoded2->size(), brotliSeconds),
                    woff2Seconds / brotliSeconds,
                    megabytesPerSecond(decoded2->size(), referenceSeconds));
    }
    return 0;
}
