// The split's rules as values: cut positions, parts and their names, the number parse.
#include "frontend/SplitPlan.h"

#include <QLocale>
#include <QRegularExpression>

#include <algorithm>
#include <climits>
#include <cwchar>
#include <set>

#include "base/KVFileType.h"
#include "base/Multiplicator.h"
#include "base/StringConversions.h"

namespace
{
// The limit counts bytes of UTF-8, not characters, so a stem of two-byte letters such as "é" is
// cut after half as many characters as one of ASCII.
const size_t kMaxNameBytes = 255;

// The last extension of a file name with its dot; empty when there is none (a leading dot
// starts no extension).
std::wstring ExtensionOf(const std::wstring& name)
{
    // The last dot decides: "live.set.mp3" gives ".mp3", and StemOf then leaves "live.set".
    const std::wstring::size_type dot = name.rfind(L'.');
    if (dot == std::wstring::npos || dot == 0)
        return std::wstring();
    return name.substr(dot);
}

std::wstring StemOf(const std::wstring& name)
{
    // Whatever ExtensionOf finds is cut from the end, so ".profile" and "README" are their own
    // stems.
    return name.substr(0, name.size() - ExtensionOf(name).size());
}

size_t Utf8Size(const std::wstring& text)
{
    // Measured through the conversion because safeFileName's limit is in bytes of the name as
    // written.
    return WSTR2UTF8(text).size();
}

// The counter of a counted name: "-01", "-12", "-100".
std::wstring CounterOf(int counter)
{
    wchar_t number[32];
    // %02d is a minimum width, so counters past 99 grow ("-100") rather than being cut; 32
    // characters hold any int with its dash.
    std::swprintf(number, sizeof(number) / sizeof(number[0]), L"-%02d", counter);
    return number;
}

std::wstring WithoutSeparators(std::wstring text)
{
    // Only the folder separator and NUL are replaced; every other character passes unchanged.
    std::replace(text.begin(), text.end(), L'/', L'_');
    std::replace(text.begin(), text.end(), L'\0', L'_');
    return text;
}
}  // namespace

int SplitPlan::leadingInt(const QString& text)
{
    // Captures digits only, so "3.5" and "12abc" stop at "3" and "12".
    static const QRegularExpression re(QStringLiteral("^\\s*([+-]?\\d+)"));
    const QRegularExpressionMatch m = re.match(text);
    if (!m.hasMatch())
        return 0;
    bool ok = false;
    const qlonglong v = QLocale::c().toLongLong(m.captured(1), &ok);
    // The parse fails when the digits overflow a qlonglong; the sign then picks the end, so
    // "-99999999999999999999" gives INT_MIN.
    if (!ok)
        return m.captured(1).startsWith(QLatin1Char('-')) ? INT_MIN : INT_MAX;
    // A value that fits a qlonglong but not an int is clamped: "3000000000" gives INT_MAX.
    return static_cast<int>(std::max<qlonglong>(INT_MIN, std::min<qlonglong>(INT_MAX, v)));
}

double SplitPlan::leadingDouble(const QString& text)
{
    // Takes "5.", ".5" and "1e3", but not a lone "." or "e3", which give 0.
    static const QRegularExpression re(
        QStringLiteral("^\\s*([+-]?(\\d+\\.?\\d*|\\.\\d+)([eE][+-]?\\d+)?)"));
    const QRegularExpressionMatch m = re.match(text);
    if (!m.hasMatch())
        return 0.0;
    bool ok = false;
    const double v = QLocale::c().toDouble(m.captured(1), &ok);
    // A match the conversion still refuses, such as an exponent past a double's range, reads as 0
    // too.
    return ok ? v : 0.0;
}

double SplitPlan::leadingDecimal(const QString& text)
{
    // Every comma becomes a point, so "-3,5" gives -3.5, while "1,234.5" becomes "1.234.5" and
    // reads as 1.234.
    return leadingDouble(QString(text).replace(QLatin1Char(','), QLatin1Char('.')));
}

QString SplitPlan::numberPattern(int integerDigits, int decimals, bool sign)
{
    QString pattern = sign ? QStringLiteral("[+-]?") : QString();
    // Digits may number zero, so an empty or half-typed field still matches: numberPattern(3, 2,
    // true) takes "", "-", "-12," and "-12,5".
    pattern += QStringLiteral("\\d{0,%1}").arg(integerDigits);
    if (decimals > 0)
        pattern += QStringLiteral("([.,]\\d{0,%1})?").arg(decimals);
    return pattern;
}

std::vector<int> SplitPlan::cutsByCount(uint32_t length, int count)
{
    std::vector<int> cuts;
    if (count <= 1)
        return cuts;
    // Length 10000 ms and count 3 give a step of 3333: lines at 3333 and 6666, and the last part
    // keeps 3334 ms.
    const uint32_t step = length / static_cast<uint32_t>(count);
    // The step is 0 only when the length is below the count, e.g. 5 ms in 10 parts; since it is at
    // least 1 otherwise, length - step below cannot wrap.
    if (step == 0)
        return cuts;
    // At most count - 1 lines: the last part takes the remainder, even where the remainder
    // reaches the step (documents shorter than about count x count ms).
    for (uint64_t p = step; static_cast<int>(cuts.size()) < count - 1 && p <= length - step &&
                            p <= INT_MAX;
         p += step)
        cuts.push_back(static_cast<int>(p));
    return cuts;
}

