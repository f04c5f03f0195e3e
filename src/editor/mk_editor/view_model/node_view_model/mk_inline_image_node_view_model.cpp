/*
 * Turns the source text of an inline image into a place to read from, a frame size for layout and
 * bytes for export. refreshImageSource classifies the source, an asynchronous resolver may then
 * replace it, and requestInlineImageDimensions starts the measuring read. The measured size lands
 * in a process-wide cache shared by view models with the same key, and inlineLayoutSnapshot reads
 * it from there without starting anything. Callbacks can outlive the view model, so they depend on
 * a liveness token, and a generation number discards resolver answers meant for an earlier source.
 */
#include "editor/mk_editor/view_model/node_view_model/mk_inline_image_node_view_model.h"

#include "editor/mk_editor/document/assets/mk_media_kind.h"
#include "editor/mk_editor/document/model/mk_document_root_node.h"
#include "editor/mk_editor/view_model/node_view_model/mk_document_root_node_view_model.h"
#include "foundation/mk_exceptions.h"
#include "foundation/mk_text.h"
#include "logging/mk_app_logger.h"
#include "platform/window/mk_frame_scheduler.h"

#include <QBuffer>
#include <QFile>
#include <QHash>
#include <QImageReader>
#include <QMimeDatabase>
#include <QRegularExpression>

#include <cmath>
#include <vector>

namespace {

const QString kEmbeddedPrefix = QStringLiteral("mk:");

// One intrinsic size per cache key for the whole process; entries are never removed, and a
// ready or broken entry keeps its answer.
struct DimensionEntry
{
    MkInlineImageFrameState state = MkInlineImageFrameState::loading;
    std::optional<QSizeF> intrinsicSize;
    bool started = false;
    std::vector<std::function<void()>> listeners;
};

QHash<QString, std::shared_ptr<DimensionEntry>> &dimensionCache()
{
    static QHash<QString, std::shared_ptr<DimensionEntry>> cache;
    return cache;
}

// Creates a loading entry on a miss. The shared pointer lets a suspended read keep its entry while
// the hash grows and moves its values.
std::shared_ptr<DimensionEntry> dimensionEntryFor(const QString &key)
{
    auto &cache = dimensionCache();
    auto found = cache.find(key);
    if (found == cache.end()) {
        found = cache.insert(key, std::make_shared<DimensionEntry>());
    }
    return *found;
}

// The post-frame callbacks of the cache belong to no view; they live as long as the process.
const QObject *dimensionCallbackContext()
{
    static QObject context;
    return &context;
}

// Listeners run together in one post-frame callback, never during a build.
void notifyDimensionListeners(DimensionEntry &entry)
{
    std::vector<std::function<void()>> listeners;
    // Swapping empties the entry first, so a registration is served once and a listener added
    // later waits for the next notification.
    listeners.swap(entry.listeners);
    if (listeners.empty()) {
        return;
    }
    MkFrameScheduler &scheduler = MkFrameScheduler::instance();
    scheduler.addPostFrameCallback(dimensionCallbackContext(),
                                   [listeners = std::move(listeners)] {
                                       for (const auto &listener : listeners) {
                                           listener();
                                       }
                                   });
    scheduler.requestFrame();
}

void markDimensionsBroken(const std::optional<QString> &key, std::function<void()> onChanged)
{
    if (!key) {
        return;
    }
    const auto entry = dimensionEntryFor(*key);
    entry->state = MkInlineImageFrameState::broken;
    if (onChanged) {
        entry->listeners.push_back(std::move(onChanged));
    }
    notifyDimensionListeners(*entry);
}

// Holds its entry and provider by value, so it needs no view model and fills the cache even when
// the requester is gone.
QCoro::Task<void> loadDimensions(std::shared_ptr<DimensionEntry> entry,
                                 MkInlineImageProvider provider)
{
    const std::optional<QSizeF> size = co_await mkReadInlineImageSize(std::move(provider));
    entry->state = size ? MkInlineImageFrameState::ready : MkInlineImageFrameState::broken;
    entry->intrinsicSize = size;
    notifyDimensionListeners(*entry);
}

// A path such as C:/pics/a.png also parses as a URL, with the scheme c, so the scheme alone cannot
// tell a drive path from an address.
bool isDrivePath(const QString &source)
{
    static const QRegularExpression drive(QStringLiteral("^[a-zA-Z]:[\\\\/]"));
    return drive.match(source).hasMatch();
}

std::optional<QUrl> parsedUri(const QString &source)
{
    const QUrl url(source, QUrl::StrictMode);
    return url.isValid() ? std::optional<QUrl>(url) : std::nullopt;
}

// Whole files are handed out only when they are what an image or media node may embed.
std::optional<QByteArray> readMediaFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    QByteArray bytes = file.readAll();
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    // Both tests look at the contents, not the file name, so renaming a plain text file to a.png
    // does not let it through.
    const bool isImage = QImageReader(&buffer).canRead();
    const QString mimeType = QMimeDatabase().mimeTypeForData(bytes).name();
    if (isImage || mimeType.startsWith(QLatin1String("audio/"))
        || mimeType.startsWith(QLatin1String("video/"))) {
        return bytes;
    }
    MkAppLogger::error(QStringLiteral("Refused to export a file that is no image or media"),
                       QStringLiteral("editor"), {.error = mimeType});
    return std::nullopt;
}

