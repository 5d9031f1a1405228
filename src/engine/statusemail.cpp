// The importer's status e-mail: one notification of one outcome for one file, sent to the group's people.

#include "engine/email.h"
#include "engine/importer.h"
#include "platform/clock.h"
#include "platform/helpers/filefunctions.h"
#include "platform/helpers/generalfunctions.h"
#include "platform/helpers/systeminfo.h"
#include "platform/settings/folders.h"
#include "runtime/debugtrace.h"
#include "runtime/localdates.h"

#include <QJsonObject>
#include <QRegularExpression>
#include <optional>

namespace cf {

namespace {

// What one status number selects. Holding the recipient list as a pointer to member keeps that
// choice in the same row as the wording, so SendStatusEmail reads the right list of any group
// without a second switch.
struct StatusKind {
    QString text;
    QString templateFile;
    QString phrase; // of the built-in body
    QString cImporterGroup::*recipients;
};

// The outcome taken when SendStatusEmail is given none. The default covers 2, and also numbers
// that have no row in statusKind, but for those SendStatusEmail has returned before it asks for a
// sentence.
cImporter::MailOutcome outcomeOfStatus(int status) {
    switch (status) {
    case 0:
        return cImporter::MailOutcome::Imported;
    case 1:
        return cImporter::MailOutcome::NotImported;
    default:
        return cImporter::MailOutcome::WillRetry;
    }
}

// One sentence that holds for every mail sent with the outcome, whatever its notes add.
QString outcomeSentence(cImporter::MailOutcome outcome) {
    using Outcome = cImporter::MailOutcome;
    // There is no default label, so a compiler that warns about unhandled enumerators can point
    // out a new outcome that has no sentence yet. A value outside the enumerators ends at the
    // empty string below.
    switch (outcome) {
    case Outcome::Imported:
        return QStringLiteral("The file was imported onto the cart and is ready for air.");
    case Outcome::TimesUpdated:
        return QStringLiteral("The cart's times were brought in line with its audio file.");
    case Outcome::DatabaseOnly:
        return QStringLiteral("The file was entered into the station database; no cart was written.");
    case Outcome::CartCleared:
        return QStringLiteral("The cart's audio file could no longer be found, and the cart was cleared.");
    case Outcome::CartNotCleared:
        return QStringLiteral("The cart's audio file could no longer be found, but the cart could not be "
                              "cleared: it was left as it is.");
    case Outcome::NotImported:
        return QStringLiteral("The file was not imported.");
    case Outcome::MovedToFailed:
        return QStringLiteral("The file was not imported; look for it in the 'Failed!' folder beside it.");
    case Outcome::LeftInPlace:
        return QStringLiteral("The file was not imported and was left where it is.");
    case Outcome::StoreDamaged:
        return QStringLiteral("The file was not imported: the Trackvault is damaged. The file was left where "
                              "it is.");
    case Outcome::WillRetry:
        return QStringLiteral("The import is not finished: the file was left where it is and is tried again "
                              "at the next check.");
    }
    return {};
}

// Only 0, 1 and 2 have a row; for any other number there is nothing, and SendStatusEmail sends no
// mail. The phrases carry a space at both ends because builtInBody joins them directly between the
// quoted file name and "into Cart".
std::optional<StatusKind> statusKind(int status) {
    switch (status) {
    case 0:
        return StatusKind{"Success", "TVImportSuccess.eml", " was successfully imported ",
                          &cImporterGroup::NotifySuccessEmailRecipients};
    case 1:
        return StatusKind{"Fail", "TVImportFail.eml", " FAILED TO import ",
                          &cImporterGroup::NotifyFailEmailRecipients};
    case 2:
        return StatusKind{"Retry", "TVImportRetry.eml", " did not import (will retry) ",
                          &cImporterGroup::NotifyRetryEmailRecipients};
    default:
        return std::nullopt;
    }
}

// What the tags of a template stand for, for one message.
struct TagValues {
    QString groupName;
    QString stationDBName;
    QString fileTitle;
    QString fullFileName;
    QString fileName;
    QString hdReference;
    QString dateTime;
    QString notes;
    QString computerName;
    QString outcome;

