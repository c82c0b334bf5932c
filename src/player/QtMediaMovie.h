// One loaded file played through QMediaPlayer with a QAudioOutput.
#pragma once

#include <memory>
#include <string>

#include "player/AudioPlayer.h"

class QAudioOutput;
class QMediaPlayer;

/// Owns its player and audio output; connects to none of their signals, so deleting it
/// never happens inside one of them. Errors of the media layer (found asynchronously, after
/// loading) leave it stopped.
class QtMediaMovie : public AudioPlayer::Movie
{
public:
    /// Null when the media layer refuses the file at once.
    static std::unique_ptr<AudioPlayer::Movie> open(const std::wstring& path);
    ~QtMediaMovie() override;

    void play() override;
    void stop() override;
    bool isPlaying() const override;
    long long position() const override;
    void setPosition(long long ms) override;
    void setVolume(float volume) override;

private:
    QtMediaMovie();

    std::unique_ptr<QAudioOutput> m_pOutput;
    std::unique_ptr<QMediaPlayer> m_pPlayer;  ///< destroyed before the output it uses
};
