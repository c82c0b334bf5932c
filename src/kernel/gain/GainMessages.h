// The messages that several gain classes return, each written once.
#pragma once

namespace gainmsg
{
// Each message points to a string literal with static storage, so it stays valid wherever it is
// returned. A std::wstring result built from one copies the text.
inline constexpr const wchar_t* kInvalidParameters = L"Invalid gain parameters.";
inline constexpr const wchar_t* kInvalidGainValue = L"Invalid gain value.";
inline constexpr const wchar_t* kReplaceFailed = L"Unable to replace file.";
// The adjacent literals join into one message.
inline constexpr const wchar_t* kWriteFailed =
    L"Error writing data to the file. Perhaps not enough free space or you do not have "
    L"sufficient permissions.";
inline constexpr const wchar_t* kCreateTempFailed = L"Unable to create temp file.";
inline constexpr const wchar_t* kOpenSourceFailed = L"Unable to open source file.";
inline constexpr const wchar_t* kOpenTargetFailed = L"Unable to open destination file.";
inline constexpr const wchar_t* kApplyFailed = L"Unable to apply gain.";
inline constexpr const wchar_t* kSaveFragmentFailed = L"Unable to save fragment.";
inline constexpr const wchar_t* kUnsupportedFormat = L"Unsupported file format.";
// Like the others, this is a fixed English text; none of these strings is empty, so none of them
// reads as success.
inline constexpr const wchar_t* kOpenNormalizedFailed = L"Error occurred during opening normalized data.";
}  // namespace gainmsg
