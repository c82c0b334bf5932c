// The tag file layer: linking id3lib tags to files by wide path, and writing them back.
#include "tagfile/ID3_Tag.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <utility>
#include <vector>

#include <boost/filesystem/operations.hpp>

#include <id3/field.h>
#include <id3/readers.h>
#include <id3/writer.h>

#include "base/FileDescriptor.h"
#include "base/FilePaths.h"
#include "base/FileReplacement.h"
#include "base/StringConversions.h"
#include "base/TempFiles.h"
#include "base/WorkingCopy.h"
#include "tagfile/SafeTagCopy.h"
#include "tagfile/TagFileIO.h"

namespace tagfile
{
namespace
{
// Collects what the library renders.
class StringWriter : public ID3_Writer
{
public:
    using ID3_Writer::writeChars;
    void close() override {}
    void flush() override {}
    pos_type getCur() override { return static_cast<pos_type>(m_Data.size()); }
    size_type writeChars(const char_type buf[], size_type len) override
    {
        m_Data.append(reinterpret_cast<const char*>(buf), len);
        return len;
    }
    const std::string& Data() const { return m_Data; }

private:
    std::string m_Data;
};

// What the library parses in place of a file: a head held in memory (the safe copy of the
// file's leading ID3v2 tags, or nothing), then the file's bytes from tailFrom on. Positions
// are those of that sequence. An "ID3" that starts the tail (a header the safe copy did not
// take) reads as zeros: the library would parse the tag behind it unvetted. The library
// steps through its input a byte at a time with position calls, which a file stream answers
// with a seek and a refill each; here they are plain numbers and the bytes come from memory
// or one cached block.
class SplicedReader : public ID3_Reader
{
public:
    using ID3_Reader::readChars;
    SplicedReader(const std::string& head, std::istream& file, size_t tailFrom, size_t fileSize)
        : m_Head(head), m_File(file), m_TailFrom(tailFrom),
          m_End(head.size() + (fileSize > tailFrom ? fileSize - tailFrom : 0))
    {
        char magic[3] = {0, 0, 0};
        m_File.clear();
        m_File.seekg(static_cast<std::streamoff>(tailFrom), std::ios::beg);
        if (fileSize > tailFrom && m_File.read(magic, 3) && std::memcmp(magic, "ID3", 3) == 0)
            m_Masked = 3;
        m_File.clear();
    }
    void close() override {}
    pos_type getBeg() override { return 0; }
    pos_type getEnd() override { return static_cast<pos_type>(m_End); }
    pos_type getCur() override { return static_cast<pos_type>(m_Cur); }
    pos_type setCur(pos_type pos) override
    {
        m_Cur = std::min<size_t>(pos, m_End);
        return static_cast<pos_type>(m_Cur);
    }
    int_type peekChar() override
    {
        char_type c = 0;
        return Read(m_Cur, &c, 1) == 1 ? static_cast<int_type>(c) : END_OF_READER;
    }
    size_type readChars(char_type buf[], size_type len) override
    {
        const size_t n = Read(m_Cur, buf, len);
        m_Cur += n;
        return static_cast<size_type>(n);
    }

private:
    size_t Read(size_t pos, char_type* buf, size_t len)
    {
        size_t done = 0;
        len = pos < m_End ? std::min(len, m_End - pos) : 0;
        while (done < len)
        {
            const size_t at = pos + done;
            if (at < m_Head.size())
            {
                const size_t n = std::min(len - done, m_Head.size() - at);
                std::memcpy(buf + done, m_Head.data() + at, n);
                done += n;
                continue;
            }
            // The file's bytes go through one cached block: the library reads them a few
            // bytes (or one byte) at a time.
            const size_t fileAt = m_TailFrom + (at - m_Head.size());
            if (fileAt < m_BlockAt || fileAt >= m_BlockAt + m_Block.size())
            {
                m_Block.resize(kBlock);
                m_File.clear();
                m_File.seekg(static_cast<std::streamoff>(fileAt), std::ios::beg);
                m_File.read(m_Block.data(), static_cast<std::streamsize>(kBlock));
                m_Block.resize(static_cast<size_t>(std::max<std::streamsize>(m_File.gcount(), 0)));
                m_BlockAt = fileAt;
                m_File.clear();
                if (m_Block.empty())
                    break;
            }
            const size_t n = std::min(len - done, m_BlockAt + m_Block.size() - fileAt);
            std::memcpy(buf + done, m_Block.data() + (fileAt - m_BlockAt), n);
            for (size_t i = fileAt; i < m_TailFrom + m_Masked && i < fileAt + n; ++i)
                buf[done + (i - fileAt)] = 0;
            done += n;
        }
        return done;
    }

