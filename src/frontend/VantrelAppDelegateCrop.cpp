// Main window controller: crop, remove and the fade preview.
#include "frontend/VantrelAppDelegate.h"

#include <QDir>
#include <QFileInfo>

#include <map>

#include "base/FilePaths.h"
#include "base/KVMessageBox.h"
#include "base/Multiplicator.h"
#include "base/SaveSettings.h"
#include "base/StringConversions.h"
#include "base/TempFiles.h"
#include "base/WorkingCopy.h"
#include "frontend/CustomPopUpCell.h"
#include "frontend/GraphView.h"
#include "frontend/QtText.h"
#include "frontend/UiConstants.h"
#include "kernel/app/SplitApp.h"
#include "kernel/document/AudioFile.h"
#include "kernel/document/GraphController.h"
#include "kernel/document/UndoManager.h"

namespace
{
const double kFadeFloorDb = -40.0;

int FadeOf(const CustomPopUpCell* popUp)
{
    const int tag = popUp ? popUp->selectedTag() : -1;
    if (tag > uitag::kNoFade && tag <= uitag::kLongestFade)
        return (tag - uitag::kNoFade) * 1000;
    return 0;
}

// The settings of both removes: the whole document to its own FilePath, through a complete
// temporary file, not reopened.
SaveSettings RemoveSaveSettings()
{
    SaveSettings settings;
    settings.UseTempFile = true;
    settings.WriteTags = true;
    settings.ReOpen = false;
    settings.CloseCtrlrs = true;
    return settings;
}

// The extension of a path's last component with its dot; empty when it has none.
QString DotSuffix(const QString& path)
{
    const QString suffix = QFileInfo(path).suffix();
    return suffix.isEmpty() ? QString() : QStringLiteral(".") + suffix;
}
}  // namespace

int VantrelAppDelegate::fadeInDuration() const
{
    return FadeOf(m_pFadeIn);
}

int VantrelAppDelegate::fadeOutDuration() const
{
    return FadeOf(m_pFadeOut);
}

void VantrelAppDelegate::resetFade()
{
    m_pFadeIn->selectItemWithTag(uitag::kNoFade);
    m_pFadeOut->selectItemWithTag(uitag::kNoFade);
}

QPointF VantrelAppDelegate::selectedFragment() const
{
    if (!m_pCurrentAudioFile)
        return QPointF(0, 0);
    const QPointF s = graphView->selection();
    if (s.y() > 0)
        return s;
    return QPointF(s.x() + s.y(), -s.y());
}

void VantrelAppDelegate::recalcFadeEffects(QObject*)
{
    if (!m_pCurrentAudioFile)
    {
        validateAllMenuItems();
        return;
    }
    updateSplitButton();
    updateRemoveButton();
    updatePopUps();
    validateAllMenuItems();
    GraphController* view = m_pCurrentAudioFile->GetGraphCtrlr();
    Multiplicator* envelope = view ? view->GetMultiplicator() : nullptr;
    if (!envelope)
        return;
    const int fadeIn = fadeInDuration();
    const int fadeOut = fadeOutDuration();
    if (fadeIn == 0 && fadeOut == 0)
    {
        if (envelope->HasGain())
        {
            envelope->Clear();
            graphView->setNeedsDisplay();
        }
        return;
    }

    envelope->Clear();
    const QPointF selection = selectedFragment();
    if (graphView->isSilenceMode() || !graphView->allowSelection() || selection.y() <= 0)
    {
        // The fades the parts of a split would get.
        const uint32_t length = m_pCurrentAudioFile->GetFileInfo()->Length;
        const double zoom = graphView->zoom();
        const std::list<SplitFragment> parts =
            graphView->isSilenceMode() ? buildSilenceFragments() : buildSplitFragments();
        for (const SplitFragment& part : parts)
        {
            if (fadeIn > 0 && part.Start > 0)
                envelope->SetGainForFragment(static_cast<int>(part.Start - zoom), fadeIn,
                                             kFadeFloorDb, 0.0);
            if (fadeOut > 0 && static_cast<uint32_t>(part.Start + part.Length) < length)
                envelope->SetGainForFragment(part.Start + part.Length - fadeOut, fadeOut, 0.0,
                                             kFadeFloorDb);
        }
    }
    else
    {
        // The fades a crop of the selection gets.
        const float s = static_cast<float>(selection.x());
        const float l = static_cast<float>(selection.y());
        if (fadeIn > 0)
            envelope->SetGainForFragment(static_cast<int>(s), fadeIn, kFadeFloorDb, 0.0);
        if (fadeOut > 0)
            envelope->SetGainForFragment(static_cast<int>(s + l - fadeOut), fadeOut, 0.0,
                                         kFadeFloorDb);
    }
    graphView->setNeedsDisplay();
}

