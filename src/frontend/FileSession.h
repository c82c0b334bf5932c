// The window's work on files for one run, without widgets: the front end's own temporary
// files and the copies of long paths, the one road that writes a part or a result over its
// target, removing ranges into a file, and finding the audio files a CUE sheet names.
#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>
#include <list>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "base/SplitFragment.h"
#include "frontend/PanelRequest.h"

class AudioFile;
class IProgress;
class SplitApp;

/// Owned by the window controller, which tells it when its document opens and closes. Every
/// kernel service, question and message goes through what the constructor was given. One
/// thread at a time: the writing roads run on the window's worker while the main thread waits.
class FileSession
{
public:
    typedef std::function<void(const std::wstring&)> MessageSink;
    /// The audio file found for a path (as it is on disk, in its own letter case), else empty:
    /// the CUE lookup's view of the disk.
    typedef std::function<QString(const QString&)> FileFinder;

    FileSession(SplitApp& kernel, PanelSeam ask, MessageSink message);
    ~FileSession();
    FileSession(const FileSession&) = delete;
    FileSession& operator=(const FileSession&) = delete;

    // ---- the front end's own temporary files
    /// True when the front end made this file (a long-path copy); only such files it deletes.
    bool isOwnTempFile(const QString& path) const;
    void addOwnTempFile(const QString& path);
    /// The file is no longer the front end's: it stays, and a copy no longer stands in for
    /// its long source path.
    void forgetOwnTempFile(const QString& path);
    /// Deletes the file (errors ignored) and forgets it, when it is one of the front end's.
    void removeFileIfTemp(const QString& path);
    /// Deletes every file the front end still holds (at the end of the run).
    void removeAllOwnFiles();

    // ---- copies of long paths
    /// The path to open for `path`: itself when short enough, else its copy in a folder of its
    /// own in the temporary folder (made, or reused while the source is unchanged); the given
    /// path when no copy can be made. `documentPath` is the open document's file, whose copy
    /// may not go before the document closes.
    QString protectPathLength(const QString& path, const QString& documentPath);
    /// The original folder of a source opened through a long-path copy (set by the last
    /// protectPathLength that made or reused one); empty otherwise.
    QString sourceFolder() const { return m_sSourceFolder; }
    void setSourceFolder(const QString& folder) { m_sSourceFolder = folder; }
    /// The long source path whose copy is `path`; empty when `path` is no such copy.
    QString originalOfCopy(const QString& path) const;
    /// Drops the copy of a long source path whose open failed.
    void discardCopyOf(const QString& source);
    /// The document opened from `path` (a copy goes when it closes, whatever its FilePath).
    void documentOpened(const QString& path);
    /// Before the kernel closes the document whose file is `filePath`.
    void documentClosing(const QString& filePath);
    /// After the kernel closed it: the copies retired meanwhile are deleted.
    void documentClosed();
    /// True when writing `path` would write the document's file `documentPath` or the source
    /// its copy stands for (same path or same file).
    bool isDocumentSource(const std::wstring& path, const std::wstring& documentPath) const;
    /// This program wrote `path`: a copy made of it no longer stands in for it.
    void sourceWritten(const std::wstring& path);

