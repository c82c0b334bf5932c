// Main window controller: the split modes, the parts from cut lines or silences, writing them.
#include "frontend/VantrelAppDelegate.h"

#include <QAction>
#include <QDir>
#include <QDoubleValidator>
#include <QFileInfo>
#include <QIntValidator>
#include <QLabel>
#include <QLocale>
#include <QRegularExpression>
#include <QRegularExpressionValidator>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cwchar>
#include <map>
#include <set>
#include <vector>

#include <boost/filesystem/operations.hpp>

#include "base/FilePaths.h"
#include "base/KVMessageBox.h"
#include "base/SilenceSettings.h"
#include "base/StringConversions.h"
#include "base/TempFiles.h"
#include "frontend/CustomPopUpCell.h"
#include "frontend/CustomTextField.h"
#include "frontend/GraphView.h"
#include "frontend/SilencePanelController.h"
#include "frontend/Split.h"
#include "frontend/TimeFormatter.h"
#include "kernel/app/SplitApp.h"
#include "kernel/document/AudioFile.h"

namespace
{
const int kModeSilence = 1100;
const int kModeTime = 1101;
const int kModeSize = 1102;
const int kModeCount = 1103;
const size_t kMaxNameBytes = 255;
/// Frame and text margins of the split field, in pixels.
const int kFieldPadding = 12;

// The integer that the text begins with (after blanks, with an optional sign), in the C
// locale: "3.5" gives 3; 0 when it begins with none; clamped to the range of an int.
int LeadingInt(const QString& text)
{
    static const QRegularExpression re(QStringLiteral("^\\s*([+-]?\\d+)"));
    const QRegularExpressionMatch m = re.match(text);
    if (!m.hasMatch())
        return 0;
    bool ok = false;
    const qlonglong v = QLocale::c().toLongLong(m.captured(1), &ok);
    if (!ok)
        return m.captured(1).startsWith(QLatin1Char('-')) ? INT_MIN : INT_MAX;
    return static_cast<int>(std::max<qlonglong>(INT_MIN, std::min<qlonglong>(INT_MAX, v)));
}

// The decimal number that the text begins with, in the C locale; 0 when none.
double LeadingDouble(const QString& text)
{
    static const QRegularExpression re(
        QStringLiteral("^\\s*([+-]?(\\d+\\.?\\d*|\\.\\d+)([eE][+-]?\\d+)?)"));
    const QRegularExpressionMatch m = re.match(text);
    if (!m.hasMatch())
        return 0.0;
    bool ok = false;
    const double v = QLocale::c().toDouble(m.captured(1), &ok);
    return ok ? v : 0.0;
}

// The split field's number rule: at most `digits` integer digits.
void SetIntegerDigits(QValidator* validator, int digits)
{
    int top = 1;
    for (int i = 0; i < digits; ++i)
        top *= 10;
    if (auto* re = qobject_cast<QRegularExpressionValidator*>(validator))
        re->setRegularExpression(
            QRegularExpression(QStringLiteral("\\d{0,%1}([.,]\\d*)?").arg(digits)));
    else if (auto* iv = qobject_cast<QIntValidator*>(validator))
        iv->setRange(0, top - 1);
    else if (auto* dv = qobject_cast<QDoubleValidator*>(validator))
        dv->setRange(0.0, top - 0.001, dv->decimals());
}

// The last extension of a file name with its dot; empty when there is none (a leading dot
// starts no extension).
std::wstring ExtensionOf(const std::wstring& name)
{
    const std::wstring::size_type dot = name.rfind(L'.');
    if (dot == std::wstring::npos || dot == 0)
        return std::wstring();
    return name.substr(dot);
}

std::wstring StemOf(const std::wstring& name)
{
    return name.substr(0, name.size() - ExtensionOf(name).size());
}

// The extension the parts of a document get: the document's own, ".m4a" for AAC (written
// as MP4 whatever the source's container, ADTS included).
std::wstring PartExtension(int fileType, const std::wstring& fileName)
{
    if (fileType == FileTypeAAC)
        return L".m4a";
    return ExtensionOf(fileName);
}

size_t Utf8Size(const std::wstring& text)
{
    return WSTR2UTF8(text).size();
}

std::wstring WithoutSeparators(std::wstring text)
{
    std::replace(text.begin(), text.end(), L'/', L'_');
    std::replace(text.begin(), text.end(), L'\0', L'_');
    return text;
}

// A part's name from outside texts made safe as one file name: no separators or NULs, not
// "." or "..", at most 255 bytes (the stem is shortened). Empty when nothing is left.
std::wstring SafeFileName(const std::wstring& stem, const std::wstring& suffix)
{
    std::wstring head = WithoutSeparators(stem);
    const std::wstring tail = WithoutSeparators(suffix);
    const size_t tailBytes = Utf8Size(tail);
    if (tailBytes >= kMaxNameBytes)
        return std::wstring();
    while (!head.empty() && Utf8Size(head) + tailBytes > kMaxNameBytes)
        head.pop_back();
    const std::wstring name = head + tail;
    if (name.empty() || name == L"." || name == L"..")
        return std::wstring();
    return name;
}
}  // namespace

