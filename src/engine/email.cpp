/*
 * Checks a message and its server, sends it over SMTP, and loads and saves messages as files. A
 * send gathers the fields and the message into one request, asks about a server still marked from
 * an earlier attempt, then sets the mark just around the transfer. A fail reason is written only
 * on failure, so callers must test the result first.
 */
#include "engine/email.h"

#include "platform/helpers/filefunctions.h"
#include "platform/mail/smtptransport.h"
#include "platform/prompt.h"

#include <QSaveFile>

namespace cf {

namespace {

bool userWantsFailedServerAgain(const QString& server) {
    const QString question = "The last time an email was being sent via the mail server '" + server +
                             "', it was not successfully sent.\n\n"
                             "Are you sure you want to try and use this server again?";
    return askYesNo(question, PromptAnswer::No, PromptIcon::Question) == PromptAnswer::Yes;
}

} // namespace

SmtpSettings cEmail::Settings() const {
    SmtpSettings settings;
    settings.server = MailServer;
    settings.userName = UserName;
    settings.password = UserName.isEmpty() ? QString() : Password;
    settings.timeoutSeconds = SendTimeout;
    settings.allowPlainLogin = AllowPlainLogin;
    settings.trustedCertificate = TrustedCertificate;
    return settings;
}

std::optional<MailSender::Mail> cEmail::PrepareForSending(QString& ReturnFailReason) {
    if (MailServer.trimmed().isEmpty()) {
        ReturnFailReason = QStringLiteral("Mail Server not configured.");
        return std::nullopt;
    }
    // A subject alone is enough content, but a sender and a recipient are both required.
    if (mMessage.from().isEmpty() || mMessage.to().isEmpty() ||
        (mMessage.textBody().isEmpty() && mMessage.htmlBody().isEmpty() && mMessage.subject().isEmpty())) {
        ReturnFailReason = QStringLiteral("Email not configured correctly.");
        return std::nullopt;
    }
    MailSender::Mail mail;
    mail.settings = Settings();
    mail.sender = mMessage.envelopeSender();
    mail.recipients = mMessage.envelopeRecipients();
    mail.bytes = mMessage.bytesForSending();
    return mail;
}

bool cEmail::SendEmail(QString& ReturnFailReason, bool SilentMode) {
    const std::optional<MailSender::Mail> mail = PrepareForSending(ReturnFailReason);
    if (!mail) {
        return false;
    }
    // Read before the mark is set below, or every send would meet its own server's name. The whole
    // text is compared, so "host" and "host:25" count as different servers.
    if (!SilentMode && SendingMark::server().compare(MailServer, Qt::CaseInsensitive) == 0 &&
        !userWantsFailedServerAgain(MailServer)) {
        // The mark stays, so the next send to this server that is not silent asks again.
        ReturnFailReason = "User decided not to use the previously failed mail server '" + MailServer + "'";
        return false;
    }

    SendingMark::set(MailServer);
    const SmtpSendResult result = sendSmtpMail(mail->settings, mail->sender, mail->recipients, mail->bytes);
    // Cleared after a failed send too, so an error that came back does not bring up the question
    // next time.
    SendingMark::clear();

    if (!result.sent) {
        ReturnFailReason = result.error;
    }
    return result.sent;
}

bool cEmail::LoadFromFile(const QString& Filename) {
    if (FileFunctions::Instance().FileLength(Filename) <= 0) {
        return false;
    }
    // Emptied before parsing, so a failed load cannot leave the former message behind.
    mMessage = MailMessage();
    auto loaded = MailMessage::fromFile(Filename);
    if (!loaded) {
        return false;
    }
    mMessage = std::move(*loaded);
    return true;
}

bool cEmail::SaveToFile(const QString& Filename) {
    const FileFunctions& files = FileFunctions::Instance();
    const QString folder = files.FilePath(Filename, 0);
    if (!folder.isEmpty() && !files.CreateFolder(folder, 0)) {
        return false;
    }
    QSaveFile file(Filename);
    if (!file.open(QIODevice::WriteOnly)) {
        return false;
    }
    // QSaveFile remembers a failed write and then refuses the commit, which keeps the old file in
    // place.
    file.write(mMessage.toBytes());
    return file.commit();
}

} // namespace cf
