// Main window controller: the split modes, the parts from cut lines or silences, writing them.
#include "frontend/VantrelAppDelegate.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QRegularExpression>
#include <QRegularExpressionValidator>

#include <algorithm>
#include <map>
#include <vector>

#include "base/KVMessageBox.h"
#include "base/SilenceSettings.h"
#include "base/StringConversions.h"
#include "frontend/BusyState.h"
#include "frontend/CustomPopUpCell.h"
#include "frontend/CustomTextField.h"
#include "frontend/FileSession.h"
#include "frontend/GraphView.h"
#include "frontend/QtText.h"
#include "frontend/RefusalTip.h"
#include "frontend/SilencePanelController.h"
#include "frontend/Split.h"
#include "frontend/SplitPlan.h"
#include "frontend/TimeFormatter.h"
#include "frontend/TopBarFit.h"
#include "frontend/UiConstants.h"
#include "kernel/app/SplitApp.h"
#include "kernel/document/AudioFile.h"

namespace
{
/// Frame and text margins of the split field, in pixels.
const int kFieldPadding = 12;

/// The decimals a size in megabytes takes (down to a kilobyte or so).
const int kSizeDecimals = 3;

// The split field's number rule: at most `digits` integer digits and `decimals` decimals.
void SetIntegerDigits(QValidator* validator, int digits, int decimals)
{
    // qobject_cast gives null for any other validator type, so only a regular-expression validator
    // gets the new digit rule.
    if (auto* re = qobject_cast<QRegularExpressionValidator*>(validator))
        re->setRegularExpression(QRegularExpression(SplitPlan::numberPattern(digits, decimals)));
}

}  // namespace

// A negative index means nothing is selected, and the call is ignored. Cut lines are cleared
// before the field is set up for the new mode. An unknown tag still gets the width, layout fit,
// fade preview and menu update below.
void VantrelAppDelegate::splitModeChanged(CustomPopUpCell* sender)
{
    if (!sender || sender->currentIndex() < 0)
        return;
    graphView->clearSplitList();
    switch (sender->selectedTag())
    {
    // In silence mode the field and its unit are hidden. Silences are detected at once, the
    // settings panel is shown and the fades are reset to none.
    case uitag::kModeSilence:
        m_SplitField->setFormatter(nullptr);
        m_SplitField->setNumberValidator(m_pNumberFormater);
        m_SplitField->hide();
        m_SplitFieldLabel->hide();
        setSilenceMode(true);
        detectSilence();
        m_pSilencePanelController->showWindow();
        resetFade();
        break;
    // Time mode uses the hh:mm:ss formatter, and the field starts at zero time.
    case uitag::kModeTime:
        setSilenceMode(false);
        RefusalTip::attach(m_SplitField, QString::fromUtf8(kTimeRule));
        m_SplitField->setFormatter(m_pFormatter);
        m_SplitField->show();
        m_SplitField->setText(QStringLiteral("00:00:00"));
        m_SplitFieldLabel->show();
        m_SplitFieldLabel->setText(QStringLiteral("hh:mm:ss"));
        m_pSilencePanelController->hide();
        break;
    case uitag::kModeSize:
    case uitag::kModeCount:
    {
        const bool size = sender->selectedTag() == uitag::kModeSize;
        setSilenceMode(false);
        // Size allows three integer digits and kSizeDecimals decimals, up to 999.999 MB. Count
        // allows two digits and no decimals, up to 99 parts.
        SetIntegerDigits(m_pNumberFormater, size ? 3 : 2, size ? kSizeDecimals : 0);
        RefusalTip::attach(m_SplitField, QString::fromUtf8(size ? kSizeRule : kCountRule));
        m_SplitField->setFormatter(nullptr);
        m_SplitField->setNumberValidator(m_pNumberFormater);
        m_SplitField->show();
        m_SplitField->setText(QStringLiteral("0"));
        m_SplitFieldLabel->show();
        m_SplitFieldLabel->setText(size ? QStringLiteral("MB") : QStringLiteral("parts"));
        m_pSilencePanelController->hide();
        break;
    }
    default:
        break;
    }
    // The field's narrowest: what its longest value needs ("00:00:00", or three digits).
    m_SplitField->setMinimumWidth(
        m_SplitField->fontMetrics().horizontalAdvance(
            sender->selectedTag() == uitag::kModeTime ? QStringLiteral("00:00:00") : QStringLiteral("000")) +
        kFieldPadding);
    m_pTopBarFit->fit();  // the field and its unit came or went
    recalcFadeEffects(nullptr);
    graphView->setNeedsDisplay();
    validateAllMenuItems();
}

