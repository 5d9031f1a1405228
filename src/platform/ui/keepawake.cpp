/*
 * Takes a sleep and idle inhibitor from logind with one blocking D-Bus call and keeps the returned
 * descriptor open in mLock. Each failed attempt leaves its reason in mLastError; success clears
 * it.
 */
#include "platform/ui/keepawake.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>

namespace cf {

namespace {

// A bus that answers at all answers at once; a hanging one must not hold up the start.
constexpr int kCallTimeoutMs = 2000;

} // namespace

// Defined here, where QDBusUnixFileDescriptor is a complete type: the unique_ptr needs that to
// delete it, and the header only declares the class.
KeepAwake::KeepAwake() = default;
KeepAwake::~KeepAwake() = default;

bool KeepAwake::IsHeld() const {
    return mLock && mLock->isValid();
}

bool KeepAwake::Acquire(const QString& who, const QString& why) {
    // A repeated call keeps the present lock and ignores the new texts.
    if (IsHeld())
        return true;
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) {
        mLastError = QStringLiteral("no system bus");
        return false;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
        QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("Inhibit"));
    call << QStringLiteral("sleep:idle") << who << why << QStringLiteral("block");
    const QDBusMessage reply = bus.call(call, QDBus::Block, kCallTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        mLastError =
            reply.errorMessage().isEmpty() ? QStringLiteral("no answer from logind") : reply.errorMessage();
        return false;
    }
    // The copy keeps the descriptor open after the reply is gone; closing it would end the lock.
    auto lock = std::make_unique<QDBusUnixFileDescriptor>(
        reply.arguments().constFirst().value<QDBusUnixFileDescriptor>());
    if (!lock->isValid()) {
        mLastError = QStringLiteral("logind gave no lock");
        return false;
    }
    mLock = std::move(lock);
    mLastError.clear();
    return true;
}

} // namespace cf
