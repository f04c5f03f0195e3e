#pragma once

#include "platform/media_playback/mk_media_player.h"

#include <QStringList>

#include <optional>

// A player for tests: open records the path and, when `durationOnOpen` is set, reports that
// duration at once; play, pause, stop and seek change the state as a real player would, and a
// test moves the position with `advanceTo`.
class MkFakeMediaPlayer : public MkMediaPlayer
{
    Q_OBJECT

public:
    std::optional<std::chrono::microseconds> durationOnOpen;

    // What was asked of the player; shared, so a test can read it after the player is gone.
    struct Calls
    {
        QStringList opened;
        QList<std::chrono::microseconds> seeks;
        int plays = 0;
        int disposals = 0;
    };
    std::shared_ptr<Calls> calls = std::make_shared<Calls>();

    QCoro::Task<void> open(QString path) override;
    void play() override;
    void pause() override;
    void stop() override;
    void seek(std::chrono::microseconds position) override;
    void dispose() override;

    bool isDisposed() const { return m_disposed; }
    void advanceTo(std::chrono::microseconds position) { updatePosition(position); }
    void reportDuration(std::chrono::microseconds duration) { updateDuration(duration); }

private:
    bool m_disposed = false;
};
