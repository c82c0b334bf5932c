// Test helpers shared by every test executable.
#include "support/TestSupport.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/filesystem/operations.hpp>

#include "base/StringConversions.h"

namespace testsupport
{
std::string FixturePath(const std::string& name)
{
    // QUORVEL_FIXTURE_DIR is fixed at build time; the name is only joined on with "/", and the
    // path may not exist.
    return std::string(QUORVEL_FIXTURE_DIR) + "/" + name;
}

std::wstring FixturePathW(const std::string& name) { return UTF82WSTR(FixturePath(name)); }

std::vector<uint8_t> ReadFileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened gives the same empty vector as an empty file.
    if (!in)
        return {};
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.close();
    // The stream is tested after close, so a write that fails only when flushed at close also
    // gives false.
    return static_cast<bool>(out);
}

int RunCommand(const std::string& command, std::string* output, bool mergeStderr)
{
    // Standard error either joins standard output in the pipe or is discarded, so it never reaches
    // the test's own terminal.
    std::string cmd = command + (mergeStderr ? " 2>&1" : " 2>/dev/null");
    FILE* pipe = popen(cmd.c_str(), "r");
    if (!pipe)
        return -1;
    std::array<char, 4096> buf;
    size_t n;
    while ((n = fread(buf.data(), 1, buf.size(), pipe)) > 0)
        if (output)
            output->append(buf.data(), n);
    int status = pclose(pipe);
    if (status == -1)
        return -1;
    // A command ended by a signal gives -1, like a failed popen or pclose, instead of a status.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<std::string> TagLines(const std::string& path)
{
    // The interpreter that mid3v2 runs with has mutagen.
    std::string out;
    // The text after "#!" on mid3v2's first line names its interpreter; when that is empty,
    // python3 runs the judge script instead.
    RunCommand("py=$(sed -n '1s/^#!//p' \"$(command -v mid3v2)\"); ${py:-python3} " +
                   ShellQuote(std::string(QUORVEL_SOURCE_DIR) + "/tests/support/tag-judge.py") + " " +
                   ShellQuote(path),
               &out, false);
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < out.size())
    {
        size_t end = out.find('\n', at);
        if (end == std::string::npos)
            end = out.size();
        // Empty lines are skipped, and a last line without a newline is still kept.
        if (end > at)
            lines.push_back(out.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

bool HaveTool(const std::string& program)
{
    return RunCommand("command -v " + ShellQuote(program) + " >/dev/null") == 0;
}

std::string ShellQuote(const std::string& s)
{
    std::string q = "'";
    for (char c : s)
    {
        // Each single quote ends the quoted run, adds an escaped quote and starts a new run: it's
        // becomes 'it'\''s'.
        if (c == '\'')
            q += "'\\''";
        else
            q += c;
    }
    return q + "'";
}

pid_t DeadPid()
{
    const pid_t child = ::fork();
    // The child leaves at once and is reaped below, so the returned pid names a process that has
    // ended.
    if (child == 0)
        ::_exit(0);
    int status = 0;
    ::waitpid(child, &status, 0);
    return child;
}

ScopedTempDir::ScopedTempDir()
{
    boost::system::error_code ec;
    boost::filesystem::path base = boost::filesystem::temp_directory_path(ec);
    boost::filesystem::path p = base / boost::filesystem::unique_path("quorvel-test-%%%%%%%%%%%%");
    // Errors go into ec, not exceptions; if creation fails, m_sPath still names the folder that
    // was not made.
    boost::filesystem::create_directories(p, ec);
    m_sPath = p.string();
}

ScopedTempDir::~ScopedTempDir()
{
    boost::system::error_code ec;
    // Give back write access first so that tests of read-only folders clean up too.
    RunCommand("chmod -R u+w " + ShellQuote(m_sPath));
    boost::filesystem::remove_all(m_sPath, ec);
}

std::wstring ScopedTempDir::FileW(const std::string& name) const { return UTF82WSTR(File(name)); }
}  // namespace testsupport
