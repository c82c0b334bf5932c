// Test helpers: fixture paths, scratch folders, whole-file reads and outside tools.
#pragma once

#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

namespace testsupport
{
/// Path of a generated fixture (scripts/make-fixtures) in the build tree.
std::string FixturePath(const std::string& name);
/// The same as a wide string.
std::wstring FixturePathW(const std::string& name);

/// Whole file as bytes; empty when it cannot be read.
std::vector<uint8_t> ReadFileBytes(const std::string& path);
/// Writes the bytes to the file; true on success.
bool WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes);

/// Runs a shell command, returns its exit status and puts standard output (and, with
/// mergeStderr, standard error) into output.
int RunCommand(const std::string& command, std::string* output = nullptr, bool mergeStderr = true);
/// True when the program is on PATH.
bool HaveTool(const std::string& program);
/// Quotes a string for the shell.
std::string ShellQuote(const std::string& s);
/// The tags of an MP3 (its ID3v2 tag) or MP4 file as mutagen reads them, one sorted
/// "KEY value" line per frame or item, binary data as its SHA-256 (tests/support/tag-judge.py).
std::vector<std::string> TagLines(const std::string& path);

/// The id of a process that has ended (a child forked and reaped here).
pid_t DeadPid();

/// A fresh folder below the temporary folder, removed with everything in it on destruction.
class ScopedTempDir
{
public:
    ScopedTempDir();
    ~ScopedTempDir();
    ScopedTempDir(const ScopedTempDir&) = delete;
    ScopedTempDir& operator=(const ScopedTempDir&) = delete;

    const std::string& Path() const { return m_sPath; }
    std::string File(const std::string& name) const { return m_sPath + "/" + name; }
    std::wstring FileW(const std::string& name) const;

private:
    std::string m_sPath;
};
}  // namespace testsupport
