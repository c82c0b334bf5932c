// Points the system's temporary folder (TMPDIR) somewhere else for the life of the object.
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
};
}  // namespace testsupport
