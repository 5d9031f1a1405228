#include "platform/clock.h"
#include "platform/files/exclusiveopen.h"
#include "support/temphome.h"

#include <QFile>
#include <QProcess>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <memory>
#include <sys/stat.h>
#include <time.h>

using cf::ExclusiveOpenProbe;
using cf::test::writeFile;

namespace {

// Another program holding a file open the way the shell redirection given opens it, until stopped.
class Holder {
public:
    Holder(const QString& path, const QString& redirection) {
        mProcess.start("sh",
                       {"-c", "exec 3" + redirection + "\"$1\"; echo ready; exec sleep 30", "sh", path});
        EXPECT_TRUE(mProcess.waitForReadyRead(10000)) << "the holding program did not start";
    }
    ~Holder() { stop(); }
    Holder(const Holder&) = delete;
    Holder& operator=(const Holder&) = delete;
    void stop() {
        if (mProcess.state() != QProcess::NotRunning) {
            mProcess.kill();
            mProcess.waitForFinished(10000);
        }
    }

private:
    QProcess mProcess;
};

class ExclusiveOpenTest : public ::testing::Test {
protected:
    void SetUp() override { cf::setClock(&clock); }
    void TearDown() override { cf::setClock(nullptr); }

    QString file(const QString& name) const { return home.file(name); }