    static const size_t kBlock = 4096;
    const std::string& m_Head;
    std::istream& m_File;
    size_t m_TailFrom;
    size_t m_End;
    size_t m_Masked = 0;  ///< leading bytes of the tail read as zeros
    size_t m_Cur = 0;
    std::vector<char> m_Block;
    size_t m_BlockAt = 0;
};

// Reads the first `size` bytes of a file at any offset through one cached block: the safe
// copy reads a tag's frame headers a few bytes at a time, and a file stream would drop its
// buffer at every seek. A read longer than the block goes straight to its destination.
class BlockReader
{
public:
    BlockReader(std::istream& file, size_t size) : m_File(file), m_Size(size) {}
    bool Read(size_t at, size_t n, std::string& out)
    {
        if (at >= m_Size)
            return n == 0;
        if (n > m_Size - at)
        {
            Read(at, m_Size - at, out);
            return false;
        }
        if (at >= m_BlockAt && at + n <= m_BlockAt + m_Block.size())
        {
            out.append(m_Block, at - m_BlockAt, n);
            return true;
        }
        if (n >= kBlock)
            return ReadFile(at, n, out);
        m_Block.clear();
        m_BlockAt = at;
        ReadFile(at, std::min(kBlock, m_Size - at), m_Block);
        const size_t got = std::min(n, m_Block.size());
        out.append(m_Block, 0, got);
        return got == n;
    }

private:
    bool ReadFile(size_t at, size_t n, std::string& out)
    {
        const size_t old = out.size();
        out.resize(old + n);
        m_File.clear();
        m_File.seekg(static_cast<std::streamoff>(at), std::ios::beg);
        m_File.read(&out[old], static_cast<std::streamsize>(n));
        const size_t got = static_cast<size_t>(std::max<std::streamsize>(m_File.gcount(), 0));
        out.resize(old + got);
        m_File.clear();
        return got == n;
    }

