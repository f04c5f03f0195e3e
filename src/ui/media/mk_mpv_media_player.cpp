/*
 * Plays audio files through libmpv, whose functions are looked up at run time. Commands go
 * straight to mpv, while most state comes back as property events: mpv's wakeup callback posts
 * drainEvents to the player's thread, which reads the queue and updates playing, position and
 * duration. The Wakeup object is shared between the two sides and guarded by its mutex. When mpv
 * is missing or fails to start, there is no handle and the playback calls do nothing.
 */
#include "ui/media/mk_mpv_media_player.h"

#include "logging/mk_app_logger.h"

#include <QLibrary>
#include <QMetaObject>
#include <QPointer>

#include <mpv/client.h>

#include <cmath>
#include <mutex>
#include <optional>

// libmpv and the two hundred libraries beneath it load with the first player, not with every
// process that links the views: starting the application (and each test process) skips their
// relocation.
struct MkMpvApi
{
    decltype(&mpv_create) create = nullptr;
    decltype(&mpv_initialize) initialize = nullptr;
    decltype(&mpv_terminate_destroy) terminateDestroy = nullptr;
    decltype(&mpv_set_option_string) setOptionString = nullptr;
    decltype(&mpv_set_property) setProperty = nullptr;
    decltype(&mpv_observe_property) observeProperty = nullptr;
    decltype(&mpv_set_wakeup_callback) setWakeupCallback = nullptr;
    decltype(&mpv_command) command = nullptr;
    decltype(&mpv_wait_event) waitEvent = nullptr;

    bool isComplete() const
    {
        return create && initialize && terminateDestroy && setOptionString && setProperty
               && observeProperty && setWakeupCallback && command && waitEvent;
    }
};

namespace {

enum MpvObservedProperty : uint64_t { kMpvPause = 1, kMpvTimePos, kMpvDuration };

template<typename Function>
void mpvResolve(QLibrary &library, Function &function, const char *name)
{
    // A missing symbol resolves to null, which isComplete() catches before any pointer is called.
    function = reinterpret_cast<Function>(library.resolve(name));
}

// The loaded functions, or none when the library or one of them is missing (logged once).
const MkMpvApi *mpvApi()
{
    // Initialised once, on the first call, and thread-safe as a local static. A failure is kept as
    // well, so later players do not try to load again.
    static const std::optional<MkMpvApi> api = []() -> std::optional<MkMpvApi> {
        // The major version of the client interface is the library's.
        QLibrary library(QStringLiteral("mpv"), int(MPV_CLIENT_API_VERSION >> 16));
        if (!library.load()) {
            MkAppLogger::error(
                QStringLiteral("mpv could not be loaded: %1").arg(library.errorString()),
                QStringLiteral("media"));
            return std::nullopt;
        }
        MkMpvApi loaded;
        mpvResolve(library, loaded.create, "mpv_create");
        mpvResolve(library, loaded.initialize, "mpv_initialize");
        mpvResolve(library, loaded.terminateDestroy, "mpv_terminate_destroy");
        mpvResolve(library, loaded.setOptionString, "mpv_set_option_string");
        mpvResolve(library, loaded.setProperty, "mpv_set_property");
        mpvResolve(library, loaded.observeProperty, "mpv_observe_property");
        mpvResolve(library, loaded.setWakeupCallback, "mpv_set_wakeup_callback");
        mpvResolve(library, loaded.command, "mpv_command");
        mpvResolve(library, loaded.waitEvent, "mpv_wait_event");
        if (!loaded.isComplete()) {
            MkAppLogger::error(QStringLiteral("mpv lacks a function this player calls"),
                               QStringLiteral("media"));
            return std::nullopt;
        }
        // The library stays loaded: a QLibrary going away does not unload it.
        return loaded;
    }();
    return api ? &*api : nullptr;
}

// Unknown, infinite and negative times become zero, which also keeps llround within its domain for
// them. Others are rounded, not cut: 1.2345678 s gives 1234568 microseconds.
std::chrono::microseconds mpvSecondsToMicroseconds(double seconds)
{
    if (!std::isfinite(seconds) || seconds <= 0)
        return std::chrono::microseconds(0);
    return std::chrono::microseconds(std::llround(seconds * 1e6));
}

void mpvSetOption(const MkMpvApi &mpv, mpv_handle *handle, const char *name,
                  const QByteArray &value)
{
    // A refused option is logged and the setup goes on; only a failing initialize gives up the
    // player.
    if (mpv.setOptionString(handle, name, value.constData()) < 0)
        MkAppLogger::error(QStringLiteral("mpv refused the option %1").arg(QLatin1String(name)),
                           QStringLiteral("media"));
}

} // namespace

