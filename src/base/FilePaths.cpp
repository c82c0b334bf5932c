// Path conversions; wide paths given straight to Boost are converted as UTF-8 too.
#include "base/FilePaths.h"

#include <algorithm>
#include <codecvt>
#include <cwctype>
#include <locale>

#include <boost/filesystem/operations.hpp>

#include "base/FileIdentity.h"
#include "base/StringConversions.h"

namespace
{
// Boost converts wide paths through the locale it was imbued with; make that UTF-8 so that
// a path(std::wstring) anywhere in the program means the same file as ToPath.
struct Utf8PathLocale
{
    Utf8PathLocale()
    {
        boost::filesystem::path::imbue(
            std::locale(std::locale::classic(), new std::codecvt_utf8<wchar_t>));
    }
};
const Utf8PathLocale s_utf8PathLocale;
}  // namespace

boost::filesystem::path ToPath(const std::wstring& path)
{
    std::string utf8 = WSTR2UTF8(path);
    if (utf8.empty() && !path.empty())
        utf8 = WStringToString(path);
    return boost::filesystem::path(utf8);
}

std::wstring FromPath(const boost::filesystem::path& path)
{
    const std::string& s = path.string();
    std::wstring w = UTF82WSTR(s);
    if (w.empty() && !s.empty())
        w = StringToWString(s);
    return w;
}

int64_t FileSizeOf(const std::wstring& path)
{
    boost::system::error_code ec;
    boost::filesystem::path p = ToPath(path);
    if (!boost::filesystem::is_regular_file(p, ec) || ec)
        return -1;
    uintmax_t size = boost::filesystem::file_size(p, ec);
    if (ec)
        return -1;
    return static_cast<int64_t>(size);
}

bool PathExists(const std::wstring& path)
{
    if (path.empty())
        return false;
    boost::system::error_code ec;
    boost::filesystem::file_status st = boost::filesystem::status(ToPath(path), ec);
    return !ec && boost::filesystem::exists(st);
}

bool EqualsNoCase(const std::wstring& a, const std::wstring& b)
{
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](wchar_t x, wchar_t y) {
               return std::towlower(static_cast<wint_t>(x)) == std::towlower(static_cast<wint_t>(y));
           });
}

bool SameFile(const std::wstring& a, const std::wstring& b)
{
    if (a.empty() || b.empty())
        return false;
    return a == b || FileIdentity::Of(a).SameFileAs(FileIdentity::Of(b));
}
