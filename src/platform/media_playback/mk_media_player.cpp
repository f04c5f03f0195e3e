/*
 * Funnels changes of the player state to its listeners: a value equal to the stored one is
 * dropped, a new one is stored and then signalled.
 */
#include "platform/media_playback/mk_media_player.h"

void MkMediaPlayer::updatePlaying(bool playing)
{
    if (m_state.playing == playing)
        return;
    // Stored before the signal, so a slot that reads state() sees the new value.
    m_state.playing = playing;
    Q_EMIT playingChanged(playing);
}

void MkMediaPlayer::updatePosition(std::chrono::microseconds position)
{
    if (m_state.position == position)
        return;
    m_state.position = position;
    Q_EMIT positionChanged(position);
}

void MkMediaPlayer::updateDuration(std::chrono::microseconds duration)
{
    if (m_state.duration == duration)
        return;
    m_state.duration = duration;
    Q_EMIT durationChanged(duration);
}
