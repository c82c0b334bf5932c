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
/// True when both paths name the same existing file (links and other spellings included).
bool SameFile(const std::wstring& a, const std::wstring& b);