QString VantrelAppDelegate::qstr(const std::wstring& text)
{
    return QString::fromStdU16String(WSTR2NSSTR(text));
}

std::wstring VantrelAppDelegate::wstr(const QString& text)
{
    return NSSTR2WSTR(text.toStdU16String());
}

QString VantrelAppDelegate::appendPathComponent(const QString& folder, const QString& name)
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

void VantrelAppDelegate::splitModeChanged(CustomPopUpCell* sender)
{
    if (!sender || sender->currentIndex() < 0)
        return;
    graphView->clearSplitList();
    switch (sender->selectedTag())
    {
    case kModeSilence:
        m_SplitField->setFormatter(nullptr);
        m_SplitField->setNumberValidator(m_pNumberFormater);
        m_SplitField->hide();
        m_SplitFieldLabel->hide();
        setSilenceMode(true);
        detectSilence();
        m_pSilencePanelController->showWindow();
        resetFade();
        break;
    case kModeTime:
        setSilenceMode(false);
        m_SplitField->setFormatter(m_pFormatter);
        m_SplitField->show();
        m_SplitField->setText(QStringLiteral("00:00:00"));
        m_SplitFieldLabel->show();
        m_SplitFieldLabel->setText(QStringLiteral("hh:mm:ss"));
        m_pSilencePanelController->hide();
        break;
    case kModeSize:
    case kModeCount:
    {
        const bool size = sender->selectedTag() == kModeSize;
        setSilenceMode(false);
        SetIntegerDigits(m_pNumberFormater, size ? 3 : 2);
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
            sender->selectedTag() == kModeTime ? QStringLiteral("00:00:00") : QStringLiteral("000")) +
        kFieldPadding);
    fitTopBar();  // the field and its unit came or went
    recalcFadeEffects(nullptr);
    graphView->setNeedsDisplay();
    graphView->setFocus();
    validateAllMenuItems();
}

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

void VantrelAppDelegate::setSilenceMode(bool on)
{
    if (on == graphView->isSilenceMode())
        return;
    updateSplitButton();
    graphView->setSilenceMode(on);
}

void VantrelAppDelegate::silencePanelClosed()
{
    m_pSplitMode->selectItemWithTag(kModeCount);
    splitModeChanged(m_pSplitMode);
}

void VantrelAppDelegate::silenceDetectionSettingsChanged()
{
    detectSilence();
}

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
        const int n = LeadingInt(text);
        const double x = LeadingDouble(text);
        if (mode == kModeCount && n >= 1 && n <= 2147483646)
            splitByCount(n);
        else if (mode == kModeSize && x > 0)
            splitBySize(x);
        else if (mode == kModeTime)
            splitByTime(text);
    }
    // Also after the lines were only cleared, so that the preview and the buttons follow.
    recalcFadeEffects(nullptr);
}

void VantrelAppDelegate::splitByCount(int count)
{
    if (!m_pCurrentAudioFile || count <= 1)
        return;
    const uint32_t length = m_pCurrentAudioFile->GetFileInfo()->Length;
    const uint32_t step = length / static_cast<uint32_t>(count);
    if (step == 0)
        return;
    // At most count - 1 lines: the last part takes the remainder, even where the remainder
    // reaches the step (documents shorter than about count x count ms).
    int lines = 0;
    for (uint64_t p = step; lines < count - 1 && p <= length - step && p <= INT_MAX; p += step, ++lines)
        graphView->addSplit(Split(static_cast<int>(p)));
}

