// Per-document view state: construction, flags and part file names.
#include "kernel/document/GraphController.h"

#include <cwchar>
#include <vector>

#include "kernel/document/PlatformUndoManager.h"

// The order must stay ascending: ZoomMinus takes the first step above the current zoom and
// ZoomPlus the last step below it.
const double GraphController::m_dZooms[13] = {1, 2, 5, 10, 20, 30, 100, 200, 400, 800, 1600, 3200, 6400};

// Starts at 400 ms per pixel, one of the table steps, with scroll and cursor at -1 and no view
// until Init attaches one.
GraphController::GraphController(AudioFile* file)
    : m_pGraphView(nullptr),
      m_pAudioFile(file),
      m_nState(0),
      m_nCachedFrom(0),
      m_nCachedTo(0),
      m_nCachedCount(0),
      m_dZoom(400.0),
      m_dScrollPos(-1.0),
      m_nLastCursorPos(-1),
      m_Selection(-1, 0),
      m_bCursorEnabled(true),
      m_bSelectionEnabled(true),
      m_bSplitsEnabled(true),
      m_bMenuEnabled(true),
      m_pUndoManager(new PlatformUndoManager),
      m_nFrameWidth(-1)
{
}

GraphController::~GraphController() {}

void GraphController::UnSetFlag(StateFlag flag)
{
    // The bit is tested before the XOR, so clearing a flag that is not set cannot turn it on.
    if (m_nState & flag)
        m_nState ^= flag;
}

void GraphController::Init(IGraphView* view)
{
    m_pGraphView = view;
    m_nState |= StateInitialized;
}

namespace
{
std::wstring FormatNumbered(const std::wstring& prefix, int n, const std::wstring& suffix)
{
    // Room for both texts plus 32 characters, enough for any int padded to two digits and the
    // terminator.
    std::vector<wchar_t> buffer(prefix.size() + suffix.size() + 32);
    int written = std::swprintf(buffer.data(), buffer.size(), L"%ls%02d%ls", prefix.c_str(), n,
                                suffix.c_str());
    // A negative result from swprintf gives an empty name instead of a partial one.
    if (written < 0)
        return std::wstring();
    // Built from the written count, so the unused tail of the buffer is not copied.
    return std::wstring(buffer.data(), static_cast<size_t>(written));
}
}  // namespace

std::wstring GraphController::CreateFileName(const std::wstring& name, int n)
{
    // The last dot counts as the extension: "a.b.mp3" and 4 give "a.b-04.mp3". The dash is only
    // added when there is an extension.
    std::wstring::size_type dot = name.rfind(L'.');
    if (dot == std::wstring::npos)
        return FormatNumbered(name, n, std::wstring());
    return FormatNumbered(name.substr(0, dot) + L"-", n, name.substr(dot));
}
