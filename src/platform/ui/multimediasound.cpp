#include "platform/ui/multimediasound.h"

#include "platform/ui/soundserver.h"
#include "platform/ui/soundworker.h"

#include <QMediaDevices>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <vector>

namespace cf {

namespace {

// How long a play waits for the device before it is told NoAnswer: a person pressing Play hears at once or
// is told why not.
constexpr int kAnswerWaitMs = 2000;
// How long the sound server has to answer at each play; well within kAnswerWaitMs, so that a server that
// hangs is told by the lookup itself and the thread stays free for the next play.
constexpr std::chrono::milliseconds kServerWait(1000);
// How long the close waits for the thread to let its sounds go.
constexpr unsigned long kCloseWaitMs = 1000;

// The threads of outputs closed while a device held them. Never deleted: one may still run when the process
// ends, and deleting a running thread aborts.
std::vector<QThread*>& threadsLeftBehind() {
    static auto* threads = new std::vector<QThread*>;
    return *threads;
}

// A player on the window's thread: it hands its requests to its voice on the output's thread and hears the
// outcomes back through its own event loop. It shares nothing with the thread but the number of the play
// it wants.
class MultimediaSoundPlayer : public ISoundPlayer {
public:
    MultimediaSoundPlayer(SoundWorker* worker, quint64 voice);
    ~MultimediaSoundPlayer() override;

    SoundStart play(const SoundRequest& request) override;
    void stop() override;
    bool isPlaying() const override { return mState != State::Idle; }
    void setStartHandler(std::function<void(SoundStart)> handler) override { mStarted = std::move(handler); }
    void setFinishedHandler(std::function<void()> handler) override { mFinished = std::move(handler); }

private:
    enum class State { Idle, Starting, Playing };

    void started(quint64 voice, quint64 generation, int outcome);
    void ended(quint64 voice, quint64 generation);
    void noAnswer();
    void stopVoice();

    SoundWorker* mWorker;
    const quint64 mVoice;
    // Receives the thread's signals and the answer timer: all on the window's thread.
    QObject mContext;
    QTimer mAnswerTimer;
    State mState = State::Idle;
    quint64 mGeneration = 0;
    std::shared_ptr<std::atomic<quint64>> mWanted = std::make_shared<std::atomic<quint64>>(0);
    std::function<void(SoundStart)> mStarted;
    std::function<void()> mFinished;
};

MultimediaSoundPlayer::MultimediaSoundPlayer(SoundWorker* worker, quint64 voice)
    : mWorker(worker), mVoice(voice) {
    QObject::connect(
        worker, &SoundWorker::started, &mContext,
        [this](quint64 from, quint64 generation, int outcome) { started(from, generation, outcome); });
    QObject::connect(worker, &SoundWorker::ended, &mContext,
                     [this](quint64 from, quint64 generation) { ended(from, generation); });
    mAnswerTimer.setSingleShot(true);
    mAnswerTimer.setInterval(kAnswerWaitMs);
    QObject::connect(&mAnswerTimer, &QTimer::timeout, &mContext, [this] { noAnswer(); });
}

MultimediaSoundPlayer::~MultimediaSoundPlayer() {
    stop();
}

SoundStart MultimediaSoundPlayer::play(const SoundRequest& request) {
    stop();
    const quint64 generation = ++mGeneration;
    mWanted->store(generation);
    mState = State::Starting;
    SoundWorker* worker = mWorker;
    const quint64 voice = mVoice;
    const SoundWorker::Wanted wanted = mWanted;
    QMetaObject::invokeMethod(
        worker,
        [worker, voice, generation, request, wanted] { worker->play(voice, generation, request, wanted); },
        Qt::QueuedConnection);
    mAnswerTimer.start();
    return SoundStart::Starting;
}

void MultimediaSoundPlayer::stop() {
    if (mState == State::Idle)
        return;
    mState = State::Idle;
    mAnswerTimer.stop();
    stopVoice();
}

void MultimediaSoundPlayer::stopVoice() {
    mWanted->store(0);
    SoundWorker* worker = mWorker;
    const quint64 voice = mVoice;
    QMetaObject::invokeMethod(
        worker, [worker, voice] { worker->stop(voice); }, Qt::QueuedConnection);
}

void MultimediaSoundPlayer::started(quint64 voice, quint64 generation, int outcome) {
    if (voice != mVoice || generation != mGeneration || mState != State::Starting)
        return;
    mAnswerTimer.stop();
    const auto answer = static_cast<SoundStart>(outcome);
    if (answer == SoundStart::Playing) {
        mState = State::Playing;
    } else {
        mState = State::Idle;
        mWanted->store(0);
    }
    if (mStarted)
        mStarted(answer);
}

void MultimediaSoundPlayer::ended(quint64 voice, quint64 generation) {
    if (voice != mVoice || generation != mGeneration || mState != State::Playing)
        return;
    mState = State::Idle;
    mWanted->store(0);
    if (mFinished)
        mFinished();
}

void MultimediaSoundPlayer::noAnswer() {
    if (mState != State::Starting)
        return;
    // Should the device answer after all, the sound must not start out of nowhere.
    mState = State::Idle;
    stopVoice();
    if (mStarted)
        mStarted(SoundStart::NoAnswer);
}

} // namespace

MultimediaSoundOutput::MultimediaSoundOutput()
    : MultimediaSoundOutput(&MultimediaSoundOutput::findDefaultDevice) {}

MultimediaSoundOutput::MultimediaSoundOutput(DeviceFinder finder) : mFinder(std::move(finder)) {}

MultimediaSoundOutput::~MultimediaSoundOutput() {
    if (!mThread)
        return;
    SoundWorker* worker = mWorker;
    QMetaObject::invokeMethod(
        worker, [worker] { worker->stopAll(); }, Qt::QueuedConnection);
    mThread->quit();
    if (mThread->wait(kCloseWaitMs))
        return;
    // Held by the device: waiting longer would hold the close for as long as the device stays silent. The
    // thread and its worker go when the device lets go, or with the process.
    threadsLeftBehind().push_back(mThread.release());
}

std::unique_ptr<ISoundPlayer> MultimediaSoundOutput::createPlayer() {
    if (!mThread)
        startWorker();
    return std::make_unique<MultimediaSoundPlayer>(mWorker, ++mLastVoice);
}

void MultimediaSoundOutput::startWorker() {
    mThread = std::make_unique<QThread>();
    mThread->setObjectName(QStringLiteral("Sound output"));
    mWorker = new SoundWorker(mFinder);
    mWorker->moveToThread(mThread.get());
    QObject::connect(mThread.get(), &QThread::finished, mWorker, &QObject::deleteLater);
    mThread->start();
}

FoundSoundDevice MultimediaSoundOutput::findDefaultDevice() {
    switch (askSoundServer(kServerWait)) {
    case SoundServerState::Absent:
        return {};
    case SoundServerState::Silent:
        return {FoundSoundDevice::Outcome::NoAnswer, {}};
    case SoundServerState::Answers:
        break;
    }
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (device.isNull())
        return {};
    return {FoundSoundDevice::Outcome::Found, device};
}

bool MultimediaSoundOutput::workerLeftBehind() {
    const std::vector<QThread*>& threads = threadsLeftBehind();
    return std::any_of(threads.begin(), threads.end(),
                       [](const QThread* thread) { return thread->isRunning(); });
}

} // namespace cf
