/*
 * Checks the resident memory figure of MkMemoryProbe and its release of free heap memory against
 * real allocations of 64 MiB. The first test touches fresh pages and compares the result with the
 * kernel's own VmRSS figure. The second frees most of a set of small blocks and measures how far
 * the resident figure drops after releaseFreeHeap.
 */
#include "platform/memory/mk_memory_probe.h"

#include "support/mk_address_sanitizer.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <vector>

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
            // "VmRSS:   12345 kB" is cut to "12345 kB", loses its unit and gives 12345 * 1024 =
            // 12641280 bytes.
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
    // One write per 4096-byte step makes the kernel back the pages, which new char[] leaves
    // untouched; volatile keeps the compiler from dropping the writes.
    for (std::size_t offset = 0; offset < kSize; offset += 4096) {
        pages[offset] = 1;
    }
    const qint64 after = MkMemoryProbe::residentBytes();
    const qint64 status = statusResidentBytes();
    EXPECT_GE(after - before, qint64(kSize) * 9 / 10);
    EXPECT_NEAR(double(after), double(status), 8.0 * 1024 * 1024);
}

TEST(MkMemoryProbeTest, ReleasingTheFreeHeapReturnsFreedPagesThatLiveBlocksPinned)
{
    if (kMkAddressSanitizer) {
        GTEST_SKIP() << "the sanitizer's allocator keeps freed blocks in quarantine";
    }
    // Small blocks come from the heap itself, not from maps of their own; every 64th stays
    // alive, so no freed page lies at the heap's top where the allocator would trim it anyway.
    constexpr std::size_t kBlock = 4096;
    constexpr std::size_t kBlocks = (std::size_t(64) << 20) / kBlock;
    std::vector<char *> blocks;
    blocks.reserve(kBlocks);
    for (std::size_t index = 0; index < kBlocks; ++index) {
        auto *block = static_cast<char *>(std::malloc(kBlock));
        ASSERT_NE(block, nullptr);
        for (std::size_t offset = 0; offset < kBlock; offset += 512) {
            static_cast<volatile char *>(block)[offset] = 1;
        }
        blocks.push_back(block);
    }
    std::vector<char *> kept;
    // Keeps blocks 63, 127, 191 and so on, 256 of 16384, so 63 MiB is freed in runs of 63 blocks.
    for (std::size_t index = 0; index < kBlocks; ++index) {
        if (index % 64 == 63) {
            kept.push_back(blocks[index]);
        } else {
            std::free(blocks[index]);
        }
    }
    const qint64 beforeRelease = MkMemoryProbe::residentBytes();
    MkMemoryProbe::releaseFreeHeap();
    const qint64 afterRelease = MkMemoryProbe::residentBytes();
    // About half of the 63 MiB freed, which leaves room for pages the kept blocks still pin.
    EXPECT_GE(beforeRelease - afterRelease, qint64(32) << 20);
    for (char *block : kept) {
        std::free(block);
    }
}

} // namespace