    // ---- writing parts and results
    /// The texts a failed step shows.
    struct Messages
    {
        const wchar_t* notWritten;
        const wchar_t* noFades;
        const wchar_t* notReplaced;
    };
    /// Makes `target`'s new content in a working copy beside it (`write` fills the working
    /// file's path), gives it the fades, and renames it over the target (flushed first when it
    /// replaces a file); the target is untouched by any failure, which shows its message (no
    /// working copy beside the target: `notReplaced`).
    bool writeBeside(const std::wstring& target, const std::function<bool(const std::wstring&)>& write,
                     int fadeInMs, int fadeOutMs, const Messages& messages);
    /// One part of `document` to `target` by the kernel's part writing, through writeBeside.
    bool writePart(AudioFile* document, const SplitFragment& part, const std::wstring& target, int fadeInMs,
                   int fadeOutMs, IProgress* progress, const Messages& messages);
    /// The parts, named `names` (one per part), into `folder`: a part that starts the document
    /// gets no fade-in, one that ends it no fade-out. The first failure ends the run with its
    /// message; false then.
    bool writeParts(AudioFile* document, const std::list<SplitFragment>& parts,
                    const std::vector<std::wstring>& names, const QString& folder, int fadeInMs, int fadeOutMs,
                    IProgress* progress);
    /// The names of `names` (in their order, once each) under which something is in `folder`
    /// already: a file, a folder, a dangling link.
    static QStringList takenNames(const QString& folder, const std::vector<std::wstring>& names);
    /// The first of `names` that in `folder` is one of the files `sources` (links and other
    /// spellings included): a part that would replace the file being split; empty when none.
    static QString sourceAmong(const QString& folder, const std::vector<std::wstring>& names,
                               const QStringList& sources);
    /// Which files a replace question is about: their names when few, else how many.
    static QString replaceDetail(const QStringList& names);
    /// Takes the ranges (start, length in ms of the document as it is before each removal) out
    /// of the document and saves it to `target`; on failure the document is put back as it
    /// was, and the message shown.
    bool removeToFile(AudioFile* document, const std::vector<std::pair<int, int>>& ranges,
                      const std::wstring& target, IProgress* progress, const Messages& messages);

    // ---- the CUE sheet's audio files
    /// The name of the file the user chose for a sheet's missing file.
    struct Substitution
    {
        QString written;  ///< the file name as the sheet writes it
        QString chosen;   ///< the name of the file chosen instead
    };
    struct TrackFile
    {
        enum Kind
        {
            Found,  ///< `path` is the track's file (it may be missing: the open then fails)
            Ask,    ///< ask the user for it
            Skip    ///< a file other than the sheet's first one: its tracks are not imported
        };
        Kind kind;
        QString path;
    };
    /// Where a track's file `name` is: beside the sheet, or in `previousFolder` (the folder of
    /// the previous track's file), as written or in another letter case; else the file the user
    /// chose for the same name; else asked about, unless the first file is known already.
    static TrackFile findTrackFile(const QString& sheetFolder, const QString& previousFolder, const QString& name,
                                   const Substitution& substitution, bool firstFileKnown, const FileFinder& find);
    /// The audio file at `path`, or its one sibling whose name differs only in letter case;
    /// empty when neither is an existing file of an audio type.
    static QString findAudioFile(const QString& path);

    /// `name` appended to `folder` as one more component (an absolute name never replaces it).
    static QString appendPathComponent(const QString& folder, const QString& name);
    /// The crop and remove save panel for the document's file `path` (starting in
    /// `resultsFolder`, else beside the file or its long-path original), asking about an existing
    /// file at the final name (the required type appended), back to the panel on "Cancel"; the
    /// chosen path, empty when cancelled or the file is gone.
    QString askResultPath(const QString& path, const QString& resultsFolder) const;
    /// The open panel for a CUE sheet's missing audio file `name`, in `folder`; empty when
    /// cancelled.
    QString askForAudioFile(const QString& folder, const QString& name) const;

private:
    SplitApp& m_Kernel;
    PanelSeam m_Ask;
    MessageSink m_Message;

    std::set<QString> m_OwnTempFiles;  ///< files the front end made and may delete
    /// A long source path's copy (an own temporary file) and the source's state when copied.
    struct LongPathCopy
    {
        QString copy;
        qint64 size = -1;
        QDateTime modified;
    };
    std::map<QString, LongPathCopy> m_LongPathCopies;  ///< by long source path
    std::set<QString> m_CopyFolders;    ///< the folders made for the copies (removed when empty)
    std::set<QString> m_RetiredCopies;  ///< copies of sources written since, removed on close
    QString m_sDocumentCopy;  ///< the long-path copy the open document was opened from
    QString m_sSourceFolder;  ///< the original folder of a long-path source (empty = none)
    QString makeCopyFolder();  ///< a new empty folder of its own in the temporary folder
    QString resultFolderProposal(const QString& path, const QString& resultsFolder) const;
};
