/*
 * Holds the sender's details for support files and carries them between memory, the current-user
 * registry and an installed dialog. Constructing an object loads the values under its section's
 * key at once, and Save writes the fields back. The user id is stored apart from that, the moment
 * UserID first has to make one. One dialog hook serves all objects, and until it is set
 * EditDetails only answers false.
 */
#include "platform/support/personaldetails.h"

#include "platform/settings/registry.h"

#include <QRegularExpression>
#include <QUuid>

namespace cf {

namespace {

// Being local to the function, the hook is constructed on the first call, so setEditHook may run
// even during static initialization of another source file.
PersonalDetails::EditHook& editHook() {
    static PersonalDetails::EditHook hook;
    return hook;
}

const QString kName = QStringLiteral("Name");
const QString kCompany = QStringLiteral("Company");
const QString kEmail = QStringLiteral("EmailAddress");
const QString kTelephone = QStringLiteral("Telephone");
const QString kUserID = QStringLiteral("HVNUID");

} // namespace

PersonalDetails::PersonalDetails(QString section) : mSection(std::move(section)) {
    Load();
}

QString PersonalDetails::RegistryKey() const {
    return QStringLiteral("Software\\Halvane\\Support File\\") + mSection;
}

void PersonalDetails::Load() {
    const QString key = RegistryKey();
    Name = Registry::readString(RegistryHive::CurrentUser, key, kName, {});
    Company = Registry::readString(RegistryHive::CurrentUser, key, kCompany, {});
    EmailAddress = Registry::readString(RegistryHive::CurrentUser, key, kEmail, {});
    Telephone = Registry::readString(RegistryHive::CurrentUser, key, kTelephone, {});
    mUserID = Registry::readString(RegistryHive::CurrentUser, key, kUserID, {});
}

bool PersonalDetails::Save() const {
    const QString key = RegistryKey();
    bool saved = Registry::writeString(RegistryHive::CurrentUser, key, kName, Name);
    // The write stands before "&& saved", so a failed value does not keep the later ones from
    // being written.
    saved = Registry::writeString(RegistryHive::CurrentUser, key, kCompany, Company) && saved;
    saved = Registry::writeString(RegistryHive::CurrentUser, key, kEmail, EmailAddress) && saved;
    saved = Registry::writeString(RegistryHive::CurrentUser, key, kTelephone, Telephone) && saved;
    // An id not made yet is skipped, so that Save cannot blank one already in the registry.
    if (!mUserID.isEmpty())
        saved = Registry::writeString(RegistryHive::CurrentUser, key, kUserID, mUserID) && saved;
    return saved;
}

QString PersonalDetails::UserID() {
    if (mUserID.isEmpty()) {
        mUserID = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        Registry::writeString(RegistryHive::CurrentUser, RegistryKey(), kUserID, mUserID);
    }
    return mUserID;
}

bool PersonalDetails::IsComplete() const {
    return !Name.trimmed().isEmpty() && IsValidEmailAddress(EmailAddress);
}

bool PersonalDetails::IsValidEmailAddress(const QString& address) {
    // One local part, one domain with at least one point, no blanks or angle brackets that would let the
    // address carry more than one address.
    static const QRegularExpression pattern(QStringLiteral(R"(^[^@\s<>",;]+@[^@\s<>",;]+\.[^@\s<>",;.]+$)"));
    // The domain must end in a point and at least one more character: b.org passes, while b and
    // "b.org." fail.
    return pattern.match(address.trimmed()).hasMatch();
}

bool PersonalDetails::EditDetails(bool modal, quint32 backColour, QObject* owner) {
    const EditHook& hook = editHook();
    if (!hook)
        return false;
    // The hook works on a copy, so whatever it changed before a cancel is dropped.
    PersonalDetails edited = *this;
    if (!hook(edited, modal, backColour, owner))
        return false;
    Name = edited.Name.trimmed();
    Company = edited.Company.trimmed();
    EmailAddress = edited.EmailAddress.trimmed();
    Telephone = edited.Telephone.trimmed();
    Save();
    return true;
}

bool PersonalDetails::hasEditHook() {
    return static_cast<bool>(editHook());
}

void PersonalDetails::setEditHook(EditHook hook) {
    editHook() = std::move(hook);
}

} // namespace cf
