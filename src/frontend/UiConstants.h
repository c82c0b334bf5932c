// What the window, its widgets and the tests name alike: the tags of the menu items, the
// pop-up items and the context menu, the file types the window opens, the time labels.
#pragma once

#include <QString>
#include <QStringList>

#include <cstdlib>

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

/// The audio files the window opens, by extension without dot (compared without case).
inline const QStringList& audioExtensions()
{
    static const QStringList extensions{"mp3", "m4a", "m4b", "m4r", "aac"};
    return extensions;
}

/// What the window opens from its panel or a drop: the audio files and CUE sheets.
inline const QStringList& openableExtensions()
{
    static const QStringList extensions = audioExtensions() + QStringList{"cue"};
    return extensions;
}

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
