// Main window controller: importing a CUE sheet as cut lines on its audio file.
#include "frontend/VantrelAppDelegate.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <climits>

#include <fcntl.h>
#include <unistd.h>

#include <boost/format.hpp>

#include "base/FileDescriptor.h"
#include "base/FilePaths.h"
#include "base/KVMessageBox.h"
#include "base/StringConversions.h"
#include "frontend/CueSheetText.h"
#include "frontend/FileSession.h"
#include "frontend/GraphView.h"
#include "frontend/QtText.h"
#include "frontend/Split.h"
#include "frontend/UiConstants.h"

namespace
{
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
        KVMessageBox((boost::wformat(L"Unable to open CUE file \u201C%s\u201D. Perhaps the file is corrupted.") %
                      wstr(QFileInfo(path).fileName()))
                         .str());
        return false;
    }

    // A sheet opened through a copy of a long path looks for its files beside the original.
    const QString sheetFolder =
        srcCueFolder().isEmpty() ? QFileInfo(path).absolutePath() : srcCueFolder();
    QString folder = sheetFolder;  // the folder of the previous track's file
    FileSession::Substitution substitution;
    QString firstCandidate;  // the first track's file as found
    int imported = 0;
    for (const CueSheetText::Track& track : disc.Tracks)
    {
        if (!track.HasFile)
            continue;
        const std::wstring wideName = UTF82WSTR(track.FileName);
        if (wideName.empty() && !track.FileName.empty())
            continue;  // not UTF-8
        const QString name = qstr(wideName);
        FileSession::TrackFile file = FileSession::findTrackFile(sheetFolder, folder, name, substitution,
                                                                 !firstCandidate.isEmpty(), &FileSession::findAudioFile);
        if (file.kind == FileSession::TrackFile::Skip)
            continue;
        if (file.kind == FileSession::TrackFile::Ask)
        {
            file.path = getCueAudioFilePath(folder, wideName);
            if (file.path.isEmpty() || FileSession::findAudioFile(file.path) != file.path)
                return false;
            substitution = {name, QFileInfo(file.path).fileName()};
        }
        const QString candidate = file.path;
        folder = QFileInfo(candidate).absolutePath();
        if (firstCandidate.isEmpty())
        {
            if (FileSession::findAudioFile(candidate) != candidate || !openTrackFile(candidate))
                return false;
            firstCandidate = candidate;
            // The sheet's tracks are the parts: whatever was placed on its audio file before
            // (when it was open already) goes.
            clearMarks();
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
        line.Track = track.Number;
        line.TrackCount = static_cast<int>(disc.Tracks.size());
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

bool VantrelAppDelegate::openTrackFile(const QString& candidate)
{
    const QString file = protectPathLength(candidate);
    const QString originalFolder = srcCueFolder();
    if (!openFile(file, nullptr))
    {
        if (file != candidate)
            m_pSession->discardCopyOf(candidate);
        return false;
    }
    // Opening the copy of a long path must not forget where the original lies.
    if (file != candidate)
        setSrcCueFolder(originalFolder);
    return true;
}

std::string VantrelAppDelegate::readCueFileInBuffer(const QString& path)
{
    // A FIFO or a device named like a sheet is refused without waiting or reading for ever.
    const int fd = FileDescriptor::OpenRegularFile(QFile::encodeName(path).toStdString(), O_RDONLY);
    QFile file;
    if (fd < 0 || !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
    {
        if (fd >= 0)
            ::close(fd);
        return std::string();
    }
    const QByteArray bytes = file.readAll();
    return CueSheetText::Decode(std::string(bytes.constData(), static_cast<size_t>(bytes.size())));
}

QString VantrelAppDelegate::getCueAudioFilePath(const QString& folder, const std::wstring& defFileName)
{
    return m_pSession->askForAudioFile(folder, qstr(defFileName));
}
