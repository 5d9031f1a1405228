/*
 * Passes mails from the calling thread through a locked queue to one worker thread, and brings the
 * results back to the caller's event loop. A mail is first kept in the outbox, then queued with
 * its answer stored apart under its number; the worker delivers the front one, drops its outbox
 * entry and posts a result, which answerDelivered() matches with the answer. finish() ends this
 * for good: it waits, stops and joins the worker, then reports what is left in the queue.
 */
#include "platform/mail/mailsender.h"

#include "platform/mail/sendingmark.h"

#include <QMetaObject>
#include <algorithm>
#include <utility>

namespace cf {

MailSender::MailSender(const QString& outboxFolder, QObject* parent) : QObject(parent) {
    if (!outboxFolder.isEmpty())
        mOutbox = std::make_unique<MailOutbox>(outboxFolder);
    // The thread starts last, because it reads mOutbox without the lock: the pointer must be set
    // by then and not change afterwards.
    mWorker = std::thread([this] { deliverLoop(); });
}

MailSender::~MailSender() {
    finish(std::chrono::milliseconds(0));
}

quint64 MailSender::send(Mail mail, Answer answer, QString* notKept) {
    Job job;
    bool stopping = false;
    {
        // The lock is let go before keep(), so that writing to the disk does not hold up the
        // worker.
        const std::lock_guard lock(mMutex);
        stopping = mStopping;
    }
    if (mOutbox && !stopping) {
        QString why;
        job.kept = mOutbox->keep({mail.sender, mail.recipients, mail.bytes, mail.about}, &why);
        if (job.kept.isEmpty() && notKept)
            *notKept = why;
    }
    job.mail = std::move(mail);
    return queue(std::move(job), std::move(answer));
}

std::vector<MailOutbox::Kept> MailSender::leftInOutbox(std::vector<MailOutbox::SetAside>* setAside) {
    return mOutbox ? mOutbox->load(setAside) : std::vector<MailOutbox::Kept>();
}

quint64 MailSender::sendKept(const MailOutbox::Kept& kept, const SmtpSettings& settings, Answer answer) {
    Job job;
    job.mail = {settings, kept.entry.sender, kept.entry.recipients, kept.entry.bytes, kept.entry.about};
    job.kept = kept.name;
    return queue(std::move(job), std::move(answer));
}

QString MailSender::outboxFolder() const {
    return mOutbox ? mOutbox->folder() : QString();
}

quint64 MailSender::queue(Job job, Answer answer) {
    {
        const std::lock_guard lock(mMutex);
        if (!mStopping) {
            // Numbers start at 1, which leaves 0 to mean that the mail was refused.
            job.id = ++mLastId;
            mQueue.push_back(std::move(job));
            mAnswers.emplace_back(mLastId, std::move(answer));
            mWork.notify_one();
            return mLastId;
        }
    }
    // The lock is released by now: an answer may call send() or waiting(), which take it again.
    if (answer)
        answer(0, false, QStringLiteral("The mail was not sent: the program was closing."));
    return 0;
}

int MailSender::waiting() const {
    const std::lock_guard lock(mMutex);
    return static_cast<int>(mAnswers.size());
}

void MailSender::deliverLoop() {
    std::unique_lock lock(mMutex);
    while (true) {
        mWork.wait(lock, [this] { return mStopping || !mQueue.empty(); });
        if (mStopping)
            return;
        // A copy, while the mail stays at the front: finish() waits for an empty queue, so it also
        // waits for the mail in conversation and lists it when it is broken off.
        const Job job = mQueue.front();
        mBusy = true;
        lock.unlock();
        SendingMark::set(job.mail.settings.server);
        const SmtpSendResult result =
            sendSmtpMail(job.mail.settings, job.mail.sender, job.mail.recipients, job.mail.bytes, &mBreakOff);
        SendingMark::clear();
        // A conversation broken off for the close was not a delivery: the mail stays among those not sent,
        // and in the outbox for the next run.
        const bool brokenOff = mBreakOff.load() && !result.sent;
        if (!brokenOff && mOutbox && !job.kept.isEmpty())
            mOutbox->remove(job.kept);
        lock.lock();
        mBusy = false;
        if (brokenOff)
            return;
        mQueue.pop_front();
        mResults.push_back({job.id, result.sent, result.error});
        mDone.notify_all();
        // Answered on the thread the sender lives on; a sender gone meanwhile drops the call.
        QMetaObject::invokeMethod(
            this, [this] { answerDelivered(); }, Qt::QueuedConnection);
    }
}

void MailSender::answerDelivered() {
    std::vector<std::pair<Result, Answer>> answers;
    {
        const std::lock_guard lock(mMutex);
        // The results are taken out in one go, so a queued call that arrives after a direct one
        // finds none and answers nothing twice.
        for (Result& result : std::exchange(mResults, {})) {
            const auto found = std::find_if(mAnswers.begin(), mAnswers.end(),
                                            [&](const auto& entry) { return entry.first == result.id; });
            if (found == mAnswers.end())
                continue;
            answers.emplace_back(std::move(result), std::move(found->second));
            mAnswers.erase(found);
        }
    }
    // Outside the lock: an answer may hand over another mail.
    for (const auto& [result, answer] : answers)
        if (answer)
            answer(result.id, result.sent, result.error);
}

std::vector<MailSender::Unsent> MailSender::finish(std::chrono::milliseconds wait) {
    {
        std::unique_lock lock(mMutex);
        // A second call, such as the destructor's after an explicit finish(), skips the wait,
        // finds the queue empty and returns nothing.
        if (!mFinished) {
            mDone.wait_for(lock, wait, [this] { return mQueue.empty(); });
            mStopping = true;
            if (!mQueue.empty())
                mBreakOff = true;
            mWork.notify_all();
        }
    }
    // Joined without the lock, which the worker needs to record its last result.
    if (mWorker.joinable())
        mWorker.join();
    // The calls queued for the event loop could not run while this thread was waiting, so the last
    // results are answered here, before the answers left over are dropped.
    answerDelivered();
    const std::lock_guard lock(mMutex);
    mFinished = true;
    std::vector<Unsent> unsent;
    for (const Job& job : mQueue)
        unsent.push_back({job.id, !job.kept.isEmpty()});
    mQueue.clear();
    mAnswers.clear();
    return unsent;
}

} // namespace cf
