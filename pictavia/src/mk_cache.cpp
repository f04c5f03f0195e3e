/*
 * Keeps up to 100 finished picture sources in memory and shares loads under way. putIfAbsent
 * checks the pending map first, then the finished entries, and only then starts the loader.
 * Finished bytes enter through add at the back of the list, so the front is the least recently
 * used. List and index must change together, since the index holds iterators into the list.
 */
#include "pictavia/src/mk_cache.h"

#include <optional>

namespace {

// The bytes of a finished future; none when it failed or holds no result.
std::optional<QByteArray> svgCacheFinishedBytes(QFuture<QByteArray> future)
{
    try {
        // A failed future throws here, while one cancelled without an error passes with no
        // results; both end as nullopt, so result() is read only when there is one.
        future.waitForFinished();
        if (future.resultCount() == 0) {
            return std::nullopt;
        }
        return future.result();
    } catch (...) {
        return std::nullopt;
    }
}

} // namespace

void CacheStats::updatePeakSize(qint64 size)
{
    if (size > peakSize) {
        peakSize = size;
    }
}

double CacheStats::hitRate() const
{
    const qint64 total = hits + misses;
    return total <= 0 ? 0.0 : double(hits) / double(total);
}

double CacheStats::effectiveHitRate() const
{
    const qint64 total = hits + misses;
    // Shared loads count only above the line: 1 hit, 2 misses and 3 pending hits give 4 / 3, about
    // 1.33.
    return total <= 0 ? 0.0 : double(hits + pendingHits) / double(total);
}

QString CacheStats::dump() const
{
    return QStringLiteral("CacheStats{hits: %1, misses: %2, pendingHits: %3, evictions: %4, "
                          "hitRate: %5%, effectiveHitRate: %6%, peakSize: %7}")
        .arg(QString::number(hits), QString::number(misses), QString::number(pendingHits),
             QString::number(evictions), QString::number(hitRate() * 100, 'f', 1),
             QString::number(effectiveHitRate() * 100, 'f', 1), QString::number(peakSize));
}

Cache::Cache() : m_self(std::make_shared<Cache *>(this)) {}

Cache::~Cache() = default;

QFuture<QByteArray> Cache::putIfAbsent(const SvgCacheKey &key, const Loader &loader)
{
    if (const auto pending = m_pending.constFind(key); pending != m_pending.constEnd()) {
        stats.recordPendingHit();
        return *pending;
    }
    std::optional<QByteArray> bytes;
    QFuture<QByteArray> loading;
    if (const auto found = m_index.constFind(key); found != m_index.constEnd()) {
        stats.recordHit();
        // The bytes are copied out before the entry is erased; add below puts them back at the
        // most recently used end.
        bytes = (*found)->second;
        m_entries.erase(*found);
        m_index.remove(key);
    } else {
        stats.recordMiss();
        loading = loader();
        if (loading.isFinished()) {
            // A loader that answers at once adds its entry within this call.
            bytes = svgCacheFinishedBytes(loading);
        } else {
            // Registered before the continuation is attached, since that runs at once if the load
            // has finished meanwhile and must find the key to remove.
            m_pending.insert(key, loading);
            // The load can outlive the cache; the weak pointer then fails to lock and the bytes
            // are dropped.
            const std::weak_ptr<Cache *> self = m_self;
            loading.then(QtFuture::Launch::Sync, [self, key](QFuture<QByteArray> done) {
                const std::shared_ptr<Cache *> cache = self.lock();
                if (!cache) {
                    return;
                }
                (*cache)->m_pending.remove(key);
                if (const std::optional<QByteArray> loaded = svgCacheFinishedBytes(done)) {
                    (*cache)->add(key, *loaded);
                }
            });
        }
    }
    stats.updatePeakSize(size());
    if (bytes) {
        add(key, *bytes);
        return QtFuture::makeReadyFuture(*bytes);
    }
    return loading;
}

void Cache::add(const SvgCacheKey &key, const QByteArray &bytes)
{
    if (const auto found = m_index.constFind(key); found != m_index.constEnd()) {
        m_entries.erase(*found);
        m_index.remove(key);
    } else if (size() == maximumSize) {
        // The index entry goes first because its key is read from the front node that pop_front
        // destroys.
        m_index.remove(m_entries.front().first);
        m_entries.pop_front();
        stats.recordEviction();
    }
    m_entries.emplace_back(key, bytes);
    m_index.insert(key, std::prev(m_entries.end()));
}

QList<SvgCacheKey> Cache::keys() const
{
    QList<SvgCacheKey> keys;
    keys.reserve(size());
    for (const auto &entry : m_entries) {
        keys.append(entry.first);
    }
    return keys;
}

Svg &svg()
{
    static Svg instance;
    return instance;
}
