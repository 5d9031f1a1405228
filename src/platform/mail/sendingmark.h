#pragma once

#include <QString>

namespace cf {

// The mark of a conversation with a mail server under way, shared with the other programs of the family: the
// text value "SendingToSMTPServer" under the current user's registry key "SOFTWARE\Halvane\Utils" names the
// server while a send lasts and is deleted when it ends, whatever its outcome. A mark still there at the next
// send means that an earlier one never came back (the program stopped or hung inside it).
class SendingMark {
public:
    static constexpr const char* kKey = "SOFTWARE\\Halvane\\Utils";
    static constexpr const char* kValue = "SendingToSMTPServer";

    // The server named by the mark; empty when there is none.
    static QString server();
    static void set(const QString& server);
    static void clear();
};

} // namespace cf
