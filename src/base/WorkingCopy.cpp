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
    if (this != &other)
    {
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

WorkingCopy WorkingCopy::CreateBeside(const std::wstring& target, const std::wstring& extension)
{
    return WorkingCopy(CreateTempFileBeside(target, extension));
}

bool WorkingCopy::CopyFrom(const std::wstring& source) const
{
    if (m_sPath.empty())
        return false;
    boost::system::error_code ec;
    boost::filesystem::copy_file(ToPath(source), ToPath(m_sPath),
                                 boost::filesystem::copy_option::overwrite_if_exists, ec);
    return !ec;
}

void WorkingCopy::Remove()
{
    if (!m_sPath.empty())
        RemoveFileQuietly(m_sPath);
    m_sPath.clear();
}

bool WorkingCopy::ReplaceTarget(const std::wstring& target, bool flush)
{
    if (!ReplaceFileWithStaging(m_sPath, target, flush))
        return false;
    m_sPath.clear();
    return true;
}

std::wstring WorkingCopy::Release()
{
    std::wstring path = std::move(m_sPath);
    m_sPath.clear();
    return path;
}
