// Main window controller: crop, remove and the fade preview.
#include "frontend/VantrelAppDelegate.h"

#include <QDir>
#include <QFileInfo>

#include <map>

#include "base/KVMessageBox.h"
#include "base/Multiplicator.h"
#include "base/StringConversions.h"
#include "frontend/BusyState.h"
#include "frontend/CustomPopUpCell.h"
#include "frontend/FileSession.h"
#include "frontend/GraphView.h"
#include "frontend/QtText.h"
#include "frontend/SplitPlan.h"
#include "frontend/UiConstants.h"
#include "kernel/app/SplitApp.h"
#include "kernel/document/AudioFile.h"
#include "kernel/document/GraphController.h"

namespace
{
// Maps the pop-up's selected tag to a duration in milliseconds: a tag above kNoFade and up to
// kLongestFade gives whole seconds, so kNoFade + 2 gives 2000. Any tag outside that range gives 0,
// and a null pop-up is read as tag -1.
int FadeOf(const CustomPopUpCell* popUp)
{
    const int tag = popUp ? popUp->selectedTag() : -1;
    if (tag > uitag::kNoFade && tag <= uitag::kLongestFade)
        return (tag - uitag::kNoFade) * 1000;
    return 0;
}

}  // namespace

// Fade-in length in milliseconds from the fade-in pop-up, 0 when no fade is chosen.
int VantrelAppDelegate::fadeInDuration() const
{
    return FadeOf(m_pFadeIn);
}

int VantrelAppDelegate::fadeOutDuration() const
{
    return FadeOf(m_pFadeOut);
}

// Only sets both pop-ups back to no fade. The envelope is left as it is until recalcFadeEffects
// runs, which splitModeChanged calls after this.
void VantrelAppDelegate::resetFade()
{
    m_pFadeIn->selectItemWithTag(uitag::kNoFade);
    m_pFadeOut->selectItemWithTag(uitag::kNoFade);
}

// The graph view's selection is a start and a signed length, and a leftward drag gives a negative
// length. The result always has a length of zero or more: (5000, -2000) becomes (3000, 2000).
// Without a document the result is (0, 0).
QPointF VantrelAppDelegate::selectedFragment() const
{
    if (!m_pCurrentAudioFile)
        return QPointF(0, 0);
    const QPointF s = graphView->selection();
    if (s.y() > 0)
        return s;
    return QPointF(s.x() + s.y(), -s.y());
}

// Refreshes the buttons and pop-ups, then rebuilds the gain envelope of the document's graph
// controller from the chosen fades. Without a document only the menu items are revalidated.
void VantrelAppDelegate::recalcFadeEffects(QObject*)
{
    if (!m_pCurrentAudioFile)
    {
        validateAllMenuItems();
        return;
    }
    updateSplitButton();
    updateRemoveButton();
    updatePopUps();  // the menu items too
    GraphController* view = m_pCurrentAudioFile->GetGraphCtrlr();
    Multiplicator* envelope = view ? view->GetMultiplicator() : nullptr;
    if (!envelope)
        return;
    const int fadeIn = fadeInDuration();
    const int fadeOut = fadeOutDuration();
    // With both fades off, the envelope is cleared and redrawn only if it still holds gain, so a
    // call that changes nothing does not redraw.
    if (fadeIn == 0 && fadeOut == 0)
    {
        if (envelope->HasGain())
        {
            envelope->Clear();
            graphView->setNeedsDisplay();
        }
        return;
    }

    // Cleared before every rebuild, so fades from an earlier set of parts or an earlier selection
    // do not stay.
    envelope->Clear();
    const QPointF selection = selectedFragment();
    std::vector<GainFragment> fades;
    // Fades go on every part's ends, using silences or cut lines, when in silence mode, when
    // selection is off, or when the selection is empty. Otherwise they go only on the selected
    // fragment.
    if (graphView->isSilenceMode() || !graphView->allowSelection() || selection.y() <= 0)
        fades = SplitPlan::partFades(graphView->isSilenceMode() ? buildSilenceFragments() : buildSplitFragments(),
                                     m_pCurrentAudioFile->GetFileInfo()->Length, graphView->zoom(), fadeIn, fadeOut);
    else
        fades = SplitPlan::selectionFades(static_cast<float>(selection.x()), static_cast<float>(selection.y()),
                                          fadeIn, fadeOut);
    for (const GainFragment& fade : fades)
        envelope->SetGainForFragment(fade.Start, fade.Length, fade.StartGain, fade.EndGain);
    graphView->setNeedsDisplay();
}

// The button splits unless normal mode has a non-zero selection, in which case it crops. The raw
// selection is tested here, so a leftward selection with a negative length also crops.
void VantrelAppDelegate::splitCrop()
{
    if (graphView->isSilenceMode() || !graphView->allowSelection() ||
        graphView->selection().y() == 0)
        onSplit();
    else
        onCrop();
    graphView->setFocus();
}

// Needs a selection whose length truncates to a non-zero integer and whose normalized length is
// positive. Playback stops before the path is asked for. A cancelled dialog's empty path is
// handled in writeResult.
void VantrelAppDelegate::onCrop()
{
    if (static_cast<int>(graphView->selection().y()) == 0 || !m_pCurrentAudioFile ||
        selectedFragment().y() <= 0)
        return;
    if (m_AudioPlayer.IsPlaying())
        stopPlay();
    didEndSaveSheet(m_pSession->askResultPath(qstr(m_pCurrentAudioFile->GetFileInfo()->FilePath),
                                                 qstr(m_sResultsFolder)));
}

void VantrelAppDelegate::didEndSaveSheet(const QString& path)
{
    writeResult(path, &VantrelAppDelegate::cropToFile);
}

