// Points the system's temporary folder (TMPDIR) somewhere else for the life of the object.
// The working-copy folder the tag layer keeps (set from it by the first MP3 controller) is
// cleared for that time and restored after, so that no later test writes into a folder
// that is gone.
#pragma once

#include <string>

namespace testsupport
{
class ScopedTempFolder
{
public:
    explicit ScopedTempFolder(const std::string& folder);
    ~ScopedTempFolder();
    ScopedTempFolder(const ScopedTempFolder&) = delete;
    ScopedTempFolder& operator=(const ScopedTempFolder&) = delete;

private:
    bool m_bHad;
    std::string m_sOld;
    std::wstring m_sOldWorkingFolder;
};
}  // namespace testsupport
