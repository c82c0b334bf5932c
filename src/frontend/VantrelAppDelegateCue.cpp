// Main window controller: importing a CUE sheet as cut lines on its audio file.
#include "frontend/VantrelAppDelegate.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <climits>

#include "base/FilePaths.h"
#include "base/KVMessageBox.h"
#include "base/StringConversions.h"
#include "frontend/CueSheetText.h"
#include "frontend/GraphView.h"
#include "frontend/QtText.h"
#include "frontend/Split.h"
#include "frontend/UiConstants.h"

namespace
{
// A file the import may open: an existing file with one of the audio extensions. Anything
// else (a folder, the sheet itself or another sheet) counts as missing.
bool IsAudioFile(const QString& path)
{
    const QFileInfo info(path);
    return info.isFile() && audioExtensions().contains(info.suffix(), Qt::CaseInsensitive);
}

// The audio file in the candidate's folder whose name differs from the candidate's only in
// letter case (sheets written on systems that ignore it); empty when there is none.
QString FileInOtherCase(const QString& candidate)
{
    const QFileInfo info(candidate);
    const QDir folder = info.absoluteDir();
    const QStringList entries =
        folder.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    for (const QString& entry : entries)
    {
        if (entry.compare(info.fileName(), Qt::CaseInsensitive) == 0 &&
            IsAudioFile(folder.filePath(entry)))
            return folder.filePath(entry);
    }
    return QString();
}

std::wstring FirstNonEmpty(const std::string& a, const std::string& b)
{
    return UTF82WSTR(a.empty() ? b : a);
}
}  // namespace

bool VantrelAppDelegate::openCue(const QString& path)
{
    if (path.isEmpty() || !QFileInfo::exists(path))
        return false;
    const std::string text = readCueFileInBuffer(path);
    if (text.empty())
    {
        KVMessageBox(L"Unable to read CUE file.");
        return false;
    }
    CueSheetText::Disc disc;
    if (!CueSheetText::Parse(text, disc))
    {
        KVMessageBox(L"Unable to open CUE file. Perhaps the file is corrupted.");
        return false;
    }

    // A sheet opened through a copy of a long path looks for its files beside the original.
    const QString sheetFolder =
        m_sSrcCueFolder.isEmpty() ? QFileInfo(path).absolutePath() : m_sSrcCueFolder;
    QString folder = sheetFolder;  // the folder of the previous track's file
    QString substituted;    // the file name as the sheet writes it ...
    QString substitute;     // ... and the name of the file the user chose instead
    QString firstCandidate; // the first track's file as found
    int imported = 0;
    for (const CueSheetText::Track& track : disc.Tracks)
    {
        if (!track.HasFile)
            continue;
        const std::wstring wideName = UTF82WSTR(track.FileName);
        if (wideName.empty() && !track.FileName.empty())
            continue;  // not UTF-8
        const QString name = qstr(wideName);
        // Names are relative to the sheet ("files/album.mp3"); a file chosen elsewhere for
        // an earlier track is looked for beside that file too.
        QString candidate;
        bool found = false;
        for (const QString& base : {sheetFolder, folder})
        {
            if (found || name.isEmpty())
                break;
            candidate = appendPathComponent(base, name);
            found = IsAudioFile(candidate);
            if (!found)
            {
                const QString other = FileInOtherCase(candidate);
                found = !other.isEmpty();
                if (found)
                    candidate = other;
            }
        }
        if (!found)
            candidate = appendPathComponent(folder, name);
        if (!found)
        {
            if (!substituted.isEmpty() && substituted.compare(name, Qt::CaseInsensitive) == 0)
            {
                const QString chosen = appendPathComponent(folder, substitute);
                if (QFileInfo::exists(chosen))
                    candidate = chosen;
            }
            else if (!firstCandidate.isEmpty())
            {
                // A file other than the first one: its tracks are not imported anyway.
                continue;
            }
            else
            {
                const QString chosen = getCueAudioFilePath(folder, wideName);
                if (chosen.isEmpty() || !IsAudioFile(chosen))
                    return false;
                candidate = chosen;
                substituted = name;
                substitute = QFileInfo(chosen).fileName();
            }
        }
        folder = QFileInfo(candidate).absolutePath();

        if (firstCandidate.isEmpty())
        {
            if (!IsAudioFile(candidate))
                return false;
            const QString file = protectPathLength(candidate);
            const QString originalFolder = m_sSrcCueFolder;
            if (!openFile(file, nullptr))
            {
                if (file != candidate)
                    discardCopyOf(candidate);
                return false;
            }
            // Opening the copy of a long path must not forget where the original lies.
            if (file != candidate)
                m_sSrcCueFolder = originalFolder;
            firstCandidate = candidate;
        }
        else if (candidate != firstCandidate && !SameFile(wstr(candidate), wstr(firstCandidate)))
        {
            continue;  // only the tracks of the sheet's first audio file
        }

        const long long position = static_cast<long long>(track.Start) * 1000 / 75;
        if (position < 0 || position > INT_MAX)
            continue;
        Split line(static_cast<int>(position));
        line.Title = UTF82WSTR(track.Title);
        line.Performer = FirstNonEmpty(track.Performer, disc.Performer);
        line.Album = UTF82WSTR(disc.Title);
        line.Date = FirstNonEmpty(track.Date, disc.Date);
        graphView->addSplit(line);
        ++imported;
    }
    // Tracks none of which could be imported (no file name, names that are no text): the
    // user is told, rather than shown nothing.
    if (!disc.Tracks.empty() && imported == 0)
    {
        // Nothing of the sheet stays: not its audio file either.
        if (!firstCandidate.isEmpty())
            closeFile();
        KVMessageBox(L"Unable to read CUE file.");
        return false;
    }
    graphView->setNeedsDisplay();
    recalcFadeEffects(nullptr);
    removeFileIfTemp(path);
    return true;
}

std::string VantrelAppDelegate::readCueFileInBuffer(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::string();
    const QByteArray bytes = file.readAll();
    return CueSheetText::Decode(std::string(bytes.constData(), static_cast<size_t>(bytes.size())));
}

QString VantrelAppDelegate::getCueAudioFilePath(const QString& folder, const std::wstring& defFileName)
{
    PanelRequest request;
    request.kind = PanelRequest::OpenFile;
    request.title = QStringLiteral("Choose the Appropriate Audio File");
    request.directory = folder;
    request.fileName = qstr(defFileName);
    request.types = audioExtensions();
    return runPanel(request);
}
