#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/named_lock.h"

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

TEST(NamedLockTest, KilledOwnerReleasesTheLock) {
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        NamedLock lock(QStringLiteral("abandoned"));
        const char state = lock.TryAcquire() ? '1' : '0';
        [[maybe_unused]] auto n = ::write(ready[1], &state, 1);
        ::pause();
        ::_exit(0);
    }
    ::close(ready[1]);
    char state = 0;
    ASSERT_EQ(::read(ready[0], &state, 1), 1);
    ::close(ready[0]);
    ASSERT_EQ(state, '1');

    NamedLock lock(QStringLiteral("abandoned"));
    EXPECT_FALSE(lock.TryAcquire());
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    EXPECT_TRUE(lock.TryAcquire());
}

}  // namespace
}  // namespace portlex::platform
