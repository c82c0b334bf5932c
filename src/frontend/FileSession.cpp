// The window's work on files: own temporary files, long-path copies, writing parts and
// results over their targets, removals into a file, the CUE sheet's audio files.
#include "frontend/FileSession.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <boost/filesystem/operations.hpp>

#include "base/FilePaths.h"
#include "base/FileReplacement.h"
#include "base/IProgress.h"
#include "base/SaveSettings.h"
#include "base/TempFiles.h"
#include "frontend/QtText.h"
#include "frontend/UiConstants.h"
#include "kernel/app/FileCtrlrManager.h"
#include "kernel/app/SplitApp.h"
#include "kernel/document/AudioFile.h"
#include "kernel/document/UndoManager.h"

namespace
{
/// Paths longer than this (UTF-16 units) are opened through a copy in the temporary folder.
constexpr int kMaxPathLength = 165;
/// Up to this many files a replace question names them; beyond, it counts them.
constexpr int kMostNamedFiles = 4;

// Anything at the path, a dangling link included, counts as taken.
bool EntryExists(const std::wstring& path)
{
    boost::system::error_code ec;
    return boost::filesystem::symlink_status(ToPath(path), ec).type() != boost::filesystem::file_not_found && !ec;
}

// The extension of a path's last component with its dot; empty when it has none.
std::wstring DotSuffix(const std::wstring& path)
{
    const QString suffix = QFileInfo(qstr(path)).suffix();
    return suffix.isEmpty() ? std::wstring() : L"." + wstr(suffix);
}

// The settings of the removes: the whole document to its own FilePath, through a complete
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

// Takes ranges out of a document as one undo group; unless kept, puts the document back as
// it was (fragments and FilePath) when it goes out of scope.
class UndoableRemoval
{
public:
    explicit UndoableRemoval(AudioFile* file) : m_pFile(file), m_sFilePath(file->GetFileInfo()->FilePath)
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

FileSession::FileSession(SplitApp& kernel, PanelSeam ask, MessageSink message)
    : m_Kernel(kernel), m_Ask(std::move(ask)), m_Message(std::move(message))
{
}

FileSession::~FileSession() = default;

// ---- own temporary files

bool FileSession::isOwnTempFile(const QString& path) const
{
    return m_OwnTempFiles.count(path) != 0;
}

void FileSession::addOwnTempFile(const QString& path)
{
    m_OwnTempFiles.insert(path);
}

void FileSession::forgetOwnTempFile(const QString& path)
{
    m_OwnTempFiles.erase(path);
    for (auto it = m_LongPathCopies.begin(); it != m_LongPathCopies.end();)
        it = it->second.copy == path ? m_LongPathCopies.erase(it) : std::next(it);
    m_RetiredCopies.erase(path);
}

void FileSession::removeFileIfTemp(const QString& path)
{
    if (path.isEmpty() || !isOwnTempFile(path))
        return;
    QFile::remove(path);
    const QString folder = QFileInfo(path).path();
    if (m_CopyFolders.count(folder) && QDir().rmdir(folder))  // a copy's own folder, when empty
        m_CopyFolders.erase(folder);
    forgetOwnTempFile(path);
}

void FileSession::removeAllOwnFiles()
{
    const std::set<QString> leftOver = m_OwnTempFiles;
    for (const QString& path : leftOver)
        removeFileIfTemp(path);
}

// ---- copies of long paths

QString FileSession::protectPathLength(const QString& path, const QString& documentPath)
{
    m_sSourceFolder.clear();
    if (path.length() <= kMaxPathLength)
        return path;

    // Each copy lives in a folder of its own, so that two sources with the same name never
    // share a copy; the source opened again finds its copy still in place, unless the
    // source has changed since the copy was made.
    const QFileInfo source(path);
    QString copy;
    auto known = m_LongPathCopies.find(path);
    if (known != m_LongPathCopies.end())
    {
        const LongPathCopy& entry = known->second;
        if (QFileInfo::exists(entry.copy) && source.size() == entry.size && source.lastModified() == entry.modified)
            copy = entry.copy;
        else
        {
            const QString stale = entry.copy;
            m_LongPathCopies.erase(known);
            // The open document's copy goes when the document closes.
            if (documentPath == stale)
                m_RetiredCopies.insert(stale);
            else
                removeFileIfTemp(stale);
        }
    }
    if (copy.isEmpty())
    {
        const QString folder = makeCopyFolder();
        if (folder.isEmpty())
            return path;
        copy = QDir(folder).filePath(source.fileName());
        LongPathCopy entry;
        entry.copy = copy;
        entry.size = source.size();
        entry.modified = source.lastModified();
        // A FIFO or a device is not copied (nor waited on): its open fails.
        if (!CopyIntoNewFile(wstr(path), wstr(copy)))
        {
            QDir().rmdir(folder);
            m_CopyFolders.erase(folder);
            return path;
        }
        m_LongPathCopies[path] = entry;
        addOwnTempFile(copy);
    }
    m_sSourceFolder = source.path();
    return copy;
}

QString FileSession::makeCopyFolder()
{
    const std::wstring temp = TempFolder();
    for (int attempt = 0; attempt < 16; ++attempt)
    {
        const QString folder = qstr(MakeTempName(temp, L"KVL%%%%%%%%"));
        if (QDir().mkdir(folder))  // fails when the name exists: never a folder of another
        {
            m_CopyFolders.insert(folder);
            return folder;
        }
    }
    return {};
}

QString FileSession::originalOfCopy(const QString& path) const
{
    for (const auto& entry : m_LongPathCopies)
        if (entry.second.copy == path)
            return entry.first;
    return {};
}

void FileSession::discardCopyOf(const QString& source)
{
    auto known = m_LongPathCopies.find(source);
    if (known == m_LongPathCopies.end())
        return;
    const QString copy = known->second.copy;
    m_LongPathCopies.erase(known);
    removeFileIfTemp(copy);
}

void FileSession::documentOpened(const QString& path)
{
    // Its document may change its FilePath (remove): the copy still goes on close.
    m_sDocumentCopy = originalOfCopy(path).isEmpty() ? QString() : path;
}

void FileSession::documentClosing(const QString& filePath)
{
    removeFileIfTemp(filePath);
    if (!m_sDocumentCopy.isEmpty())
        m_RetiredCopies.insert(m_sDocumentCopy);
    m_sDocumentCopy.clear();
}

void FileSession::documentClosed()
{
    const std::set<QString> retired = std::move(m_RetiredCopies);
    m_RetiredCopies.clear();
    for (const QString& copy : retired)
        removeFileIfTemp(copy);
}

bool FileSession::isDocumentSource(const std::wstring& path, const std::wstring& documentPath) const
{
    if (documentPath.empty())
        return false;
    if (path == documentPath || SameFile(path, documentPath))
        return true;
    const QString original = originalOfCopy(qstr(documentPath));
    return !original.isEmpty() && (path == wstr(original) || SameFile(path, wstr(original)));
}

void FileSession::sourceWritten(const std::wstring& path)
{
    for (auto it = m_LongPathCopies.begin(); it != m_LongPathCopies.end();)
    {
        if (wstr(it->first) != path && !SameFile(wstr(it->first), path))
        {
            ++it;
            continue;
        }
        // The kernel may still read the copy (the document's fragments): removed on close.
        m_RetiredCopies.insert(it->second.copy);
        it = m_LongPathCopies.erase(it);
    }
}

// ---- writing parts and results

bool FileSession::writeBeside(const std::wstring& target, const std::function<bool(const std::wstring&)>& write,
                              int fadeInMs, int fadeOutMs, const Messages& messages)
{
    // The new content is made complete under a name of its own beside the target and then
    // renamed over it, so that a failure never touches a file that is there already.
    FileReplacement working(target, DotSuffix(target));
    if (!working.Writable())
    {
        m_Message(messages.notReplaced);  // nothing can take the target's place
        return false;
    }
    if (!write(working.StagingPath()))
    {
        m_Message(messages.notWritten);
        return false;
    }
    if (!m_Kernel.GetGainModifier()->ApplyFade(working.StagingPath(), fadeInMs, fadeOutMs))
    {
        m_Message(messages.noFades);
        return false;
    }
    // A file that is replaced must not be lost to a crash right after the rename; a new file
    // is not flushed.
    if (!working.Commit(EntryExists(target)))
    {
        m_Message(messages.notReplaced);
        return false;
    }
    sourceWritten(target);
    return true;
}

bool FileSession::writePart(AudioFile* document, const SplitFragment& part, const std::wstring& target,
                            int fadeInMs, int fadeOutMs, IProgress* progress, const Messages& messages)
{
    return writeBeside(
        target,
        [&](const std::wstring& working) {
            return m_Kernel.CreateAudioFileFromFragment(document, part, working, progress);
        },
        fadeInMs, fadeOutMs, messages);
}

bool FileSession::writeParts(AudioFile* document, const std::list<SplitFragment>& parts,
                             const std::vector<std::wstring>& names, const QString& folder, int fadeInMs,
                             int fadeOutMs, IProgress* progress)
{
    static const Messages messages = {L"Unable to save fragment.", L"Unable to apply fade effects.",
                                      L"Unable to save fragment."};
    const uint32_t length = document->GetFileInfo()->Length;
    const std::wstring documentPath = document->GetFileInfo()->FilePath;
    size_t index = 0;
    for (const SplitFragment& part : parts)
    {
        const std::wstring& name = names[index++];
        if (name.empty())
        {
            m_Message(L"Unable to create the name of part.");
            return false;
        }
        const std::wstring path = wstr(appendPathComponent(folder, qstr(name)));
        // Never over the open document's file (nor the source a long path's copy stands
        // for) nor over any source in use.
        if (isDocumentSource(path, documentPath) || m_Kernel.GetFileCtrlrManager()->FindCtrlrOfFile(path))
        {
            m_Message(messages.notWritten);
            return false;
        }
        const int in = part.Start > 0 ? fadeInMs : 0;
        const int out = static_cast<uint32_t>(part.Start + part.Length) < length ? fadeOutMs : 0;
        if (!writePart(document, part, path, in, out, progress, messages))
            return false;
    }
    return true;
}

QStringList FileSession::takenNames(const QString& folder, const std::vector<std::wstring>& names)
{
    QStringList taken;
    for (const std::wstring& name : names)
    {
        if (!name.empty() && !taken.contains(qstr(name)) &&
            EntryExists(wstr(appendPathComponent(folder, qstr(name)))))
            taken << qstr(name);
    }
    return taken;
}

QString FileSession::sourceAmong(const QString& folder, const std::vector<std::wstring>& names,
                                 const QStringList& sources)
{
    for (const std::wstring& name : names)
    {
        if (name.empty())
            continue;
        const std::wstring path = wstr(appendPathComponent(folder, qstr(name)));
        for (const QString& source : sources)
            if (!source.isEmpty() && SameFile(path, wstr(source)))
                return qstr(name);
    }
    return QString();
}

QString FileSession::replaceDetail(const QStringList& names)
{
    if (names.size() > kMostNamedFiles)
        return QStringLiteral("%1 files are there already.").arg(names.size());
    QStringList quoted;
    for (const QString& name : names)
        quoted << QStringLiteral("\u201C%1\u201D").arg(name);
    if (quoted.size() <= 1)
        return quoted.join(QString()) + QStringLiteral(" is there already.");
    const QString last = quoted.takeLast();
    return quoted.join(QStringLiteral(", ")) + QStringLiteral(" and ") + last + QStringLiteral(" are there already.");
}

bool FileSession::removeToFile(AudioFile* document, const std::vector<std::pair<int, int>>& ranges,
                               const std::wstring& target, IProgress* progress, const Messages& messages)
{
    UndoableRemoval removal(document);
    for (const auto& range : ranges)
        removal.remove(range.first, range.second);
    removal.finish();
    // The kernel saves through a complete temporary file of its own over the working copy,
    // so the target may be the document's own file.
    const bool written = writeBeside(
        target,
        [&](const std::wstring& working) {
            document->SetFilePath(working);
            return m_Kernel.GetAudioSaver()->Save(document, RemoveSaveSettings(), progress);
        },
        0, 0, messages);
    if (written)
        removal.keep();
    return written;
}

// ---- questions

QString FileSession::resultFolderProposal(const QString& path, const QString& resultsFolder) const
{
    if (!resultsFolder.isEmpty())
        return resultsFolder;
    // A document opened through a copy of a long path: the original's folder, not the
    // temporary one (where the result would go with the copy).
    if (!m_sSourceFolder.isEmpty() && isOwnTempFile(path))
        return m_sSourceFolder;
    return QFileInfo(path).absolutePath();
}

QString FileSession::askResultPath(const QString& path, const QString& resultsFolder) const
{
    if (!QFileInfo::exists(path))
        return QString();
    PanelRequest request;
    request.kind = PanelRequest::SaveFile;
    request.directory = resultFolderProposal(path, resultsFolder);
    request.fileName = QFileInfo(path).fileName();
    const QString type = QFileInfo(path).suffix();
    if (!type.isEmpty())
        request.types = sameFormatExtensions(type);
    for (;;)
    {
        const QString chosen = m_Ask(request);
        // The required type: appended when the chosen name bears none of its format's
        // extensions. The panel asked about the name it was given; a file at the final name
        // is asked about here.
        if (chosen.isEmpty() || type.isEmpty() ||
            request.types.contains(QFileInfo(chosen).suffix(), Qt::CaseInsensitive))
            return chosen;
        const QString final = chosen + QStringLiteral(".") + type;
        if (!QFileInfo::exists(final) && !QFileInfo(final).isSymLink())
            return final;
        PanelRequest question;
        question.kind = PanelRequest::ReplaceQuestion;
        question.title = QStringLiteral("\u201C%1\u201D already exists. Do you want to replace it?")
                             .arg(QFileInfo(final).fileName());
        if (m_Ask(question) == QStringLiteral("Replace"))
            return final;
        // Not that file: the panel again, where the user left it.
        request.directory = QFileInfo(chosen).absolutePath();
        request.fileName = QFileInfo(chosen).fileName();
    }
}

QString FileSession::askForAudioFile(const QString& folder, const QString& name) const
{
    PanelRequest request;
    request.kind = PanelRequest::OpenFile;
    // The sheet's name for the file, which is not where the sheet says.
    request.title = QStringLiteral("Choose the Appropriate Audio File for \u201C%1\u201D").arg(name);
    request.directory = folder;
    request.fileName = name;
    request.types = audioExtensions();
    return m_Ask(request);
}

// ---- the CUE sheet's audio files

FileSession::TrackFile FileSession::findTrackFile(const QString& sheetFolder, const QString& previousFolder,
                                                  const QString& name, const Substitution& substitution,
                                                  bool firstFileKnown, const FileFinder& find)
{
    // Names are relative to the sheet ("files/album.mp3"); a file chosen elsewhere for an
    // earlier track is looked for beside that file too.
    if (!name.isEmpty())
    {
        for (const QString& base : {sheetFolder, previousFolder})
        {
            const QString found = find(appendPathComponent(base, name));
            if (!found.isEmpty())
                return {TrackFile::Found, found};
        }
    }
    if (!substitution.written.isEmpty() && substitution.written.compare(name, Qt::CaseInsensitive) == 0)
    {
        const QString chosen = find(appendPathComponent(previousFolder, substitution.chosen));
        return {TrackFile::Found, chosen.isEmpty() ? appendPathComponent(previousFolder, name) : chosen};
    }
    if (firstFileKnown)
        return {TrackFile::Skip, QString()};
    return {TrackFile::Ask, QString()};
}

QString FileSession::findAudioFile(const QString& path)
{
    // Anything but an existing file with one of the audio extensions (a folder, the sheet
    // itself or another sheet) counts as missing.
    auto isAudioFile = [](const QFileInfo& info) {
        return info.isFile() && audioExtensions().contains(info.suffix(), Qt::CaseInsensitive);
    };
    const QFileInfo info(path);
    if (isAudioFile(info))
        return path;
    // Sheets written on systems that ignore letter case.
    const QDir folder = info.absoluteDir();
    for (const QString& entry : folder.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name))
    {
        if (entry.compare(info.fileName(), Qt::CaseInsensitive) == 0 && isAudioFile(QFileInfo(folder.filePath(entry))))
            return folder.filePath(entry);
    }
    return QString();
}

QString FileSession::appendPathComponent(const QString& folder, const QString& name)
{
    QString head = folder;
    while (head.size() > 1 && head.endsWith(QLatin1Char('/')))
        head.chop(1);
    QString tail = name;
    while (tail.startsWith(QLatin1Char('/')))
        tail.remove(0, 1);
    if (head.isEmpty())
        return tail;
    if (tail.isEmpty())
        return head;
    if (head.endsWith(QLatin1Char('/')))
        return head + tail;
    return head + QLatin1Char('/') + tail;
}