std::vector<int> SplitPlan::cutsBySize(uint32_t length, int64_t fileSize, double megabytes)
{
    std::vector<int> cuts;
    if (megabytes <= 0 || fileSize <= 0)
        return cuts;
    // The step in ms is the length's share that `megabytes` MiB take of the file: 600000 ms, a
    // file of 60 MiB and 10 MB give 100000 ms.
    const double quotient = static_cast<double>(length) * megabytes * 1024 * 1024 / fileSize;
    // Written as !(>= 1.0) so that a NaN quotient is refused as well.
    if (!(quotient >= 1.0) || quotient > static_cast<double>(INT_MAX))
        return cuts;
    // Truncated to whole ms, so 2.9 gives a step of 2.
    const int step = static_cast<int>(quotient);
    for (uint64_t p = static_cast<uint64_t>(step); p < length && p <= INT_MAX; p += step)
        cuts.push_back(static_cast<int>(p));
    return cuts;
}

std::vector<int> SplitPlan::cutsByTime(uint32_t length, const QString& text)
{
    std::vector<int> cuts;
    // Only the colons' places are checked; "01:30:00" gives a step of 5400000 ms.
    if (text.size() < 8 || text.at(2) != QLatin1Char(':') || text.at(5) != QLatin1Char(':'))
        return cuts;
    const int hh = leadingInt(text.mid(0, 2));
    const int mm = leadingInt(text.mid(3, 2));
    const int ss = leadingInt(text.mid(6, 2));
    // Two characters allow a sign, so "00:-1:30" gives -30 s, which the check below refuses.
    const int step = ((ss + mm * 60) + hh * 3600) * 1000;
    if (step <= 0)
        return cuts;
    for (uint64_t p = static_cast<uint64_t>(step); p <= length && p <= INT_MAX; p += step)
        cuts.push_back(static_cast<int>(p));
    return cuts;
}

std::list<SplitFragment> SplitPlan::fragmentsFromLines(std::vector<Split> lines, uint32_t length)
{
    std::list<SplitFragment> parts;
    // Lines at or past the end (a sheet of a longer rip) close no part.
    lines.erase(std::remove_if(lines.begin(), lines.end(),
                               [length](const Split& line) {
                                   // An unset line (-1) is dropped here, before the cast could
                                   // turn it into a huge position.
                                   return line.Position < 0 ||
                                          static_cast<uint32_t>(line.Position) >= length;
                               }),
                lines.end());
    if (lines.empty())
        return parts;
    // Stable, so lines of one position keep their input order; the loop below lets the later of
    // them give the texts of the part that follows.
    std::stable_sort(lines.begin(), lines.end(),
                     [](const Split& a, const Split& b) { return a.Position < b.Position; });

    // A part before the first line of a sheet (a pregap) has no track number of its own.
    const bool sheet = std::any_of(lines.begin(), lines.end(),
                                   [](const Split& line) { return line.TrackCount > 0; });
    // No texts means the part before the first line.
    auto part = [sheet](int start, int len, const Split* texts) {
        SplitFragment f;
        f.Start = start;
        f.Length = len;
        if (texts)
        {
            f.Title = texts->Title;
            f.Performer = texts->Performer;
            f.Album = texts->Album;
            f.Date = texts->Date;
            f.Track = texts->Track;
            f.TrackCount = texts->TrackCount;
        }
        else if (sheet)
        {
            // -1 survives numberParts, which numbers only parts with Track 0.
            f.Track = -1;
        }
        return f;
    };
    // prev starts at 0, so a line at 0 closes no part and only lends its texts to the part after
    // it.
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
    // Computed in 64 bits because a length above INT_MAX would overflow an int subtraction.
    const int64_t tail = static_cast<int64_t>(length) - prev;
    if (tail > 0)
        parts.push_back(part(prev, static_cast<int>(tail), previous));
    numberParts(parts);
    return parts;
}

void SplitPlan::numberParts(std::list<SplitFragment>& parts)
{
    // Starts at the number of parts and is raised by any higher track number.
    int count = static_cast<int>(parts.size());
    int sheetCount = 0;
    for (const SplitFragment& f : parts)
    {
        count = std::max(count, f.Track);
        sheetCount = std::max(sheetCount, f.TrackCount);
    }
    // With a sheet its count replaces the parts' number: 3 parts of a 12-track sheet count 12.
    if (sheetCount > 0)
    {
        // The sheet's count, but never below a number it gives (a sheet of tracks 5 and 6).
        count = sheetCount;
        for (const SplitFragment& f : parts)
            count = std::max(count, f.Track);
    }
    int number = 0;
    for (SplitFragment& f : parts)
    {
        // Every part, the pregap included, takes a place, so three parts without numbers get 1, 2
        // and 3.
        ++number;
        if (f.Track == 0)
            f.Track = number;
        f.TrackCount = count;
    }
}

