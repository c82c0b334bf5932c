// What the window, its widgets and the tests name alike: the tags of the menu items, the
// pop-up items and the context menu, the file types the window opens, the time labels.
#pragma once

#include <QString>
#include <QStringList>

#include <cstdlib>

#include "base/KVFileType.h"

/// Tags: the menu items' "tag" property and the pop-up items' data (MainWindow.ui gives them).
namespace uitag
{
constexpr int kClose = 1000;
constexpr int kSplit = 1001;
constexpr int kCrop = 1002;
constexpr int kRemove = 1003;
constexpr int kRemoveAllCutLines = 1004;
constexpr int kZoomIn = 1005;
constexpr int kZoomOut = 1006;
constexpr int kPlay = 1007;
/// The split modes (pop-up and menu items).
constexpr int kModeSilence = 1100;
constexpr int kModeTime = 1101;
constexpr int kModeSize = 1102;
constexpr int kModeCount = 1103;
/// The fade pop-ups: no fade, and kNoFade + n for a fade of n seconds up to kLongestFade.
constexpr int kNoFade = 1110;
constexpr int kLongestFade = 1120;
/// The waveform's context menu: "Remove All Cut Lines" (enabled only with cut lines).
constexpr int kContextRemoveAllCutLines = 1201;
}  // namespace uitag

/// The AAC files the window opens, by extension without dot (compared without case): the
/// kernel reads any of them as AAC whatever its content.
inline const QStringList& aacExtensions()
{
    static const QStringList extensions{"m4a", "m4b", "m4r", "aac"};
    return extensions;
}

/// The audio files the window opens, by extension without dot (compared without case).
inline const QStringList& audioExtensions()
{
    static const QStringList extensions = QStringList{"mp3"} + aacExtensions();
    return extensions;
}

/// The documents the window shows, by their type (the kernel reads it from the content):
/// MP3 and AAC. A WAV recording is refused also under an audio name, with kNotShownTypeText.
inline bool isShownFileType(KVFileType type)
{
    return type == FileTypeMP3 || type == FileTypeAAC;
}
/// "%s": the file's name.
constexpr const wchar_t* kNotShownTypeText =
    L"Unable to open file: %s. It holds a WAV recording, and only MP3 and AAC files are opened.";

/// The extensions a file written in the format of a document named "*.`suffix`" may bear:
/// `suffix` first, then the others of its format (the AAC ones for an AAC name).
inline QStringList sameFormatExtensions(const QString& suffix)
{
    QStringList extensions{suffix};
    if (aacExtensions().contains(suffix, Qt::CaseInsensitive))
    {
        for (const QString& other : aacExtensions())
            if (other.compare(suffix, Qt::CaseInsensitive) != 0)
                extensions << other;
    }
    return extensions;
}

/// What the window opens from its panel or a drop: the audio files and CUE sheets.
inline const QStringList& openableExtensions()
{
    static const QStringList extensions = audioExtensions() + QStringList{"cue"};
    return extensions;
}

/// What a numeric field's refusal of a typed or pasted character tells (RefusalTip): the
/// split field's rule in each mode, and the silence panel's fields'.
constexpr const char* kCountRule = "The number of parts: digits only, such as 4.";
constexpr const char* kSizeRule = "The size in megabytes: digits and one point or comma, such as 1.5 or 1,5.";
constexpr const char* kTimeRule = "The duration as hh:mm:ss: each digit typed replaces one.";
constexpr const char* kLevelRule = "The level in dB: digits, a sign and one point or comma, such as -40.";
constexpr const char* kSecondsRule = "Seconds: digits and one point or comma, such as 0.5.";

/// Time labels from one hour on: the ruler's with two hour digits, the hover label's with one
/// or more; below an hour both use kMinutesLabel. Arguments: hours, minutes, seconds, tenths.
constexpr const char* kRulerHoursLabel = "%02d:%02d:%02d.%01d";
constexpr const char* kHoverHoursLabel = "%01d:%02d:%02d.%01d";
constexpr const char* kMinutesLabel = "%02d:%02d.%01d";

/// The label of `ms` in one of the formats above: `hoursFormat` from one hour on (of either
/// sign), else `minutesFormat`; each field truncated toward zero.
inline QString timeLabel(int ms, const char* hoursFormat, const char* minutesFormat)
{
    const int h = ms / 3600000, m = (ms % 3600000) / 60000, s = (ms % 60000) / 1000,
              d = (ms % 1000) / 100;
    if (std::abs(ms) >= 3600000)
        return QString::asprintf(hoursFormat, h, m, s, d);
    return QString::asprintf(minutesFormat, m, s, d);
}
