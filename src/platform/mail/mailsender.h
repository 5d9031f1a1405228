#pragma once

#include "platform/mail/smtptransport.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace cf {

// Delivers mails one after another, in the order they were handed over, beside the caller: a mail server that
// is slow, down or stalls never holds up the work that sends the mails. What each mail says is fixed when it
// is handed over. How each went is answered on the thread that handed it over, through its event loop, in
// order.
class MailSender : public QObject {
    Q_OBJECT

public:
    struct Mail {
        SmtpSettings settings;
        QString sender;
        QStringList recipients;
        QByteArray bytes;
    };
    // The mail's number, and whether it was sent or why not (the server's or the transport's words).
    using Answer = std::function<void(quint64 id, bool sent, const QString& error)>;

    explicit MailSender(QObject* parent = nullptr);
    // Gives up at once whatever is still waiting (finish with no time).
    ~MailSender() override;
    MailSender(const MailSender&) = delete;
    MailSender& operator=(const MailSender&) = delete;

    // Queues the mail; its answer comes later. A number for finish() to name it by. After finish(), nothing
    // more is sent and the mail is answered as not sent at once (0).
    quint64 send(Mail mail, Answer answer);
    // Mails handed over and not yet answered.
    int waiting() const;
    // Answers what has been delivered since the last look, without waiting for the event loop.
    void answerDelivered();
    // Gives the queue up to wait to be delivered, answering what was; then breaks off the conversation in
    // hand and sends nothing more. The numbers of the mails not sent, in order; they are not answered.
    std::vector<quint64> finish(std::chrono::milliseconds wait);

private:
    struct Job {
        quint64 id = 0;
        Mail mail;
    };
    struct Result {
        quint64 id = 0;
        bool sent = false;
        QString error;
    };
    void deliverLoop();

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
