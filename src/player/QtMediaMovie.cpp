// Playback of one file through Qt Multimedia.
#include "player/QtMediaMovie.h"

#include <QAudioOutput>
#include <QMediaPlayer>
#include <QUrl>

#include "base/StringConversions.h"

// The output is attached at construction; volume goes to it, not to the player.
QtMediaMovie::QtMediaMovie()
    : m_pOutput(std::make_unique<QAudioOutput>()), m_pPlayer(std::make_unique<QMediaPlayer>())
{
    m_pPlayer->setAudioOutput(m_pOutput.get());
}

QtMediaMovie::~QtMediaMovie()
{
    // Stops and detaches the output before the owned objects are destroyed.
    m_pPlayer->stop();
    m_pPlayer->setAudioOutput(nullptr);
}

std::unique_ptr<AudioPlayer::Movie> QtMediaMovie::open(const std::wstring& path)
{
    std::unique_ptr<QtMediaMovie> movie(new QtMediaMovie);
    // A URL made from the path, so that '#' and '?' in names stay part of the name.
    movie->m_pPlayer->setSource(QUrl::fromLocalFile(QString::fromStdU16String(WSTR2NSSTR(path))));
    // Only errors raised by setSource itself are caught here; later decode errors show up as
    // isPlaying() turning false.
    if (movie->m_pPlayer->error() != QMediaPlayer::NoError)
        return nullptr;
    return movie;
}

void QtMediaMovie::play()
{
    m_pPlayer->play();
}

void QtMediaMovie::stop()
{
    m_pPlayer->stop();
}

bool QtMediaMovie::isPlaying() const
{
    // A player that reports an error counts as not playing even if its state is still playing.
    return m_pPlayer->playbackState() == QMediaPlayer::PlayingState
        && m_pPlayer->error() == QMediaPlayer::NoError;
}

long long QtMediaMovie::position() const
{
    return m_pPlayer->position();
}

void QtMediaMovie::setPosition(long long ms)
{
    m_pPlayer->setPosition(ms);
}

void QtMediaMovie::setVolume(float volume)
{
    m_pOutput->setVolume(volume);
}