QCoro::Task<std::optional<QByteArray>> loadExportBytes(MkInlineImageSourceType type,
                                                       QString resolvedSource,
                                                       std::optional<QUrl> resolvedUri,
                                                       std::optional<QByteArray> embeddedBytes)
{
    try {
        switch (type) {
        case MkInlineImageSourceType::embedded:
            co_return embeddedBytes;
        case MkInlineImageSourceType::asset:
            co_return std::nullopt;
        case MkInlineImageSourceType::filePath:
            co_return readMediaFile(resolvedSource);
        case MkInlineImageSourceType::fileUri:
            if (!resolvedUri || !resolvedUri->isLocalFile()) {
                co_return std::nullopt;
            }
            co_return readMediaFile(resolvedUri->toLocalFile());
        case MkInlineImageSourceType::network:
            if (!resolvedUri) {
                co_return std::nullopt;
            }
            co_return co_await mkBoundedHttpGet(*resolvedUri,
                                                MkInlineImageLoadSettings::current().httpLimits);
        }
    } catch (...) {
        // Any failure yields none; nothing reaches the caller.
    }
    co_return std::nullopt;
}


} // namespace

QSizeF mkCapInlineImageWidth(const QSizeF &size, double maximumWidth)
{
    if (!std::isfinite(maximumWidth) || maximumWidth <= 0 || !(size.width() > maximumWidth)) {
        return size;
    }
    // Scales the height by the same factor: 800x600 under a limit of 400 becomes 400x300. With a
    // height of zero only the width is cut.
    if (size.width() > 0 && size.height() > 0) {
        return QSizeF(maximumWidth, size.height() * maximumWidth / size.width());
    }
    return QSizeF(maximumWidth, size.height());
}

MkInlineImageNodeViewModel::MkInlineImageNodeViewModel(std::shared_ptr<MkInlineImageNode> node)
    : MkNodeViewModel(std::move(node))
{
}

MkInlineImageNodeViewModel::~MkInlineImageNodeViewModel() = default;

// ---- sources ----------------------------------------------------------------------------------

void MkInlineImageNodeViewModel::refreshImageSource()
{
    // Resolver answers still on their way carry the old number and are dropped when they arrive.
    ++m_sourceGeneration;
    m_inlineSize.reset();
    m_resolutionPending = false;
    m_resolutionDone = false;
    const QString &source = node().source();
    if (source.startsWith(kEmbeddedPrefix)) {
        m_sourceType = MkInlineImageSourceType::embedded;
        // Stays empty when there is no root or no matching asset; imageProvider then returns none,
        // and the next dimension request marks the key broken.
        m_embeddedBytes.reset();
        if (const MkDocumentRootNode *documentRoot = node().root()) {
            if (const auto asset = documentRoot->assetStore().resolveSource(source)) {
                try {
                    m_embeddedBytes = asset->bytes();
                } catch (const std::exception &) {
                    // Undecodable data: no bytes, so the image is broken.
                }
            }
        }
        m_resolvedSource = source;
        m_resolvedUri.reset();
        return;
    }
    m_embeddedBytes.reset();
    QString resolved = source;
    const MkDocumentRootNodeViewModel *root = rootNodeViewModel();
    if (root != nullptr && root->resolveResourcePath()) {
        const QString answer = root->resolveResourcePath()(source);
        if (!answer.isEmpty()) {
            resolved = answer;
        }
    }
    setResolvedSource(resolved);
}