void VantrelAppDelegate::splitBySize(double megabytes)
{
    if (!m_pCurrentAudioFile || megabytes <= 0)
        return;
    const FileInfoStruct* info = m_pCurrentAudioFile->GetFileInfo();
    if (info->FileSize <= 0)
        return;
    const double quotient =
        static_cast<double>(info->Length) * megabytes * 1024 * 1024 / info->FileSize;
    if (!(quotient >= 1.0) || quotient > static_cast<double>(INT_MAX))
        return;
    const int step = static_cast<int>(quotient);
    for (uint64_t p = static_cast<uint64_t>(step); p < info->Length && p <= INT_MAX; p += step)
        graphView->addSplit(Split(static_cast<int>(p)));
}

void VantrelAppDelegate::splitByTime(const QString& text)
{
    if (!m_pCurrentAudioFile || text.size() < 8)
        return;
    if (text.at(2) != QLatin1Char(':') || text.at(5) != QLatin1Char(':'))
        return;
    const int hh = LeadingInt(text.mid(0, 2));
    const int mm = LeadingInt(text.mid(3, 2));
    const int ss = LeadingInt(text.mid(6, 2));
    const int step = ((ss + mm * 60) + hh * 3600) * 1000;
    if (step <= 0)
        return;
    const uint32_t length = m_pCurrentAudioFile->GetFileInfo()->Length;
    for (uint64_t p = static_cast<uint64_t>(step); p <= length && p <= INT_MAX; p += step)
        graphView->addSplit(Split(static_cast<int>(p)));
}

void VantrelAppDelegate::removeAllCutLines()
{
    graphView->clearSplitList();
    graphView->setNeedsDisplay();
    recalcFadeEffects(nullptr);
}

std::list<SplitFragment> VantrelAppDelegate::buildSplitFragments() const
{
    std::list<SplitFragment> parts;
    if (!m_pCurrentAudioFile)
        return parts;
    const uint32_t length = m_pCurrentAudioFile->GetFileInfo()->Length;
    // Lines at or past the end (a sheet of a longer rip) close no part.
    std::vector<Split> lines;
    for (const Split& line : graphView->splitList())
    {
        if (line.Position >= 0 && static_cast<uint32_t>(line.Position) < length)
            lines.push_back(line);
    }
    if (lines.empty())
        return parts;
    std::stable_sort(lines.begin(), lines.end(),
                     [](const Split& a, const Split& b) { return a.Position < b.Position; });

    auto part = [](int start, int len, const Split* texts) {
        SplitFragment f;
        f.Start = start;
        f.Length = len;
        if (texts)
        {
            f.Title = texts->Title;
            f.Performer = texts->Performer;
            f.Album = texts->Album;
            f.Date = texts->Date;
        }
        return f;
    };
    int prev = 0;
    const Split* previous = nullptr;
    for (const Split& line : lines)
    {
        const int d = line.Position - prev;
        if (d > 0)
        {
            parts.push_back(part(prev, d, previous));
            prev = line.Position;
        }
        previous = &line;
    }
    const int64_t tail = static_cast<int64_t>(length) - prev;
    if (tail > 0)
        parts.push_back(part(prev, static_cast<int>(tail), previous));
    return parts;
}

std::map<int, int> VantrelAppDelegate::silencesByStart() const
{
    std::map<int, int> byStart;
    for (const SilenceInterval& interval : graphView->silenceIntervals())
        byStart.insert(interval);  // of one start, the first stays
    return byStart;
}

