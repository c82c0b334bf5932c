// File operations of the tag file layer.
#include "tagfile/TagFileIO.h"

#include "base/FilePaths.h"

// Opens files through Boost Filesystem streams with wide paths, returning id3lib error codes, and
// keeps the working-copy folder as a global string. Each open on a passed-in stream first closes
// and clears it, so a reused stream starts over.
std::wstring TEMP_DIR_PATH;

std::wstring GetTempDirPath() { return TEMP_DIR_PATH; }

void SetTempDirPath(std::wstring path) { TEMP_DIR_PATH = std::move(path); }

namespace dami
{
ID3_Err openReadableFile(const wchar_t* name, boost::filesystem::ifstream& file)
{
    if (file.is_open())
        file.close();
    file.clear();
    if (!name)
        return ID3E_NoFile;
    file.open(ToPath(name), std::ios::in | std::ios::binary);
    return file.is_open() ? ID3E_NoError : ID3E_NoFile;
}

ID3_Err openWritableFile(const wchar_t* name, boost::filesystem::fstream& file)
{
    if (!name)
        return ID3E_NoFile;
    {
        // A read-only probe tells a missing file (ID3E_NoFile) apart from one that exists but
        // cannot be opened for writing (ID3E_ReadOnly).
        boost::filesystem::ifstream probe(ToPath(name), std::ios::in | std::ios::binary);
        if (!probe.is_open())
            return ID3E_NoFile;
    }
    if (file.is_open())
        file.close();
    file.clear();
    file.open(ToPath(name), std::ios::in | std::ios::out | std::ios::binary);
    return file.is_open() ? ID3E_NoError : ID3E_ReadOnly;
}

ID3_Err createFile(const wchar_t* name, boost::filesystem::fstream& file)
{
    if (file.is_open())
        file.close();
    file.clear();
    if (!name)
        return ID3E_ReadOnly;
    file.open(ToPath(name), std::ios::in | std::ios::out | std::ios::binary | std::ios::trunc);
    return file.is_open() ? ID3E_NoError : ID3E_ReadOnly;
}

size_t getFileSize(boost::filesystem::fstream& file)
{
    if (!file.is_open())
        return 0;
    // Without this, error flags left by an earlier read make tellg return -1 and the size 0.
    file.clear();
    const std::streampos cur = file.tellg();
    file.seekg(0, std::ios::end);
    const std::streampos end = file.tellg();
    file.seekg(cur);
    // tellg gives -1 when the seek to the end failed.
    if (end < 0)
        return 0;
    return static_cast<size_t>(end);
}
}  // namespace dami