// Classification goes from scheme to path shape: http or https is network, file is a file URI, a
// leading slash or a drive is a file path. What remains, such as pics/a.png or an unknown scheme,
// counts as an application asset.
void MkInlineImageNodeViewModel::setResolvedSource(const QString &source)
{
    m_resolvedSource = source;
    m_resolvedUri = parsedUri(source);
    const QString scheme = m_resolvedUri ? m_resolvedUri->scheme().toLower() : QString();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https")) {
        m_sourceType = MkInlineImageSourceType::network;
    } else if (scheme == QLatin1String("file")) {
        m_sourceType = MkInlineImageSourceType::fileUri;
    } else if (source.startsWith(QLatin1Char('/')) || isDrivePath(source)) {
        m_sourceType = MkInlineImageSourceType::filePath;
    } else {
        m_sourceType = MkInlineImageSourceType::asset;
    }
}

// Joins type and resolved source, giving for example asset:pics/a.png. A resolver answer changes
// the key, so the size is then looked up under the new source. An empty source has no key and
// counts as broken.
std::optional<QString> MkInlineImageNodeViewModel::cacheKey() const
{
    if (m_resolvedSource.isEmpty()) {
        return std::nullopt;
    }
    return toCode(m_sourceType) + QLatin1Char(':') + m_resolvedSource;
}

MkInlineImageNodeViewModel::ChangeCallback
MkInlineImageNodeViewModel::guarded(ChangeCallback onChanged) const
{
    // An empty callback stays empty: wrapped, it would pass the callers' null test and throw when
    // called.
    if (!onChanged) {
        return {};
    }
    // The cache can hold the listener longer than the view model lives. The weak token turns it
    // into a no-op once dispose or destruction has released the shared one.
    return [liveness = std::weak_ptr<int>(m_liveness), onChanged = std::move(onChanged)] {
        if (!liveness.expired()) {
            onChanged();
        }
    };
}

// Returns true when a resolution has been started or is still pending, so the caller must hold
// back its read; false means the resolved source can be used as it stands.
bool MkInlineImageNodeViewModel::requestAsyncResource(ChangeCallback onChanged)
{
    const MkDocumentRootNodeViewModel *root = rootNodeViewModel();
    if (m_disposed || root == nullptr || !root->resolveResourcePathAsync() || m_resolutionDone) {
        return false;
    }
    const QString &source = node().source();
    if (source.startsWith(kEmbeddedPrefix)) {
        return false;
    }
    const std::optional<QUrl> uri = parsedUri(source);
    // Only relative sources such as pics/a.png go to the resolver. One with a scheme or an
    // absolute path is already final and is noted as done.
    if ((uri && !uri->scheme().isEmpty()) || source.startsWith(QLatin1Char('/'))
        || isDrivePath(source)) {
        m_resolutionDone = true;
        return false;
    }
    if (m_resolutionPending) {
        return true;
    }
    // Set before the call, because a QCoro task runs at once up to its first suspension and may
    // already have cleared the flag when the call returns.
    m_resolutionPending = true;
    runAsyncResolution(m_liveness, this, m_sourceGeneration, source, std::move(onChanged));
    return true;
}

QCoro::Task<void> MkInlineImageNodeViewModel::runAsyncResolution(std::weak_ptr<int> liveness,
                                                                 MkInlineImageNodeViewModel *self,
                                                                 quint64 generation, QString source,
                                                                 ChangeCallback onChanged)
{
    // Read before the first suspension, while the view model certainly lives.
    const MkAsyncResourcePathResolver resolver = self->rootNodeViewModel()->resolveResourcePathAsync();
    std::optional<QString> answer;
    bool failed = false;
    try {
        answer = co_await resolver(source);
    } catch (...) {
        failed = true;
    }
    // Order matters: the token is tested first because self may be gone after the await. A changed
    // generation means refreshImageSource ran meanwhile and has already reset both flags, so they
    // are left alone here.
    if (liveness.expired() || self->m_sourceGeneration != generation) {
        co_return;
    }
    self->m_resolutionPending = false;
    // A failed or empty answer also counts as done: the source set before stays in use, and the
    // resolver is not asked again until refreshImageSource runs.
    self->m_resolutionDone = true;
    if (!failed && answer && !answer->isEmpty()) {
        self->setResolvedSource(*answer);
    }
    if (onChanged) {
        try {
            onChanged();
        } catch (const std::exception &error) {
            MkAppLogger::error(QStringLiteral("An image change listener failed"),
                               QStringLiteral("editor"), {.error = mkExceptionText(error)});
        }
    }
}

