/*
 * Imitates playback without any media: requests change the state through the base class's update
 * methods, so a signal fires only when a value really differs.
 */
#include "platform/media_playback/mk_fake_media_player.h"

QCoro::Task<void> MkFakeMediaPlayer::open(QString path)
{
    calls->opened.append(path);
    updatePlaying(false);
    updatePosition(std::chrono::microseconds(0));
    if (durationOnOpen)
        updateDuration(*durationOnOpen);
    co_return;
}

void MkFakeMediaPlayer::play()
{
    ++calls->plays;
    updatePlaying(true);
}

void MkFakeMediaPlayer::pause()
{
    updatePlaying(false);
}

void MkFakeMediaPlayer::stop()
{
    updatePlaying(false);
    // Going through seek means that a stop also adds a zero entry to the recorded seeks.
    seek(std::chrono::microseconds(0));
}

void MkFakeMediaPlayer::seek(std::chrono::microseconds position)
{
    calls->seeks.append(position);
    updatePosition(position);
}

void MkFakeMediaPlayer::dispose()
{
    // However often it is called, one player adds one disposal to the shared record.
    if (!m_disposed)
        ++calls->disposals;
    m_disposed = true;
}
