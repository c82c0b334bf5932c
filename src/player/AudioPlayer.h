// Plays one audio file from disk through Qt Multimedia: load, play, stop, seek, volume.
#pragma once

#include <functional>
#include <memory>
#include <string>

class AudioFile;
class PlayerThread;

/// One player, held by value by the front end. Positions in ms; volume linear 0..1.
/// Owns the loaded file's media object (nothing loaded: null). Main thread only; never call
/// Stop() or Load() from inside a signal of the media layer (they delete its objects).
class AudioPlayer
{
public:
    /// One loaded file in the media layer. The player owns it from Load() to Stop().
    class Movie
    {
    public:
        virtual ~Movie() = default;
        virtual void play() = 0;
        virtual void stop() = 0;
        /// True while it plays (false once it has reached the end or met an error).
        virtual bool isPlaying() const = 0;
        /// Current position in ms.
        virtual long long position() const = 0;
        virtual void setPosition(long long ms) = 0;
        /// Linear, 0..1.
        virtual void setVolume(float volume) = 0;
    };
    /// Makes the movie for a local file path; null when the file is refused at once.
    typedef std::function<std::unique_ptr<Movie>(const std::wstring& path)> MovieFactory;

    AudioPlayer();
    ~AudioPlayer();
    AudioPlayer(const AudioPlayer&) = delete;
    AudioPlayer& operator=(const AudioPlayer&) = delete;

    /// False for an empty or missing path (a loaded file stays loaded); else replaces what
    /// is loaded and answers whether loading was accepted. Errors the media layer finds
    /// later (a file it cannot decode) end playback: IsPlaying() turns false.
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
    /// Always true: every file the window opens has something to play.
    bool HasPlayableFragments(AudioFile* file, int position);

    /// Replaces the media layer (Qt Multimedia by default) for the movies loaded from now
    /// on; an empty factory restores the default. For tests.
    void setMovieFactory(MovieFactory factory);

private:
    // The next four are kept for the members' list; nothing reads or writes them.
    PlayerThread* m_pPlayerThread = nullptr;
    AudioFile* m_pAudioFile = nullptr;
    int m_nOffset = 0;
    double m_dVolume = 0.75;
    std::unique_ptr<Movie> m_pAudioPlayer;  ///< the loaded file; null when nothing is loaded
    MovieFactory m_MovieFactory;
};
