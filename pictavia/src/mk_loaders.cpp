/*
 * Turns a picture source into bytes through the shared cache. loadBytes builds a key from the
 * loader and asks the cache, which calls load only when it has neither the bytes nor a load under
 * way. load takes the result of prepareMessage and hands it to produceBytes. A subclass's equals
 * and hash must agree, or equal loaders would miss each other's entry.
 */
#include "pictavia/src/mk_loaders.h"

#include "pictavia/src/mk_cache.h"
#include "pictavia/src/mk_default_theme.h"

#include <QPromise>

#include <typeinfo>

bool SvgCacheKey::operator==(const SvgCacheKey &other) const
{
    if (!(m_theme == other.m_theme)) {
        return false;
    }
    // With a null loader on either side the keys match only if both are null, which also keeps
    // equals from being called through null.
    if (!m_loader || !other.m_loader) {
        return m_loader == other.m_loader;
    }
    return m_loader == other.m_loader || m_loader->equals(*other.m_loader);
}

size_t qHash(const SvgCacheKey &key, size_t seed)
{
    const size_t themeHash = qHash(key.theme(), seed);
    return key.loader() ? key.loader()->hash(themeHash) : themeHash;
}

SvgCacheKey SvgLoader::cacheKey(const QObject *context) const
{
    // A theme placed above the picture is looked up, but the key keeps the default theme: the
    // loaded bytes do not depend on it, and no picture of the program places one.
    (void)DefaultSvgTheme::of(context);
    return SvgCacheKey(SvgTheme(), shared_from_this());
}

QFuture<QByteArray> SvgLoader::loadBytes(const QObject *context) const
{
    const std::shared_ptr<const SvgLoader> self = shared_from_this();
    const QObject *loadContext = context;
    return svg().cache.putIfAbsent(cacheKey(context),
                                   [self, loadContext] { return self->load(loadContext); });
}

QFuture<QVariant> SvgLoader::prepareMessage(const QObject *) const
{
    return QtFuture::makeReadyFuture(QVariant());
}

QFuture<QByteArray> SvgLoader::load(const QObject *context) const
{
    QFuture<QVariant> message = prepareMessage(context);
    if (message.isFinished()) {
        return produceBytes(message.result());
    }
    // A message that arrives later: the bytes follow through a promise of their own.
    auto promise = std::make_shared<QPromise<QByteArray>>();
    QFuture<QByteArray> bytes = promise->future();
    promise->start();
    const std::shared_ptr<const SvgLoader> self = shared_from_this();
    // A failed message or a throwing produceBytes lands in the outer catch, a failed production in
    // the inner one. Both pass the error on and finish the promise, without which callers would
    // wait forever.
    message.then(QtFuture::Launch::Sync, [self, promise](QFuture<QVariant> ready) {
        try {
            QFuture<QByteArray> produced = self->produceBytes(ready.result());
            produced.then(QtFuture::Launch::Sync, [promise](QFuture<QByteArray> done) {
                try {
                    promise->addResult(done.result());
                } catch (...) {
                    promise->setException(std::current_exception());
                }
                promise->finish();
            });
        } catch (...) {
            promise->setException(std::current_exception());
            promise->finish();
        }
    });
    return bytes;
}

bool SvgStringLoader::equals(const SvgLoader &other) const
{
    // The exact type check comes first, as the cast is valid only for a string loader.
    return typeid(other) == typeid(SvgStringLoader)
        && static_cast<const SvgStringLoader &>(other).m_text == m_text;
}

size_t SvgStringLoader::hash(size_t seed) const
{
    return qHash(m_text, seed);
}

QFuture<QByteArray> SvgStringLoader::produceBytes(const QVariant &) const
{
    return QtFuture::makeReadyFuture(m_text.toUtf8());
}