// The action's "tag" property selects the same mode in the pop-up, and the pop-up's handler then
// runs. Of the four mode items, only the sender stays checked. Items that are null are skipped.
void VantrelAppDelegate::menuSplitModeChanged(QAction* sender)
{
    if (!sender)
        return;
    m_pSplitMode->selectItemWithTag(sender->property("tag").toInt());
    splitModeChanged(m_pSplitMode);
    for (QAction* item : {m_pSplitByCountItem, m_pSplitBySizeItem, m_pSplitByTimeItem,
                          m_pSplitBySilenceItem})
    {
        if (item)
            item->setChecked(item == sender);
    }
}

// Does nothing when the mode is unchanged, so the split button and the view are only touched on a
// real switch.
void VantrelAppDelegate::setSilenceMode(bool on)
{
    if (on == graphView->isSilenceMode())
        return;
    updateSplitButton();
    graphView->setSilenceMode(on);
}

// Closing the silence panel leaves silence mode for split by count.
void VantrelAppDelegate::silencePanelClosed()
{
    m_pSplitMode->selectItemWithTag(uitag::kModeCount);
    splitModeChanged(m_pSplitMode);
}

void VantrelAppDelegate::silenceDetectionSettingsChanged()
{
    detectSilence();
}

// The three thresholds come from the silence panel. If detection fails, the view keeps its
// previous intervals and the fade preview is not recalculated.
void VantrelAppDelegate::detectSilence()
{
    if (!m_pCurrentAudioFile)
        return;
    const SilenceSettings settings = {m_pSilencePanelController->silenceLevel(),
                                      m_pSilencePanelController->silenceDuration(),
                                      m_pSilencePanelController->soundDuration()};
    SilenceProcessor::IntervalList intervals;
    if (!wxGetApp()->GetSilenceProcessor()->GetSilenceIntervals(m_pCurrentAudioFile, settings,
                                                                 intervals))
        return;
    graphView->setSilenceIntervals(std::vector<SilenceInterval>(intervals.begin(), intervals.end()));
    recalcFadeEffects(nullptr);
}

// Only the split field, or a null sender, is handled. The lines are always cleared and redrawn
// first, then rebuilt from the text for the current mode. Count accepts 1 to 2147483646, so "3"
// gives splitByCount(3). Size needs a positive number, and time text goes to cutsByTime as typed.
void VantrelAppDelegate::textDidChange(QObject* sender)
{
    if (sender && sender != m_SplitField)
        return;
    graphView->clearSplitList();
    graphView->setNeedsDisplay();
    const QString text = m_SplitField->text();
    const int mode = m_pSplitMode->selectedTag();
    if (mode >= 0 && !text.isEmpty())
    {
        const int n = SplitPlan::leadingInt(text);
        const double x = SplitPlan::leadingDecimal(text);
        if (mode == uitag::kModeCount && n >= 1 && n <= 2147483646)
            splitByCount(n);
        else if (mode == uitag::kModeSize && x > 0)
            splitBySize(x);
        else if (mode == uitag::kModeTime)
            splitByTime(text);
    }
    // Also after the lines were only cleared, so that the preview and the buttons follow.
    recalcFadeEffects(nullptr);
}

void VantrelAppDelegate::splitByCount(int count)
{
    // The positions are computed from the file's length and the count by SplitPlan.
    if (m_pCurrentAudioFile)
        addCutLines(SplitPlan::cutsByCount(m_pCurrentAudioFile->GetFileInfo()->Length, count));
}

void VantrelAppDelegate::splitBySize(double megabytes)
{
    if (!m_pCurrentAudioFile)
        return;
    const FileInfoStruct* info = m_pCurrentAudioFile->GetFileInfo();
    // Uses both the length and the file size, so the cuts follow the requested megabytes per part.
    addCutLines(SplitPlan::cutsBySize(info->Length, info->FileSize, megabytes));
}

