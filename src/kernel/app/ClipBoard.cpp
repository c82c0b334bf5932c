// Clipboard: one owned clip file, copied afresh for every paste.
#include "kernel/app/ClipBoard.h"

#include <boost/filesystem/operations.hpp>

#include "base/FilePaths.h"
#include "base/TempFiles.h"

namespace fs = boost::filesystem;

ClipBoard::ClipBoard() {}

ClipBoard::~ClipBoard()
{
    Clear();
}

void ClipBoard::Clear()
{
    if (!m_sFilePath.empty())
        RemoveFileQuietly(m_sFilePath);
    m_sFilePath.clear();
}

void ClipBoard::Push(const std::wstring& path)
{
    Clear();
    m_sFilePath = path;
}

std::wstring ClipBoard::Pop() const
{
    if (m_sFilePath.empty())
        return std::wstring();
    std::wstring copy = CreateTempFile(L"KVC%%%%%%%%.tmp");
    if (copy.empty())
        return std::wstring();
    boost::system::error_code ec;
    fs::copy_file(ToPath(m_sFilePath), ToPath(copy), fs::copy_options::overwrite_existing, ec);
    if (ec)
    {
        RemoveFileQuietly(copy);
        return std::wstring();
    }
    return copy;
}
