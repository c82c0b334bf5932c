// The kernel's entry to gain changes: fades of written files and effects on a document's selection.
#pragma once

#include <string>

#include "base/AudioFragment.h"

class AudioFile;
class IGain;
class IProgress;

/// Holds nothing; one instance lives in SplitApp. Every operation makes at most one IGain,
/// deletes it before returning, and removes every working copy that does not become the
/// source of a fragment or the target. Its processors work on working files only (its own
/// copies, or the part ApplyFade is given), so their replacements are not flushed; a user's
/// file is replaced only through FileReplacement, by a complete copy flushed to disk
/// (ApplyTheGain here, ApplyFade's caller for its part). Document times are milliseconds of document time,
/// ApplyFade's of file time. Main thread only.
class GainModifier
{
public:
    GainModifier() {}
    ~GainModifier() {}

    /// Gives the finished file at `path` a fade-in from -40 dB over its first fadeInMs and a
    /// fade-out to -40 dB over its last fadeOutMs. True when the file has its fades or needed
    /// none; false otherwise (the file is then unchanged). Decodes nothing: the file's
    /// controller is opened for its length and frame table only, and the gain processor
    /// walks that same controller. `path` is the caller's working file (a part not yet in a
    /// user's place): the faded copy takes its place by a rename without a flush, which the
    /// caller does before the part replaces a user's file.
    bool ApplyFade(const std::wstring& path, int fadeInMs, int fadeOutMs);

    /// The processor for the document's file type, owned by the caller; null when none.
    IGain* CreateGain(AudioFile* file);
    /// The processor for a file type code; null when none.
    static IGain* CreateGainForType(int fileType);
    /// out = {controller, 0, Length} of the file at `path`, whose controller the controller
    /// manager opens with its predecoded data (or already holds) and keeps, so that a
    /// document may draw the fragment.
    bool CreateNormalizedFragment(const std::wstring& path, AudioFragment& out, IProgress* progress);
    /// Writes [startMs, startMs + lengthMs) of the document to a new working copy; its path, or
    /// empty on failure.
    std::wstring SaveFragment(AudioFile* file, int startMs, int lengthMs, IProgress* progress);

    /// Applies the document's own gain envelope to its file and puts the result in the place
    /// of `target` (FileReplacement: a target the user may not write is refused). Unless
    /// keepDocument, the document then holds the result instead, as one undo step; a result
    /// written into the document's own file is always read back so (its old controller
    /// describes a file that is gone). AAC: through the AAC processor. A document whose
    /// file changed on disk since it was read is refused ("Unable to save result."), also
    /// when the change came while the gain was applied.
    std::wstring ApplyTheGain(AudioFile* file, const std::wstring& target, bool keepDocument,
                              IProgress* progress);
    /// Effects on a selection, each one undo step; "" on success, else a message. An AAC
    /// document is refused ("Unsupported file format.") and left as it is.
    std::wstring FadeIn(AudioFile* file, int startMs, int lengthMs, IProgress* progress);
    std::wstring FadeOut(AudioFile* file, int startMs, int lengthMs, IProgress* progress);
    std::wstring Normalize(AudioFile* file, int startMs, int lengthMs, int gainDb, bool autoGain,
                           IProgress* progress);
    /// Headroom of a selection in dB, rounded to 1.5 dB steps.
    bool CalculateGain(AudioFile* file, int startMs, int lengthMs, double& gainDb);

private:
    /// CreateNormalizedFragment; with `scanOnly` the controller is opened for its description
    /// and frame table only (FileCtrlrManager::CreateScanCtrlr).
    bool OpenFragment(const std::wstring& path, AudioFragment& out, IProgress* progress, bool scanOnly);

    enum Effect
    {
        EffectFadeIn,
        EffectFadeOut,
        EffectNormalize
    };
    std::wstring ApplyEffect(Effect effect, AudioFile* file, int startMs, int lengthMs, int gainDb,
                             bool autoGain, IProgress* progress);
};
