// A temporary file that is removed when its guard goes, unless it was released.
#pragma once

#include <string>

/// Owns a file on disk (usually a working copy in the temporary folder): the destructor
/// removes it, ignoring errors, unless Release() handed it on. Move-only.
class WorkingCopy
{
public:
    /// Takes `path` (may be empty: then the guard holds nothing).
    explicit WorkingCopy(std::wstring path = std::wstring());
    ~WorkingCopy();
    WorkingCopy(WorkingCopy&& other) noexcept;
    WorkingCopy& operator=(WorkingCopy&& other) noexcept;
    WorkingCopy(const WorkingCopy&) = delete;
    WorkingCopy& operator=(const WorkingCopy&) = delete;

    /// A new empty file from `templ` in the temporary folder (see CreateTempFile); the guard
    /// is empty when it could not be made.
    static WorkingCopy Create(const std::wstring& templ);
    /// A new empty file beside `target` (see CreateTempFileBeside), which can later take the
    /// target's place by a rename (ReplaceFileWithStaging), its name ending in `extension`;
    /// empty when it could not be made.
    static WorkingCopy CreateBeside(const std::wstring& target,
                                    const std::wstring& extension = L".tmp");

    const std::wstring& Path() const { return m_sPath; }
    bool Empty() const { return m_sPath.empty(); }

    /// Copies the file at `source` over the working copy; false (the copy may be partial) on
    /// any failure.
    bool CopyFrom(const std::wstring& source) const;
    /// Removes the file now; the guard is empty afterwards.
    void Remove();
    /// Renames the complete file over `target` after flushing it (without, when `flush` is
    /// false: see ReplaceFileWithStaging); true, and the guard empty, when it took the
    /// target's place. On failure the target is as it was and the guard still holds the file.
    bool ReplaceTarget(const std::wstring& target, bool flush = true);
    /// Keeps the file: returns its path, which the caller now owns; the guard is empty.
    std::wstring Release();

private:
    std::wstring m_sPath;
};
