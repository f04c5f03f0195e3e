// baidu_block_digest_bench [--megabytes N]: the digests that announce a Baidu Pan upload (the MD5
// of every 4 MiB block, of the whole content and of its first 256 KiB) over N MiB (default 64),
// against one QCryptographicHash MD5 pass over the same bytes. Prints figures and the ratio.
#include "cloud/providers/baidu_pan/baidu_pan_api_service.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QStringList>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>

namespace {

double baiduDigestMillisecondsOf(const std::function<void()> &work)
{
    QElapsedTimer timer;
    timer.start();
    work();
    return double(timer.nsecsElapsed()) / 1e6;
}

// The best of a few runs, so that one disturbed run does not decide.
double baiduDigestBestOf(const std::function<void()> &work)
{
    double best = baiduDigestMillisecondsOf(work);
    for (int run = 1; run < 5; ++run) {
        best = std::min(best, baiduDigestMillisecondsOf(work));
    }
    return best;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    qsizetype megabytes = 64;
    const QStringList arguments = QCoreApplication::arguments();
    const qsizetype flag = arguments.indexOf(QStringLiteral("--megabytes"));
    if (flag >= 0 && flag + 1 < arguments.size()) {
        megabytes = std::max<qsizetype>(1, arguments.at(flag + 1).toLongLong());
    }
    QByteArray content(megabytes * 1024 * 1024, Qt::Uninitialized);
    QRandomGenerator generator(0x5eed);
    for (qsizetype at = 0; at + 4 <= content.size(); at += 4) {
        const quint32 word = generator.generate();
        std::memcpy(content.data() + at, &word, 4);
    }

    BaiduPanBlockDigests digests;
    const double upload = baiduDigestBestOf([&] { digests = BaiduPanApiService::blockDigests(content); });
    QByteArray single;
    const double baseline = baiduDigestBestOf(
        [&] { single = QCryptographicHash::hash(content, QCryptographicHash::Md5); });

    std::printf("content: %lld MiB, %lld blocks\n", static_cast<long long>(megabytes),
                static_cast<long long>(digests.blockList.size()));
    std::printf("block list, content-md5 and slice-md5: %.1f ms (%.0f MiB/s)\n", upload,
                double(megabytes) / (upload / 1000.0));
    std::printf("one MD5 pass (baseline):               %.1f ms (%.0f MiB/s)\n", baseline,
                double(megabytes) / (baseline / 1000.0));
    std::printf("ratio to baseline: %.2f (goal <= 2.2)\n", upload / baseline);
    // The whole-content digest is the baseline's own result.
    return digests.contentMd5.toLatin1() == single.toHex() ? 0 : 1;
}
