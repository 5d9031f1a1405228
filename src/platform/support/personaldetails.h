#pragma once

#include <QString>
#include <functional>

class QObject;

namespace cf {

// Who sends a support file: kept per user in the current-user registry hive, under a key named after the
// generator's configuration section, so that each family of programs keeps its own sender.
class PersonalDetails {
public:
    explicit PersonalDetails(QString section = QStringLiteral("orvellv3"));

    QString Name;
    QString Company;
    QString EmailAddress;
    QString Telephone;

    // The sender's user id (HVNUID) that the support desk knows the sender by; made on first use and kept.
    QString UserID();

    // Reads the kept details; missing ones are empty.
    void Load();
    // Keeps the details; False when they could not be written.
    bool Save() const;

    // A name and a well-formed e-mail address: what a support file needs to name its sender.
    bool IsComplete() const;
    static bool IsValidEmailAddress(const QString& address);

    // Shows the details dialog (installed by the window layer) on the background colour (an OLE colour), over
    // the owner's window; True, with the details kept, when the user confirmed. Without a dialog installed it
    // answers False.
    bool EditDetails(bool modal, quint32 backColour, QObject* owner);

    // The dialog: edits the details in place and answers True when confirmed.
    using EditHook =
        std::function<bool(PersonalDetails& details, bool modal, quint32 backColour, QObject* owner)>;
    static void setEditHook(EditHook hook);
    static bool hasEditHook();

    QString Section() const { return mSection; }
    // The registry key (current-user hive) the details are kept under.
    QString RegistryKey() const;

private:
    QString mSection;
    QString mUserID;
};

} // namespace cf
