#include "platform/helpers/generalfunctions.h"
#include "platform/helpers/instancelock.h"
#include "support/temphome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

using cf::InstanceLock;

namespace {

// Another process that tries to take the lock on a file and, if it got it, holds it until released.
class LockingChild {
public:
    explicit LockingChild(const QString& file) {
        const QByteArray path = QFile::encodeName(file);
        int ready[2];
        int release[2];
        if (::pipe(ready) != 0 || ::pipe(release) != 0)
            return;
        mPid = ::fork();
        if (mPid == 0) {
            // Only async-signal-safe calls here: the parent may run other threads.
            ::close(ready[0]);
            ::close(release[1]);
            const int fd = ::open(path.constData(), O_RDWR | O_CREAT, 0644);
            const char got = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? '1' : '0';
            [[maybe_unused]] ssize_t ignored = ::write(ready[1], &got, 1);
            char byte;
            ignored = ::read(release[0], &byte, 1); // returns when the parent closes its end
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(release[0]);
        mRelease = release[1];
        char got = '0';
        mHolds = ::read(ready[0], &got, 1) == 1 && got == '1';
        ::close(ready[0]);
    }
    ~LockingChild() { exit(); }
    LockingChild(const LockingChild&) = delete;
    LockingChild& operator=(const LockingChild&) = delete;

    bool holds() const { return mHolds; }
    // Lets the child end normally and waits for it.
    void exit() {
        if (mRelease >= 0)
            ::close(mRelease);
        mRelease = -1;
        reap();
    }
    // Ends the child as a crash would, without any clean-up of its own.
    void crash() {
        if (mPid > 0)
            ::kill(mPid, SIGKILL);
        exit();
    }

private:
    void reap() {
        if (mPid > 0)
            ::waitpid(mPid, nullptr, 0);
        mPid = -1;
    }
    pid_t mPid = -1;
    int mRelease = -1;
    bool mHolds = false;
};

} // namespace

TEST(InstanceLock, OneHolderAtATimeAndNoStaleLockAfterACrash) {
    cf::test::TempHome home;
    const QString file = home.file("cartfeeder.lock");
    {
        LockingChild other(file);
        ASSERT_TRUE(other.holds());
        EXPECT_EQ(InstanceLock(file).state(), InstanceLock::State::HeldElsewhere);
        other.crash();
    }
    InstanceLock mine(file);
    EXPECT_EQ(mine.state(), InstanceLock::State::Held);
    LockingChild other(file);
    EXPECT_FALSE(other.holds());
}

TEST(InstanceLock, FailsWhenTheFileCannotBeMade) {
    cf::test::TempHome home;
    EXPECT_EQ(InstanceLock(home.file("no such folder/x.lock")).state(), InstanceLock::State::Failed);
}

TEST(GeneralFunctions, IsAlreadyRunningWhileAnotherProcessHoldsTheLock) {
    auto& general = cf::GeneralFunctions::Instance();
    const QString file = general.InstanceLockFile();
    {
        // The common data folder may not exist yet; the first call makes it.
        ASSERT_TRUE(QDir().mkpath(QFileInfo(file).absolutePath()));
        LockingChild other(file);
        ASSERT_TRUE(other.holds());
        EXPECT_TRUE(general.IsAlreadyRunning());
    }
    EXPECT_FALSE(general.IsAlreadyRunning());
    EXPECT_FALSE(general.IsAlreadyRunning()) << "asking again in the same run finds our own lock";
    LockingChild later(file);
    EXPECT_FALSE(later.holds()) << "the lock is held for the whole run";
}