std::optional<MkInlineImageProvider> MkInlineImageNodeViewModel::imageProvider() const
{
    switch (m_sourceType) {
    case MkInlineImageSourceType::network:
        return MkInlineImageProvider{m_sourceType, m_resolvedSource, {}};
    case MkInlineImageSourceType::fileUri:
        if (!m_resolvedUri) {
            return std::nullopt;
        }
        return MkInlineImageProvider{m_sourceType, m_resolvedUri->toLocalFile(), {}};
    case MkInlineImageSourceType::filePath:
    case MkInlineImageSourceType::asset:
        return MkInlineImageProvider{m_sourceType, m_resolvedSource, {}};
    case MkInlineImageSourceType::embedded:
        if (!m_embeddedBytes) {
            return std::nullopt;
        }
        return MkInlineImageProvider{m_sourceType, QString(), *m_embeddedBytes};
    }
    return std::nullopt;
}

// ---- intrinsic size ---------------------------------------------------------------------------

void MkInlineImageNodeViewModel::requestInlineImageDimensions(ChangeCallback onChanged)
{
    if (requestAsyncResource(onChanged)) {
        return;
    }
    const std::optional<QString> key = cacheKey();
    const std::optional<MkInlineImageProvider> provider = imageProvider();
    if (!key || !provider) {
        markDimensionsBroken(key, guarded(std::move(onChanged)));
        return;
    }
    const auto entry = dimensionEntryFor(*key);
    // The answer is already known, so the callback is not called; the caller finds the result
    // through inlineLayoutSnapshot.
    if (entry->state != MkInlineImageFrameState::loading) {
        return;
    }
    // Added before the read starts, since a local file is read without suspending and the
    // listeners are then collected before loadDimensions returns.
    if (onChanged) {
        entry->listeners.push_back(guarded(std::move(onChanged)));
    }
    if (entry->started) {
        return;
    }
    entry->started = true;
    loadDimensions(entry, *provider);
}

// Picks the best known size in this order: both dimensions from the node, the measured size
// combined with at most one of them, the size given to updateInlineSize, and finally placeholders
// for what is missing.
QSizeF MkInlineImageNodeViewModel::contentSizeFor(double layoutWidth,
                                                  const std::optional<QSizeF> &intrinsicSize) const
{
    // Without a usable layout width the fallback limit applies. Otherwise the padding is taken
    // off, because inlineLayoutSnapshot adds it again to the occupancy; the image and its padding
    // then fit the line as long as at least 1 remains.
    double maximumWidth = kFallbackMaxWidth;
    if (std::isfinite(layoutWidth) && layoutWidth > 0) {
        // std::clamp needs a lower bound that is not above the upper one, so a layout narrower
        // than 1 is used as it is.
        maximumWidth = layoutWidth < 1.0
            ? layoutWidth
            : std::clamp(layoutWidth - kOccupancyPadding, 1.0, layoutWidth);
    }
    const std::optional<double> width = node().width();
    const std::optional<double> height = node().height();
    if (width && height) {
        return mkCapInlineImageWidth(QSizeF(*width, *height), maximumWidth);
    }
    if (intrinsicSize && intrinsicSize->width() > 0 && intrinsicSize->height() > 0) {
        // With a measured 400x200 the aspect is 2: a given height of 50 leads to 100x50, and a
        // given width of 100 to the same.
        const double aspect = intrinsicSize->width() / intrinsicSize->height();
        if (height) {
            return mkCapInlineImageWidth(QSizeF(aspect * *height, *height), maximumWidth);
        }
        if (width) {
            return mkCapInlineImageWidth(QSizeF(*width, *width / aspect), maximumWidth);
        }
        return mkCapInlineImageWidth(*intrinsicSize, maximumWidth);
    }
    if (m_inlineSize) {
        return mkCapInlineImageWidth(*m_inlineSize, maximumWidth);
    }
    if (height) {
        return mkCapInlineImageWidth(QSizeF(kPlaceholderSide, *height), maximumWidth);
    }
    if (width) {
        return mkCapInlineImageWidth(QSizeF(*width, kPlaceholderSide), maximumWidth);
    }
    return QSizeF(kPlaceholderSide, kPlaceholderSide);
}

