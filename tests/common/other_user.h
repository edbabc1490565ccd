#pragma once

#include <sys/types.h>

#include <QString>

#include <functional>

// Running part of a test as another user, the way a person's own session runs the program.
namespace portlex::test {

struct UserIds {
    uid_t uid = 0;
    gid_t gid = 0;
};

// The ids of the user `name`; false when there is none.
bool FindUser(const char* name, UserIds& ids);

// Runs `body` in a forked child that has dropped to `user` (no supplementary groups) with
// `umask`, and returns its result (0 to 125); 126 when the child could not become the user,
// 127 when it did not end by itself. The child ends with _exit: nothing of the test's own
// objects is destroyed there. Needs root.
int RunAsUser(const UserIds& user, mode_t umask, const std::function<int()>& body);

// Gives the path (not a link's target) to `user`, with `mode`.
bool GiveTo(const QString& path, const UserIds& user, mode_t mode);

}  // namespace portlex::test
