// Lossless gain change of AAC files in an MP4 container: global_gain rewriting through the
// AAC gain module.
#pragma once

#include <string>

#include "base/GraphSample.h"
#include "kernel/gain/IGain.h"

class AudioFile;

/// The IGain of AAC files. Moves the global_gain of every individual channel stream of every
/// access unit by whole 1.5 dB steps (truncated toward zero) along a gain envelope, in a
/// working copy that then replaces the file (a user's file by a complete copy flushed to disk
/// and renamed over it; a working file by a rename of the copy made beside it, not flushed);
/// on failure the file is left byte-identical. Holds nothing between calls but its mode.
class AACGain : public IGain
{
public:
    AACGain() {}
    ~AACGain() override {}

    /// No effect for AAC files: "".
    std::wstring Normalize(const std::wstring& path, int gainDb, bool autoGain,
                           IProgress* progress) override;
    /// No effect for AAC files: "".
    std::wstring FadeIn(const std::wstring& path, IProgress* progress) override;
    /// No effect for AAC files: "".
    std::wstring FadeOut(const std::wstring& path, IProgress* progress) override;
    /// Rewrites the file at `path` along the envelope (its file duration spreads the envelope
    /// over the access units). "" on success, else "Invalid gain parameters.", "Could not open
    /// file to apply changes." or "Unable to apply the gain. Perhaps the file format is not
    /// supported.". `progress` is not used.
    std::wstring ApplyTheGain(const std::wstring& path, Multiplicator* multiplicator,
                              IProgress* progress) override;

    /// Headroom in dB of a selection of an AAC document after the document's gain envelope.
    /// False without a document, a selection or an AAC source.
    static bool CalculateGain(AudioFile* file, int startMs, int lengthMs, double& gainDb);

    /// The measurement behind CalculateGain for one fragment: the predecoded data `samples`
    /// (one element per `frameDuration` ms of source time), scaled by the envelope's gain at
    /// each element's source time from `fragmentStart` over `fragmentLength` ms, through the
    /// energy window. False when the data holds no element at the fragment's start.
    static bool SelectionHeadroom(const GraphSampleVector& samples, double frameDuration, int fragmentStart,
                                  int fragmentLength, const Multiplicator& envelope, double& gainDb);
};
