/*
 * Gives tests a home folder that lives as long as an object, and file helpers that report write
 * and timing failures through gtest. TempHome saves an environment variable, points it at a
 * temporary folder and restores it on destruction.
 */
#include "support/temphome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>
#include <QThread>
#include <cstdio>
#include <ftw.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace cf::test {

namespace {

// Removes a tree by the bytes of its names: QTemporaryDir cannot reach a name that is not valid UTF-8.
void removeTree(const QByteArray& root) {
    ::nftw(
        root.constData(),
        [](const char* path, const struct stat*, int, FTW*) {
            // Returning 0 keeps the walk going even when one removal fails. FTW_DEPTH brings a
            // folder's contents before the folder, which must be empty to go; FTW_PHYS removes a
            // symbolic link itself and leaves its target alone.
            std::remove(path);
            return 0;
        },
        16, FTW_DEPTH | FTW_PHYS);
}

} // namespace

TempHome::TempHome()
    : mPrevious(qgetenv("CARTFEEDER_HOME")), mHadPrevious(qEnvironmentVariableIsSet("CARTFEEDER_HOME")) {
    EXPECT_TRUE(mDir.isValid());
    qputenv("CARTFEEDER_HOME", mDir.path().toLocal8Bit());
}

TempHome::~TempHome() {
    removeTree(QFile::encodeName(mDir.path()));
    if (mHadPrevious)
        qputenv("CARTFEEDER_HOME", mPrevious);
    else
        qunsetenv("CARTFEEDER_HOME");
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // A failed assertion leaves only this function; the calling test runs on unless it checks for
    // the failure.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(file.write(bytes), bytes.size());
}

QByteArray readFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

QString folderText(const QString& folder) {
    QString text;
    const QDir dir(folder);
    for (const QString& name : dir.entryList(QDir::Files, QDir::Name))
        text += QString::fromUtf8(readFile(dir.filePath(name)));
    return text;
}

namespace {

// Uses the change time, which programs cannot set as they can the modification time. Nanoseconds
// since 1970 fit: 1.7e9 seconds give 1.7e18, below the limit of about 9.2e18.
qint64 changedNs(const QString& path) {
    struct stat info {};
    EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
    return static_cast<qint64>(info.st_ctim.tv_sec) * 1000000000 + info.st_ctim.tv_nsec;
}

} // namespace

void waitForTheClockToPass(const QString& path) {
    const qint64 last = changedNs(path);
    for (int i = 0; i < 5000; ++i) {
        // The probe lies beside the file, so both get their times from the same file system. Each
        // round makes a new one and removes it again.
        QTemporaryFile probe(path + ".clock");
        ASSERT_TRUE(probe.open());
        if (changedNs(probe.fileName()) > last)
            return;
        QThread::msleep(1);
    }
    FAIL() << "the file system's clock stands still";
}

} // namespace cf::test
