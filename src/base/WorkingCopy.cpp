// The working-copy guard: removal on every way out unless released.
#include "base/WorkingCopy.h"

#include <utility>

#include <boost/filesystem/operations.hpp>

#include "base/FilePaths.h"
#include "base/TempFiles.h"

WorkingCopy::WorkingCopy(std::wstring path) : m_sPath(std::move(path)) {}

WorkingCopy::~WorkingCopy() { Remove(); }

WorkingCopy::WorkingCopy(WorkingCopy&& other) noexcept : m_sPath(std::move(other.m_sPath))
{
    other.m_sPath.clear();
}

WorkingCopy& WorkingCopy::operator=(WorkingCopy&& other) noexcept
{
    // Without this check a self-move would remove the file the guard still owns and leave the
    // guard empty.
    if (this != &other)
    {
        // The file held until now is removed before the other guard's file is taken over.
        Remove();
        m_sPath = std::move(other.m_sPath);
        other.m_sPath.clear();
    }
    return *this;
}

WorkingCopy WorkingCopy::Create(const std::wstring& templ)
{
    return WorkingCopy(CreateTempFile(templ));
}

bool WorkingCopy::CopyFrom(const std::wstring& source) const
{
    // An empty guard, such as one whose CreateTempFile failed, has no file to copy into.
    if (m_sPath.empty())
        return false;
    return CopyFileContent(source, m_sPath);
}

void WorkingCopy::Remove()
{
    if (!m_sPath.empty())
        RemoveFileQuietly(m_sPath);
    m_sPath.clear();
}

std::wstring WorkingCopy::Release()
{
    std::wstring path = std::move(m_sPath);
    // A moved-from string is not guaranteed empty; clearing it keeps the destructor from removing
    // the released file.
    m_sPath.clear();
    return path;
}
