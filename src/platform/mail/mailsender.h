#pragma once

#include "platform/mail/mailoutbox.h"
#include "platform/mail/smtptransport.h"

#include <QByteArray>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QStringList>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace cf {

// Delivers mails one after another, in the order they were handed over, beside the caller: a mail server that
// is slow, down or stalls never holds up the work that sends the mails. What each mail says is fixed when it
// is handed over. How each went is answered on the thread that handed it over, through its event loop, in
// order.
//
// With an outbox, each mail is kept there (on the caller's thread, before send() returns) until the server
// has answered it: one the server never answered, because the program stopped or crashed first, is found
// there by the next run, which sends it first (sendKept). While a conversation with a server is under way,
// the registry's SendingMark names the server.
class MailSender : public QObject {
    Q_OBJECT

public:
    struct Mail {
        SmtpSettings settings;
        QString sender;
        QStringList recipients;
        QByteArray bytes;
        // Kept with the mail in the outbox, for whoever sends it after a restart; never sent.
        QJsonObject about;
    };
    // The mail's number, and whether it was sent or why not (the server's or the transport's words).
    using Answer = std::function<void(quint64 id, bool sent, const QString& error)>;
    // A mail not sent when the sender finished; kept when it waits in the outbox for the next run.
    struct Unsent {
        quint64 id = 0;
        bool kept = false;
    };

    // An empty outbox folder: nothing is kept.
    explicit MailSender(const QString& outboxFolder = {}, QObject* parent = nullptr);
    // Gives up at once whatever is still waiting (finish with no time).
    ~MailSender() override;
    MailSender(const MailSender&) = delete;
    MailSender& operator=(const MailSender&) = delete;

    // Keeps the mail in the outbox and queues it; its answer comes later. A number for finish() to name it
    // by. A mail that could not be kept is sent all the same, and notKept (when given) says why. After
    // finish(), nothing more is sent and the mail is answered as not sent at once (0).
    quint64 send(Mail mail, Answer answer, QString* notKept = nullptr);
    // The mails an earlier run left in the outbox, the oldest first, each moved aside and told in setAside
    // when it cannot be read. Asked once, before anything is sent.
    std::vector<MailOutbox::Kept> leftInOutbox(std::vector<MailOutbox::SetAside>* setAside);
    // Queues a mail left in the outbox, to go with the settings given; it stays kept until answered.
    quint64 sendKept(const MailOutbox::Kept& kept, const SmtpSettings& settings, Answer answer);
    // The outbox's folder; empty without one.
    QString outboxFolder() const;
    // Mails handed over and not yet answered.
    int waiting() const;
    // Answers what has been delivered since the last look, without waiting for the event loop.
    void answerDelivered();
    // Gives the queue up to wait to be delivered, answering what was; then breaks off the conversation in
    // hand and sends nothing more. The mails not sent, in order; they are not answered, and those kept stay
    // in the outbox.
    std::vector<Unsent> finish(std::chrono::milliseconds wait);

private:
    struct Job {
        quint64 id = 0;
        Mail mail;
        QString kept; // its entry in the outbox; empty when not kept
    };
    struct Result {
        quint64 id = 0;
        bool sent = false;
        QString error;
    };
    quint64 queue(Job job, Answer answer);
    void deliverLoop();

    std::unique_ptr<MailOutbox> mOutbox;
    mutable std::mutex mMutex;
    std::condition_variable mWork;
    std::condition_variable mDone;
    std::deque<Job> mQueue;       // the first one is in conversation while mBusy
    std::vector<Result> mResults; // delivered, not yet answered
    std::vector<std::pair<quint64, Answer>> mAnswers;
    bool mBusy = false;
    bool mStopping = false;
    bool mFinished = false;
    std::atomic<bool> mBreakOff{false};
    quint64 mLastId = 0;
    std::thread mWorker;
};

} // namespace cf