    static constexpr size_t kBlock = 65536;
    std::istream& m_File;
    size_t m_Size;
    std::string m_Block;
    size_t m_BlockAt = 0;
};

const wchar_t kSuffixChars[] = L"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

// The working copy's name before its unique suffix: in TEMP_DIR_PATH under the file's base
// name when both are known, else the file's own name.
std::wstring WorkingCopyBase(const std::wstring& file)
{
    // The run's own folder (which the MP3 controller set) is checked at every use.
    const std::wstring folder = RunFolderNow(GetTempDirPath());
    const size_t slash = file.rfind(L'/');
    if (folder.empty() || slash == std::wstring::npos)
        return file;
    std::wstring name = folder;
    if (name.back() != L'/')
        name += L'/';
    return name + file.substr(slash + 1);
}

// Creates base + ".XXXXXX" exclusively, the X replaced so that the name is new, and hands its
// descriptor back in `fd`. Empty on failure.
std::wstring CreateWorkingCopy(const std::wstring& base, int* fd)
{
    return CreateNewFile([&base]() {
        boost::system::error_code ec;
        const std::string random = boost::filesystem::unique_path("%%%%%%%%%%%%", ec).string();
        if (ec)
            return std::wstring();
        std::wstring name = base + L".";
        for (int i = 0; i < 6; ++i)
        {
            const unsigned v = static_cast<unsigned char>(random[2 * i]) * 16u +
                               static_cast<unsigned char>(random[2 * i + 1]);
            name += kSuffixChars[v % (sizeof(kSuffixChars) / sizeof(wchar_t) - 1)];
        }
        return name;
    }, 0600, fd);
}

// id3lib's whole-tag rendering (ID3_Tag::Render) copies the tag, and that copy deletes its
// frames' iterators through a base class without a virtual destructor; the tags are
// therefore rendered here frame by frame (ID3v2) and field by field (ID3v1).
const size_t kPadMax = 4096;        // most padding kept to write a tag in place
const size_t kPadMultiple = 2048;   // a new tag pads the file to a multiple of this
const size_t kHeaderSize = 10;
const size_t kId3v1Size = 128;

// Deletes an iterator that id3lib allocated as a derived type whose base destructor is not
// virtual; its destructor has nothing to release.
template <typename T>
void ReleaseIterator(T* it)
{
    ::operator delete(static_cast<void*>(it));
}

// The 8-bit text of a field: ISO-8859-1 as stored, UTF-16 converted to the code page it fits
// (Western, else Windows-1251, '?' for what neither holds).
std::string FieldText8(ID3_Field* field, size_t limit)
{
    if (!field)
        return std::string();
    const ID3_TextEnc enc = field->GetEncoding();
    if (enc == ID3TE_UTF16)
    {
        const size_t count = std::min<size_t>(1024, field->Size() / sizeof(unicode_t));
        std::vector<unicode_t> units(count + 1, 0);
        if (count > 0)
            field->Get(units.data(), count);
        size_t n = 0;
        while (n < count && units[n] != 0)
            ++n;
        const std::string be(reinterpret_cast<const char*>(units.data()), n * sizeof(unicode_t));
        const std::wstring wide = UTF16BEToWSTR(be);
        std::string text;
        if (!WSTRToText8(wide, text))
            text = WSTRToCP1251(wide);
        return text.substr(0, limit);
    }
    if (enc != ID3TE_ISO8859_1)
        return std::string();
    std::vector<char> buf(limit + 2, 0);
    field->Get(buf.data(), limit);
    return std::string(buf.data(), strnlen(buf.data(), limit));
}

std::string FrameText8(const ::ID3_Tag& tag, ID3_FrameID id, size_t limit)
{
    ID3_Frame* f = tag.Find(id);
    return f ? FieldText8(f->GetField(ID3FN_TEXT), limit) : std::string();
}

// The number of an ID3v1 genre written as "(n)...", "n" or its name ("Jazz", in any case);
// 255 for none.
uint8_t GenreNumber(const std::string& text)
{
    size_t i = text.size() > 0 && text[0] == '(' ? 1 : 0;
    int n = -1;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9' && n < 1000)
        n = (n < 0 ? 0 : n * 10) + (text[i++] - '0');
    if (n >= 0)
        return n <= 255 ? static_cast<uint8_t>(n) : 255;
    for (size_t g = 0; g < ID3_NR_OF_V1_GENRES; ++g)
        if (ID3_v1_genre_description[g] && strcasecmp(text.c_str(), ID3_v1_genre_description[g]) == 0)
            return static_cast<uint8_t>(g);
    return 255;
}

// The 128-byte ID3v1.1 tag of the tag's frames (ID3v1 text is 8-bit).
std::string RenderV1(const ::ID3_Tag& tag)
{
    std::string out(128, '\0');
    out.replace(0, 3, "TAG");
    auto put = [&out](size_t at, const std::string& text, size_t room) {
        out.replace(at, std::min(room, text.size()), text.substr(0, room));
    };
    put(3, FrameText8(tag, ID3FID_TITLE, 30), 30);
    put(33, FrameText8(tag, ID3FID_LEADARTIST, 30), 30);
    put(63, FrameText8(tag, ID3FID_ALBUM, 30), 30);
    put(93, FrameText8(tag, ID3FID_YEAR, 4), 4);
    const int track = std::atoi(FrameText8(tag, ID3FID_TRACKNUM, 16).c_str());
    const std::string comment = FrameText8(tag, ID3FID_COMMENT, 30);
    if (track > 0 && track <= 255)
    {
        put(97, comment, 28);
        out[125] = '\0';
        out[126] = static_cast<char>(track);
    }
    else
    {
        put(97, comment, 30);
    }
    out[127] = static_cast<char>(GenreNumber(FrameText8(tag, ID3FID_CONTENTTYPE, 64)));
    return out;
}

// The library tag's frames, rendered one by one.
std::string RenderFrames(const ::ID3_Tag& tag)
{
    StringWriter frames;
    ::ID3_Tag::ConstIterator* it = tag.CreateIterator();
    while (const ID3_Frame* f = it->GetNext())
        f->Render(frames);
    ReleaseIterator(it);
    return frames.Data();
}

// Header and frames of the ID3v2.3 tag, padded: to the old tag's size when the frames fit
// it with less than kPadMax to spare (so the tag is written in place), else so that the
// file's size becomes a multiple of kPadMultiple. Empty when there are no frames.
std::string RenderV2(const std::string& frames, size_t prepended, size_t dataAndAppended)
{
    if (frames.empty())
        return std::string();
    const size_t content = kHeaderSize + frames.size();
    size_t total;
    if (prepended >= content && prepended - content < kPadMax)
        total = prepended;
    else
        total = ((content + dataAndAppended) / kPadMultiple + 1) * kPadMultiple - dataAndAppended;
    const size_t body = total - kHeaderSize;
    std::string out = "ID3";
    out += static_cast<char>(3);
    out += static_cast<char>(0);
    out += static_cast<char>(0);
    out += static_cast<char>((body >> 21) & 0x7F);
    out += static_cast<char>((body >> 14) & 0x7F);
    out += static_cast<char>((body >> 7) & 0x7F);
    out += static_cast<char>(body & 0x7F);
    out += frames;
    out.resize(total, '\0');
    return out;
}

// Writes head, then the bytes of `file` from offset `from` up to `until` (or its end when
// until is npos), into a new working copy, and puts that in the place of `name`. On any
// failure `name` keeps its content. The stream is closed on return.
bool RewriteThroughWorkingCopy(const std::wstring& name, boost::filesystem::fstream& file,
                               const std::string& head, size_t from, size_t until)
{
    const std::wstring base = WorkingCopyBase(name);
    if (base.size() + 7 > ID3_Tag::kMaxWorkingName)
        return false;
    // Written and copied from through the descriptor it was made with: whatever takes its
    // name meanwhile gives the file none of its bytes.
    int made = -1;
    WorkingCopy copy(CreateWorkingCopy(base, &made));
    FileDescriptor out(made);
    if (copy.Empty() || out.Get() < 0)
        return false;

    bool ok = WriteAll(out.Get(), head.data(), head.size());
    file.clear();
    file.seekg(static_cast<std::streamoff>(from), std::ios::beg);
    ok = ok && static_cast<bool>(file);
    std::vector<char> block(kCopyBlock);
    size_t left = until;
    while (ok && left > 0)
    {
        const size_t want = std::min(kCopyBlock, left);
        file.read(block.data(), static_cast<std::streamsize>(want));
        const std::streamsize got = file.gcount();
        if (got > 0 && !WriteAll(out.Get(), block.data(), static_cast<size_t>(got)))
            ok = false;
        if (until != std::string::npos)
            left -= static_cast<size_t>(std::max<std::streamsize>(got, 0));
        if (got < static_cast<std::streamsize>(want))
        {
            // The end of the file, or a read error that must not pass as the end.
            if (file.bad() || (until != std::string::npos && left > 0))
                ok = false;
            break;
        }
    }
    file.close();
    return ok && FileReplacement::ReplaceWithCopyOf(out.Get(), name);
}
}  // namespace

ID3_Tag::ID3_Tag(const wchar_t* name)
    : ::ID3_Tag(nullptr),
      m_nTagsToParse(kTagAll),
      m_bSomeFrames(false),
      m_nFileTags(0),
      m_bChanged(false),
      m_bOwnV2Frames(false),
      m_nFileSize(0),
      m_nPrependedBytes(0),
      m_nAppendedBytes(0)
{
    m_NameBuffer[0] = 0;
    if (name)
        Link(name, kTagAll);
}

ID3_Tag::~ID3_Tag() {}

size_t ID3_Tag::Link(const wchar_t* name, unsigned short tagTypes)
{
    return Link(name, tagTypes, std::vector<ID3_FrameID>());
}

size_t ID3_Tag::Link(const wchar_t* name, unsigned short tagTypes,
                     const std::vector<ID3_FrameID>& frames)
{
    m_nTagsToParse = tagTypes;
    m_FrameIds.clear();
    m_bSomeFrames = !frames.empty();
    ID3_FrameInfo info;
    for (ID3_FrameID id : frames)
        for (const char* text : {info.LongName(id), info.ShortName(id)})
            if (text && *text)
                m_FrameIds.push_back(text);
    if (!name)
        return 0;
    m_sFileName = name;
    m_bChanged = true;
    ParseFile();
    return m_nPrependedBytes;
}

size_t ID3_Tag::Link(const wchar_t* name, bool parseID3v1, bool parseLyrics3)
{
    unsigned short types = 0;
    if (parseID3v1)
        types |= kTagV1;
    if (parseLyrics3)
        types |= kTagLyrics3;
    return Link(name, types);
}

size_t ID3_Tag::Link(ID3_Reader& reader, unsigned short tagTypes)
{
    m_nTagsToParse = tagTypes;
    m_sFileName.clear();
    m_bChanged = true;
    m_FrameIds.clear();
    m_bSomeFrames = false;
    ::ID3_Tag::Link(reader, static_cast<flags_t>(tagTypes));
    TakeParsedState();
    return m_nPrependedBytes;
}

void ID3_Tag::ParseFile()
{
    boost::filesystem::ifstream file;
    if (dami::openReadableFile(FileReplacement::WritePathOf(m_sFileName).c_str(), file) != ID3E_NoError)
        return;
    file.seekg(0, std::ios::end);
    const std::streamoff end = file.tellg();
    file.seekg(0, std::ios::beg);
    const size_t fileSize = end > 0 ? static_cast<size_t>(end) : 0;
    unsigned char head[kHeaderSize];
    const size_t tagSize = fileSize >= kHeaderSize &&
                                   file.read(reinterpret_cast<char*>(head), kHeaderSize)
                               ? SafeTagCopy::TagSize(head)
                               : 0;
    file.clear();
    file.seekg(0, std::ios::beg);
    const size_t tagEnd = std::min(tagSize, fileSize);
    if (!(m_nTagsToParse & kTagV2))
    {
        // The library looks for the first audio frame from where its input starts: it is
        // shown the file from the end of a leading ID3v2 tag, which it would step through
        // byte by byte and does not parse here (unless the tag reaches into the last bytes,
        // where the appended tags are looked for).
        const std::string none;
        const size_t from = tagEnd + kId3v1Size <= fileSize ? tagEnd : 0;
        SplicedReader reader(none, file, from, fileSize);
        ::ID3_Tag::Link(reader, static_cast<flags_t>(m_nTagsToParse));
        TakeParsedState();
        m_nFileSize = fileSize;
        file.close();
        return;
    }
    // The library never sees the file's own ID3v2 tags: damaged frames can crash its parser,
    // and it cannot read v2.4. It parses a safe copy of them (of every tag stacked at the
    // start) in front of the rest of the file.
    BlockReader tagReader(file, fileSize);
    SafeTagCopy::KeepFrame keep;
    if (m_bSomeFrames)
        keep = [this](const std::string& id) {
            return std::find(m_FrameIds.begin(), m_FrameIds.end(), id) != m_FrameIds.end();
        };
    size_t tagsEnd = 0;
    const std::string copy = SafeTagCopy::ParsedByLibrary(SafeTagCopy::MakeStacked(
        fileSize,
        [&tagReader](size_t at, size_t n, std::string& out) { return tagReader.Read(at, n, out); },
        keep, tagsEnd));
    file.clear();
    SplicedReader reader(copy, file, tagsEnd, fileSize);
    ::ID3_Tag::Link(reader, static_cast<flags_t>(m_nTagsToParse));
    TakeParsedState();
    if (tagsEnd > 0)
    {
        m_nPrependedBytes = m_nPrependedBytes + tagsEnd - std::min(copy.size(), m_nPrependedBytes);
        m_nFileTags |= kTagV2;
    }
    m_nFileSize = fileSize;
    file.close();
}

void ID3_Tag::TakeParsedState()
{
    m_nPrependedBytes = ::ID3_Tag::GetPrependedBytes();
    m_nAppendedBytes = ::ID3_Tag::GetAppendedBytes();
    m_nFileSize = ::ID3_Tag::GetFileSize();
    m_nFileTags = 0;
    const ID3_TagType types[] = {ID3TT_ID3V1, ID3TT_ID3V2, ID3TT_LYRICS3, ID3TT_LYRICS3V2,
                                 ID3TT_MUSICMATCH};
    for (ID3_TagType t : types)
        if (::ID3_Tag::HasTagType(t))
            m_nFileTags |= static_cast<unsigned short>(t);
}

void ID3_Tag::SetID3v2Frames(std::string frames)
{
    m_sV2Frames = std::move(frames);
    m_bOwnV2Frames = true;
    m_bChanged = true;
}

void ID3_Tag::Clear()
{
    ::ID3_Tag::Clear();
    m_bOwnV2Frames = false;
    m_sV2Frames.clear();
    m_sFileName.clear();
    m_FrameIds.clear();
    m_bSomeFrames = false;
    m_sUpdateFile.clear();
    m_nFileTags = 0;
    m_bChanged = false;
    m_nFileSize = 0;
    m_nPrependedBytes = 0;
    m_nAppendedBytes = 0;
}

const wchar_t* ID3_Tag::GetFileName() const
{
    if (m_sFileName.empty())
        return nullptr;
    const size_t n = std::min<size_t>(m_sFileName.size(), 1024);
    std::wmemcpy(m_NameBuffer, m_sFileName.data(), n);
    m_NameBuffer[n] = 0;
    return m_NameBuffer;
}

bool ID3_Tag::HasChanged() const { return m_bChanged || ::ID3_Tag::HasChanged(); }

size_t ID3_Tag::GetDataSize() const
{
    const size_t tags = m_nPrependedBytes + m_nAppendedBytes;
    return m_nFileSize > tags ? m_nFileSize - tags : 0;
}

std::string ID3_Tag::GetRawFrameData(const char* frameId) const
{
    if (!frameId || std::strlen(frameId) != 4 || m_sFileName.empty())
        return std::string();
    boost::filesystem::ifstream file;
    if (dami::openReadableFile(FileReplacement::WritePathOf(m_sFileName).c_str(), file) != ID3E_NoError)
        return std::string();
    unsigned char head[10];
    if (!file.read(reinterpret_cast<char*>(head), 10) || std::memcmp(head, "ID3", 3) != 0 ||
        head[3] != 3)
        return std::string();
    const size_t size = (size_t(head[6] & 0x7F) << 21) | (size_t(head[7] & 0x7F) << 14) |
                        (size_t(head[8] & 0x7F) << 7) | size_t(head[9] & 0x7F);
    std::string body(size, '\0');
    file.read(&body[0], static_cast<std::streamsize>(size));
    body.resize(static_cast<size_t>(std::max<std::streamsize>(file.gcount(), 0)));
    if (head[5] & 0x80)
        body = SafeTagCopy::Resynchronise(body);  // ID3v2.3 unsynchronises the whole tag
    size_t pos = 0;
    if ((head[5] & 0x40) && body.size() >= 4)
        pos = 4 + ((size_t(static_cast<unsigned char>(body[0])) << 24) |
                   (size_t(static_cast<unsigned char>(body[1])) << 16) |
                   (size_t(static_cast<unsigned char>(body[2])) << 8) |
                   size_t(static_cast<unsigned char>(body[3])));
    while (pos + 10 <= body.size() && body[pos] != 0)
    {
        const unsigned char* h = reinterpret_cast<const unsigned char*>(body.data() + pos);
        const size_t n = (size_t(h[4]) << 24) | (size_t(h[5]) << 16) | (size_t(h[6]) << 8) | size_t(h[7]);
        if (n > body.size() - pos - 10)
            break;
        const bool packed = (h[9] & 0xC0) != 0;  // compressed or encrypted
        if (!packed && std::memcmp(h, frameId, 4) == 0)
            return body.substr(pos + 10, n);
        pos += 10 + n;
    }
    return std::string();
}

unsigned short ID3_Tag::Update(unsigned short tagTypes, const wchar_t* target)
{
    const std::wstring name = target ? std::wstring(target) : m_sFileName;
    if (name.empty())
        return 0;
    // A live staging file (a part's, beside its target) is opened through its descriptor,
    // whatever stands at its name now; the working copy still takes its place by the name.
    boost::filesystem::fstream file;
    ID3_Err code = dami::openWritableFile(FileReplacement::WritePathOf(name).c_str(), file);
    m_nFileSize = dami::getFileSize(file);
    if (code == ID3E_NoFile)
        code = dami::createFile(name.c_str(), file);
    if (code != ID3E_NoError)
        return 0;
    m_sUpdateFile = name;

    unsigned short written = 0;
    if ((tagTypes & kTagV2) && HasChanged() && (!m_bSomeFrames || m_bOwnV2Frames))
    {
        const size_t n = RenderV2ToFile(*this, file);
        m_nPrependedBytes = n;
        if (n != 0)
            written |= kTagV2;
    }
    if ((tagTypes & kTagV1) && (!HasTagType(kTagV1) || HasChanged()))
    {
        const bool had = HasTagType(kTagV1);
        const size_t n = RenderV1ToFile(*this, file);
        if (n != 0)
        {
            if (!had)
                m_nAppendedBytes += n;
            written |= kTagV1;
        }
    }
    m_bChanged = false;
    m_nFileTags |= written;
    m_nFileSize = dami::getFileSize(file);
    file.close();
    m_sUpdateFile.clear();
    return written;
}

unsigned short ID3_Tag::Strip(unsigned short tagTypes)
{
    if (m_sFileName.empty())
        return 0;
    const bool stripV2 = (tagTypes & kTagV2) && HasTagType(kTagV2);
    const bool stripAppended = (tagTypes & kTagAppended) != 0;
    unsigned short removed = stripAppended ? static_cast<unsigned short>(m_nFileTags & kTagAppended) : 0;
    if (stripV2)
        removed |= kTagV2;
    if (removed == 0)
        return 0;

    boost::filesystem::fstream file;
    if (dami::openWritableFile(FileReplacement::WritePathOf(m_sFileName).c_str(), file) != ID3E_NoError)
        return 0;
    const size_t size = dami::getFileSize(file);
    const size_t from = stripV2 ? m_nPrependedBytes : 0;
    size_t keep = size > from ? size - from : 0;
    if (stripAppended)
        keep = std::min(keep, GetDataSize() + (stripV2 ? 0 : m_nPrependedBytes));
    // The new content is built in a working copy that then replaces the file whole.
    if (!RewriteThroughWorkingCopy(m_sFileName, file, std::string(), from, keep))
        return 0;

    if (stripV2)
        m_nPrependedBytes = 0;
    if (stripAppended)
        m_nAppendedBytes = 0;
    m_nFileSize = keep;
    m_nFileTags = static_cast<unsigned short>(m_nFileTags & ~removed);
    m_bChanged = true;
    return removed;
}

std::string RenderID3v2Tag(const ::ID3_Tag& tag) { return RenderV2(RenderFrames(tag), 0, 0); }

std::string RenderID3v2Tag(const std::string& frames) { return RenderV2(frames, 0, 0); }

size_t RenderV2ToFile(ID3_Tag& tag, boost::filesystem::fstream& file)
{
    if (!file.is_open() || file.fail())
        return 0;
    const std::string bytes = RenderV2(tag.m_bOwnV2Frames ? tag.m_sV2Frames : RenderFrames(tag),
                                       tag.m_nPrependedBytes,
                                       tag.GetDataSize() + tag.m_nAppendedBytes);
    const size_t n = bytes.size();

    // In place when the size is unchanged, or when the file is still empty. (A file of no
    // audio but an ID3v1 tag goes through the working copy, which keeps that tag.)
    if (n == tag.m_nPrependedBytes || (tag.m_nPrependedBytes == 0 && tag.m_nFileSize == 0))
    {
        file.seekp(0, std::ios::beg);
        file.write(bytes.data(), static_cast<std::streamsize>(n));
        file.flush();
        if (!file)
        {
            file.clear();
            return 0;
        }
        return n;
    }

    const std::wstring name = tag.m_sUpdateFile.empty() ? tag.m_sFileName : tag.m_sUpdateFile;
    if (WorkingCopyBase(name).size() + 7 > ID3_Tag::kMaxWorkingName)
        return 0;
    const bool ok = RewriteThroughWorkingCopy(name, file, bytes, tag.m_nPrependedBytes,
                                              std::string::npos);
    file.clear();
    dami::openWritableFile(FileReplacement::WritePathOf(name).c_str(), file);
    return ok ? n : 0;
}

size_t RenderV1ToFile(ID3_Tag& tag, boost::filesystem::fstream& file)
{
    if (!file.is_open() || file.fail())
        return 0;
    const std::string bytes = RenderV1(tag);
    // The size now, which an ID3v2 rewrite before may have changed.
    const size_t size = dami::getFileSize(file);
    size_t pos = size;
    if (size >= 128)
    {
        char magic[3] = {0, 0, 0};
        file.seekg(static_cast<std::streamoff>(size - 128), std::ios::beg);
        file.read(magic, 3);
        file.clear();
        if (std::memcmp(magic, "TAG", 3) == 0)
            pos = size - 128;
    }
    file.seekp(static_cast<std::streamoff>(pos), std::ios::beg);
    file.write(bytes.data(), 128);
    file.flush();
    if (!file)
    {
        file.clear();
        return 0;
    }
    return 128;
}
}  // namespace tagfile
