// Helpers of the split, crop, fade and CUE window tests: the generated sources, driving the
// window's controls as the user does, and reading written files with outside tools.
#pragma once

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMainWindow>
#include <QRegularExpression>
#include <QStringList>
#include <QtTest>

#include "FrontendTestSupport.h"
#include "frontend/CustomPopUpCell.h"
#include "frontend/CustomTextField.h"
#include "frontend/GraphView.h"
#include "frontend/UiConstants.h"
#include "support/TestSupport.h"

namespace splittest
{
/// The split modes and fades by the tags of their pop-up items.
enum
{
    kSilenceMode = uitag::kModeSilence,
    kTimeMode = uitag::kModeTime,
    kSizeMode = uitag::kModeSize,
    kCountMode = uitag::kModeCount,
    kNoFade = uitag::kNoFade
};

/// A fade item's tag for `seconds` (1 to 10).
inline int fadeTag(int seconds)
{
    return kNoFade + seconds;
}

inline QString quote(const QString& text)
{
    return QString::fromStdString(testsupport::ShellQuote(text.toStdString()));
}

/// Runs a shell command; its standard output (and error) in `output`.
inline bool run(const QString& command, QString* output = nullptr)
{
    std::string out;
    const int status = testsupport::RunCommand(command.toStdString(), &out);
    if (output)
        *output = QString::fromStdString(out);
    return status == 0;
}

/// True when every program the split tests run is on PATH.
inline bool haveAudioTools()
{
    for (const char* tool : {"sox", "lame", "id3v2", "ffprobe", "ffmpeg", "mp3val"})
    {
        if (!testsupport::HaveTool(tool))
            return false;
    }
    return true;
}

/// The ten-minute source of the split tests (cached): twenty stretches of 28 s of noise,
/// each followed by 2 s of silence, the last cut short, 598 s in all; 44.1 kHz mono,
/// 64 kbit/s CBR.
inline QString tenMinuteSource()
{
    return frontendtest::makeMp3(QStringLiteral("split-source-598s.mp3"),
                                 QStringLiteral("28 pinknoise gain -12 pad 0 2 repeat 19 trim 0 598"));
}

/// A one-minute 440 Hz AAC file of ffmpeg's encoder at 96 kbit/s, muxed as `encode` says
/// ("-f ipod", "-f adts"), cached as "split-`name`"; empty on failure.
inline QString aacSource(const QString& name, const QString& encode)
{
    const QString source = QDir(frontendtest::audioCacheFolder()).filePath("split-" + name);
    if (!QFileInfo::exists(source) &&
        !run(QStringLiteral("ffmpeg -v error -y -f lavfi -i sine=frequency=440:duration=60 "
                            "-c:a aac -b:a 96k %1 %2").arg(encode, quote(source))))
        return {};
    return source;
}

/// A copy of `source` in `folder` under `name`, tagged by id3v2 (title, artist, album,
/// year); empty on failure.
inline QString taggedCopy(const QString& source, const QString& folder, const QString& name)
{
    const QString target = QDir(folder).filePath(name);
    if (source.isEmpty() || !QFile::copy(source, target))
        return {};
    if (!run(QStringLiteral("id3v2 -t 'Source title' -a 'Source artist' -A 'Source album' "
                            "-y 2021 %1").arg(quote(target))))
        return {};
    return target;
}

/// The window tests that write parts of the ten-minute source (a tagged copy of it opened).
class WritingTestCase : public frontendtest::WindowTestCase
{
protected:
    /// All of initTestCase: settings isolated, the test case skipped without the audio
    /// tools, failed when the source cannot be made.
    void prepareSource()
    {
        frontendtest::isolateSettings();
        if (!haveAudioTools())
            QSKIP("the audio tools are missing");
        m_Source = tenMinuteSource();
        QVERIFY(!m_Source.isEmpty());
    }

