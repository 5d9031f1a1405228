#pragma once

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <vector>

namespace cf::test {

// What the test SMTP server received for one message.
struct ReceivedMail {
    QByteArray content;
    QString mailFrom;
    QStringList rcptTo;
    QString login;
};

// The real SMTP server of tests/support/smtpserver.py, listening on 127.0.0.1 on a port of its own choice
// for the life of the object; it is stopped when the object goes.
class SmtpTestServer {
public:
    enum class Mode { Accept, Refuse, Silent };

    explicit SmtpTestServer(Mode mode = Mode::Accept, const QString& login = {}) {
        QStringList arguments{sourceFolder() + "/tests/support/smtpserver.py", mFolder.path()};
        if (mode == Mode::Refuse) {
            arguments << "--refuse";
        } else if (mode == Mode::Silent) {
            arguments << "--silent";
        }
        if (!login.isEmpty()) {
            arguments << "--login" << login;
        }
        mProcess.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // Debian's interpreter: the aiosmtpd module is installed for it, not for another python3 on the PATH.
        mProcess.start(QStringLiteral("/usr/bin/python3"), arguments);
        while (mPort == 0 && mProcess.waitForReadyRead(10000)) {
            const QByteArray line = mProcess.readLine().trimmed();
            if (line.startsWith("PORT ")) {
                mPort = line.mid(5).toUShort();
            }
        }
        EXPECT_NE(mPort, 0) << "the test SMTP server did not start";
    }

    ~SmtpTestServer() {
        mProcess.kill();
        mProcess.waitForFinished(5000);
    }

    SmtpTestServer(const SmtpTestServer&) = delete;
    SmtpTestServer& operator=(const SmtpTestServer&) = delete;

    // The source tree, for files the tests read from it.
    static QString sourceFolder() {
        const QString fromEnvironment = qEnvironmentVariable("CARTFEEDER_TEST_SOURCE_DIR");
        return fromEnvironment.isEmpty() ? QStringLiteral(CF_TEST_SOURCE_DIR) : fromEnvironment;
    }

    quint16 port() const { return mPort; }
    // "127.0.0.1:port", the form a station types.
    QString address() const { return QStringLiteral("127.0.0.1:%1").arg(mPort); }

    std::vector<ReceivedMail> received() const {
        std::vector<ReceivedMail> mails;
        for (int n = 1;; ++n) {
            QFile content(mFolder.filePath(QStringLiteral("message-%1.eml").arg(n)));
            QFile envelope(mFolder.filePath(QStringLiteral("message-%1.envelope").arg(n)));
            if (!content.open(QIODevice::ReadOnly) || !envelope.open(QIODevice::ReadOnly)) {
                return mails;
            }
            ReceivedMail mail;
            mail.content = content.readAll();
            for (const QString& line :
                 QString::fromUtf8(envelope.readAll()).split('\n', Qt::SkipEmptyParts)) {
                const QString value = line.section(' ', 1);
                if (line.startsWith("FROM ")) {
                    mail.mailFrom = value;
                } else if (line.startsWith("TO ")) {
                    mail.rcptTo << value;
                } else if (line.startsWith("LOGIN ")) {
                    mail.login = value;
                }
            }
            mails.push_back(mail);
        }
    }

private:
    QTemporaryDir mFolder;
    QProcess mProcess;
    quint16 mPort = 0;
};

} // namespace cf::test
