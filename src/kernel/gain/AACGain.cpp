// AACGain: the kernel's side of the AAC gain module.
#include "kernel/gain/AACGain.h"

#include <boost/filesystem/operations.hpp>

#include "aacgain/aacgain.h"
#include "base/FilePaths.h"

std::wstring AACGain::Normalize(const std::wstring&, int, bool, IProgress*) { return L""; }

std::wstring AACGain::FadeIn(const std::wstring&, IProgress*) { return L""; }

std::wstring AACGain::FadeOut(const std::wstring&, IProgress*) { return L""; }

std::wstring AACGain::ApplyTheGain(const std::wstring& path, Multiplicator* multiplicator, IProgress*)
{
    boost::system::error_code ec;
    boost::filesystem::file_status st = boost::filesystem::status(ToPath(path), ec);
    if (ec || st.type() == boost::filesystem::file_not_found || st.type() == boost::filesystem::status_error ||
        !multiplicator)
        return L"Invalid gain parameters.";

    void* handle = nullptr;
    if (aac_open(ToPath(path).string().c_str(), 0, &handle) != 0 || !handle)
        return L"Could not open file to apply changes.";
    const wchar_t* const unable = L"Unable to apply the gain. Perhaps the file format is not supported.";
    if (aac_modify_gain(handle, multiplicator) != 0)
    {
        aac_close(handle);  // the failure is recorded in the handle: the file stays as it was
        return unable;
    }
    // A changed copy that could not take the file's place is a failure too.
    if (aac_close(handle) != 0)
        return unable;
    return L"";
}
