/*
 * Stores mails as numbered JSON files and reads them back in number order. keep() takes the next
 * number, writes a part file, hands it over for flushing and renames it; load() reads what is
 * there and moves aside what it cannot use. Both share the counter: whichever runs first scans the
 * folder, and the count goes on from there without another look. remove() touches the named file
 * and no counter, which is what lets it run on another thread.
 */
#include "platform/mail/mailoutbox.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QScopeGuard>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace cf {

namespace {

// read() accepts this version alone, so raising it sends entries kept under the old one to the
// unreadable folder.
constexpr int kVersion = 1;
// Part of the names on the disk: with another width, numberOf() would no longer know the entries
// already there.
constexpr int kNumberDigits = 12;
const QString kEntrySuffix = QStringLiteral(".mail");
// An entry being written; one left by a crash is read as any other, since it may be whole.
const QString kPartSuffix = QStringLiteral(".mail.part");
// A status mail is a few kilobytes; anything far larger is not one of ours.
constexpr qint64 kLargestEntry = 16 << 20;

QString entryName(quint64 number, const QString& suffix) {
    return QStringLiteral("%1").arg(number, kNumberDigits, 10, QLatin1Char('0')) + suffix;
}

// The entry's number; 0 for a name that is not an entry's.
quint64 numberOf(const QString& name) {
    if (!name.endsWith(kEntrySuffix) && !name.endsWith(kPartSuffix))
        return 0;
    bool ok = false;
    // "000000000042.mail" gives 42. A name too short for at() below never gets there: left() then
    // takes in the suffix and the conversion fails.
    const quint64 number = name.left(kNumberDigits).toULongLong(&ok);
    return ok && name.at(kNumberDigits) == QLatin1Char('.') ? number : 0;
}

QStringList entryNames(const QString& folder) {
    QStringList names;
    // The zero padding makes the order by name the order by number: 9 comes before 10, as
    // "000000000009" sorts before "000000000010".
    for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name))
        if (numberOf(name) != 0)
            names << name;
    return names;
}

} // namespace

MailOutbox::MailOutbox(QString folder) : mFolder(std::move(folder)) {}

QString MailOutbox::path(const QString& name) const {
    return mFolder + QLatin1Char('/') + name;
}

void MailOutbox::findNextNumber() {
    quint64 last = 0;
    for (const QString& name : entryNames(mFolder))
        last = std::max(last, numberOf(name));
    // With entries 3 and 7 the next is 8; an empty or missing folder gives 1. Part files count
    // too, so their names are not taken again.
    mNext = last + 1;
}

QString MailOutbox::keep(const Entry& entry, QString* why) {
    if (!QDir().mkpath(mFolder)) {
        *why = QStringLiteral("the folder '%1' could not be made").arg(mFolder);
        return {};
    }
    if (mNext == 0)
        findNextNumber();
    // The number is used up even when the writing fails; that leaves a gap and does not change the
    // order.
    const quint64 number = mNext++;
    QJsonObject json{{"version", kVersion},
                     {"sender", entry.sender},
                     {"recipients", QJsonArray::fromStringList(entry.recipients)},
                     {"message", QString::fromLatin1(entry.bytes.toBase64())},
                     {"about", entry.about}};
    const QByteArray bytes = QJsonDocument(json).toJson(QJsonDocument::Compact);
    const QString part = path(entryName(number, kPartSuffix));
    QFile file(part);
    // Addresses and file names are nobody else's business.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly,
                   QFileDevice::ReadOwner | QFileDevice::WriteOwner) ||
        file.write(bytes) != bytes.size() || !file.flush()) {
        *why = file.errorString();
        file.remove();
        return {};
    }
    // On the disk beside the caller: a crash loses nothing written, and a power cut at most the last moment.
    mFlush.start(file.handle());
    file.close();
    const QString name = entryName(number, kEntrySuffix);
    if (std::rename(QFile::encodeName(part).constData(), QFile::encodeName(path(name)).constData()) != 0) {
        *why = QString::fromLocal8Bit(std::strerror(errno));
        QFile::remove(part);
        return {};
    }
    // The new name is recorded in the folder, so the folder is flushed as well. If it cannot be
    // opened, the mail still counts as kept, since it is already in place.
    const int folder = ::open(QFile::encodeName(mFolder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        mFlush.start(folder);
        ::close(folder);
    }
    return name;
}

void MailOutbox::remove(const QString& name) {
    QFile::remove(path(name));
}

std::optional<MailOutbox::Entry> MailOutbox::read(const QString& name, QString* why) const {
    QFile file(path(name));
    // Checked before readAll(), so that a huge file is not taken into memory.
    if (file.size() > kLargestEntry) {
        *why = QStringLiteral("it is too large to be a mail");
        return std::nullopt;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        *why = file.errorString();
        return std::nullopt;
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    const QJsonObject json = document.object();
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        *why = QStringLiteral("it is not a whole mail (%1)").arg(error.errorString());
        return std::nullopt;
    }
    Entry entry;
    entry.sender = json.value("sender").toString();
    for (const QJsonValue& recipient : json.value("recipients").toArray())
        entry.recipients << recipient.toString();
    const auto message = QByteArray::fromBase64Encoding(json.value("message").toString().toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    entry.bytes = message.decoded;
    entry.about = json.value("about").toObject();
    // A recipient that is not a string reads as an empty one, which contains() finds, and a
    // missing version reads as 0, so both are refused here.
    if (json.value("version").toInt() != kVersion || entry.recipients.isEmpty() ||
        entry.recipients.contains(QString()) || !message || entry.bytes.isEmpty()) {
        *why = QStringLiteral("it does not hold a mail with its recipients");
        return std::nullopt;
    }
    return entry;
}

MailOutbox::SetAside MailOutbox::moveAside(const QString& name, const QString& why) const {
    const QString aside = mFolder + QLatin1Char('/') + QLatin1String(kUnreadableFolder);
    const QString to = aside + QLatin1Char('/') + name;
    // QFile::rename() does not overwrite, so an earlier file of that name has to go first.
    QFile::remove(to);
    // One that cannot be moved either stays where it is, to be told again at the next start.
    const bool moved = QDir().mkpath(aside) && QFile::rename(path(name), to);
    return {name, why, moved ? to : QString()};
}

std::vector<MailOutbox::Kept> MailOutbox::load(std::vector<SetAside>* setAside) {
    std::vector<Kept> kept;
    for (const QString& name : entryNames(mFolder)) {
        QString why;
        if (std::optional<Entry> entry = read(name, &why))
            kept.push_back({name, std::move(*entry)});
        else
            setAside->push_back(moveAside(name, why));
    }
    if (mNext == 0)
        findNextNumber();
    return kept;
}

} // namespace cf
