// The tag file layer's file operations and its working-copy folder: wide paths through
// Boost Filesystem streams, result codes as id3lib's (0 no error, 11 no file, 12 read-only).
#pragma once

#include <cstddef>
#include <string>

#include <boost/filesystem/fstream.hpp>

#include <id3/globals.h>

/// Folder of the working copy that a resized ID3v2 tag needs; empty: next to the file.
extern std::wstring TEMP_DIR_PATH;

/// A copy of TEMP_DIR_PATH.
std::wstring GetTempDirPath();
/// Assigns TEMP_DIR_PATH.
void SetTempDirPath(std::wstring path);

namespace dami
{
/// Opens name for reading bytes: ID3E_NoError, else ID3E_NoFile.
ID3_Err openReadableFile(const wchar_t* name, boost::filesystem::ifstream& file);
/// Opens an existing file for reading and writing, untruncated: ID3E_NoFile when it does not
/// exist (cannot be read), ID3E_ReadOnly when it cannot be opened for writing.
ID3_Err openWritableFile(const wchar_t* name, boost::filesystem::fstream& file);
/// Opens name for reading and writing, truncated or created: ID3E_ReadOnly on failure.
ID3_Err createFile(const wchar_t* name, boost::filesystem::fstream& file);
/// Size of the stream's file, the read position kept; 0 when it is not open.
size_t getFileSize(boost::filesystem::fstream& file);
}  // namespace dami
