#include "platform/memory/mk_memory_probe.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>

#include <cstddef>
#include <memory>

namespace {

// VmRSS as /proc/self/status words it, for comparison.
qint64 statusResidentBytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return -1;
    }
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) {
            QByteArray value = line.mid(6).trimmed();
            value.chop(2);
            return value.trimmed().toLongLong() * 1024;
        }
    }
    return -1;
}

TEST(MkMemoryProbeTest, ResidentBytesFollowTouchedMemoryAndAgreeWithTheStatusFigure)
{
    const qint64 before = MkMemoryProbe::residentBytes();
    ASSERT_GT(before, 0);
    constexpr std::size_t kSize = std::size_t(64) << 20;
    const std::unique_ptr<char[]> block(new char[kSize]);
    volatile char *pages = block.get();
    for (std::size_t offset = 0; offset < kSize; offset += 4096) {
        pages[offset] = 1;
    }
    const qint64 after = MkMemoryProbe::residentBytes();
    const qint64 status = statusResidentBytes();
    EXPECT_GE(after - before, qint64(kSize) * 9 / 10);
    EXPECT_NEAR(double(after), double(status), 8.0 * 1024 * 1024);
}

} // namespace