// Reads the cache without adding to it: no entry yet means loading, an empty source means broken,
// and the measured size counts only once the entry is ready.
MkInlineImageFrameSnapshot MkInlineImageNodeViewModel::inlineLayoutSnapshot(double layoutWidth) const
{
    MkInlineImageFrameState state = MkInlineImageFrameState::broken;
    std::optional<QSizeF> intrinsicSize;
    if (const std::optional<QString> key = cacheKey()) {
        const auto entry = dimensionCache().value(*key);
        state = entry ? entry->state : MkInlineImageFrameState::loading;
        if (state == MkInlineImageFrameState::ready) {
            intrinsicSize = entry->intrinsicSize;
        }
    }
    const QSizeF content = contentSizeFor(layoutWidth, intrinsicSize);
    return MkInlineImageFrameSnapshot{
        state, QSizeF(content.width() + kOccupancyPadding, content.height()), content};
}

// Returns whether the size changed. QSizeF compares fuzzily, so a tiny rounding difference does
// not count as a change.
bool MkInlineImageNodeViewModel::updateInlineSize(const QSizeF &size)
{
    if (m_inlineSize == size) {
        return false;
    }
    m_inlineSize = size;
    return true;
}

// ---- export -----------------------------------------------------------------------------------

QCoro::Task<std::optional<QByteArray>> MkInlineImageNodeViewModel::loadImageBytesForExport() const
{
    // The values are copied, so the read never touches the view model after it starts.
    return loadExportBytes(m_sourceType, m_resolvedSource, m_resolvedUri, m_embeddedBytes);
}

QString MkInlineImageNodeViewModel::suggestedMimeType() const
{
    const QString &source = node().source();
    if (const MkDocumentRootNode *documentRoot = node().root()) {
        if (const auto asset = documentRoot->assetStore().resolveSource(source)) {
            try {
                return asset->mimeType();
            } catch (const std::exception &) {
                return QStringLiteral("application/octet-stream");
            }
        }
    }
    // Taking the path drops a query: a.png?w=2 gives a.png and so the extension png. Without a dot
    // the extension is empty.
    const QString path = QUrl(source).path();
    const QString named = path.isEmpty() ? source : path;
    const qsizetype dot = named.lastIndexOf(QLatin1Char('.'));
    const QString extension = dot < 0 ? QString() : named.mid(dot + 1).toLower();
    return mimeTypeForFileExtension(extension);
}

// Prefers the alt text, but only when it contains a dot and so looks like a file name: with alt
// Cat and source pics/cat.png the result is cat.png. Without such a candidate the name is image,
// with no extension.
QString MkInlineImageNodeViewModel::suggestedFileName() const
{
    QStringList candidates{node().alt()};
    const QUrl url(node().source());
    if (url.isValid()) {
        const QStringList segments = url.path().split(QLatin1Char('/'), Qt::SkipEmptyParts);
        if (!segments.isEmpty()) {
            candidates.append(segments.last());
        }
    }
    // Characters that Windows forbids in file names, path separators included; a/b.png becomes
    // a_b.png.
    static const QRegularExpression unsafe(QStringLiteral("[\\\\/:*?\"<>|]"));
    for (const QString &candidate : candidates) {
        const QString trimmed = mkTrim(candidate);
        if (!trimmed.isEmpty() && trimmed.contains(QLatin1Char('.'))) {
            return QString(trimmed).replace(unsafe, QStringLiteral("_"));
        }
    }
    return QStringLiteral("image");
}

bool MkInlineImageNodeViewModel::isInternalAsset() const
{
    return node().source().startsWith(kEmbeddedPrefix);
}

void MkInlineImageNodeViewModel::dispose()
{
    m_disposed = true;
    // Reads already started hold their own copy of the bytes, so releasing these does not disturb
    // them.
    m_embeddedBytes.reset();
    // Pending completions and listeners see the token expire.
    m_liveness = std::make_shared<int>(0);
    MkNodeViewModel::dispose();
}
