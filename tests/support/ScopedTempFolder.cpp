// Temporary folder override for tests.
#include "support/ScopedTempFolder.h"

#include <cstdlib>

#include "tagfile/TagFileIO.h"

namespace testsupport
{
ScopedTempFolder::ScopedTempFolder(const std::string& folder)
{
    const char* old = std::getenv("TMPDIR");
    m_bHad = old != nullptr;
    if (m_bHad)
        m_sOld = old;
    setenv("TMPDIR", folder.c_str(), 1);
    // The tag layer's working folder is saved, then emptied so that it is set again from the new
    // TMPDIR while this object lives; the destructor puts it back before TMPDIR.
    m_sOldWorkingFolder = GetTempDirPath();
    SetTempDirPath(std::wstring());
}

ScopedTempFolder::~ScopedTempFolder()
{
    SetTempDirPath(m_sOldWorkingFolder);
    if (m_bHad)
        setenv("TMPDIR", m_sOld.c_str(), 1);
    else
        unsetenv("TMPDIR");
}
}  // namespace testsupport
