#pragma once

#include "platform/files/filelook.h"

#include <QHash>
#include <QString>
#include <optional>
#include <unordered_map>

namespace cf {

// Troubles that keep a file where it is, check after check (a cart in use, a station database out of reach,
// a refusal whose move into Failed! could not be made, ...), remembered so that each is told once per file:
// told again only when it changes (what it says, or the file itself), and afresh after a judgment of the file
// that no longer met it. Outside a judgment every trouble is news.
class FileTroubles {
public:
    // A judgment of the file (as it is now) by the group begins; the troubles it meets are noted until
    // judged() ends it. A file that changed since its troubles were told has them told again.
    void judging(int group, const QString& file, const FileIdentity& identity);
    // Ends the judgment: the troubles of the file that it did not meet have ended.
    void judged();
    // Notes a trouble of the file being judged: its kind and what it says. True when it is to be told.
    bool isNews(const QString& kind, const QString& told);
    // What was told of a trouble of this kind of the file being judged, when it was told for the file as it
    // is; none otherwise.
    std::optional<QString> told(const QString& kind) const;
    // Ends a group's walk: the troubles of files that the walk did not judge are forgotten.
    void endWalk(int group);

private:
    struct File {
        int group = 0;
        FileIdentity identity;
        QHash<QString, QString> told;
        QHash<QString, QString> met;
        unsigned walk = 0;
    };
    static QString key(int group, const QString& file);

    std::unordered_map<QString, File> mFiles;
    std::unordered_map<int, unsigned> mWalks;
    File* mJudged = nullptr;
};

} // namespace cf
