#include "platform/mail/mailsender.h"

#include <QMetaObject>
#include <algorithm>
#include <utility>

namespace cf {

MailSender::MailSender(QObject* parent) : QObject(parent) {
    mWorker = std::thread([this] { deliverLoop(); });
}

MailSender::~MailSender() {
    finish(std::chrono::milliseconds(0));
}

quint64 MailSender::send(Mail mail, Answer answer) {
    {
        const std::lock_guard lock(mMutex);
        if (!mStopping) {
            const quint64 id = ++mLastId;
            mQueue.push_back({id, std::move(mail)});
            mAnswers.emplace_back(id, std::move(answer));
            mWork.notify_one();
            return id;
        }
    }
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
        const Job job = mQueue.front();
        mBusy = true;
        lock.unlock();
        const SmtpSendResult result =
            sendSmtpMail(job.mail.settings, job.mail.sender, job.mail.recipients, job.mail.bytes, &mBreakOff);
        lock.lock();
        mBusy = false;
        // A conversation broken off for the close was not a delivery: the mail stays among those not sent.
        if (mBreakOff.load() && !result.sent)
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

std::vector<quint64> MailSender::finish(std::chrono::milliseconds wait) {
    {
        std::unique_lock lock(mMutex);
        if (!mFinished) {
            mDone.wait_for(lock, wait, [this] { return mQueue.empty(); });
            mStopping = true;
            if (!mQueue.empty())
                mBreakOff = true;
            mWork.notify_all();
        }
    }
    if (mWorker.joinable())
        mWorker.join();
    answerDelivered();
    const std::lock_guard lock(mMutex);
    mFinished = true;
    std::vector<quint64> unsent;
    for (const Job& job : mQueue)
        unsent.push_back(job.id);
    mQueue.clear();
    mAnswers.clear();
    return unsent;
}

} // namespace cf
