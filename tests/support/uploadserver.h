#pragma once

#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace cf::test {

// The upload server of tests/support/uploadserver.py on 127.0.0.1, for the life of the object. It answers
// each POST with the next of the given answer numbers (the last repeats) and keeps the bodies it received.
class UploadTestServer {
public:
    explicit UploadTestServer(const QString& answers = QStringLiteral("0"), int status = 200) {
        const QString source = qEnvironmentVariable("CARTFEEDER_TEST_SOURCE_DIR").isEmpty()
                                   ? QStringLiteral(CF_TEST_SOURCE_DIR)
                                   : qEnvironmentVariable("CARTFEEDER_TEST_SOURCE_DIR");
        mProcess.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        mProcess.start(QStringLiteral("/usr/bin/python3"),
                       {source + "/tests/support/uploadserver.py", mFolder.path(), "--answers", answers,
                        "--status", QString::number(status)});
        while (mPort == 0 && mProcess.waitForReadyRead(10000)) {
            const QByteArray line = mProcess.readLine().trimmed();
            if (line.startsWith("PORT "))
                mPort = line.mid(5).toUShort();
        }
        EXPECT_NE(mPort, 0) << "the test upload server did not start";
    }
    ~UploadTestServer() {
        mProcess.kill();
        mProcess.waitForFinished(5000);
    }
    UploadTestServer(const UploadTestServer&) = delete;
    UploadTestServer& operator=(const UploadTestServer&) = delete;

    QString address() const { return QStringLiteral("http://127.0.0.1:%1/upload").arg(mPort); }

    // The bodies received, in order.
    QList<QByteArray> requests() const {
        QList<QByteArray> bodies;
        for (int n = 1;; ++n) {
            QFile file(mFolder.filePath(QStringLiteral("request-%1.body").arg(n)));
            if (!file.open(QIODevice::ReadOnly))
                return bodies;
            bodies << file.readAll();
        }
    }

private:
    QTemporaryDir mFolder;
    QProcess mProcess;
    quint16 mPort = 0;
};

} // namespace cf::test
