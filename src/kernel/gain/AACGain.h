// Lossless gain change of AAC files in an MP4 container: global_gain rewriting through the
// AAC gain module.
#pragma once

#include <string>

#include "kernel/gain/IGain.h"

/// The IGain of AAC files. Moves the global_gain of every individual channel stream of every
/// access unit by whole 1.5 dB steps (truncated toward zero) along a gain envelope, in a
/// working copy that then replaces the file; on failure the file is left byte-identical.
/// Holds nothing between calls.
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
};