    // Finds a tag's value whatever the case of its name. Nothing is not the same as an empty
    // string: replaceTags leaves an unknown tag standing in the text, while a known tag with an
    // empty value disappears from it.
    std::optional<QString> value(const QString& tag) const {
        const QString name = tag.toUpper();
        if (name == "CARTFEED_GROUPNAME")
            return groupName;
        if (name == "CARTFEED_STATIONDBNAME")
            return stationDBName;
        if (name == "CARTFEED_FILETITLE")
            return fileTitle;
        if (name == "CARTFEED_FULLFILENAME")
            return fullFileName;
        if (name == "CARTFEED_FILENAME")
            return fileName;
        if (name == "CARTFEED_HDREF")
            return hdReference;
        if (name == "CARTFEED_DATETIME")
            return dateTime;
        if (name == "CARTFEED_NOTES")
            return notes;
        if (name == "CARTFEED_COMPUTERNAME")
            return computerName;
        if (name == "CARTFEED_OUTCOME")
            return outcome;
        return std::nullopt;
    }
};

// Replaces every tag in one pass over the template's own text, so that a value holding something that looks
// like a tag (a file named "<CARTFEED_NOTES>.wav") is put in as it stands and never expanded in its turn.
// A mail program saves the brackets of a tag in an HTML body as "&lt;" and "&gt;"; those count too. Values
// that go into HTML are escaped, so a title or a note can never add markup.
QString replaceTags(const QString& text, const TagValues& values, bool html) {
    // Each end takes either form of bracket on its own, and only the name between them is
    // captured. The name matches in any case, but the entities must be in lower case.
    static const QRegularExpression tag(QStringLiteral("(?:<|&lt;)((?i:CARTFEED_[A-Z]+))(?:>|&gt;)"));
    QString out;
    // Where the part of the template not yet copied begins; everything before it is already in
    // out.
    qsizetype at = 0;
    auto matches = tag.globalMatch(text);
    while (matches.hasNext()) {
        const auto match = matches.next();
        const auto value = values.value(match.captured(1));
        // The position stays where it was, so the unknown tag is copied unchanged with the next
        // stretch of text.
        if (!value)
            continue;
        // With "Cart <CARTFEED_HDREF> ok" and the value 1234, this copies the five characters
        // "Cart ", the value follows, and the position moves to 21, from where the tail " ok" is
        // added after the loop.
        out += text.mid(at, match.capturedStart() - at);
        out += html ? value->toHtmlEscaped() : *value;
        at = match.capturedEnd();
    }
    out += text.mid(at);
    return out;
}

// The body used when no template could be loaded. It does not pass through replaceTags, so the
// file name, cart, notes and computer name are escaped here.
QString builtInBody(const StatusKind& kind, const QString& filename, const QString& hdReference,
                    const TagValues& values) {
    return "<html><font face='Arial'>" + QStringLiteral("The file \"") + filename.toHtmlEscaped() + "\"" +
           kind.phrase + "into Cart " + hdReference.toHtmlEscaped() + " at " + values.dateTime + "<br><br>" +
           "Additional Information: " + values.notes.toHtmlEscaped() + "<br><br>" +
           "This is an automatic email from Cartfeed running on " + values.computerName.toHtmlEscaped() +
           "</font></html>";
}

// Puts the values into a loaded template. The subject is plain text, so its values are not
// escaped; escaping there would show a reader "&amp;" for an ampersand in a title.
void fillFromTemplate(MailMessage& message, const TagValues& values) {
    message.setSubject(replaceTags(message.subject(), values, false));
    const QString html = message.htmlBody();
    if (!html.isEmpty()) {
        message.setAutoGenerateTextBody(true);
        message.setHtmlBody(replaceTags(html, values, true));
    } else {
        // A template written as plain text keeps its text, with the tags replaced.
        message.setTextBody(replaceTags(message.textBody(), values, false));
    }
}

} // namespace

// Composes the mail and hands it to queueMail. Status alone chooses the template, the wording and
// the recipients; Outcome changes only what the CARTFEED_OUTCOME tag stands for, so it has no
// effect on the built-in body.
void cImporter::SendStatusEmail(int Status, int GroupIndex, const QString& Filename,
                                const QString& HDReference, const QString& Notes,
                                std::optional<MailOutcome> Outcome) {
    const auto kind = statusKind(Status);
    const QString statusText = kind ? kind->text : QString();
    // Written before the checks, so that a call that leads to no mail still leaves a trace. For an
    // unknown status the brackets are empty.
    WriteDebug("SendStatusEmail (" + statusText + ") " + QString::number(GroupIndex) + "," + Filename + "," +
                   HDReference + "," + Notes,
               dbmNormal);
    if (GroupIndex < 1 || !kind)
        return;
    const auto group = ImporterGroup(GroupIndex);
    if (!group)
        return;
    // Applies the pointer from the status row to this group: status 1, for example, reads its
    // NotifyFailEmailRecipients. A blank list is how a group goes without mails of one status
    // while still getting the others.
    const QString recipients = (*group).*(kind->recipients);
    if (recipients.trimmed().isEmpty())
        return;
    // Asked after the recipients, so the trace line appears only for a mail that somebody would
    // have received.
    if (!SMTPEmailEnabled()) {
        WriteDebug(QStringLiteral("SendStatusEmail:Exit - E-mail notifications are switched off"), dbmNormal);
        return;
    }

    cEmail email = newEmail();

    const FileFunctions& files = FileFunctions::Instance();
    TagValues values;
    values.groupName = group->GroupName;
    values.stationDBName = group->StationDBName;
    values.fileTitle = files.FileTitle(Filename);
    values.fullFileName = Filename;
    values.fileName = files.FileName(Filename);
    values.hdReference = HDReference;
    values.dateTime = FormatGeneralDate(cf::clock().now());
    values.notes = Notes;
    values.computerName = SystemInfo::Instance().ComputerName();
    // An outcome given by the caller wins over the one derived from the status: status 1 with
    // MovedToFailed names the 'Failed!' folder, while status 1 alone says only that the file was
    // not imported.
    values.outcome = outcomeSentence(Outcome.value_or(outcomeOfStatus(Status)));

    // A template that cannot be loaded does not stop the mail; the branch below then builds
    // subject and body in code.
    const bool fromTemplate =
        email.LoadFromFile(Folders::besideProgram() + "/Templates/" + kind->templateFile);
    // Refers into email, so email has to live until the subject is read for queueMail at the end.
    MailMessage& message = email.Message();
    // Set after the template is loaded, so that the group's own sender and recipients apply rather
    // than any the template brought along.
    message.setFrom(group->NotifyEmailSender);
    message.setTo(recipients);
    if (fromTemplate) {
        fillFromTemplate(message, values);
    } else {
        // For a failed spot.wav meant for cart 1234 this reads "Cartfeed Fail:spot.wav -> Cart
        // 1234".
        message.setSubject("Cartfeed " + statusText + ":" + values.fileName + " -> Cart " + HDReference);
        GeneralFunctions::Instance().TraceStep("SendStatusEmail: mail server '" + email.MailServer +
                                               "', user '" + email.UserName + "', subject '" +
                                               message.subject() + "'");
        message.setAutoGenerateTextBody(true);
        message.setHtmlBody(builtInBody(*kind, Filename, HDReference, values));
    }

    QString reason;
    // Nothing comes back when the mail cannot be made ready; the reason then goes to the group's
    // log and nothing is queued, so no answer will follow for it.
    std::optional<MailSender::Mail> mail = email.PrepareForSending(reason);
    if (!mail) {
        AddToLog(GroupIndex, "Failed to send " + statusText + " Notification Email - Reason: " + reason);
        return;
    }
    // The check goes on at once: a mail server that is slow or stalls never holds up an import.
    queueMail(GroupIndex, statusText, message.subject(), std::move(*mail));
}

// An e-mail with the server settings of the moment and no content. Name and password are set only
// when a login name is configured, so a password stored without a name is not used.
cEmail cImporter::newEmail() const {
    cEmail email;
    email.MailServer = SMTPServerAddress();
    email.AllowPlainLogin = SMTPAllowPlainLogin();
    email.TrustedCertificate = SMTPTrustedCertificate();
    if (!SMTPLoginName().isEmpty()) {
        email.UserName = SMTPLoginName();
        email.Password = SMTPPassword();
    }
    return email;
}

// Makes the sender at the first call and reuses it from then on. The profile folder is read only
// at that moment, so it must be set beforehand; a later change does not move the outbox.
MailSender& cImporter::mailSender() {
    // Beside Importer.ini: the mails belong to the profile whose groups composed them.
    if (!mMailSender)
        mMailSender = std::make_unique<MailSender>(
            mToolProfileFolder.isEmpty() ? QString() : mToolProfileFolder + QStringLiteral("/Outbox"));
    return *mMailSender;
}

// Builds the function that is called with the fate of one mail. Group and status are captured by
// value because the call that queued the mail may be long over; the importer itself is captured by
// pointer and must still exist when the answer comes.
MailSender::Answer cImporter::mailAnswer(int GroupIndex, const QString& statusText) {
    return [this, GroupIndex, statusText](quint64 answered, bool sent, const QString& error) {
        // An answered mail is struck off first, so that mQueuedMails holds the ones whose fate is
        // still open.
        mQueuedMails.remove(answered);
        if (sent)
            AddToLog(GroupIndex, statusText + " Notification Email Sent OK");
        else
            AddToLog(GroupIndex, "Failed to send " + statusText + " Notification Email - Reason: " + error);
    };
}

// Hands a composed mail to the sender and notes it under its id, so that finishMails can name it
// if it is still unsent at closing.
void cImporter::queueMail(int GroupIndex, const QString& statusText, const QString& subject,
                          MailSender::Mail mail) {
    const std::shared_ptr<cImporterGroup> group = ImporterGroup(GroupIndex);
    // Travels with the mail so that a later run can log it: groupOfKeptMail reads "group" and
    // "groupName", SendKeptMails reads "status" and "subject". A key renamed here must be renamed
    // there too.
    mail.about = QJsonObject{{"group", GroupIndex},
                             {"groupName", group ? group->GroupName : QString()},
                             {"status", statusText},
                             {"subject", subject}};
    QString notKept;
    const quint64 id = mailSender().send(std::move(mail), mailAnswer(GroupIndex, statusText), &notKept);
    // A mail that could not be kept is still sent in this run, so this is a trace line and not a
    // failure in the group's log.
    if (!notKept.isEmpty())
        WriteDebug("SendStatusEmail: the mail could not be kept in the outbox (" + notKept +
                       "): it is lost should the Cartfeeder stop before the mail server takes it",
                   dbmNormal);
    if (id != 0)
        mQueuedMails.insert(id, {GroupIndex, statusText, subject});
}

// Answers 0 when the group has changed. A mail composed by group 3 "News" logs to 0 if group 3 is
// now called "Sport". A missing number reads as 0 and so gives 0 as well.
int cImporter::groupOfKeptMail(const QJsonObject& about) const {
    // Groups may have been added or removed between the runs: the mail's log lines go to its group only
    // while the group of that number is still the one that composed it.
    const int index = about.value("group").toInt();
    const std::shared_ptr<cImporterGroup> group = ImporterGroup(index);
    return group && group->GroupName == about.value("groupName").toString() ? index : 0;
}

void cImporter::SendKeptMails() {
    if (mKeptMailsSent)
        return;
    // Set before the work, so the early returns below count as done too: mails left waiting
    // because e-mail is off are not taken up again while this flag stands.
    mKeptMailsSent = true;
    std::vector<MailOutbox::SetAside> setAside;
    // The unreadable mails are reported before the check for an empty list, so they reach the log
    // even when there is nothing to send.
    const std::vector<MailOutbox::Kept> kept = mailSender().leftInOutbox(&setAside);
    for (const MailOutbox::SetAside& aside : setAside)
        AddToLog(0, "A Notification Email kept in the outbox could not be read (" + aside.why + ") and was " +
                        (aside.movedTo.isEmpty()
                             ? "left at '" + mailSender().outboxFolder() + "/" + aside.name + "'"
                             : "moved to '" + aside.movedTo + "'"));
    if (kept.empty())
        return;
    if (!SMTPEmailEnabled() || SMTPServerAddress().trimmed().isEmpty()) {
        WriteDebug(
            QString::number(kept.size()) +
                " Notification Emails wait in the outbox: e-mail is switched off or has no mail server",
            dbmNormal);
        return;
    }
    AddToLog(0, "Notification Emails left in the outbox by the last run, sent first: " +
                    QString::number(kept.size()));
    // Kept mails go out with the server and login configured now, read once for all of them, so a
    // setting corrected since the last run takes effect.
    const SmtpSettings settings = newEmail().Settings();
    for (const MailOutbox::Kept& mail : kept) {
        const int group = groupOfKeptMail(mail.entry.about);
        const QString statusText = mail.entry.about.value("status").toString();
        const quint64 id = mailSender().sendKept(mail, settings, mailAnswer(group, statusText));
        // Noted just as queueMail does it, so a kept mail that fails to go out again is also named
        // at closing.
        if (id != 0)
            mQueuedMails.insert(id, {group, statusText, mail.entry.about.value("subject").toString()});
    }
}

// Looks at the member directly, since mailSender() would create a sender merely to count nothing.
int cImporter::MailsWaiting() const {
    return mMailSender ? mMailSender->waiting() : 0;
}

// Gives the sender a last, limited time and logs each mail it could not deliver. Without a sender
// no mail was ever queued, so there is nothing to wait for.
void cImporter::finishMails() {
    if (!mMailSender)
        return;
    // A stop is never held by a mail server for longer than this.
    constexpr std::chrono::milliseconds kMailsAtClose(3000);
    // What the mail server has not taken by then waits in the outbox for the next start.
    for (const MailSender::Unsent& unsent : mMailSender->finish(kMailsAtClose)) {
        // Taking the entry also removes it. An id that is not in the list would give a default
        // entry, and the log line would lack its status and subject.
        const QueuedMail mail = mQueuedMails.take(unsent.id);
        AddToLog(mail.group, mail.statusText +
                                 (unsent.kept ? QStringLiteral(" Notification Email left for the next start")
                                              : QStringLiteral(" Notification Email not sent")) +
                                 ": the Cartfeeder closed before the mail server took it - Subject: '" +
                                 mail.subject + "'");
    }
    mQueuedMails.clear();
}

} // namespace cf