void VantrelAppDelegate::splitByTime(const QString& text)
{
    if (m_pCurrentAudioFile)
        addCutLines(SplitPlan::cutsByTime(m_pCurrentAudioFile->GetFileInfo()->Length, text));
}

// Each position becomes a cut line with only a position and no track data.
void VantrelAppDelegate::addCutLines(const std::vector<int>& positions)
{
    for (int position : positions)
        graphView->addSplit(Split(position));
}

void VantrelAppDelegate::removeAllCutLines()
{
    // The field's value made the lines: it goes back to its empty value with them, so that it
    // does not read "3 parts" over a waveform without cut lines.
    if (m_SplitField->formatter())
        m_SplitField->setText(QStringLiteral("00:00:00"));
    else if (!m_SplitField->isHidden())
        m_SplitField->setText(QStringLiteral("0"));
    // The lines are cleared after the field is reset, and the preview follows through
    // recalcFadeEffects.
    graphView->clearSplitList();
    graphView->setNeedsDisplay();
    recalcFadeEffects(nullptr);
}

// The view's list of cut lines is copied into a vector and turned into parts over the file's
// length.
std::list<SplitFragment> VantrelAppDelegate::buildSplitFragments() const
{
    if (!m_pCurrentAudioFile)
        return std::list<SplitFragment>();
    const std::list<Split>& lines = graphView->splitList();
    return SplitPlan::fragmentsFromLines(std::vector<Split>(lines.begin(), lines.end()),
                                         m_pCurrentAudioFile->GetFileInfo()->Length);
}

std::map<int, int> VantrelAppDelegate::silencesByStart() const
{
    // A std::map keeps the silences in ascending order of start. The value is the silence's
    // length, as removeSilenceToFile reads it.
    return SplitPlan::silencesByStart(graphView->silenceIntervals());
}

std::list<SplitFragment> VantrelAppDelegate::buildSilenceFragments() const
{
    // Outside silence mode there are no silence parts, even if intervals remain in the view.
    if (!m_pCurrentAudioFile || !graphView->isSilenceMode())
        return std::list<SplitFragment>();
    return SplitPlan::fragmentsFromSilences(silencesByStart(),
                                            m_pCurrentAudioFile->GetFileInfo()->Length);
}

// Needs cut lines, or silences in silence mode. Those lines must also make at least one part.
// Playback stops before the folder panel opens, which starts in the last results folder or in the
// home folder.
void VantrelAppDelegate::onSplit()
{
    if (!m_pCurrentAudioFile)
        return;
    if (graphView->isSilenceMode() ? graphView->silenceIntervals().empty()
                                   : graphView->splitList().empty())
        return;
    // Cut lines at the very end close no part: the user is told before choosing a folder.
    if ((graphView->isSilenceMode() ? buildSilenceFragments() : buildSplitFragments()).empty())
    {
        KVMessageBox(L"There is nothing to split: the cut lines make no parts.");
        return;
    }
    if (m_AudioPlayer.IsPlaying())
        stopPlay();
    PanelRequest request;
    request.kind = PanelRequest::ChooseFolder;
    request.prompt = QStringLiteral("Save");
    request.title = QStringLiteral("Choose Directory for Results");
    request.directory = m_sResultsFolder.empty() ? QDir::homePath() : qstr(m_sResultsFolder);
    folderPanelDidEnd(runPanel(request));
}

// An empty folder means the panel was cancelled. The chosen folder is remembered for the next
// panel and for the replace question's answer.
void VantrelAppDelegate::folderPanelDidEnd(const QString& folder)
{
    if (folder.isEmpty())
        return;
    m_sResultsFolder = wstr(folder);
    if (graphView->isSilenceMode())
        splitBySilenceToFolder(folder, true);
    else
        splitToFolder(folder, true);
}

void VantrelAppDelegate::splitToFolder(const QString& folder, bool checkReplace)
{
    writeParts(buildSplitFragments(), folder, checkReplace);
}

