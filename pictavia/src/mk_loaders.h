#pragma once

#include "pictavia/src/mk_svg_theme.h"

#include <QByteArray>
#include <QFuture>
#include <QString>
#include <QVariant>

#include <memory>

class QObject;
class SvgLoader;

// What the source cache files a picture's bytes under: the loader with the theme in force.
class SvgCacheKey
{
public:
    SvgCacheKey(SvgTheme theme, std::shared_ptr<const SvgLoader> loader)
        : m_theme(std::move(theme)), m_loader(std::move(loader))
    {
    }

    const SvgTheme &theme() const { return m_theme; }
    const std::shared_ptr<const SvgLoader> &loader() const { return m_loader; }

    bool operator==(const SvgCacheKey &other) const;

private:
    SvgTheme m_theme;
    std::shared_ptr<const SvgLoader> m_loader;
};

size_t qHash(const SvgCacheKey &key, size_t seed = 0);

// Knows how to produce the bytes of one picture source. Every load goes through the process's
// source cache, so equal loaders share their bytes and a load in progress. Loaders are made
// with std::make_shared: the cache key holds on to its loader.
class SvgLoader : public std::enable_shared_from_this<SvgLoader>
{
public:
    virtual ~SvgLoader() = default;

    // The key under the theme in force for the context; the default theme when none is placed.
    SvgCacheKey cacheKey(const QObject *context) const;
    // The bytes, from the cache or loaded into it.
    QFuture<QByteArray> loadBytes(const QObject *context) const;

    // Equal loaders are of the same type and produce the same bytes.
    virtual bool equals(const SvgLoader &other) const = 0;
    virtual size_t hash(size_t seed) const = 0;

protected:
    // The message the byte production needs; none by default, at once.
    virtual QFuture<QVariant> prepareMessage(const QObject *context) const;
    virtual QFuture<QByteArray> produceBytes(const QVariant &message) const = 0;

private:
    QFuture<QByteArray> load(const QObject *context) const;
};

// The bytes of an SVG text: its UTF-8 encoding, produced at once.
class SvgStringLoader : public SvgLoader
{
public:
    explicit SvgStringLoader(QString text) : m_text(std::move(text)) {}

    const QString &text() const { return m_text; }

    bool equals(const SvgLoader &other) const override;
    size_t hash(size_t seed) const override;

protected:
    QFuture<QByteArray> produceBytes(const QVariant &message) const override;

private:
    QString m_text;
};
