// Conversions between the kernel's wide strings (UTF-32) and byte or UTF-16 encodings.
// Every function may be called from any number of threads at once.
#pragma once

#include <string>

/// UTF-16 text (the platform string's units) to a wide string, converted in pieces of at
/// most 100 units, never splitting a surrogate pair; each piece stops at its first NUL and a
/// piece that cannot be converted adds nothing.
std::wstring NSSTR2WSTR(const std::u16string& text);
/// Wide string to UTF-16 units; characters outside the BMP become surrogate pairs.
std::u16string WSTR2NSSTR(const std::wstring& text);
/// Wide string to UTF-8; empty when the text cannot be converted.
std::string WSTR2UTF8(const std::wstring& text);
/// UTF-8 to a wide string; bytes that are not valid UTF-8 give an empty string.
std::wstring UTF82WSTR(const std::string& text);
/// Low 8 bits of every character; ASCII passes unchanged.
std::string WStringToString(const std::wstring& text);
/// Every byte widened; ASCII passes unchanged.
std::wstring StringToWString(const std::string& text);
/// Windows-1251 bytes to a wide string (the 8-bit text of ID3 tags).
std::wstring CP1251ToWSTR(const std::string& bytes);
/// Wide string to Windows-1251; characters without a code become '?'.
std::string WSTRToCP1251(const std::wstring& text);
/// 8-bit tag text (ISO-8859-1 frames of ID3v2, the fields of ID3v1), which taggers write in
/// the writer's code page, to a wide string: read as Windows-1251 when its bytes read as
/// Cyrillic words, else as ISO-8859-1 with Windows-1252's characters for 0x80-0x9F.
/// The text is cut into words (runs of ASCII letters and of bytes that are letters in either
/// code page). A word of two or more high letters alone votes Cyrillic. A word where high
/// letters stand beside ASCII letters votes Western ("Caf\xE9", "Bj\xF6rk"), unless its
/// Western reading is no Western word while its high letters make a Cyrillic one: it votes
/// Cyrillic when, read as Windows-1252, three accented vowels stand in a row ("Piano" and
/// 0xE1 0xEE 0xE9), a capital comes after a small letter, one of the two high ("McCoy" is no
/// sign), or its only ASCII letters are Latin "i"s, one between two high letters or a capital
/// I starting the word, beside two or more high letters (Ukrainian names typed with the Latin
/// i: "\xD2i\xED\xE0", "I\xE2\xEE"; Western words with an i between high letters hold
/// other ASCII letters too), and when its high letters are Cyrillic letters, capitals first,
/// then small letters. Cyrillic wins when it has more votes; with no votes, a lone high
/// letter standing as a word reads as Cyrillic when the text has no ASCII word (0xC0 alone is
/// the Cyrillic A, "\xE0 la carte" stays French).
std::wstring Text8ToWSTR(const std::string& bytes);
/// Wide string to 8-bit tag text in the code page it fits: ISO-8859-1 (with Windows-1252's
/// characters for 0x80-0x9F) for Western text, else Windows-1251. False, with `bytes` empty,
/// when neither holds every character.
bool WSTRToText8(const std::wstring& text, std::string& bytes);
/// UTF-16 big-endian bytes to a wide string; a leading byte-order mark is honoured.
/// Invalid input gives an empty string.
std::wstring UTF16BEToWSTR(const std::string& bytes);
/// Wide string to UTF-16 big-endian bytes, without byte-order mark.
std::string WSTRToUTF16BE(const std::wstring& text);
/// Bytes in the iconv encoding `from` to the encoding `to`; false, with `out` empty, when the
/// whole input cannot be converted (an unknown encoding, an invalid or incomplete sequence).
bool ConvertEncoding(const char* to, const char* from, const std::string& in, std::string& out);
