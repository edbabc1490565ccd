/*
 * Checks the named lock across holders. Two objects with the same name in one process exclude each
 * other until Release. A lock whose file path is taken by a folder answers Unavailable, with an
 * error naming the path, rather than HeldByOther. A lock held by a forked child is freed when that
 * child is killed, so a crashed owner does not leave it stuck.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>

#include "platform/named_lock.h"
#include "platform/user_folders.h"

namespace portlex::platform {
namespace {

TEST(NamedLockTest, OnlyOneHolderAtATime) {
    NamedLock first(QStringLiteral("exclusive"));
    NamedLock second(QStringLiteral("exclusive"));
    ASSERT_TRUE(first.TryAcquire());
    EXPECT_FALSE(second.TryAcquire());
    first.Release();
    EXPECT_TRUE(second.TryAcquire());
}

TEST(NamedLockTest, ALockThatCannotBeOpenedIsNotHeldByAnyone) {
    NamedLock holder(QStringLiteral("held"));
    // TryLock reports which of its outcomes it met; a plain refusal by another holder leaves
    // error() empty.
    ASSERT_EQ(holder.TryLock(), NamedLock::Outcome::Acquired);
    NamedLock other(QStringLiteral("held"));
    EXPECT_EQ(other.TryLock(), NamedLock::Outcome::HeldByOther);
    EXPECT_TRUE(other.error().isEmpty());

    // A folder where the lock file should be: no one holds anything.
    ASSERT_TRUE(QDir().mkpath(RuntimeFolder() + QStringLiteral("/blocked.lock")));
    NamedLock blocked(QStringLiteral("blocked"));
    EXPECT_EQ(blocked.TryLock(), NamedLock::Outcome::Unavailable);
    EXPECT_TRUE(blocked.error().contains(QStringLiteral("blocked.lock")))
        << blocked.error().toStdString();
    QDir().rmdir(RuntimeFolder() + QStringLiteral("/blocked.lock"));
}

TEST(NamedLockTest, KilledOwnerReleasesTheLock) {
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    // The child takes the lock, reports the result through the pipe and pauses until it is killed,
    // so it never releases the lock itself.
    if (child == 0) {
        NamedLock lock(QStringLiteral("abandoned"));
        const char state = lock.TryAcquire() ? '1' : '0';
        [[maybe_unused]] auto n = ::write(ready[1], &state, 1);
        ::pause();
        ::_exit(0);
    }
    ::close(ready[1]);
    char state = 0;
    // Blocks until the child has tried the lock, so the parent's attempt cannot run ahead of it.
    ASSERT_EQ(::read(ready[0], &state, 1), 1);
    ::close(ready[0]);
    ASSERT_EQ(state, '1');

    NamedLock lock(QStringLiteral("abandoned"));
    EXPECT_FALSE(lock.TryAcquire());
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    // After waitpid the child is gone, and with it its hold on the lock.
    EXPECT_TRUE(lock.TryAcquire());
}

}  // namespace
}  // namespace portlex::platform
