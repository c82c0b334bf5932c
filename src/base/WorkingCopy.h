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
    const std::wstring& Path() const { return m_sPath; }
    bool Empty() const { return m_sPath.empty(); }

    /// Copies the file at `source` over the working copy; false (the copy may be partial) on
    /// any failure.
    bool CopyFrom(const std::wstring& source) const;
    /// Removes the file now; the guard is empty afterwards.
    void Remove();
    /// Keeps the file: returns its path, which the caller now owns; the guard is empty.
    std::wstring Release();

private:
    std::wstring m_sPath;
};