// Shared by crop and remove: `write` is cropToFile or removeToFile. Its result is not used here.
// An empty path means the dialog was cancelled.
void VantrelAppDelegate::writeResult(const QString& path,
                                     bool (VantrelAppDelegate::*write)(const std::wstring&))
{
    if (path.isEmpty())
        return;
    // A file changed on disk since it was opened is not cut from its old offsets.
    if (wxGetApp()->HasChangedSource(m_pCurrentAudioFile))
    {
        KVMessageBox(kSourceChangedText);
        return;
    }
    // Remembered before writing, so the next dialog opens in this folder even if the write fails.
    m_sResultsFolder = wstr(QFileInfo(path).absolutePath());
    // The busy state lasts for the whole write, including the result being reopened.
    BusyState::Scope busy(*m_pBusy);
    (this->*write)(wstr(path));
}

bool VantrelAppDelegate::cropToFile(const std::wstring& path)
{
    static const FileSession::Messages messages = {L"Unable to save fragment.", L"Unable to apply fade effects.",
                                                   L"Unable to save result."};
    const QPointF selection = selectedFragment();
    if (!m_pCurrentAudioFile || selection.y() <= 0)
        return false;
    SplitFragment part;
    // Start and length are truncated to whole milliseconds.
    part.Start = static_cast<int>(selection.x());
    part.Length = static_cast<int>(selection.y());
    // The target is replaced while the document is still open, so that a failure leaves
    // the window as it was. The crop gets both fades, also at the document's ends.
    AudioFile* document = m_pCurrentAudioFile;
    const int fadeIn = fadeInDuration();
    const int fadeOut = fadeOutDuration();
    bool written = false;
    // The lambda captures by reference. The document pointer and both fades are read beforehand,
    // so the write uses the values as they were when the crop began.
    runWork([&] {
        written = m_pSession->writePart(document, part, path, fadeIn, fadeOut, workProgress(), messages);
    });
    if (!written)
        return false;
    // After a successful write, the result replaces the current document in the window.
    return openResult(qstr(path));
}

bool VantrelAppDelegate::openResult(const QString& target)
{
    // The result now lives at the target: when that is the front end's own copy of a long
    // path, closing the document must not delete it.
    if (isOwnTempFile(target))
        m_pSession->forgetOwnTempFile(target);
    // The current document is closed before the result opens. If opening fails, the window is left
    // with no document.
    closeFile();
    if (!openFile(target, nullptr))
    {
        KVMessageBox(L"Unable to open result.");
        return false;
    }
    return true;
}

void VantrelAppDelegate::remove()
{
    if (!m_pCurrentAudioFile)
        return;
    // Silence mode needs at least one silence interval; otherwise a selection with a positive
    // length is needed.
    if (graphView->isSilenceMode() ? graphView->silenceIntervals().empty()
                                   : selectedFragment().y() <= 0)
        return;
    graphView->setFocus();
    if (m_AudioPlayer.IsPlaying())
        stopPlay();
    didEndRemoveSaveSheet(m_pSession->askResultPath(qstr(m_pCurrentAudioFile->GetFileInfo()->FilePath),
                                                       qstr(m_sResultsFolder)));
}

void VantrelAppDelegate::didEndRemoveSaveSheet(const QString& path)
{
    writeResult(path, &VantrelAppDelegate::removeToFile);
}

// The mode at write time decides whether silences or the selection are removed.
bool VantrelAppDelegate::removeToFile(const std::wstring& path)
{
    if (graphView->isSilenceMode())
        return removeSilenceToFile(path);
    return removeSelectionToFile(path);
}

bool VantrelAppDelegate::removeSelectionToFile(const std::wstring& path)
{
    const QPointF selection = selectedFragment();
    if (!m_pCurrentAudioFile || selection.y() <= 0)
        return false;
    // A single (start, length) pair in whole milliseconds.
    const std::pair<int, int> range(static_cast<int>(selection.x()), static_cast<int>(selection.y()));
    static const FileSession::Messages messages = {L"Unable to save file.", L"Unable to save file.",
                                                   L"Unable to save result."};
    if (!removeRanges({range}, path, messages))
        return false;
    return openResult(qstr(path));
}

// Each range is a (start, length) pair in milliseconds. The session does the removal inside
// runWork, and its result is returned.
bool VantrelAppDelegate::removeRanges(const std::vector<std::pair<int, int>>& ranges, const std::wstring& path,
                                      const FileSession::Messages& messages)
{
    AudioFile* document = m_pCurrentAudioFile;
    bool saved = false;
    runWork([&] { saved = m_pSession->removeToFile(document, ranges, path, workProgress(), messages); });
    return saved;
}

bool VantrelAppDelegate::removeSilenceToFile(const std::wstring& path)
{
    if (!m_pCurrentAudioFile || !graphView->isSilenceMode())
        return false;
    const std::map<int, int> byStart = silencesByStart();
    if (byStart.empty())
        return false;
    // Each start moves back by what the removals before it took out.
    std::vector<std::pair<int, int>> ranges;
    // With silences at 1000 (length 500) and 4000 (length 300), the ranges become (1000, 500) and
    // (3500, 300). The map visits starts in ascending order. A length of zero or less is skipped
    // and does not shift later starts.
    int removed = 0;
    for (const auto& interval : byStart)
    {
        if (interval.second <= 0)
            continue;
        ranges.emplace_back(interval.first - removed, interval.second);
        removed += interval.second;
    }
    // Saved in one step as far as the user sees: every failure is the save's.
    static const FileSession::Messages messages = {L"Unable to save file.", L"Unable to save file.",
                                                   L"Unable to save file."};
    if (!removeRanges(ranges, path, messages))
        return false;
    return openResult(qstr(path));
}
