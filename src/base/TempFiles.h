// Temporary files: names from "%" templates, created exclusively, and the safe replacement
// of a file by a complete copy.
#pragma once

#include <string>

/// The system's temporary folder.
std::wstring TempFolder();

/// A name in `folder` made from `templ`, each "%" replaced by a random hex digit. Nothing is
/// created; prefer CreateTempFile.
std::wstring MakeTempName(const std::wstring& folder, const std::wstring& templ);

/// Creates a new empty file from `templ` ("KV%%%%%%%%.tmp", ...) in the temporary folder,
/// exclusively (an existing name is never reused or truncated). Returns its full path, or
/// empty on failure. The caller owns the file and removes it.
std::wstring CreateTempFile(const std::wstring& templ);
/// The same in another folder.
std::wstring CreateTempFileIn(const std::wstring& folder, const std::wstring& templ);

/// Puts a copy of `source` in the place of `target`: the copy is written next to the target
/// under a temporary name, flushed to disk and renamed over the target. On any failure the
/// target stays as it was and no partial file remains. `source` is left in place.
bool ReplaceFileWithCopy(const std::wstring& source, const std::wstring& target);

/// Removes a file, ignoring every error. True when it is gone.
bool RemoveFileQuietly(const std::wstring& path);
