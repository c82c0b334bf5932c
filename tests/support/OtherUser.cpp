// Forked children that run a test's step as another user.
#include "support/OtherUser.h"

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport
{
bool CanSwitchUsers(std::string* why)
{
    // Switching to another uid and gid needs an effective uid of root.
    if (::geteuid() == 0)
        return true;
    if (why)
        *why = "the tests do not run as root, so they cannot act as a second user: skipped";
    return false;
}

int RunAsUser(uid_t uid, gid_t gid, const std::vector<gid_t>& groups, const std::function<int()>& body)
{
    // Forking keeps the identity change in the child, so the test process stays root for later
    // steps.
    const pid_t child = ::fork();
    if (child < 0)
        return -1;
    if (child == 0)
    {
        // setgroups and setgid must come before setuid, which gives up the right to change them.
        if (::setgroups(groups.size(), groups.data()) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0)
            ::_exit(255);
        ::umask(022);
        ::_exit(body() & 0x7f);
    }
    int status = 0;
    // A child killed by a signal gives -1.
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    const int code = WEXITSTATUS(status);
    return code == 255 ? -1 : code;
}
}  // namespace testsupport
