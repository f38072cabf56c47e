#include "common/md5_list_lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "common/file_lock.h"
#include "scratch_dir.h"

namespace divuruv {
namespace {

// Whether another open file description of the list could be locked now.
int tryLockElsewhere(const std::string& path) {
    UniqueFd other(::open(path.c_str(), O_RDWR | O_CLOEXEC));
    return other.valid() ? lockWholeFile(other.get(), false) : errno;
}

TEST(Md5ListLock, ExcludesOtherDescriptionsOfTheSameProcessUntilReleased) {
    // The program's helper thread shares the process: a lock owned by the process alone
    // (POSIX F_SETLK) would not keep its descriptions apart.
    testing::ScratchDir dir;
    const std::string list = md5ListPath(dir.path());
    testing::writeFile(list, "line\n");
    {
        Md5ListLock lock(list);
        ASSERT_FALSE(lock.error()) << lock.error().text();
        EXPECT_EQ(tryLockElsewhere(list), EAGAIN);
    }
    EXPECT_EQ(tryLockElsewhere(list), 0);
    EXPECT_EQ(testing::readFile(list), "line\n");
}

TEST(Md5ListLock, AListMadeOnlyForTheLockGoesAgain) {
    testing::ScratchDir dir;
    const std::string list = md5ListPath(dir.path());
    EXPECT_FALSE(probeMd5ListLock(list));
    EXPECT_FALSE(testing::exists(list));

    // A list written meanwhile (replaced under the lock, as a recording does) stays.
    {
        Md5ListLock lock(list);
        testing::writeFile(list + ".new", "line\n");
        ASSERT_EQ(::rename((list + ".new").c_str(), list.c_str()), 0);
    }
    EXPECT_EQ(testing::readFile(list), "line\n");
}

TEST(Md5ListLock, AWaiterLocksTheListThatReplacedTheOneItWaitedFor) {
    testing::ScratchDir dir;
    const std::string list = md5ListPath(dir.path());
    testing::writeFile(list, "old\n");
    int go[2];
    ASSERT_EQ(::pipe(go), 0);
    // Forked before the lock is taken: a child would otherwise share the lock's description.
    const pid_t waiter = ::fork();
    if (waiter == 0) {
        char byte = 0;
        if (::read(go[0], &byte, 1) != 1) ::_exit(2);
        Md5ListLock lock(list);
        // Locked is the list now in place, not the one replaced meanwhile.
        ::_exit(!lock.error() && tryLockElsewhere(list) == EAGAIN ? 0 : 1);
    }
    ASSERT_GT(waiter, 0);
    {
        Md5ListLock held(list);
        ASSERT_EQ(::write(go[1], "x", 1), 1);
        ::usleep(200 * 1000);  // the waiter is at its lock by now, or soon
        testing::writeFile(list + ".new", "new\n");
        ASSERT_EQ(::rename((list + ".new").c_str(), list.c_str()), 0);
    }
    ::close(go[0]);
    ::close(go[1]);
    int status = 0;
    ASSERT_EQ(::waitpid(waiter, &status, 0), waiter);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST(Md5ListLock, AListThatCannotBeOpenedForWritingIsAnError) {
    testing::ScratchDir dir;
    const std::string list = md5ListPath(dir.path());
    ASSERT_EQ(::mkdir(list.c_str(), 0755), 0);
    EXPECT_EQ(probeMd5ListLock(list).text(), "open " + list + ": Is a directory");
}

}  // namespace
}  // namespace divuruv
