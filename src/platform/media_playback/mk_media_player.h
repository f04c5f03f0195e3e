#pragma once

#include <QObject>
#include <QString>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <memory>

// Where a player stands: whether it plays, how far it is into the media and how long the media
// is (zero until the media reports it).
struct MkMediaPlayerState
{
    bool playing = false;
    std::chrono::microseconds position{0};
    std::chrono::microseconds duration{0};
};

// The platform's media player for one medium at a time: open loads it paused, the controls
// drive it, and the signals report each change of the state. Interface thread only.
class MkMediaPlayer : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    const MkMediaPlayerState &state() const { return m_state; }

    // Loads the file (or http(s) address) without starting playback.
    virtual QCoro::Task<void> open(QString path) = 0;
    virtual void play() = 0;
    virtual void pause() = 0;
    // Pauses and goes back to the start; the medium stays loaded.
    virtual void stop() = 0;
    virtual void seek(std::chrono::microseconds position) = 0;
    // Releases the medium and the output; idempotent, and the player does nothing afterwards.
    virtual void dispose() = 0;

Q_SIGNALS:
    void playingChanged(bool playing);
    void positionChanged(std::chrono::microseconds position);
    void durationChanged(std::chrono::microseconds duration);

protected:
    // Stores the value and tells the listeners when it changed.
    void updatePlaying(bool playing);
    void updatePosition(std::chrono::microseconds position);
    void updateDuration(std::chrono::microseconds duration);

private:
    MkMediaPlayerState m_state;
};

using MkMediaPlayerFactory = std::function<std::unique_ptr<MkMediaPlayer>()>;