    static void append(const QString& path, const QByteArray& bytes) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::Append));
        ASSERT_EQ(f.write(bytes), bytes.size());
    }

    static void setModifiedSecondsAgo(const QString& path, int seconds) {
        struct timespec now {};
        ::clock_gettime(CLOCK_REALTIME, &now);
        const struct timespec times[2] = {{now.tv_sec - seconds, 0}, {now.tv_sec - seconds, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
    }

    cf::test::TempHome home;
    cf::FakeClock clock{QDateTime(QDate(2026, 3, 5), QTime(14, 7, 9))};
};

TEST_F(ExclusiveOpenTest, AFileOpenInAnotherProgramIsNotExclusiveUntilItIsClosed) {
    for (const char* redirection : {"<>", "<", ">>"}) {
        SCOPED_TRACE(redirection);
        ExclusiveOpenProbe probe;
        probe.setQuietMs(0);
        writeFile(file("in.wav"), "audio");
        Holder holder(file("in.wav"), QString::fromLatin1(redirection));

        QString error;
        EXPECT_FALSE(probe.CanOpenExclusively(file("in.wav"), &error));
        EXPECT_FALSE(error.isEmpty());
        error.clear();
        EXPECT_TRUE(probe.IsHeldByAnotherProgram(file("in.wav"), &error));
        EXPECT_FALSE(error.isEmpty());

        holder.stop();
        EXPECT_TRUE(probe.CanOpenExclusively(file("in.wav"), &error)) << error.toStdString();
        EXPECT_FALSE(probe.IsHeldByAnotherProgram(file("in.wav")));
    }
}

TEST_F(ExclusiveOpenTest, AFileNobodyHoldsIsExclusiveAtTheFirstLook) {
    ExclusiveOpenProbe probe;
    writeFile(file("in.wav"), "audio");
    setModifiedSecondsAgo(file("in.wav"), 10);
    EXPECT_TRUE(probe.CanOpenExclusively(file("in.wav")));
    // The probe has let go of it again: the file can be leased once more at once.
    EXPECT_TRUE(probe.CanOpenExclusively(file("in.wav")));
    EXPECT_EQ(probe.RememberedLooks(), 0);
}

TEST_F(ExclusiveOpenTest, AnotherProgramOpeningTheFileDuringALookDoesNotEndThisOne) {
    // Opening a leased file makes the kernel signal the lease holder; by default that signal ends a program.
    ExclusiveOpenProbe probe;
    writeFile(file("in.wav"), "audio");
    QProcess opener;
    opener.start("sh", {"-c", "echo ready; while :; do : < \"$1\"; done", "sh", file("in.wav")});
    ASSERT_TRUE(opener.waitForReadyRead(10000));
    for (int i = 0; i < 20000; ++i)
        probe.CanOpenExclusively(file("in.wav"));
    opener.kill();
    opener.waitForFinished(10000);
    setModifiedSecondsAgo(file("in.wav"), 10);
    EXPECT_TRUE(probe.CanOpenExclusively(file("in.wav")));
}

TEST_F(ExclusiveOpenTest, AFileNobodyHoldsIsTakenOnlyOnceItHasNotChangedForTwoSeconds) {
    ExclusiveOpenProbe probe;
    const QString path = file("in.wav");
    QString error;

    // A writer that opens and closes the file for each piece it appends holds no lease between pieces.
    writeFile(path, "piece 1");
    EXPECT_FALSE(probe.CanOpenExclusively(path, &error));
    EXPECT_EQ(error, "The file has changed within the last 2 seconds");
    clock.advanceMs(1000);
    append(path, "piece 2");
    EXPECT_FALSE(probe.CanOpenExclusively(path));
    // By its own time (the real clock's) it has been quiet long enough once 2 s are behind it.
    setModifiedSecondsAgo(path, 2);
    EXPECT_TRUE(probe.CanOpenExclusively(path));

    // A time ahead of the clock (a server's clock running fast) proves nothing: the probe's own looks do.
    setModifiedSecondsAgo(path, -3600);
    EXPECT_FALSE(probe.CanOpenExclusively(path));
    clock.advanceMs(1999);
    EXPECT_FALSE(probe.CanOpenExclusively(path));
    clock.advanceMs(1);
    EXPECT_TRUE(probe.CanOpenExclusively(path));
    EXPECT_EQ(probe.UnchangedForMs(path), 2000);
    append(path, "piece 3");
    setModifiedSecondsAgo(path, -3600);
    EXPECT_EQ(probe.UnchangedForMs(path), 0);
    EXPECT_FALSE(probe.CanOpenExclusively(path));
}

TEST_F(ExclusiveOpenTest, WhatCannotBeOpenedIsNeitherExclusiveNorFree) {
    ASSERT_EQ(::mkfifo(QFile::encodeName(file("pipe")).constData(), 0600), 0);
    for (const QString& path : {file("missing.wav"), home.path(), file("pipe")}) {
        for (auto leases : {ExclusiveOpenProbe::Leases::Use, ExclusiveOpenProbe::Leases::Never}) {
            ExclusiveOpenProbe probe(leases);
            QString error;
            EXPECT_FALSE(probe.CanOpenExclusively(path, &error)) << path.toStdString();
            EXPECT_FALSE(error.isEmpty()) << path.toStdString();
        }
    }
    QString error;
    EXPECT_TRUE(ExclusiveOpenProbe().IsHeldByAnotherProgram(file("missing.wav"), &error));
    EXPECT_FALSE(error.isEmpty());
}

TEST_F(ExclusiveOpenTest, WithoutLeasesAFileMustStayUnchangedForTwoSeconds) {
    ExclusiveOpenProbe probe(ExclusiveOpenProbe::Leases::Never);
    const QString path = file("in.wav");
    writeFile(path, "audio");

    QString error;
    EXPECT_FALSE(probe.CanOpenExclusively(path, &error)) << "nothing is known at the first look";
    EXPECT_FALSE(error.isEmpty());
    clock.advanceMs(1999);
    EXPECT_FALSE(probe.CanOpenExclusively(path));
    clock.advanceMs(1);
    EXPECT_TRUE(probe.CanOpenExclusively(path));

    // A change of size starts the wait again from the look that saw it.
    append(path, "more");
    clock.advanceMs(5000);
    EXPECT_FALSE(probe.CanOpenExclusively(path));
    clock.advanceMs(1000);
    EXPECT_FALSE(probe.CanOpenExclusively(path));
    clock.advanceMs(1000);
    EXPECT_TRUE(probe.CanOpenExclusively(path));

    // So does a change of the modification time alone.
    const struct timespec times[2] = {{1'000'000'000, 0}, {1'000'000'000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
    EXPECT_FALSE(probe.CanOpenExclusively(path));
    clock.advanceMs(2000);
    EXPECT_TRUE(probe.CanOpenExclusively(path));
}

TEST_F(ExclusiveOpenTest, WithoutLeasesEachFileIsJudgedOnItsOwn) {
    ExclusiveOpenProbe probe(ExclusiveOpenProbe::Leases::Never);
    writeFile(file("a.wav"), "a");
    writeFile(file("b.wav"), "b");
    EXPECT_FALSE(probe.CanOpenExclusively(file("a.wav")));
    clock.advanceMs(3000);
    EXPECT_FALSE(probe.CanOpenExclusively(file("b.wav")));
    EXPECT_TRUE(probe.CanOpenExclusively(file("a.wav")));
}

TEST_F(ExclusiveOpenTest, WithoutLeasesACartsAudioIsNeverTakenAsHeld) {
    ExclusiveOpenProbe probe(ExclusiveOpenProbe::Leases::Never);
    writeFile(file("1.wav"), "audio");
    Holder holder(file("1.wav"), "<>");
    EXPECT_FALSE(probe.IsHeldByAnotherProgram(file("1.wav")));
}

TEST_F(ExclusiveOpenTest, LooksAtFilesThatHaveGoneAreForgotten) {
    ExclusiveOpenProbe probe(ExclusiveOpenProbe::Leases::Never);
    for (int i = 0; i < 1500; ++i) {
        const QString path = file(QString::number(i));
        writeFile(path, "x");
        probe.CanOpenExclusively(path);
        QFile::remove(path);
    }
    EXPECT_LT(probe.RememberedLooks(), 1024);
}

} // namespace

// What holds a file back tells when it is worth looking at again: a file that only changed too recently can
// be quiet within the quiet time (less what has passed by this clock's looks); one that a program holds open
// gives no such moment.
TEST_F(ExclusiveOpenTest, AFileHeldBackOnlyForItsQuietTimeTellsWhenItCanBeQuiet) {
    const QString path = file("in.wav");
    qint64 quietIn = 0;

    ExclusiveOpenProbe withoutLeases(ExclusiveOpenProbe::Leases::Never);
    writeFile(path, "audio");
    EXPECT_FALSE(withoutLeases.CanOpenExclusively(path, nullptr, &quietIn));
    EXPECT_EQ(quietIn, ExclusiveOpenProbe::kSettleMs);
    clock.advanceMs(1500);
    EXPECT_FALSE(withoutLeases.CanOpenExclusively(path, nullptr, &quietIn));
    EXPECT_EQ(quietIn, 500);
    clock.advanceMs(500);
    EXPECT_TRUE(withoutLeases.CanOpenExclusively(path, nullptr, &quietIn));
    EXPECT_EQ(quietIn, -1);

    // Stamped ahead of the real clock, so that only the probe's own looks (on this clock) can find it quiet.
    ExclusiveOpenProbe leased;
    leased.setQuietMs(3000);
    setModifiedSecondsAgo(path, -3600);
    EXPECT_FALSE(leased.CanOpenExclusively(path, nullptr, &quietIn));
    EXPECT_EQ(quietIn, 3000);
    clock.advanceMs(1000);
    EXPECT_FALSE(leased.CanOpenExclusively(path, nullptr, &quietIn));
    EXPECT_EQ(quietIn, 2000);

    Holder holder(path, ">>");
    EXPECT_FALSE(leased.CanOpenExclusively(path, nullptr, &quietIn));
    EXPECT_EQ(quietIn, -1) << "a file open in another program is met again at the next check";
}

// The head of a file found free comes from the probe's own opening: its first bytes, as many as a header can
// want, and its size; a file not found free gives none.
TEST_F(ExclusiveOpenTest, AFileFoundFreeGivesItsFirstBytesAndSize) {
    const QString path = file("in.wav");
    const struct {
        const char* name;
        qint64 size;
    } sizes[] = {
        {"small", 44}, {"larger than a head", ExclusiveOpenProbe::Head::kBytes + 1000}, {"empty", 0}};
    for (const auto& c : sizes) {
        SCOPED_TRACE(c.name);
        QByteArray bytes(c.size, '\0');
        for (qint64 i = 0; i < c.size; ++i)
            bytes[i] = static_cast<char>(i * 7);
        writeFile(path, bytes);
        ExclusiveOpenProbe probe;
        probe.setQuietMs(0);
        ExclusiveOpenProbe::Head head;
        ASSERT_TRUE(probe.CanOpenExclusively(path, nullptr, nullptr, &head));
        EXPECT_EQ(head.size, c.size);
        EXPECT_EQ(head.bytes, bytes.left(ExclusiveOpenProbe::Head::kBytes));
    }

    ExclusiveOpenProbe probe;
    probe.setQuietMs(0);
    Holder holder(path, "<");
    ExclusiveOpenProbe::Head head;
    EXPECT_FALSE(probe.CanOpenExclusively(path, nullptr, nullptr, &head));
    EXPECT_EQ(head.size, -1);
    EXPECT_TRUE(head.bytes.isEmpty());
}
