/*
 * Drives the cache of SVG source bytes through hits, misses, shared loads, failures and eviction,
 * and checks the counters after each path. A request passes a key and a loader to putIfAbsent; the
 * loader runs only if the key is neither stored nor already loading, and its future decides
 * whether an entry is kept. Tests use a cache of their own, except the last, which goes through
 * the one shared by the process.
 */
#include "pictavia/src/mk_cache.h"

#include <QPromise>

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

// Each call builds a new loader, so looking up the same text again works only because keys compare
// by content and not by loader object.
SvgCacheKey sourceKey(const QString &text)
{
    return std::make_shared<SvgStringLoader>(text)->cacheKey(nullptr);
}

// The bytes are copied into the closure, but calls is a bare pointer and must outlive the loader.
// The future is already finished, so the entry is stored by the time putIfAbsent returns.
Cache::Loader bytesLoader(const QByteArray &bytes, int *calls = nullptr)
{
    return [bytes, calls] {
        if (calls) {
            ++*calls;
        }
        return QtFuture::makeReadyFuture(bytes);
    };
}

QString sourceText(int index)
{
    return QStringLiteral("<svg id=\"s%1\"/>").arg(index);
}

} // namespace

TEST(SvgSourceCache, TheHundredAndFirstSourceEvictsTheLeastRecentlyUsed)
{
    Cache cache;
    for (int index = 0; index < Cache::maximumSize; ++index) {
        cache.putIfAbsent(sourceKey(sourceText(index)), bytesLoader(sourceText(index).toUtf8()));
    }
    EXPECT_EQ(cache.size(), 100);
    EXPECT_EQ(cache.stats.evictions, 0);
    // A hit makes source 0 the newest, so source 1 is the one that goes.
    int calls = 0;
    const QFuture<QByteArray> hit = cache.putIfAbsent(sourceKey(sourceText(0)), bytesLoader("unused", &calls));
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(hit.result(), sourceText(0).toUtf8());
    EXPECT_EQ(cache.stats.hits, 1);
    // The 101st miss goes over the limit and pushes out one entry. The peak still reads 100, so
    // the passing excess is not counted, and the new key stands last in the order of use.
    cache.putIfAbsent(sourceKey(sourceText(100)), bytesLoader(sourceText(100).toUtf8()));
    EXPECT_EQ(cache.stats.evictions, 1);
    EXPECT_EQ(cache.size(), 100);
    EXPECT_TRUE(cache.contains(sourceKey(sourceText(0))));
    EXPECT_FALSE(cache.contains(sourceKey(sourceText(1))));
    EXPECT_TRUE(cache.keys().last() == sourceKey(sourceText(100)));
    EXPECT_EQ(cache.stats.misses, 101);
    EXPECT_EQ(cache.stats.peakSize, 100);
}

TEST(SvgSourceCache, RequestsDuringOneLoadShareIt)
{
    Cache cache;
    QPromise<QByteArray> promise;
    promise.start();
    int calls = 0;
    const Cache::Loader pending = [&] {
        ++calls;
        return promise.future();
    };
    const SvgCacheKey key = sourceKey(QStringLiteral("<svg/>"));
    QFuture<QByteArray> first = cache.putIfAbsent(key, pending);
    QFuture<QByteArray> second = cache.putIfAbsent(key, pending);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(cache.stats.misses, 1);
    EXPECT_EQ(cache.stats.pendingHits, 1);
    EXPECT_TRUE(cache.isPending(key));
    EXPECT_FALSE(first.isFinished());
    EXPECT_FALSE(second.isFinished());
    // No event loop runs between finishing the promise and the checks below, so the entry must
    // move from pending to stored without one.
    promise.addResult(QByteArrayLiteral("<svg/>"));
    promise.finish();
    EXPECT_EQ(first.result(), QByteArrayLiteral("<svg/>"));
    EXPECT_EQ(second.result(), QByteArrayLiteral("<svg/>"));
    EXPECT_FALSE(cache.isPending(key));
    EXPECT_TRUE(cache.contains(key));
    // Joining a running load counts in the numerator only: (0 hits + 1 pending hit) / (0 hits + 1
    // miss) = 1.
    EXPECT_DOUBLE_EQ(cache.stats.effectiveHitRate(), 1.0);
}