void VantrelAppDelegate::splitBySilenceToFolder(const QString& folder, bool checkReplace)
{
    writeParts(buildSilenceFragments(), folder, checkReplace);
}

// The busy state lasts for the whole write, including a replace question that splitFragments may
// ask.
void VantrelAppDelegate::writeParts(std::list<SplitFragment> parts, const QString& folder,
                                    bool checkReplace)
{
    if (parts.empty())
        return;
    BusyState::Scope busy(*m_pBusy);
    splitFragments(std::move(parts), folder, checkReplace);
}

// Checks run in order: a source changed on disk, a part that would replace the source, and then,
// if asked, names already taken in the folder. Only then are the parts written.
void VantrelAppDelegate::splitFragments(std::list<SplitFragment> parts, const QString& folder,
                                        bool checkReplace)
{
    if (parts.empty() || !m_pCurrentAudioFile)
        return;
    // A file changed on disk since it was opened is not cut from its old offsets.
    if (wxGetApp()->HasChangedSource(m_pCurrentAudioFile))
    {
        KVMessageBox(kSourceChangedText);
        return;
    }
    // A copy of the file info, so the names and paths below all come from the same values.
    const FileInfoStruct info = *m_pCurrentAudioFile->GetFileInfo();
    const std::vector<std::wstring> names =
        SplitPlan::partNames(parts, info.FileType, info.FileName);

    // A part named like the source in the source's own folder would replace the file being
    // split: nothing is written, and the message names it.
    QStringList sources{qstr(info.FilePath)};
    // When the document was opened through a copy, the original's path is checked as well as the
    // copy's.
    if (!srcCueFolder().isEmpty())  // opened through a copy: the original lies there
        sources << FileSession::appendPathComponent(srcCueFolder(), qstr(info.FileName));
    const QString source = FileSession::sourceAmong(folder, names, sources);
    if (!source.isEmpty())
    {
        KVMessageBox(wstr(QStringLiteral("\u201C%1\u201D is the file being split and cannot be replaced by "
                                         "a part. Choose another folder for the parts.")
                              .arg(source)));
        return;
    }
    if (checkReplace)
    {
        // Names of the planned parts that already exist in the folder.
        const QStringList clashes = FileSession::takenNames(folder, names);
        if (!clashes.isEmpty())
        {
            // The parts are kept for replaceAlertDidEnd, which writes them to m_sResultsFolder
            // without asking again. From folderPanelDidEnd, that folder is the same as `folder`.
            m_SplitFragments = parts;
            showReplaceDialog(clashes);
            return;
        }
    }

    // The document pointer and fades are read before the work starts, and the lambda captures them
    // by reference.
    AudioFile* document = m_pCurrentAudioFile;
    const int fadeIn = fadeInDuration();
    const int fadeOut = fadeOutDuration();
    runWork([&] {
        m_pSession->writeParts(document, parts, names, folder, fadeIn, fadeOut, workProgress());
    });
}

// Without a document, the name is counted as for FileTypeOther.
std::wstring VantrelAppDelegate::createName(const std::wstring& fileName, int counter) const
{
    const int type = m_pCurrentAudioFile ? m_pCurrentAudioFile->GetFileInfo()->FileType
                                         : FileTypeOther;
    return SplitPlan::countedName(fileName, type, counter);
}

// The panel's answer is its result text: only "Replace" counts as yes, and any other answer writes
// nothing.
void VantrelAppDelegate::showReplaceDialog(const QStringList& clashes)
{
    PanelRequest request;
    request.kind = PanelRequest::ReplaceQuestion;
    request.title = QStringLiteral("The folder already contains files with the same name. "
                                   "Do you want to replace the existing files?");
    request.detail = FileSession::replaceDetail(clashes);
    replaceAlertDidEnd(runPanel(request) == QStringLiteral("Replace"));
}

void VantrelAppDelegate::replaceAlertDidEnd(bool replace)
{
    if (!replace)
        return;
    BusyState::Scope busy(*m_pBusy);
    // The stored parts are written to the remembered results folder with checkReplace false, so
    // the question is not asked twice.
    splitFragments(m_SplitFragments, qstr(m_sResultsFolder), false);
}
