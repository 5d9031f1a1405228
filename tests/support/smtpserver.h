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

    struct Options {
        Mode mode = Mode::Accept;
        QString login; // "user:password": AUTH offered without TLS
        // STARTTLS offered with this certificate and key (PEM files).
        QString certificate;
        QString key;
        // Listening towards other machines too, addressed by this machine's own outward address.
        bool lan = false;
    };

    explicit SmtpTestServer(Mode mode = Mode::Accept, const QString& login = {})
        : SmtpTestServer(Options{mode, login, {}, {}, false}) {}

    explicit SmtpTestServer(const Options& options) {
        QStringList arguments{sourceFolder() + "/tests/support/smtpserver.py", mFolder.path()};
        if (options.mode == Mode::Refuse) {
            arguments << "--refuse";
        } else if (options.mode == Mode::Silent) {
            arguments << "--silent";
        }
        if (!options.login.isEmpty()) {
            arguments << "--login" << options.login;
        }
        if (!options.certificate.isEmpty()) {
            arguments << "--tls" << options.certificate << options.key;
        }
        if (options.lan) {
            arguments << "--lan";
        }
        mProcess.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // Debian's interpreter: the aiosmtpd module is installed for it, not for another python3 on the PATH.
        mProcess.start(QStringLiteral("/usr/bin/python3"), arguments);
        while (mPort == 0 && mProcess.waitForReadyRead(10000)) {
            while (mProcess.canReadLine()) {
                const QByteArray line = mProcess.readLine().trimmed();
                if (line.startsWith("PORT ")) {
                    mPort = line.mid(5).toUShort();
                } else if (line.startsWith("ADDRESS ")) {
                    mHost = QString::fromLatin1(line.mid(8));
                }
            }
        }
        EXPECT_NE(mPort, 0) << "the test SMTP server did not start";
        mLanAddressMissing = options.lan && mHost == QLatin1String("127.0.0.1");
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
    // "127.0.0.1:port" (or this machine's outward address), the form a station types.
    QString address() const { return QStringLiteral("%1:%2").arg(mHost).arg(mPort); }
    // A server asked to listen towards other machines on a machine that has no address but the loopback one.
    bool lanAddressMissing() const { return mLanAddressMissing; }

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
    QString mHost = QStringLiteral("127.0.0.1");
    bool mLanAddressMissing = false;
};

// A certificate of a station's own making, made with the openssl command: by default for 127.0.0.1 and
// localhost; given a name, for that name alone (a relay of the station's network, reached by its address).
struct SelfSignedCertificate {
    QTemporaryDir folder;
    QString certificate = folder.filePath("relay.pem");
    QString key = folder.filePath("relay.key");
    QString fingerprint; // "AB:CD:..." as openssl prints it

    explicit SelfSignedCertificate(const QString& name = {}) {
        const QString subject = name.isEmpty() ? QStringLiteral("localhost") : name;
        const QString alternatives =
            name.isEmpty() ? QStringLiteral("IP:127.0.0.1,DNS:localhost") : "DNS:" + name;
        QProcess make;
        make.start("openssl",
                   {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=" + subject,
                    "-addext", "subjectAltName=" + alternatives, "-keyout", key, "-out", certificate});
        EXPECT_TRUE(make.waitForFinished(60000) && make.exitCode() == 0)
            << make.readAllStandardError().data();
        QProcess print;
        print.start("openssl", {"x509", "-noout", "-fingerprint", "-sha256", "-in", certificate});
        EXPECT_TRUE(print.waitForFinished(60000));
        fingerprint = QString::fromLatin1(print.readAllStandardOutput()).section('=', 1).trimmed();
    }
};

} // namespace cf::test
