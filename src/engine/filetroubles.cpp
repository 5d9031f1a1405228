/*
 * Compares the troubles a file meets in one judgment with those of its judgment before. They
 * gather in one table, which replaces the older one when the judgment ends, so judging() and
 * judged() must enclose the questions.
 */
#include "engine/filetroubles.h"

namespace cf {

// Without the separator, group 1 with "2a" and group 12 with "a" would share a key.
QString FileTroubles::key(int group, const QString& file) {
    return QString::number(group) + QLatin1Char('\0') + file;
}

void FileTroubles::judging(int group, const QString& file, const FileIdentity& identity) {
    File& f = mFiles[key(group, file)];
    if (f.identity != identity) {
        f.told.clear();
        f.identity = identity;
    }
    f.group = group;
    f.met.clear();
    f.walk = mWalks[group];
    mJudged = &f;
}

void FileTroubles::judged() {
    if (!mJudged)
        return;
    mJudged->told = std::move(mJudged->met);
    mJudged->met.clear();
    mJudged = nullptr;
}

bool FileTroubles::isNews(const QString& kind, const QString& told) {
    if (!mJudged)
        return true;
    // Noted even when it is no news, or judged() would drop it and the next check would tell it
    // again.
    mJudged->met.insert(kind, told);
    const auto before = mJudged->told.constFind(kind);
    return before == mJudged->told.constEnd() || *before != told;
}

std::optional<QString> FileTroubles::told(const QString& kind) const {
    if (!mJudged)
        return std::nullopt;
    const auto before = mJudged->told.constFind(kind);
    return before == mJudged->told.constEnd() ? std::nullopt : std::optional<QString>(*before);
}

void FileTroubles::endWalk(int group) {
    unsigned& walk = mWalks[group];
    for (auto it = mFiles.begin(); it != mFiles.end();) {
        if (it->second.group == group && (it->second.walk != walk || it->second.told.isEmpty()) &&
            &it->second != mJudged)
            it = mFiles.erase(it);
        else
            ++it;
    }
    // Raised only after the comparison: a file stamped 4 survives the end of walk 4, and goes at
    // the end of walk 5 unless judged again.
    ++walk;
}

} // namespace cf