void VantrelAppDelegate::splitCrop()
{
    if (graphView->isSilenceMode() || !graphView->allowSelection() ||
        graphView->selection().y() == 0)
        onSplit();
    else
        onCrop();
    graphView->setFocus();
}

QString VantrelAppDelegate::resultFolderProposal() const
{
    if (!m_sResultsFolder.empty())
        return qstr(m_sResultsFolder);
    const QString path = qstr(m_pCurrentAudioFile->GetFileInfo()->FilePath);
    // A document opened through a copy of a long path: the original's folder, not the
    // temporary one (where the result would go with the copy).
    if (!m_sSrcCueFolder.isEmpty() && isOwnTempFile(path))
        return m_sSrcCueFolder;
    return QFileInfo(path).absolutePath();
}

QString VantrelAppDelegate::askResultPath()
{
    const QString path = qstr(m_pCurrentAudioFile->GetFileInfo()->FilePath);
    if (!QFileInfo::exists(path))
        return QString();
    PanelRequest request;
    request.kind = PanelRequest::SaveFile;
    request.directory = resultFolderProposal();
    request.fileName = QFileInfo(path).fileName();
    const QString type = QFileInfo(path).suffix();
    if (!type.isEmpty())
        request.types << type;
    for (;;)
    {
        const QString chosen = runPanel(request);
        // The required type: appended when the chosen name lacks it. The panel asked about
        // the name it was given; a file at the final name is asked about here.
        if (chosen.isEmpty() || type.isEmpty() ||
            QFileInfo(chosen).suffix().compare(type, Qt::CaseInsensitive) == 0)
            return chosen;
        const QString final = chosen + QStringLiteral(".") + type;
        if (!QFileInfo::exists(final) && !QFileInfo(final).isSymLink())
            return final;
        PanelRequest question;
        question.kind = PanelRequest::ReplaceQuestion;
        question.title = QStringLiteral("\u201C%1\u201D already exists. Do you want to replace it?")
                             .arg(QFileInfo(final).fileName());
        if (runPanel(question) == QStringLiteral("Replace"))
            return final;
        // Not that file: the panel again, where the user left it.
        request.directory = QFileInfo(chosen).absolutePath();
        request.fileName = QFileInfo(chosen).fileName();
    }
}

void VantrelAppDelegate::onCrop()
{
    if (static_cast<int>(graphView->selection().y()) == 0 || !m_pCurrentAudioFile ||
        selectedFragment().y() <= 0)
        return;
    if (m_AudioPlayer.IsPlaying())
        stopPlay();
    didEndSaveSheet(askResultPath());
}

void VantrelAppDelegate::didEndSaveSheet(const QString& path)
{
    writeResult(path, &VantrelAppDelegate::cropToFile);
}

void VantrelAppDelegate::writeResult(const QString& path,
                                     bool (VantrelAppDelegate::*write)(const std::wstring&))
{
    if (path.isEmpty())
        return;
    m_sResultsFolder = wstr(QFileInfo(path).absolutePath());
    showPropgress(true);
    (this->*write)(wstr(path));
    showPropgress(false);
}

namespace
{
// A crop or remove working file in the temporary folder (the file's guard), known as the
// front end's own while it lives.
class ResultWorkingFile
{
public:
    ResultWorkingFile(VantrelAppDelegate& owner, const QString& extension)
        : m_Owner(owner), m_Copy(WorkingCopy::Create(L"KVG%%%%%%%%" + wstr(extension)))
    {
        if (!m_Copy.Empty())
            m_Owner.addOwnTempFile(qstr(m_Copy.Path()));
    }
    ~ResultWorkingFile()
    {
        if (!m_Copy.Empty())
            m_Owner.forgetOwnTempFile(qstr(m_Copy.Path()));
    }  // then m_Copy removes the file
    ResultWorkingFile(const ResultWorkingFile&) = delete;
    ResultWorkingFile& operator=(const ResultWorkingFile&) = delete;
    const std::wstring& path() const { return m_Copy.Path(); }

private:
    VantrelAppDelegate& m_Owner;
    WorkingCopy m_Copy;
};
}  // namespace

bool VantrelAppDelegate::cropToFile(const std::wstring& path)
{
    const QPointF selection = selectedFragment();
    if (!m_pCurrentAudioFile || selection.y() <= 0)
        return false;
    const int fadeIn = fadeInDuration();
    const int fadeOut = fadeOutDuration();
    const QString target = qstr(path);
    ResultWorkingFile working(*this, DotSuffix(target));
    SplitFragment part;
    part.Start = static_cast<int>(selection.x());
    part.Length = static_cast<int>(selection.y());
    SplitApp* app = wxGetApp();
    if (working.path().empty() ||
        !app->CreateAudioFileFromFragment(m_pCurrentAudioFile, part, working.path(), keepAliveProgress()))
    {
        KVMessageBox(L"Unable to save fragment.");
        return false;
    }
    keepAlive();
    if (!app->GetGainModifier()->ApplyFade(working.path(), fadeIn, fadeOut))
    {
        KVMessageBox(L"Unable to apply fade effects.");
        return false;
    }
    // The target is replaced while the document is still open, so that a failure leaves
    // the window as it was.
    if (!ReplaceFileWithCopy(working.path(), path))
    {
        KVMessageBox(L"Unable to save result.");
        return false;
    }
    sourceWritten(path);
    return openResult(target);
}

