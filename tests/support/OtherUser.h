// Running a piece of a test as another user (a forked child that drops root), for the cases
// of shared folders, other owners and write-protected files.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace testsupport
{
/// The user ids the tests take for "another user": no account needs to exist.
constexpr uid_t kUserA = 1001;
constexpr uid_t kUserB = 1002;
constexpr gid_t kGroupA = 1001;
constexpr gid_t kGroupShared = 3000;

/// True when this process may switch users (it runs as root); else `why` says so, for the
/// message of a skipped test.
bool CanSwitchUsers(std::string* why);

/// Runs `body` in a forked child as `uid` with primary group `gid` and the supplementary
/// `groups`; the child ends with the body's result (0 for success, else the number of the
/// step that failed) without running any destructor of the parent's objects. Returns that
/// result, or -1 when the child could not be made or could not switch.
int RunAsUser(uid_t uid, gid_t gid, const std::vector<gid_t>& groups, const std::function<int()>& body);
}  // namespace testsupport
