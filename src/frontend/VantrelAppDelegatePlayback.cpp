// Main window controller: playback from the cursor, the cursor following the position, and
// the fade preview in the volume.
#include "frontend/VantrelAppDelegate.h"

#include <QApplication>
#include <QPushButton>
#include <QSlider>
#include <QTimer>

#include <algorithm>
#include <cmath>

#include "base/Multiplicator.h"
#include "frontend/GraphView.h"
#include "kernel/document/AudioFile.h"
#include "kernel/document/GraphController.h"

namespace
{
const int kCursorTickMs = 100;

/// The button shows `image`, and `alternate` while it is pressed (images of the resources).
/// The names stay readable in the properties "image" and "alternateImage".
void setButtonImages(QPushButton* button, const QString& image, const QString& alternate)
{
    button->setProperty("image", image);
    button->setProperty("alternateImage", alternate);
    button->setIcon(QIcon());
    // Drawn in the icon's square (24 of the 30 points, the focus ring's 2 outside it), so that
    // the button looks the same before its first playback and after.
    button->setStyleSheet(QStringLiteral("QPushButton { image: url(:/images/%1); padding: 3px; }"
                                         " QPushButton:focus { padding: 1px; }"
                                         " QPushButton:pressed { image: url(:/images/%2); }")
                              .arg(image, alternate));
}
}  // namespace

void VantrelAppDelegate::play()
{
    if (!m_pCurrentAudioFile)
        return;
    if (m_AudioPlayer.IsPlaying())
    {
        stopPlay();
        return;
    }
    // From the end on there is nothing to play: a file sought there would end at once, so
    // playback does not start.
    const int cursor = std::max(graphView->cursorPos(), 0);
    if (pastTheEnd(cursor))
        return;
    if (m_AudioPlayer.Load(m_pCurrentAudioFile->GetFileInfo()->FilePath))
    {
        m_AudioPlayer.Play();
        m_AudioPlayer.Seek(cursor);
        m_bCheckPlayPosition = true;
        m_AudioPlayer.SetVolume(0);
        graphView->setCursorBlink(false);
        setButtonImages(m_pPlayButton, QStringLiteral("stop.png"), QStringLiteral("stop_pressed.png"));
        m_pPlayButton->setAccessibleName(QStringLiteral("Stop"));  // as the menu item says
        delete cursorTimer;
        cursorTimer = new QTimer(this);
        cursorTimer->setInterval(kCursorTickMs);
        connect(cursorTimer, &QTimer::timeout, this, [this] { cursorTimerFire(); });
        cursorTimer->start();
        validateAllMenuItems();
    }
}

void VantrelAppDelegate::stopPlay()
{
    m_AudioPlayer.Stop();
    graphView->setCursorBlink(true);
    if (cursorTimer)
    {
        // May run inside the timer's own signal.
        cursorTimer->stop();
        cursorTimer->deleteLater();
        cursorTimer = nullptr;
    }
    setButtonImages(m_pPlayButton, QStringLiteral("play.png"), QStringLiteral("play_pressed.png"));
    m_pPlayButton->setAccessibleName(QStringLiteral("Play"));
    validateAllMenuItems();
}

void VantrelAppDelegate::cursorTimerFire()
{
    // The timer would go on inside a modal dialog's loop; the tick waits for its end.
    if (QApplication::activeModalWidget())
        return;
    if (!m_pCurrentAudioFile || !m_AudioPlayer.IsPlaying())
    {
        stopPlay();
        return;
    }
    const int position = m_AudioPlayer.Tell();
    if (m_bCheckPlayPosition)
    {
        // The first seek may not have taken yet: ask again, still silent.
        if (position < graphView->cursorPos())
        {
            cursorPosChanged();
            return;
        }
        m_bCheckPlayPosition = false;
    }
    graphView->setCursorPos(position);
    m_AudioPlayer.SetVolume(m_pVolume->value() / 100.0 * multiplierForPosition(position));
}

void VantrelAppDelegate::cursorPosChanged()
{
    if (!m_AudioPlayer.IsPlaying())
        return;
    const int cursor = std::max(graphView->cursorPos(), 0);
    // A seek to the end or past it ends playback, as playing to the end does.
    if (pastTheEnd(cursor))
        stopPlay();
    else
        m_AudioPlayer.Seek(cursor);
}

bool VantrelAppDelegate::pastTheEnd(int ms) const
{
    return m_pCurrentAudioFile && static_cast<long long>(ms) >= m_pCurrentAudioFile->GetFileInfo()->Length;
}

void VantrelAppDelegate::volumeChanged()
{
    const bool playing = m_AudioPlayer.IsPlaying();
    // Silent until playback has reached the cursor.
    if (!(playing && m_bCheckPlayPosition))
    {
        const double factor = playing ? multiplierForPosition(m_AudioPlayer.Tell()) : 1.0;
        m_AudioPlayer.SetVolume(factor * (m_pVolume->value() / 100.0));
    }
}

double VantrelAppDelegate::multiplierForPosition(int ms) const
{
    if (!m_pCurrentAudioFile || ms < 0)
        return 1.0;
    GraphController* controller = m_pCurrentAudioFile->GetGraphCtrlr();
    if (!controller || !controller->GetMultiplicator())
        return 1.0;
    double gain = 0;
    if (!controller->GetMultiplicator()->GetGainForPosition(ms, gain))
        return 1.0;
    return std::pow(10.0, gain / 20.0);
}
