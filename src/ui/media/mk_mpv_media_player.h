#pragma once

#include "platform/media_playback/mk_media_player.h"

#include <memory>
#include <optional>

struct mpv_handle;
struct MkMpvApi;

// The media player over libmpv, audio only: no video output, no configuration or scripts of the
// user's, no URL helpers and no key bindings; the file stays loaded at its end. mpv reports
// through a wakeup callback on its own thread, which posts a drain of its events to this
// object's thread. The media playback start-up must have run before the first one is made.
class MkMpvMediaPlayer : public MkMediaPlayer
{
    Q_OBJECT

public:
    struct Options
    {
        // mpv's "ao"; none keeps its choice (tests pass "null").
        std::optional<QString> audioOutput;
    };

    explicit MkMpvMediaPlayer(Options options = {}, QObject *parent = nullptr);
    ~MkMpvMediaPlayer() override;

    QCoro::Task<void> open(QString path) override;
    void play() override;
    void pause() override;
    void stop() override;
    void seek(std::chrono::microseconds position) override;
    void dispose() override;

    // Whether mpv started; a player that did not does nothing.
    bool isAvailable() const { return m_handle != nullptr; }

private:
    struct Wakeup;

    void drainEvents();
    void setPause(bool pause);

    // libmpv's functions, loaded with the first player; none when it could not be.
    const MkMpvApi *m_mpv = nullptr;
    mpv_handle *m_handle = nullptr;
    // Shared with mpv's thread: the callback posts through it until dispose cuts it off.
    std::shared_ptr<Wakeup> m_wakeup;
    // mpv's pointer to its own reference of m_wakeup, released with the handle.
    void *m_wakeupHolder = nullptr;
    bool m_paused = true;
    bool m_loaded = false;
};
