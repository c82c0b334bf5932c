// Finding the working copies and other temporary files a test's operation left in a folder.
#pragma once

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include <boost/filesystem/operations.hpp>

namespace testsupport
{
/// Names of the entries of `folder` that begin with `prefix` ("" for all), sorted. A run's
/// own temporary folder in it ("KVT<pid>-...", see TempFolder) stands for what it holds: its
/// entries are listed instead of it.
inline std::vector<std::string> FilesStartingWith(const std::string& folder, const std::string& prefix)
{
    std::vector<std::string> names;
    boost::system::error_code ec;
    for (boost::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    {
        std::string name = it->path().filename().string();
        if (name.size() > 4 && name.compare(0, 3, "KVT") == 0 && std::isdigit(static_cast<unsigned char>(name[3])) &&
            boost::filesystem::is_directory(it->path(), ec))
        {
            for (const std::string& inner : FilesStartingWith(it->path().string(), prefix))
                names.push_back(inner);
            continue;
        }
        if (name.compare(0, prefix.size(), prefix) == 0)
            names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

/// The gain working copies in `folder`: those of the temporary folder ("KVG...") and those made
/// beside a file that they are to replace (".KVR...").
inline size_t WorkingCopiesIn(const std::string& folder)
{
    return FilesStartingWith(folder, "KVG").size() + FilesStartingWith(folder, ".KVR").size();
}
}  // namespace testsupport
