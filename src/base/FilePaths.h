// Wide-string paths to file-system paths and back, always through UTF-8.
#pragma once

#include <cstdint>
#include <string>

#include <boost/filesystem/path.hpp>

/// Offsets and sizes in the kernel are 32-bit: files of this size or more are refused.
constexpr uint64_t kMaxFileSize = 0x80000000ull;

/// The file-system path of a wide path (UTF-8 on disk).
boost::filesystem::path ToPath(const std::wstring& path);
/// The wide form of a file-system path; bytes that are not UTF-8 are widened one by one.
std::wstring FromPath(const boost::filesystem::path& path);
/// Size of a regular file in bytes, or -1 when it has none (missing, not a file, error).
int64_t FileSizeOf(const std::wstring& path);
/// True when something (a file, a folder, ...) exists at `path`; false for an empty path
/// and whenever its status cannot be read.
bool PathExists(const std::wstring& path);
/// True when both strings are equal letter by letter, ignoring case (towlower).
bool EqualsNoCase(const std::wstring& a, const std::wstring& b);
/// True when both paths name the same file: equal as they stand, or the same existing file
/// through links and other spellings. This is the one rule for "this path is in use".
bool SameFile(const std::wstring& a, const std::wstring& b);
