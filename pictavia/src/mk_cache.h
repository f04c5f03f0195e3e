#pragma once

#include "pictavia/src/mk_loaders.h"

#include <QByteArray>
#include <QFuture>
#include <QHash>
#include <QList>
#include <QString>

#include <functional>
#include <list>
#include <memory>

// The counters of the source cache.
struct CacheStats
{
    qint64 hits = 0;
    qint64 misses = 0;
    qint64 evictions = 0;
    qint64 pendingHits = 0;
    qint64 peakSize = 0;

    void recordHit() { ++hits; }
    void recordMiss() { ++misses; }
    void recordPendingHit() { ++pendingHits; }
    void recordEviction() { ++evictions; }
    void updatePeakSize(qint64 size);
    // Hits over hits and misses; 0 before any request.
    double hitRate() const;
    // Hits and shared loads over hits and misses, so it can pass 1.
    double effectiveHitRate() const;
    // "CacheStats{hits: 1, misses: 2, pendingHits: 0, evictions: 0, hitRate: 33.3%, ...}".
    QString dump() const;
    QString toString() const { return dump(); }
};

// The bytes of the most recently used picture sources, with the loads in progress shared
// between everyone who asks for the same key. Interface thread only.
class Cache
{
public:
    using Loader = std::function<QFuture<QByteArray>()>;

    static constexpr qsizetype maximumSize = 100;

    Cache();
    ~Cache();
    Cache(const Cache &) = delete;
    Cache &operator=(const Cache &) = delete;

    // The bytes for the key: at once from the cache, the load in progress, or a new load that
    // `loader` starts. A failed load leaves no entry and its error reaches the callers through
    // the future.
    QFuture<QByteArray> putIfAbsent(const SvgCacheKey &key, const Loader &loader);

    CacheStats stats;

    qsizetype size() const { return qsizetype(m_entries.size()); }
    bool contains(const SvgCacheKey &key) const { return m_index.contains(key); }
    bool isPending(const SvgCacheKey &key) const { return m_pending.contains(key); }
    // The completed entries' keys, the least recently used first.
    QList<SvgCacheKey> keys() const;

private:
    using Entries = std::list<std::pair<SvgCacheKey, QByteArray>>;

    void add(const SvgCacheKey &key, const QByteArray &bytes);

    QHash<SvgCacheKey, QFuture<QByteArray>> m_pending;
    Entries m_entries;
    QHash<SvgCacheKey, Entries::iterator> m_index;
    // Lets a load that completes after the cache is gone find that out.
    std::shared_ptr<Cache *> m_self;
};

// The process's one holder of the source cache, made on first use.
struct Svg
{
    Cache cache;
};

Svg &svg();
