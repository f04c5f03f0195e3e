// cloud_snapshot_bench [--items N]: the snapshot change cursor of the providers without a change
// feed. Encodes and decodes a snapshot of N items (default 100,000) and compares it with one in
// which 1 % of the items changed, against gzip and gunzip of the same JSON and a QHash insert and
// lookup pass over the ids. Prints figures and ratios.
#include "cloud/providers/mk_cloud_snapshot_cursor.h"
#include "foundation/mk_gzip.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHash>

#include <cstdio>
#include <functional>

namespace {

double millisecondsOf(const std::function<void()> &work)
{
    QElapsedTimer timer;
    timer.start();
    work();
    return double(timer.nsecsElapsed()) / 1e6;
}

// The best of a few runs, so that one disturbed run does not decide.
double bestOf(const std::function<void()> &work)
{
    double best = millisecondsOf(work);
    for (int run = 1; run < 5; ++run) {
        best = std::min(best, millisecondsOf(work));
    }
    return best;
}

MkCloudSnapshot snapshotOf(int items, int changedEvery)
{
    MkCloudSnapshot snapshot;
    for (int index = 0; index < items; ++index) {
        const bool folder = index % 20 == 0;
        QString token = folder ? QStringLiteral("s3-folder")
                               : QStringLiteral("\"%1\"").arg(qHash(index) % 1'000'000'007ULL, 0, 16);
        if (changedEvery > 0 && index % changedEvery == 0) {
            token += QStringLiteral("-changed");
        }
        snapshot.insert(QStringLiteral("notes/folder-%1/note-%2.md").arg(index / 50).arg(index),
                        {token, folder});
    }
    return snapshot;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    int items = 100'000;
    const QStringList arguments = QCoreApplication::arguments();
    const qsizetype itemsAt = arguments.indexOf(QStringLiteral("--items"));
    if (itemsAt >= 0 && itemsAt + 1 < arguments.size()) {
        items = std::max(1, arguments.at(itemsAt + 1).toInt());
    }
    const MkCloudSnapshotFormat format {QStringLiteral("s3snapshot1:"),
                                        QStringLiteral("The S3 change cursor is invalid.")};
    const MkCloudSnapshot before = snapshotOf(items, 0);
    const MkCloudSnapshot after = snapshotOf(items, 100);

    QString cursor;
    const double encode = bestOf([&] { cursor = mkEncodeCloudSnapshot(format, before); });
    qsizetype decodedSize = 0;
    const double decode =
        bestOf([&] { decodedSize = mkDecodeCloudSnapshot(format, cursor).size(); });
    qsizetype changes = 0;
    const double compare = bestOf([&] { changes = mkCompareCloudSnapshots(before, after).size(); });

    // The same JSON through gzip alone, taken out of the cursor.
    const QByteArray json = mkGzipDecompress(
        *QByteArray::fromBase64Encoding(cursor.mid(format.prefix.size()).toLatin1(),
                                        QByteArray::Base64UrlEncoding),
        1LL << 30);
    QByteArray compressed;
    const double gzip = bestOf([&] { compressed = mkGzipCompress(json, 6); });
    const double gunzip = bestOf([&] { mkGzipDecompress(compressed, 1LL << 30); });

    // One QHash insert per old id and one lookup per new id.
    const QStringList oldIds = before.keys();
    const QStringList newIds = after.keys();
    qsizetype found = 0;
    const double hashPass = bestOf([&] {
        QHash<QString, qsizetype> index;
        index.reserve(oldIds.size());
        for (qsizetype at = 0; at < oldIds.size(); ++at) {
            index.insert(oldIds.at(at), at);
        }
        found = 0;
        for (const QString &id : newIds) {
            found += index.contains(id) ? 1 : 0;
        }
    });

    std::printf("items %d, changed %lld, decoded %lld, hash hits %lld\n", items,
                qlonglong(changes), qlonglong(decodedSize), qlonglong(found));
    std::printf("cursor %lld characters (JSON %lld bytes, gzip %lld bytes)\n",
                qlonglong(cursor.size()), qlonglong(json.size()), qlonglong(compressed.size()));
    std::printf("encode %.2f ms, decode %.2f ms; gzip %.2f ms, gunzip %.2f ms\n", encode, decode,
                gzip, gunzip);
    std::printf("encode+decode / gzip+gunzip: %.2f (goal <= 2.0)\n",
                (encode + decode) / (gzip + gunzip));
    std::printf("comparison %.2f ms; QHash insert+lookup %.2f ms; ratio %.2f (goal <= 3.0)\n",
                compare, hashPass, compare / hashPass);
    return 0;
}
