#pragma once

#include "platform/store/backgroundflush.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace cf {

// The mails composed and not yet taken by a mail server, kept on the disk so that neither a stop nor a crash
// loses one: a file per mail in the folder, numbered in the order the mails were kept, so that those left by
// one run are sent first, in that order, by the next.
//
// A mail is written whole under a name of its own and then renamed into place, so that a crash never leaves
// half of one under the name of a mail; its bytes go onto the disk beside the caller, which never waits for
// them. What the mail server needs to send it (address, login, password) is never kept: a mail left over is
// sent with the settings of the run that sends it.
//
// keep() and load() are called from one thread; remove() may be called from another, for other mails.
class MailOutbox {
public:
    struct Entry {
        QString sender;
        QStringList recipients;
        QByteArray bytes;  // the message as it goes to the server
        QJsonObject about; // what the sender's caller keeps with it; never sent
    };
    struct Kept {
        QString name; // the entry's file name in the folder
        Entry entry;
    };
    // An entry that could not be read, and where it was moved to keep it out of the way.
    struct SetAside {
        QString name;
        QString why;
        QString movedTo; // empty when it could not be moved either: it stays where it is
    };

    // The subfolder of the outbox that holds the entries that could not be read.
    static constexpr const char* kUnreadableFolder = "Unreadable";

    explicit MailOutbox(QString folder);
    MailOutbox(const MailOutbox&) = delete;
    MailOutbox& operator=(const MailOutbox&) = delete;

    const QString& folder() const { return mFolder; }

    // Keeps the mail as the newest; its name, or empty and why when it could not be written.
    QString keep(const Entry& entry, QString* why);
    // Forgets the mail (the server took it, or answered it for good).
    void remove(const QString& name);
    // The mails kept, the oldest first. Each one that cannot be read is moved into the subfolder "Unreadable"
    // and told in setAside; it never holds up the others.
    std::vector<Kept> load(std::vector<SetAside>* setAside);

private:
    QString path(const QString& name) const;
    void findNextNumber();
    std::optional<Entry> read(const QString& name, QString* why) const;
    SetAside moveAside(const QString& name, const QString& why) const;

    QString mFolder;
    quint64 mNext = 0; // 0: not yet looked for
    BackgroundFlush mFlush;
};

} // namespace cf