std::list<SplitFragment> VantrelAppDelegate::buildSilenceFragments() const
{
    std::list<SplitFragment> parts;
    if (!m_pCurrentAudioFile || !graphView->isSilenceMode())
        return parts;
    const std::map<int, int> byStart = silencesByStart();
    if (byStart.empty())
        return parts;

    const int64_t length = m_pCurrentAudioFile->GetFileInfo()->Length;
    auto append = [&](int64_t start, int64_t len) {
        // Nothing of a part reaches past the document's end.
        len = std::min(len, length - start);
        if (start < 0 || len <= 0)
            return;
        SplitFragment f;
        f.Start = static_cast<int>(start);
        f.Length = static_cast<int>(len);
        parts.push_back(f);
    };
    int64_t pos = 0;
    for (const auto& interval : byStart)
    {
        const int64_t gap = interval.first - pos;
        if (gap > 0)
        {
            append(pos, gap);
            pos = static_cast<int64_t>(interval.first) + interval.second;
        }
        else
        {
            pos += interval.second;
        }
    }
    if (length - pos > 0)
        append(pos, length - pos);
    return parts;
}

void VantrelAppDelegate::onSplit()
{
    if (!m_pCurrentAudioFile)
        return;
    if (graphView->isSilenceMode() ? graphView->silenceIntervals().empty()
                                   : graphView->splitList().empty())
        return;
    if (m_AudioPlayer.IsPlaying())
        stopPlay();
    PanelRequest request;
    request.kind = PanelRequest::ChooseFolder;
    request.prompt = QStringLiteral("Save");
    request.title = QStringLiteral("Choose Directory for Results");
    request.directory = m_sResultsFolder.empty() ? QDir::homePath() : qstr(m_sResultsFolder);
    folderPanelDidEnd(runPanel(request));
}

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
    std::list<SplitFragment> parts = buildSplitFragments();
    if (parts.empty())
        return;
    showPropgress(true);
    splitFragments(std::move(parts), folder, checkReplace);
    showPropgress(false);
}

void VantrelAppDelegate::splitBySilenceToFolder(const QString& folder, bool checkReplace)
{
    std::list<SplitFragment> parts = buildSilenceFragments();
    if (parts.empty())
        return;
    showPropgress(true);
    splitFragments(std::move(parts), folder, checkReplace);
    showPropgress(false);
}

