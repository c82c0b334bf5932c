// Clipboard: one owned clip file, copied afresh for every paste.
#include "kernel/app/ClipBoard.h"

#include "base/TempFiles.h"
#include "base/WorkingCopy.h"

// Each paste gets its own copy from Pop, so a paste whose copy is later deleted with its
// controller leaves this clip intact for the next paste.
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
    WorkingCopy copy = WorkingCopy::Create(L"KVC%%%%%%%%.tmp");
    // The copy is handed to the caller only after a successful copy; otherwise it is not released.
    if (!copy.CopyFrom(m_sFilePath))
        return std::wstring();
    return copy.Release();
}