struct MkMpvMediaPlayer::Wakeup
{
    // Guards both fields below, which mpv's threads and the player's thread use.
    std::mutex mutex;
    QPointer<MkMpvMediaPlayer> player;
    // True while a drainEvents call is queued, so a burst of wakeups posts just one.
    bool drainPosted = false;
};

MkMpvMediaPlayer::MkMpvMediaPlayer(Options options, QObject *parent)
    : MkMediaPlayer(parent), m_wakeup(std::make_shared<Wakeup>())
{
    m_wakeup->player = this;
    m_mpv = mpvApi();
    if (!m_mpv)
        return;
    const MkMpvApi &mpv = *m_mpv;
    m_handle = mpv.create();
    if (!m_handle) {
        MkAppLogger::error(QStringLiteral("mpv could not be created"), QStringLiteral("media"));
        return;
    }
    // Options such as config and load-scripts have to be set before initialize to take effect.
    // Video is switched off, and neither the user's mpv configuration nor scripts are loaded.
    mpvSetOption(mpv, m_handle, "vid", "no");
    mpvSetOption(mpv, m_handle, "vo", "null");
    mpvSetOption(mpv, m_handle, "config", "no");
    mpvSetOption(mpv, m_handle, "load-scripts", "no");
    mpvSetOption(mpv, m_handle, "ytdl", "no");
    mpvSetOption(mpv, m_handle, "input-default-bindings", "no");
    // Idle keeps mpv running without a file, and keep-open holds a finished file loaded and paused
    // at its end, so it can be played again after a seek.
    mpvSetOption(mpv, m_handle, "idle", "yes");
    mpvSetOption(mpv, m_handle, "keep-open", "yes");
    mpvSetOption(mpv, m_handle, "pause", "yes");
    mpvSetOption(mpv, m_handle, "audio-fallback-to-null", "yes");
    if (options.audioOutput)
        mpvSetOption(mpv, m_handle, "ao", options.audioOutput->toUtf8());
    if (mpv.initialize(m_handle) < 0) {
        MkAppLogger::error(QStringLiteral("mpv could not start"), QStringLiteral("media"));
        // A handle that was created must be destroyed even when it never started; the null handle
        // then turns the other methods into no-ops.
        mpv.terminateDestroy(m_handle);
        m_handle = nullptr;
        return;
    }
    // The ids come back as reply_userdata in each change event, where drainEvents tells the
    // properties apart.
    mpv.observeProperty(m_handle, kMpvPause, "pause", MPV_FORMAT_FLAG);
    mpv.observeProperty(m_handle, kMpvTimePos, "time-pos", MPV_FORMAT_DOUBLE);
    mpv.observeProperty(m_handle, kMpvDuration, "duration", MPV_FORMAT_DOUBLE);
    // The holder outlives this object inside mpv; the callback reaches it only through it.
    auto *holder = new std::shared_ptr<Wakeup>(m_wakeup);
    // mpv may call this from any of its threads and forbids calling its API there, so the callback
    // only queues drainEvents. It posts under the lock: dispose clears player under the same lock,
    // so the object cannot go away between the test and the post.
    mpv.setWakeupCallback(
        m_handle,
        [](void *data) {
            const std::shared_ptr<Wakeup> &wakeup = *static_cast<std::shared_ptr<Wakeup> *>(data);
            const std::lock_guard<std::mutex> lock(wakeup->mutex);
            if (!wakeup->player || wakeup->drainPosted)
                return;
            wakeup->drainPosted = true;
            QMetaObject::invokeMethod(wakeup->player.data(), &MkMpvMediaPlayer::drainEvents,
                                      Qt::QueuedConnection);
        },
        holder);
    m_wakeupHolder = holder;
}

MkMpvMediaPlayer::~MkMpvMediaPlayer()
{
    dispose();
}

// The order matters. The player is cleared first, so a callback already under way finds none; then
// the callback is removed and mpv destroyed; only then is the holder deleted, as mpv can no longer
// reach it. A second call returns at the null handle.
void MkMpvMediaPlayer::dispose()
{
    if (!m_handle)
        return;
    {
        const std::lock_guard<std::mutex> lock(m_wakeup->mutex);
        m_wakeup->player = nullptr;
    }
    m_mpv->setWakeupCallback(m_handle, nullptr, nullptr);
    m_mpv->terminateDestroy(m_handle);
    m_handle = nullptr;
    delete static_cast<std::shared_ptr<Wakeup> *>(m_wakeupHolder);
    m_wakeupHolder = nullptr;
    updatePlaying(false);
}