namespace
{
// The names of a run's parts, in order: "Performer - Title" or the document's stem with a
// counter, made safe and unique within the run (" (2)", " (3)" ...). Empty: no usable name.
std::vector<std::wstring> PartNames(const std::list<SplitFragment>& parts,
                                    const FileInfoStruct& info,
                                    const std::function<std::wstring(int)>& counted)
{
    const std::wstring ext = PartExtension(info.FileType, info.FileName);
    std::vector<std::wstring> names;
    std::set<std::wstring> used;
    int counter = 1;
    for (const SplitFragment& part : parts)
    {
        std::wstring name;
        if (!part.Performer.empty() || !part.Title.empty())
        {
            const std::wstring stem = part.Performer + L" - " + part.Title;
            name = SafeFileName(stem, ext);
            for (int n = 2; !name.empty() && used.count(name); ++n)
                name = SafeFileName(stem, L" (" + std::to_wstring(n) + L")" + ext);
        }
        else
        {
            name = counted(counter++);
            // A counted name may meet a name from texts ("talk-01.mp3" as a title).
            const std::wstring stem = StemOf(name);
            for (int n = 2; !name.empty() && used.count(name); ++n)
                name = SafeFileName(stem, L" (" + std::to_wstring(n) + L")" + ext);
        }
        if (!name.empty())
            used.insert(name);
        names.push_back(name);
    }
    return names;
}

// Anything at the path, a dangling link included, counts as taken.
bool EntryExists(const std::wstring& path)
{
    boost::system::error_code ec;
    return boost::filesystem::symlink_status(ToPath(path), ec).type() !=
           boost::filesystem::file_not_found && !ec;
}

// Permissions for a new part: those of the file it replaces, else what the umask leaves.
mode_t NewFileMode(const std::wstring& target)
{
    struct stat st;
    if (::stat(ToPath(target).c_str(), &st) == 0)
        return st.st_mode & 07777;
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

// Removes a working file when it goes out of scope, unless it was put in place.
class WorkingFile
{
public:
    explicit WorkingFile(std::wstring path) : m_sPath(std::move(path)) {}
    ~WorkingFile()
    {
        if (!m_sPath.empty())
            RemoveFileQuietly(m_sPath);
    }
    WorkingFile(const WorkingFile&) = delete;
    WorkingFile& operator=(const WorkingFile&) = delete;
    const std::wstring& path() const { return m_sPath; }
    /// Renames the file over `target`; true when it is there.
    bool moveTo(const std::wstring& target)
    {
        const std::string from = ToPath(m_sPath).string();
        ::chmod(from.c_str(), NewFileMode(target));
        // A file that is replaced must not be lost to a crash right after the rename.
        if (EntryExists(target))
        {
            const int fd = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
            const bool synced = fd >= 0 && ::fsync(fd) == 0;
            if (fd >= 0)
                ::close(fd);
            if (!synced)
                return false;
        }
        if (::rename(from.c_str(), ToPath(target).c_str()) != 0)
            return false;
        m_sPath.clear();
        return true;
    }

private:
    std::wstring m_sPath;
};

}  // namespace

void VantrelAppDelegate::splitFragments(std::list<SplitFragment> parts, const QString& folder,
                                        bool checkReplace)
{
    if (parts.empty() || !m_pCurrentAudioFile)
        return;
    const FileInfoStruct info = *m_pCurrentAudioFile->GetFileInfo();
    const std::vector<std::wstring> names = PartNames(
        parts, info, [&](int counter) { return createName(info.FileName, counter); });
    const std::wstring dir = wstr(folder);

    if (checkReplace)
    {
        for (const std::wstring& name : names)
        {
            if (!name.empty() && EntryExists(wstr(appendPathComponent(folder, qstr(name)))))
            {
                m_SplitFragments = parts;
                showReplaceDialog();
                return;
            }
        }
    }

    const int fadeIn = fadeInDuration();
    const int fadeOut = fadeOutDuration();
    const std::wstring ext = PartExtension(info.FileType, info.FileName);
    SplitApp* app = wxGetApp();
    size_t index = 0;
    for (const SplitFragment& part : parts)
    {
        const std::wstring& name = names[index++];
        if (name.empty())
        {
            KVMessageBox(L"Unable to create the name of part.");
            return;
        }
        const std::wstring path = wstr(appendPathComponent(folder, qstr(name)));
        // Never over the open document's file (nor the source a long path's copy stands
        // for) nor over any source in use.
        if (isDocumentSource(path) || app->GetFileCtrlrManager()->FindCtrlrOfFile(path))
        {
            KVMessageBox(L"Unable to save fragment.");
            return;
        }
        // The part is made complete under a name of its own beside the target and then
        // renamed over it, so that a failure never touches a file that is there already.
        WorkingFile working(CreateTempFileIn(dir, L".KVP%%%%%%%%" + ext));
        if (working.path().empty() ||
            !app->CreateAudioFileFromFragment(m_pCurrentAudioFile, part, working.path(), keepAliveProgress()))
        {
            KVMessageBox(L"Unable to save fragment.");
            return;
        }
        keepAlive();
        const int in = part.Start > 0 ? fadeIn : 0;
        const int out = static_cast<uint32_t>(part.Start + part.Length) < info.Length ? fadeOut : 0;
        if (!app->GetGainModifier()->ApplyFade(working.path(), in, out))
        {
            KVMessageBox(L"Unable to apply fade effects.");
            return;
        }
        if (!working.moveTo(path))
        {
            KVMessageBox(L"Unable to save fragment.");
            return;
        }
        keepAlive();
    }
}

std::wstring VantrelAppDelegate::createName(const std::wstring& fileName, int counter) const
{
    wchar_t number[32];
    std::swprintf(number, sizeof(number) / sizeof(number[0]), L"-%02d", counter);
    const int type = m_pCurrentAudioFile ? m_pCurrentAudioFile->GetFileInfo()->FileType
                                         : FileTypeOther;
    return SafeFileName(StemOf(fileName) + number, PartExtension(type, fileName));
}

void VantrelAppDelegate::showReplaceDialog()
{
    PanelRequest request;
    request.kind = PanelRequest::ReplaceQuestion;
    request.title = QStringLiteral("The folder already contains files with the same name. "
                                   "Do you want to replace the existing files?");
    replaceAlertDidEnd(runPanel(request) == QStringLiteral("Replace"));
}

void VantrelAppDelegate::replaceAlertDidEnd(bool replace)
{
    if (!replace)
        return;
    showPropgress(true);
    splitFragments(m_SplitFragments, qstr(m_sResultsFolder), false);
    showPropgress(false);
}