std::map<int, int> SplitPlan::silencesByStart(const std::vector<std::pair<int, int>>& intervals)
{
    std::map<int, int> byStart;
    for (const std::pair<int, int>& interval : intervals)
        byStart.insert(interval);  // of one start, the first stays
    return byStart;
}

std::list<SplitFragment> SplitPlan::fragmentsFromSilences(const std::map<int, int>& byStart,
                                                          int64_t length)
{
    std::list<SplitFragment> parts;
    if (byStart.empty())
        return parts;
    // A part is clipped to the length; one left with no length or a negative start is dropped.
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
        // A silence that begins at or before pos moves pos on by its whole duration from pos: pos
        // 5000 and a silence (4000, 2000) give 7000; a silence (0, 800) gives 800 and no part
        // before it.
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
    // The sound after the last silence, up to the end.
    if (length - pos > 0)
        append(pos, length - pos);
    numberParts(parts);
    return parts;
}

std::wstring SplitPlan::partExtension(int fileType, const std::wstring& fileName)
{
    // AAC parts are written as MP4 whatever the source's container, ADTS included.
    if (fileType == FileTypeAAC)
        return L".m4a";
    return ExtensionOf(fileName);
}

std::wstring SplitPlan::safeFileName(const std::wstring& stem, const std::wstring& suffix)
{
    std::wstring head = WithoutSeparators(stem);
    const std::wstring tail = WithoutSeparators(suffix);
    const size_t tailBytes = Utf8Size(tail);
    // A suffix that fills the limit by itself leaves no room for any stem, so the name is refused.
    if (tailBytes >= kMaxNameBytes)
        return std::wstring();
    while (!head.empty() && Utf8Size(head) + tailBytes > kMaxNameBytes)
        head.pop_back();
    const std::wstring name = head + tail;
    // A stem of "." with an empty suffix would name the folder itself.
    if (name.empty() || name == L"." || name == L"..")
        return std::wstring();
    return name;
}

std::wstring SplitPlan::countedName(const std::wstring& fileName, int fileType, int counter)
{
    // "talk.mp3" with counter 3 gives "talk-03.mp3".
    return safeFileName(StemOf(fileName), CounterOf(counter) + partExtension(fileType, fileName));
}

std::vector<std::wstring> SplitPlan::partNames(const std::list<SplitFragment>& parts,
                                               int fileType, const std::wstring& fileName)
{
    const std::wstring ext = partExtension(fileType, fileName);
    std::vector<std::wstring> names;
    std::set<std::wstring> used;
    int counter = 1;
    for (const SplitFragment& part : parts)
    {
        // What a long name loses is its stem's end: the counters and the extension stay.
        std::wstring stem;
        std::wstring counted;
        if (!part.Performer.empty() || !part.Title.empty())
        {
            // Both sides are joined even when one is empty: a title "Intro" alone gives " -
            // Intro".
            stem = part.Performer + L" - " + part.Title;
        }
        else
        {
            stem = StemOf(fileName);
            // The counter advances only for parts without texts, so counted names run 01, 02 ...
            // among those parts alone.
            counted = CounterOf(counter++);
        }
        std::wstring name = safeFileName(stem, counted + ext);
        // A counted name may meet a name from texts ("talk-01.mp3" as a title).
        for (int n = 2; !name.empty() && used.count(name); ++n)
            name = safeFileName(stem, counted + L" (" + std::to_wstring(n) + L")" + ext);
        if (!name.empty())
            used.insert(name);
        names.push_back(name);
    }
    return names;
}

std::vector<GainFragment> SplitPlan::partFades(const std::list<SplitFragment>& parts, uint32_t length,
                                               double zoom, int fadeInMs, int fadeOutMs)
{
    std::vector<GainFragment> fades;
    for (const SplitFragment& part : parts)
    {
        // The first part (start 0) gets no fade-in; the start is truncated, so 1000 ms with a zoom
        // of 2.5 gives 997.
        if (fadeInMs > 0 && part.Start > 0)
            fades.push_back({static_cast<int>(part.Start - zoom), fadeInMs, kFadeFloorDb, 0.0});
        // The fade-out ends at the part's end; the part reaching the document's end gets none.
        if (fadeOutMs > 0 && static_cast<uint32_t>(part.Start + part.Length) < length)
            fades.push_back({part.Start + part.Length - fadeOutMs, fadeOutMs, 0.0, kFadeFloorDb});
    }
    return fades;
}

std::vector<GainFragment> SplitPlan::selectionFades(float start, float length, int fadeInMs, int fadeOutMs)
{
    std::vector<GainFragment> fades;
    if (fadeInMs > 0)
        fades.push_back({static_cast<int>(start), fadeInMs, kFadeFloorDb, 0.0});
    if (fadeOutMs > 0)
        fades.push_back({static_cast<int>(start + length - fadeOutMs), fadeOutMs, 0.0, kFadeFloorDb});
    return fades;
}
