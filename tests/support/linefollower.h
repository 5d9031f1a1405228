#pragma once

#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>
#include <map>

namespace cf::test {

// The whole lines added to a folder's files of a kind (the application log, the trace) since the last call,
// over every file, in name order. A line still being written is left for the next call.
class LineFollower {
public:
    LineFollower(QString folder, QString pattern = QStringLiteral("*.log"))
        : mFolder(std::move(folder)), mPattern(std::move(pattern)) {}

    QStringList newLines() {
        QStringList lines;
        for (const QString& name : QDir(mFolder).entryList({mPattern}, QDir::Files, QDir::Name)) {
            QFile file(mFolder + "/" + name);
            if (!file.open(QIODevice::ReadOnly))
                continue;
            qint64& offset = mOffsets[name];
            file.seek(offset);
            const QByteArray bytes = file.readAll();
            const qsizetype end = bytes.lastIndexOf('\n');
            if (end < 0)
                continue;
            offset += end + 1;
            for (const QByteArray& line : bytes.left(end).split('\n'))
                lines << QString::fromUtf8(line).trimmed();
        }
        return lines;
    }

private:
    QString mFolder;
    QString mPattern;
    std::map<QString, qint64> mOffsets;
};

} // namespace cf::test