TEST(SvgSourceCache, AFailedLoadLeavesNoEntryAndLoadsAgain)
{
    Cache cache;
    const SvgCacheKey key = sourceKey(QStringLiteral("<svg/>"));
    auto promise = std::make_shared<QPromise<QByteArray>>();
    promise->start();
    QFuture<QByteArray> failing = cache.putIfAbsent(key, [promise] { return promise->future(); });
    promise->setException(std::make_exception_ptr(std::runtime_error("no bytes")));
    promise->finish();
    EXPECT_THROW(failing.waitForFinished(), std::runtime_error);
    EXPECT_FALSE(cache.isPending(key));
    EXPECT_FALSE(cache.contains(key));
    int calls = 0;
    cache.putIfAbsent(key, bytesLoader("<svg/>", &calls));
    EXPECT_EQ(calls, 1);
    // The failed load counts as a miss too, and the retry adds the second.
    EXPECT_EQ(cache.stats.misses, 2);
    EXPECT_EQ(cache.stats.hits, 0);
    EXPECT_TRUE(cache.contains(key));
}

TEST(SvgSourceCache, StatsBeforeAnyRequest)
{
    const Cache cache;
    // No requests means a denominator of 0, for which both rates give 0 instead of NaN.
    EXPECT_EQ(cache.stats.hitRate(), 0.0);
    EXPECT_EQ(cache.stats.effectiveHitRate(), 0.0);
    EXPECT_EQ(cache.stats.dump(),
              QStringLiteral("CacheStats{hits: 0, misses: 0, pendingHits: 0, evictions: 0, "
                             "hitRate: 0.0%, effectiveHitRate: 0.0%, peakSize: 0}"));
    EXPECT_EQ(cache.stats.toString(), cache.stats.dump());
}

TEST(SvgSourceCache, RatesAreWrittenWithOneDecimal)
{
    CacheStats stats;
    stats.recordHit();
    stats.recordMiss();
    stats.recordMiss();
    stats.recordPendingHit();
    stats.recordPendingHit();
    stats.recordPendingHit();
    // The hit rate is 1 / (1 + 2). The effective rate adds the 3 pending hits above the line only,
    // (1 + 3) / 3, so it can pass 100%.
    EXPECT_EQ(stats.dump(), QStringLiteral("CacheStats{hits: 1, misses: 2, pendingHits: 3, evictions: 0, "
                                           "hitRate: 33.3%, effectiveHitRate: 133.3%, peakSize: 0}"));
}

TEST(SvgSourceCache, EqualTextsShareOneEntry)
{
    Cache cache;
    const QString text = QStringLiteral("<svg viewBox=\"0 0 1 1\"/>");
    const auto first = std::make_shared<SvgStringLoader>(text);
    const auto second = std::make_shared<SvgStringLoader>(QString(text));
    EXPECT_TRUE(first->equals(*second));
    EXPECT_TRUE(first->cacheKey(nullptr) == second->cacheKey(nullptr));
    // Equal keys must also hash alike, or a hashed lookup would miss the entry.
    EXPECT_EQ(qHash(first->cacheKey(nullptr)), qHash(second->cacheKey(nullptr)));
    EXPECT_FALSE(first->equals(SvgStringLoader(QStringLiteral("<svg/>"))));
    cache.putIfAbsent(first->cacheKey(nullptr), bytesLoader(text.toUtf8()));
    int calls = 0;
    cache.putIfAbsent(second->cacheKey(nullptr), bytesLoader(text.toUtf8(), &calls));
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(cache.size(), 1);
    EXPECT_EQ(cache.stats.hits, 1);
}

TEST(SvgSourceCache, StringLoaderLoadsItsUtf8ThroughTheProcessCache)
{
    const auto loader = std::make_shared<SvgStringLoader>(QStringLiteral("<svg><text>Grüße</text></svg>"));
    // Other tests in the process may have used this cache, so only the increase is checked. The
    // text must not be cached yet, or the load would count as a hit.
    const qint64 misses = svg().cache.stats.misses;
    EXPECT_EQ(loader->loadBytes(nullptr).result(), QStringLiteral("<svg><text>Grüße</text></svg>").toUtf8());
    EXPECT_EQ(svg().cache.stats.misses, misses + 1);
    EXPECT_TRUE(svg().cache.contains(loader->cacheKey(nullptr)));
}
