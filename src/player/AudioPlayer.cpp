// Playback of one file: the loaded movie's life, the position and the volume.
#include "player/AudioPlayer.h"

#include <QFileInfo>
#include <QString>

#include <algorithm>

#include "base/StringConversions.h"
#include "player/QtMediaMovie.h"

AudioPlayer::AudioPlayer() = default;

// Stops and releases the movie before the player goes away.
AudioPlayer::~AudioPlayer()
{
    Stop();
}

void AudioPlayer::setMovieFactory(MovieFactory factory)
{
    m_MovieFactory = std::move(factory);
}

// The path is checked before Stop(), so a missing file leaves the current one loaded; the test
// factory, if set, replaces QtMediaMovie.
bool AudioPlayer::Load(const std::wstring& path)
{
    if (path.empty() || !QFileInfo::exists(QString::fromStdU16String(WSTR2NSSTR(path))))
        return false;
    // Releases the old movie before the new one is made.
    Stop();
    m_pAudioPlayer = m_MovieFactory ? m_MovieFactory(path) : QtMediaMovie::open(path);
    return m_pAudioPlayer != nullptr;
}

int AudioPlayer::Play()
{
    if (m_pAudioPlayer && !m_pAudioPlayer->isPlaying())
        m_pAudioPlayer->play();
    // Returns -1 when playback did not start, for example after a media error.
    return Tell();
}

int AudioPlayer::Stop()
{
    if (m_pAudioPlayer)
    {
        m_pAudioPlayer->stop();
        m_pAudioPlayer.reset();
    }
    return -1;
}

bool AudioPlayer::IsPlaying() const
{
    return m_pAudioPlayer && m_pAudioPlayer->isPlaying();
}

int AudioPlayer::Tell() const
{
    if (!IsPlaying())
        return -1;
    const long long ms = m_pAudioPlayer->position();
    // Positions outside 0..0x7fffffff are reported as -1.
    if (ms < 0 || ms > 0x7fffffffLL)
        return -1;
    return static_cast<int>(ms);
}

int AudioPlayer::Seek(int ms)
{
    if (!m_pAudioPlayer)
        return -1;
    m_pAudioPlayer->setPosition(ms);
    // Returns the position asked for, not where the media layer settles.
    return ms;
}

void AudioPlayer::SetVolume(double volume)
{
    if (!m_pAudioPlayer)
        return;
    volume = std::max(0.0, volume);
    if (volume > 1.0)
        volume = 1.0;
    m_pAudioPlayer->setVolume(static_cast<float>(volume));
}

bool AudioPlayer::HasPlayableFragments(AudioFile*, int)
{
    return true;
}
