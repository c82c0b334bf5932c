// The one-file clipboard: the path of a temporary file holding the last copied selection.
#pragma once

#include <string>

/// Owns its clip file (a "KVC%%%%%%%%.tmp" in the temporary folder): deletes it when it is
/// replaced, cleared or destroyed. Main thread only.
class ClipBoard
{
public:
    ClipBoard();
    /// Clears the clipboard (the clip file is deleted).
    ~ClipBoard();
    ClipBoard(const ClipBoard&) = delete;
    ClipBoard& operator=(const ClipBoard&) = delete;

    /// True when a clip is held.
    bool CanPop() const { return !m_sFilePath.empty(); }
    /// Deletes the clip file (a failure is ignored) and forgets it.
    void Clear();
    /// Clears, then takes ownership of the file at `path`.
    void Push(const std::wstring& path);
    /// A fresh temporary copy of the clip for one paste (the caller owns it); the clip stays.
    /// Empty when the clipboard is empty or the copy fails (nothing is left behind then).
    std::wstring Pop() const;
    const std::wstring& GetFilePath() const { return m_sFilePath; }

private:
    std::wstring m_sFilePath;
};
