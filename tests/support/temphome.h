#pragma once

#include <QString>
#include <QTemporaryDir>

namespace cf::test {

// A fresh CARTFEEDER_HOME for the life of the object; the previous value comes back afterwards.
class TempHome {
public:
    TempHome();
    ~TempHome();
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;

    QString path() const { return mDir.path(); }
    // A path under the home folder (not created).
    QString file(const QString& relative) const { return mDir.filePath(relative); }

private:
    QTemporaryDir mDir;
    QByteArray mPrevious;
    bool mHadPrevious;
};

// Writes bytes to a file, creating missing folders; fails the test on error.
void writeFile(const QString& path, const QByteArray& bytes);
QByteArray readFile(const QString& path);
// The text of every file in a folder, one after another in name order (e.g. all of a run's trace files).
QString folderText(const QString& folder);
// Waits until the file system's clock has moved past the change time of the file at path: where it moves in
// ticks, a change made in the tick of the file's last one would leave its times as they were. Fails the test
// when the clock stands still for seconds.
void waitForTheClockToPass(const QString& path);

} // namespace cf::test