bool VantrelAppDelegate::openResult(const QString& target)
{
    // The result now lives at the target: when that is the front end's own copy of a long
    // path, closing the document must not delete it.
    if (isOwnTempFile(target))
        forgetOwnTempFile(target);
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
    if (graphView->isSilenceMode() ? graphView->silenceIntervals().empty()
                                   : selectedFragment().y() <= 0)
        return;
    graphView->setFocus();
    if (m_AudioPlayer.IsPlaying())
        stopPlay();
    didEndRemoveSaveSheet(askResultPath());
}

void VantrelAppDelegate::didEndRemoveSaveSheet(const QString& path)
{
    writeResult(path, &VantrelAppDelegate::removeToFile);
}

bool VantrelAppDelegate::removeToFile(const std::wstring& path)
{
    if (graphView->isSilenceMode())
        return removeSilenceToFile(path);
    return removeSelectionToFile(path);
}

namespace
{
// Takes ranges out of a document as one undo group; unless kept, puts the document back as
// it was (fragments and FilePath) when it goes out of scope.
class UndoableRemoval
{
public:
    explicit UndoableRemoval(AudioFile* file)
        : m_pFile(file), m_sFilePath(file->GetFileInfo()->FilePath)
    {
        m_pFile->GetUndoManager()->StartGlueUndo();
    }
    ~UndoableRemoval()
    {
        finish();
        if (m_bKeep || !m_bRemoved)
            return;
        UndoManager* undo = m_pFile->GetUndoManager();
        undo->Undo();
        undo->ClearRedoStack();
        m_pFile->SetFilePath(m_sFilePath);
    }
    UndoableRemoval(const UndoableRemoval&) = delete;
    UndoableRemoval& operator=(const UndoableRemoval&) = delete;

    void remove(int start, int length)
    {
        m_pFile->RemoveFragment(start, length, true);
        m_bRemoved = true;
    }
    /// Ends the undo group.
    void finish()
    {
        if (m_bGlued)
            m_pFile->GetUndoManager()->EndGlueUndo();
        m_bGlued = false;
    }
    void keep() { m_bKeep = true; }

private:
    AudioFile* m_pFile;
    std::wstring m_sFilePath;
    bool m_bGlued = true;
    bool m_bRemoved = false;
    bool m_bKeep = false;
};
}  // namespace

bool VantrelAppDelegate::removeSelectionToFile(const std::wstring& path)
{
    const QPointF selection = selectedFragment();
    if (!m_pCurrentAudioFile || selection.y() <= 0)
        return false;
    const QString target = qstr(path);
    ResultWorkingFile working(*this, DotSuffix(target));
    if (working.path().empty())
    {
        KVMessageBox(L"Unable to save file.");
        return false;
    }
    {
        UndoableRemoval removal(m_pCurrentAudioFile);
        removal.remove(static_cast<int>(selection.x()), static_cast<int>(selection.y()));
        removal.finish();
        m_pCurrentAudioFile->SetFilePath(working.path());
        if (!wxGetApp()->GetAudioSaver()->Save(m_pCurrentAudioFile, RemoveSaveSettings(), keepAliveProgress()))
        {
            KVMessageBox(L"Unable to save file.");
            return false;
        }
        if (!ReplaceFileWithCopy(working.path(), path))
        {
            KVMessageBox(L"Unable to save result.");
            return false;
        }
        sourceWritten(path);
        removal.keep();
    }
    return openResult(target);
}

bool VantrelAppDelegate::removeSilenceToFile(const std::wstring& path)
{
    if (!m_pCurrentAudioFile || !graphView->isSilenceMode())
        return false;
    const std::map<int, int> byStart = silencesByStart();
    if (byStart.empty())
        return false;
    {
        UndoableRemoval removal(m_pCurrentAudioFile);
        int removed = 0;
        for (const auto& interval : byStart)
        {
            if (interval.second <= 0)
                continue;
            removal.remove(interval.first - removed, interval.second);
            removed += interval.second;
        }
        removal.finish();
        // Saved through the kernel's complete temporary file, so the target may be the
        // document's own file.
        m_pCurrentAudioFile->SetFilePath(path);
        if (!wxGetApp()->GetAudioSaver()->Save(m_pCurrentAudioFile, RemoveSaveSettings(), keepAliveProgress()))
        {
            KVMessageBox(L"Unable to save file.");
            return false;
        }
        sourceWritten(path);
        removal.keep();
    }
    return openResult(qstr(path));
}