    QString m_Source;  ///< the ten-minute source (kept between test functions)
};

/// A window control by its object name.
template <typename T>
T* control(frontendtest::MainWindowHarness& window, const char* name)
{
    return window.delegate().window()->findChild<T*>(QString::fromLatin1(name));
}

/// Chooses an item of a pop-up as the user does (the action follows).
inline void choose(CustomPopUpCell* popUp, int tag)
{
    QVERIFY(popUp->selectItemWithTag(tag));
    emit popUp->activated(popUp->currentIndex());
}

inline void chooseMode(frontendtest::MainWindowHarness& window, int tag)
{
    choose(control<CustomPopUpCell>(window, "m_pSplitMode"), tag);
}

inline void chooseFades(frontendtest::MainWindowHarness& window, int inTag, int outTag)
{
    choose(control<CustomPopUpCell>(window, "m_pFadeIn"), inTag);
    choose(control<CustomPopUpCell>(window, "m_pFadeOut"), outTag);
}

/// Puts the text into the split field as an edit of the user's.
inline void typeSplitValue(frontendtest::MainWindowHarness& window, const QString& text)
{
    CustomTextField* field = control<CustomTextField>(window, "m_SplitField");
    field->setText(text);
    emit field->textDidChange();
}

/// The cut-line positions of the view, in order.
inline QList<int> cutLines(GraphView* view)
{
    QList<int> positions;
    for (const Split& line : view->splitList())
        positions << line.Position;
    std::sort(positions.begin(), positions.end());
    return positions;
}

/// The files of a folder (hidden ones too), by name.
inline QStringList filesIn(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

inline QByteArray contentOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

/// The number of audio frames (packets) ffprobe reads; -1 on failure.
inline int ffprobePackets(const QString& path)
{
    QString out;
    if (!run(QStringLiteral("ffprobe -v error -select_streams a:0 -count_packets -show_entries "
                            "stream=nb_read_packets -of csv=p=0 %1 2>/dev/null").arg(quote(path)),
             &out))
        return -1;
    static const QRegularExpression re(QStringLiteral("^\\s*([0-9]+)"));
    const QRegularExpressionMatch m = re.match(out);
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

/// The duration ffprobe gives the file's audio, in ms; -1 on failure.
inline double ffprobeDurationMs(const QString& path)
{
    QString out;
    if (!run(QStringLiteral("ffprobe -v error -show_entries format=duration -of csv=p=0 %1 "
                            "2>/dev/null").arg(quote(path)),
             &out))
        return -1;
    bool ok = false;
    const double seconds = out.trimmed().toDouble(&ok);
    return ok ? seconds * 1000 : -1;
}

/// The container ffprobe finds ("mp3", "mov,mp4,m4a,3gp,3g2,mj2", "aac" ...).
inline QString ffprobeFormat(const QString& path)
{
    QString out;
    run(QStringLiteral("ffprobe -v error -show_entries format=format_name -of csv=p=0 %1 "
                       "2>/dev/null").arg(quote(path)),
        &out);
    return out.trimmed();
}

/// mp3val's complaints about the file (empty when it finds none).
inline QString mp3valProblems(const QString& path)
{
    QString out;
    run(QStringLiteral("mp3val %1").arg(quote(path)), &out);
    QStringList problems;
    for (const QString& line : out.split(QLatin1Char('\n')))
    {
        if (line.startsWith(QLatin1String("WARNING")) || line.startsWith(QLatin1String("ERROR")))
            problems << line;
    }
    return problems.join(QLatin1Char('\n'));
}

/// The mean level in dB of [startS, startS + lengthS) of the decoded file (ffmpeg).
inline double meanVolumeDb(const QString& path, double startS, double lengthS)
{
    QString out;
    run(QStringLiteral("ffmpeg -hide_banner -nostats -ss %1 -t %2 -i %3 -af volumedetect -f null - 2>&1")
            .arg(startS).arg(lengthS).arg(quote(path)),
        &out);
    static const QRegularExpression re(QStringLiteral("mean_volume: (-?[0-9.]+) dB"));
    const QRegularExpressionMatch m = re.match(out);
    return m.hasMatch() ? m.captured(1).toDouble() : 0.0;
}

/// The bytes of an MP3 file between its leading ID3v2 tag and its ID3v1 tag.
inline QByteArray mp3Audio(const QByteArray& file)
{
    QByteArray audio = file;
    if (audio.startsWith("ID3") && audio.size() >= 10)
    {
        const int size = ((audio[6] & 0x7f) << 21) | ((audio[7] & 0x7f) << 14) |
                         ((audio[8] & 0x7f) << 7) | (audio[9] & 0x7f);
        audio = audio.mid(10 + size);
    }
    if (audio.size() >= 128 && audio.mid(audio.size() - 128, 3) == "TAG")
        audio.chop(128);
    return audio;
}
}  // namespace splittest