QCoro::Task<void> MkMpvMediaPlayer::open(QString path)
{
    if (!m_handle)
        co_return;
    const QByteArray file = path.toUtf8();
    m_loaded = true;
    // Pauses before loading, so a file opened during playback does not start by itself.
    setPause(true);
    // mpv expects a null-terminated argument list. The command only starts the loading; position
    // and duration are reset below, and the new values arrive as events.
    const char *command[] = {"loadfile", file.constData(), "replace", nullptr};
    if (m_mpv->command(m_handle, command) < 0) {
        m_loaded = false;
        MkAppLogger::error(QStringLiteral("mpv could not load a file"), QStringLiteral("media"));
    }
    updatePosition(std::chrono::microseconds(0));
    updateDuration(std::chrono::microseconds(0));
    co_return;
}

void MkMpvMediaPlayer::setPause(bool pause)
{
    if (!m_handle)
        return;
    // mpv's flag format is an int holding 0 or 1, so the address of a bool would not do.
    int flag = pause ? 1 : 0;
    // The playing state is not touched here; it follows when mpv reports the changed property to
    // drainEvents.
    m_mpv->setProperty(m_handle, "pause", MPV_FORMAT_FLAG, &flag);
}

void MkMpvMediaPlayer::play()
{
    setPause(false);
}

void MkMpvMediaPlayer::pause()
{
    setPause(true);
}

void MkMpvMediaPlayer::stop()
{
    // mpv's own stop unloads the file; the controls keep it loaded at the start.
    setPause(true);
    seek(std::chrono::microseconds(0));
}

void MkMpvMediaPlayer::seek(std::chrono::microseconds position)
{
    if (!m_handle || !m_loaded)
        return;
    // Always written with a decimal point, whatever the locale, and with six digits so that no
    // microsecond is lost: 1500000 becomes 1.500000.
    const QByteArray seconds = QByteArray::number(double(position.count()) / 1e6, 'f', 6);
    const char *command[] = {"seek", seconds.constData(), "absolute+exact", nullptr};
    if (m_mpv->command(m_handle, command) < 0)
        return;
    // Shown at once; mpv's report of time-pos follows.
    updatePosition(position);
}

void MkMpvMediaPlayer::drainEvents()
{
    {
        const std::lock_guard<std::mutex> lock(m_wakeup->mutex);
        // Cleared before the queue is read, so an event arriving during the loop can post another
        // drain. Clearing it afterwards could lose that wakeup.
        m_wakeup->drainPosted = false;
    }
    while (m_handle) {
        // A timeout of zero never blocks; an empty queue gives MPV_EVENT_NONE. The event's data is
        // valid only until the next waitEvent, so the values are copied out within the round.
        mpv_event *event = m_mpv->waitEvent(m_handle, 0);
        if (event->event_id == MPV_EVENT_NONE)
            break;
        if (event->event_id == MPV_EVENT_SHUTDOWN) {
            dispose();
            break;
        }
        if (event->event_id != MPV_EVENT_PROPERTY_CHANGE)
            continue;
        const auto *property = static_cast<const mpv_event_property *>(event->data);
        switch (event->reply_userdata) {
        case kMpvPause:
            // A property without a value arrives in another format and its data must not be read;
            // m_paused then keeps its last value.
            if (property->format == MPV_FORMAT_FLAG)
                m_paused = *static_cast<const int *>(property->data) != 0;
            // Reaching the end of a file also passes here, since keep-open makes mpv pause there.
            updatePlaying(m_loaded && !m_paused);
            break;
        case kMpvTimePos:
            if (property->format == MPV_FORMAT_DOUBLE)
                updatePosition(
                    mpvSecondsToMicroseconds(*static_cast<const double *>(property->data)));
            break;
        case kMpvDuration:
            // An unavailable duration falls back to zero, whereas an unavailable position above
            // leaves the last one standing.
            updateDuration(property->format == MPV_FORMAT_DOUBLE ? mpvSecondsToMicroseconds(
                               *static_cast<const double *>(property->data))
                                                                 : std::chrono::microseconds(0));
            break;
        default:
            break;
        }
    }
}
