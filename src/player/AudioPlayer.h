// Plays one audio file from disk through Qt Multimedia: load, play, stop, seek, volume.
#pragma once

#include <string>

class QMediaPlayer;
class QAudioOutput;
class AudioFile;
class PlayerThread;

/// One player, held by value by the front end. Positions in ms; volume linear 0..1.
/// Owns its media objects (nothing loaded: both null). Main thread only.
class AudioPlayer
{
public:
    AudioPlayer();
    ~AudioPlayer();
    AudioPlayer(const AudioPlayer&) = delete;
    AudioPlayer& operator=(const AudioPlayer&) = delete;

    /// False for an empty or missing path (a loaded file stays loaded); else replaces what
    /// is loaded and answers whether loading was accepted.
    bool Load(const std::wstring& path);
    /// Starts a loaded, stopped file; returns Tell().
    int Play();
    /// Stops and unloads; returns -1.
    int Stop();
    bool IsPlaying() const;
    /// Playing position in ms; -1 when nothing plays.
    int Tell() const;
    /// Moves a loaded file to `ms`; returns the position asked for, -1 without a file.
    int Seek(int ms);
    /// Clamped to 0..1; nothing without a file.
    void SetVolume(double volume);
    bool HasPlayableFragments(AudioFile* file, int position);

private:
    PlayerThread* m_pPlayerThread = nullptr;
    AudioFile* m_pAudioFile = nullptr;
    int m_nOffset = 0;
    double m_dVolume = 0.75;
    QMediaPlayer* m_pAudioPlayer = nullptr;
    QAudioOutput* m_pAudioOutput = nullptr;
};
