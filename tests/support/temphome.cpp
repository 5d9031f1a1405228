#include "support/temphome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace cf::test {

TempHome::TempHome()
    : mPrevious(qgetenv("CARTFEEDER_HOME")), mHadPrevious(qEnvironmentVariableIsSet("CARTFEEDER_HOME")) {
    EXPECT_TRUE(mDir.isValid());
    qputenv("CARTFEEDER_HOME", mDir.path().toLocal8Bit());
}

TempHome::~TempHome() {
    if (mHadPrevious)
        qputenv("CARTFEEDER_HOME", mPrevious);
    else
        qunsetenv("CARTFEEDER_HOME");
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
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

} // namespace cf::test
