// One writer of ID3 text frames.
#include "tagfile/ID3Writer.h"

#include <cstring>
#include <vector>

#include <id3/field.h>
#include <id3/tag.h>

#include "base/StringConversions.h"
#include "tagfile/ID3_Tag.h"

namespace tagfile
{
namespace
{
// Pairs an id3lib frame ID with the description field its text comes from; a null Field stands for
// the genre, which FillCommon picks by tag version.
struct FrameField
{
    ID3_FrameID Id;
    std::wstring FileInfoStruct::*Field;
};

// The frames of both tags, then those of ID3v2 alone; the genre differs (number / text).
const FrameField kCommonFrames[] = {
    {ID3FID_TITLE, &FileInfoStruct::Title},     {ID3FID_LEADARTIST, &FileInfoStruct::Artist},
    {ID3FID_ALBUM, &FileInfoStruct::Album},     {ID3FID_COMMENT, &FileInfoStruct::Comment},
    {ID3FID_CONTENTTYPE, nullptr},              {ID3FID_TRACKNUM, &FileInfoStruct::Track},
    {ID3FID_YEAR, &FileInfoStruct::Year},
};
// Written only by FillID3v2, after the common frames and always with UTF-16 text; an empty field
// removes its frame.
const FrameField kID3v2Frames[] = {
    {ID3FID_PARTINSET, &FileInfoStruct::Disk},         {ID3FID_BPM, &FileInfoStruct::BPM},
    {ID3FID_COMPOSER, &FileInfoStruct::Composer},      {ID3FID_PUBLISHER, &FileInfoStruct::Publisher},
    {ID3FID_COPYRIGHT, &FileInfoStruct::Copyright},    {ID3FID_WWWUSER, &FileInfoStruct::URL},
};

// The text frames of the description's fields, in the order they are written.
struct TextField
{
    const char* Id;
    std::wstring FileInfoStruct::*Field;
};
// RenderID3v2Frames writes these first, in this order, before the comment, the URL and the
// source's remaining frames; comment and URL are not listed because their language and description
// are handled on their own.
const TextField kTextFields[] = {
    {"TIT2", &FileInfoStruct::Title},     {"TPE1", &FileInfoStruct::Artist},
    {"TALB", &FileInfoStruct::Album},     {"TCON", &FileInfoStruct::GenreString},
    {"TRCK", &FileInfoStruct::Track},     {"TYER", &FileInfoStruct::Year},
    {"TPOS", &FileInfoStruct::Disk},      {"TBPM", &FileInfoStruct::BPM},
    {"TCOM", &FileInfoStruct::Composer},  {"TPUB", &FileInfoStruct::Publisher},
    {"TCOP", &FileInfoStruct::Copyright},
};

// Frames whose values belong to the whole source (its length, loudness, gapless data, time
// line and bytes), false for a part of it.
bool IsWholeSourceFrame(const ID3v2Frames::Frame& frame)
{
    static const char* const kIds[] = {"TLEN", "TSIZ", "RVAD", "RVA2", "CHAP", "CTOC", "MLLT",
                                       "ETCO", "SYTC", "SYLT", "POSS", "SEEK", "ASPI"};
    for (const char* id : kIds)
        if (frame.Id == id)
            return true;
    // TXXX and COMM are judged by their description, so only those that IsWholeSourceValue
    // recognises are dropped from a part; the rest are kept.
    if (frame.Id == "TXXX" || frame.Id == "COMM")
        return ID3v2Frames::IsWholeSourceValue(ID3v2Frames::Description(frame));
    return false;
}

// The URL of a WXXX frame (8-bit bytes after the description) as the description reads it.
std::wstring UrlOf(const ID3v2Frames::Frame& frame)
{
    const std::string& d = frame.Data;
    if (d.empty())
        return std::wstring();
    // Encodings 1 and 2 are UTF-16, so the description ends at a two-byte zero on an even step;
    // encodings 0 and 3 end at one zero byte.
    const bool wide = d[0] == 1 || d[0] == 2;
    size_t at = 1;
    // The bound keeps d[at + 1] inside the data in the wide case, so an unterminated description
    // stops at the end instead of reading past it.
    while (at + (wide ? 1 : 0) < d.size() && !(d[at] == 0 && (!wide || d[at + 1] == 0)))
        at += wide ? 2 : 1;
    // Skips the terminator. Example: d = "\0ab\0http" stops the loop at 3, skips to 4, and the URL
    // is "http"; with no terminator `at` passes the end and the URL is empty.
    at += wide ? 2 : 1;
    if (at >= d.size())
        return std::wstring();
    const std::string url = d.substr(at);
    // Bytes after a zero (padding) are cut, so they never reach the comparison with the
    // description's value.
    return Text8ToWSTR(url.substr(0, url.find('\0')));
}

// Whether a source frame holds `value` as the description reads it, in one value: the part
// or save then carries it as the source holds it (encoding and bytes).
bool HoldsUnchanged(const ID3v2Frames::Frame& frame, const std::wstring& value)
{
    if (frame.Id == "WXXX")
        return UrlOf(frame) == value;
    if (frame.Id[0] == 'T' && frame.Id != "TXXX" && ID3v2Frames::Values(frame).size() > 1)
        return false;  // several values: written anew, joined as ID3v2.3 joins them
    // Every other frame, COMM and TXXX included, is compared by its text as ID3v2Frames::Text
    // reads it.
    return ID3v2Frames::Text(frame) == value;
}

// Whether the text is a language code of ID3v2: three ASCII letters.
bool IsLanguageCode(const std::string& code)
{
    // Example: "eng" and "DEU" pass, "en" and "e1g" fail; nothing checks that the letters name a
    // real language.
    if (code.size() != 3)
        return false;
    for (char c : code)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')))
            return false;
    return true;
}

// The three-byte language of an id3lib comment frame, empty without frame or field; the fourth
// zero of the buffer and strnlen stop the string at three bytes or at an earlier zero.
std::string LanguageOf(ID3_Frame* comment)
{
    ID3_Field* field = comment ? comment->GetField(ID3FN_LANGUAGE) : nullptr;
    if (!field)
        return std::string();
    char code[4] = {0, 0, 0, 0};
    field->Get(code, 3);
    return std::string(code, strnlen(code, 3));
}

void FillCommon(::ID3_Tag& tag, const FileInfoStruct& info, ID3Writer::TagVersion version)
{
    const bool v1 = version == ID3Writer::TagVersion::ID3v1;
    for (const FrameField& f : kCommonFrames)
    {
        // An ID3v1 genre without a text of its own is the genre's (a source's "(8)" stays 8).
        const std::wstring& genre1 =
            info.GenreIndxString.empty() ? info.GenreString : info.GenreIndxString;
        // A null member means the genre: ID3v1 takes genre1, ID3v2 always the genre text.
        const std::wstring& text = f.Field ? info.*f.Field : (v1 ? genre1 : info.GenreString);
        ID3Writer::SetText(tag, f.Id, text, version);
    }
}
}  // namespace

void ID3Writer::SetText(::ID3_Tag& tag, ID3_FrameID id, const std::wstring& text, TagVersion version)
{
    // Find gives the first frame of the ID; further frames of the same ID are neither changed nor
    // removed.
    ID3_Frame* frame = tag.Find(id);
    if (text.empty())
    {
        if (frame)
            delete tag.RemoveFrame(frame);
        return;
    }
    if (!frame)
    {
        // The frame is looked up again after attaching, and the call returns without writing when
        // the tag still has none.
        tag.AttachFrame(new ID3_Frame(id));
        frame = tag.Find(id);
        if (!frame)
            return;
    }
    const bool v1 = version == TagVersion::ID3v1;
    // Frames without an encoding field, such as URL frames, skip this step.
    if (ID3_Field* encoding = frame->GetField(ID3FN_TEXTENC))
        encoding->Set(static_cast<uint32>(v1 ? ID3TE_ISO8859_1 : ID3TE_UTF16));
    if (ID3_Field* field = frame->GetField(ID3FN_TEXT))
    {
        if (v1)
        {
            std::string bytes;
            if (!WSTRToText8(text, bytes))
                return;  // no 8-bit code page holds it: the frame keeps its text
            field->SetEncoding(ID3TE_ISO8859_1);
            field->Set(bytes.c_str());
        }
        else
        {
            // id3lib takes the UTF-16 big-endian bytes as its units, byte for byte.
            const std::string bytes = WSTRToUTF16BE(text);
            // One extra zero unit terminates the string for Set, and the mask drops an odd
            // trailing byte. Example: "Ab" gives 4 bytes, 2 units plus the terminator.
            std::vector<unicode_t> units(bytes.size() / 2 + 1, 0);
            std::memcpy(units.data(), bytes.data(), bytes.size() & ~size_t(1));
            field->SetEncoding(ID3TE_UTF16);
            field->Set(units.data());
        }
    }
    else if (ID3_Field* url = frame->GetField(ID3FN_URL))
    {
        // A URL field takes UTF-8 bytes whatever the tag version.
        url->Set(WSTR2UTF8(text).c_str());
    }
}

void ID3Writer::FillID3v1(::ID3_Tag& tag, const FileInfoStruct& info)
{
    FillCommon(tag, info, TagVersion::ID3v1);
}

void ID3Writer::FillID3v2(::ID3_Tag& tag, const FileInfoStruct& info,
                          const std::string& commentLanguage)
{
    FillCommon(tag, info, TagVersion::ID3v2);
    for (const FrameField& f : kID3v2Frames)
        SetText(tag, f.Id, info.*f.Field, TagVersion::ID3v2);
    // Only the first comment frame, the one SetText wrote, gets a language; a frame without a
    // language field is left as it is.
    ID3_Frame* comment = tag.Find(ID3FID_COMMENT);
    ID3_Field* language = comment ? comment->GetField(ID3FN_LANGUAGE) : nullptr;
    if (!language)
        return;
    // Precedence: a valid requested code, else the frame's own valid code, else the default; a
    // request of "" on a frame holding "xx" ends as "eng".
    if (IsLanguageCode(commentLanguage))
        language->Set(commentLanguage.c_str());
    else if (!IsLanguageCode(LanguageOf(comment)))
        language->Set(kDefaultCommentLanguage);
}

std::string ID3Writer::CommentLanguage(const std::wstring& path)
{
    const std::vector<ID3v2Frames::Frame> frames =
        ID3v2Frames::Read(path, [](const std::string& id) { return id == "COMM"; });
    const int comment = ID3v2Frames::Chosen(frames, "COMM");
    const std::string code = comment < 0 ? std::string() : ID3v2Frames::Language(frames[comment]);
    return IsLanguageCode(code) ? code : std::string();
}

std::string ID3Writer::RenderID3v2Frames(const FileInfoStruct& info,
                                         const std::vector<ID3v2Frames::Frame>& source,
                                         Carry carry)
{
    using Frame = ID3v2Frames::Frame;
    std::vector<Frame> out;
    // Every source frame of a field's ID is marked, so duplicates of that ID are never carried at
    // the end, even when the field is empty.
    std::vector<bool> taken(source.size(), false);  // replaced or left out

    for (const TextField& f : kTextFields)
    {
        // Only the first source frame of the ID is compared and possibly kept unchanged.
        int held = -1;  // the source's frame of that ID
        for (size_t i = 0; i < source.size(); ++i)
            if (source[i].Id == f.Id)
            {
                taken[i] = true;
                if (held < 0)
                    held = static_cast<int>(i);
            }
        const std::wstring& value = info.*f.Field;
        // Since the source frames are already taken, an emptied field removes the frame from the
        // output.
        if (value.empty())
            continue;
        if (held >= 0 && HoldsUnchanged(source[held], value))
            out.push_back(source[held]);
        else
            out.push_back(ID3v2Frames::TextFrame(f.Id, value));
    }

    // The chosen frame's language and description are reused for a new comment, so changing only
    // the text keeps them.
    const int comment = ID3v2Frames::Chosen(source, "COMM");
    std::string language = kDefaultCommentLanguage;
    std::wstring description;
    if (comment >= 0)
    {
        taken[comment] = true;
        description = ID3v2Frames::Description(source[comment]);
        if (IsLanguageCode(ID3v2Frames::Language(source[comment])))
            language = ID3v2Frames::Language(source[comment]);
    }
    if (!info.Comment.empty())
        out.push_back(comment >= 0 && HoldsUnchanged(source[comment], info.Comment)
                          ? source[comment]
                          : ID3v2Frames::CommentFrame(language, description, info.Comment));

    const int url = ID3v2Frames::Chosen(source, "WXXX");
    // Cleared so the URL frame never takes over the comment's description.
    description.clear();
    if (url >= 0)
    {
        taken[url] = true;
        description = ID3v2Frames::Description(source[url]);
    }
    if (!info.URL.empty())
        out.push_back(url >= 0 && HoldsUnchanged(source[url], info.URL)
                          ? source[url]
                          : ID3v2Frames::UserUrlFrame(description, WSTR2UTF8(info.URL)));

    // For a part, whole-source frames are marked taken and thus never written; the last TYER
    // frame's text counts as the source year, and TDAT and TIME go only when the description's
    // year differs from it.
    if (carry == Carry::Part)
    {
        std::wstring sourceYear;
        for (const Frame& f : source)
            if (f.Id == "TYER")
                sourceYear = ID3v2Frames::Text(f);
        for (size_t i = 0; i < source.size(); ++i)
            if (!taken[i] && (IsWholeSourceFrame(source[i]) ||
                              ((source[i].Id == "TDAT" || source[i].Id == "TIME") &&
                               sourceYear != info.Year)))
                taken[i] = true;
    }
    // Whatever is left keeps its source order and follows the field frames.
    for (size_t i = 0; i < source.size(); ++i)
        if (!taken[i])
            out.push_back(source[i]);
    return ID3v2Frames::Render(out);
}
}  // namespace tagfile
