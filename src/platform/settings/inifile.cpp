/*
 * Parses an INI file into sections of raw lines, answers lookups and edits from memory, and writes
 * the lines back. The constructor decodes the file and parse() splits it, storing beside each line
 * its key name, or an empty key for lines that are only carried along. Lookups by section go
 * through mIndex, which holds positions in mSections and so must be rebuilt whenever sections
 * move. Edits set mModified, and save() writes only when it is set. The free functions at the end
 * build an IniFile, use it once and discard it.
 */
#include "platform/settings/inifile.h"

#include "platform/textcodec.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <algorithm>

namespace cf {

namespace {

constexpr auto kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

bool isBlank(QChar c) {
    return c == u' ' || c == u'\t';
}

// Only spaces and tabs count as blanks around names and values, as in the Windows functions.
QString trimBlanks(QStringView text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isBlank(text[begin]))
        ++begin;
    while (end > begin && isBlank(text[end - 1]))
        --end;
    return text.mid(begin, end - begin).toString();
}

bool sameName(const QString& a, const QString& b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// Index entries and lookups must both use this folded form, or a section would be missed when its
// case differs.
QString indexKey(const QString& name) {
    return name.toCaseFolded();
}

std::optional<QString> headerName(const QString& line) {
    const QString text = trimBlanks(line);
    if (!text.startsWith(u'['))
        return std::nullopt;
    const qsizetype close = text.indexOf(u']');
    // Without a closing bracket the line is no header and stays an ordinary line of the current
    // section. Text after the first "]" does not count towards the name, but survives in the
    // stored header.
    if (close < 0)
        return std::nullopt;
    return trimBlanks(QStringView(text).mid(1, close - 1));
}

bool isComment(const QString& trimmed) {
    return trimmed.startsWith(u';') || trimmed.startsWith(u'#');
}

QString keyName(const QString& line) {
    const QString text = trimBlanks(line);
    if (text.isEmpty() || isComment(text))
        return {};
    const qsizetype equals = text.indexOf(u'=');
    // Covers both a line without "=" (-1) and one that starts with it (0). Neither has a key, so
    // lookups pass over the line while saving still writes it.
    return equals <= 0 ? QString() : trimBlanks(QStringView(text).left(equals));
}

QString valueOf(const QString& line) {
    // Cuts at the first "=", so "a=b=c" has the value "b=c".
    QString value = trimBlanks(QStringView(line).mid(line.indexOf(u'=') + 1));
    // The length check keeps a single quote character from counting as both opening and closing
    // quote. Blanks inside the quotes survive, because trimming is already done.
    if (value.size() >= 2 && value.startsWith(u'"') && value.endsWith(u'"'))
        value = value.mid(1, value.size() - 2);
    return value;
}

// The text to put after "=" so that reading gives the value back.
QString storedValue(QString value) {
    value.replace(u'\r', u' ').replace(u'\n', u' ');
    // Either case would be altered by valueOf, which trims and then drops one pair of quotes. A
    // value already in quotes thus gets a second pair, of which reading removes just the outer
    // one.
    const bool blankAtEnd = !value.isEmpty() && (isBlank(value.front()) || isBlank(value.back()));
    const bool quoted = value.size() >= 2 && value.startsWith(u'"') && value.endsWith(u'"');
    return blankAtEnd || quoted ? u'"' + value + u'"' : value;
}

bool hasLineBreak(const QString& text) {
    return text.contains(u'\r') || text.contains(u'\n');
}

bool validSectionName(const QString& name) {
    // A "]" is refused because headerName ends the name at the first one: "a]b" would read back as
    // "a".
    return !name.isEmpty() && !hasLineBreak(name) && !name.contains(u']');
}

bool validKeyName(const QString& key) {
    return !key.isEmpty() && !hasLineBreak(key) && !key.contains(u'=') && !isComment(key) &&
           !key.startsWith(u'[');
}

// Wraps a 32-bit unsigned accumulation the way the Windows reader does, then reads it as signed.
qint32 leadingInteger(const QString& value) {
    qsizetype i = 0;
    bool negative = false;
    if (i < value.size() && (value[i] == u'-' || value[i] == u'+'))
        negative = value[i++] == u'-';
    quint32 number = 0;
    for (; i < value.size() && value[i] >= u'0' && value[i] <= u'9'; ++i)
        number = number * 10u + static_cast<quint32>(value[i].unicode() - u'0');
    // Negation stays in unsigned arithmetic, where wrapping is defined. "-12abc" collects 12,
    // becomes 4294967284 and is returned as -12; "4294967295" comes out as -1.
    if (negative)
        number = 0u - number;
    return static_cast<qint32>(number);
}

} // namespace

IniFile::IniFile(QString path, Access access) : mPath(std::move(path)), mAccess(access) {
    QFile file(mPath);
    if (!file.exists()) {
        parse({});
        return;
    }
    if (!file.open(QIODevice::ReadOnly) || QFileInfo(mPath).isDir()) {
        mReadError = QStringLiteral("Cannot read %1: %2").arg(mPath, file.errorString());
        // Parsing empty text still creates section 0, which the other methods rely on.
        parse({});
        return;
    }
    parse(decodeText(file.readAll()));
}

void IniFile::parse(const QString& text) {
    mSections.clear();
    // Section 0 is there even for an empty file. It gives lines before any header a place to go,
    // and lets loops and removals start at 1.
    mSections.push_back({});
    // The first line ending decides for the whole file: if it is CR LF, a save writes every line
    // that way, even where the file mixed styles. A feed at position 0 has no character before it
    // to test.
    const qsizetype firstFeed = text.indexOf(u'\n');
    if (firstFeed > 0 && text[firstFeed - 1] == u'\r')
        mEol = QStringLiteral("\r\n");
    // "a\n" splits into "a" and an empty string, which is dropped because serialize() ends every
    // line itself. A file without a final line ending therefore gains one when it is next written.
    QStringList lines = text.split(u'\n');
    if (lines.back().isEmpty())
        lines.removeLast(); // the final line ending, or an empty file
    for (QString& line : lines) {
        if (line.endsWith(u'\r'))
            line.chop(1);
        // The header test comes before the key test, so "[x]=1" opens section x and is not taken
        // for a key.
        if (const auto name = headerName(line)) {
            mSections.push_back({*name, line, {}});
            continue;
        }
        mSections.back().lines.push_back({line, keyName(line)});
    }
    rebuildIndex();
}

void IniFile::rebuildIndex() {
    mIndex.clear();
    // For repeated section names the first position wins. Later ones cannot be reached by lookups
    // or key edits, yet they stay in mSections and are written back.
    for (qsizetype i = 1; i < static_cast<qsizetype>(mSections.size()); ++i) {
        const QString key = indexKey(mSections[i].name);
        if (!mIndex.contains(key))
            mIndex.insert(key, i);
    }
}

const IniFile::Section* IniFile::findSection(const QString& name) const {
    const QString trimmed = trimBlanks(name);
    // An empty name must find nothing, even if the file holds a "[]" header that put an empty name
    // into the index.
    if (trimmed.isEmpty())
        return nullptr;
    const auto found = mIndex.constFind(indexKey(trimmed));
    return found == mIndex.constEnd() ? nullptr : &mSections[*found];
}

IniFile::Section* IniFile::findSection(const QString& name) {
    // Casting const away is allowed here because this overload runs on a non-const object. The
    // pointer is valid only until mSections changes.
    return const_cast<Section*>(std::as_const(*this).findSection(name));
}

std::optional<QString> IniFile::value(const QString& section, const QString& key) const {
    const Section* found = findSection(section);
    if (!found)
        return std::nullopt;
    const QString name = trimBlanks(key);
    // The first line with the key wins. writeString changes that same line, so a written value is
    // the one read next, even when the key is repeated.
    for (const Line& line : found->lines)
        if (!line.key.isEmpty() && sameName(line.key, name))
            return valueOf(line.text);
    return std::nullopt;
}

QString IniFile::readString(const QString& section, const QString& key, const QString& defaultValue) const {
    return value(section, key).value_or(defaultValue);
}

qint32 IniFile::readInt(const QString& section, const QString& key, qint32 defaultValue) const {
    // An empty value counts as missing, as with the Windows reader.
    const auto text = value(section, key);
    return text && !text->isEmpty() ? leadingInteger(*text) : defaultValue;
}

bool IniFile::writeString(const QString& section, const QString& key, const QString& value) {
    const QString sectionName = trimBlanks(section);
    const QString keyText = trimBlanks(key);
    if (!validSectionName(sectionName) || !validKeyName(keyText))
        return false;
    const QString stored = storedValue(value);
    Section* found = findSection(sectionName);
    if (!found) {
        addSection(sectionName);
        // addSection appended the new section, so back() is it. The pointer from before is null
        // and cannot be used.
        mSections.back().lines.push_back({keyText + u'=' + stored, keyText});
        return true;
    }
    auto& lines = found->lines;
    // Stays at end() as long as no key line is met, which the insertion below uses as its sign for
    // "no keys".
    auto lastKey = lines.end();
    for (auto it = lines.begin(); it != lines.end(); ++it) {
        if (it->key.isEmpty())
            continue;
        if (sameName(it->key, keyText)) {
            // Keeps the file's spelling of the key but drops blanks around "=": writing 2 over
            // "Volume = 1" gives "Volume=2". The whole line is compared, so a mere change of
            // spacing also counts as an edit.
            const QString text = it->key + u'=' + stored;
            if (it->text != text) {
                it->text = text;
                mModified = true;
            }
            return true;
        }
        lastKey = it;
    }
    // A new key goes straight after the last key, ahead of trailing blank lines and comments, so
    // the gap before the next section remains. With lines "a=1", "", "; note", the key b lands
    // second. A section without keys gets it directly under the header.
    const auto at = lastKey == lines.end() ? lines.begin() : lastKey + 1;
    lines.insert(at, {keyText + u'=' + stored, keyText});
    mModified = true;
    return true;
}

bool IniFile::addSection(const QString& section) {
    const QString name = trimBlanks(section);
    if (!validSectionName(name))
        return false;
    if (!findSection(name)) {
        mSections.push_back({name, u'[' + name + u']', {}});
        // The name was not in the index, so the new last position can be added without a rebuild.
        mIndex.insert(indexKey(name), static_cast<qsizetype>(mSections.size()) - 1);
        mModified = true;
    }
    return true;
}

bool IniFile::removeKey(const QString& section, const QString& key) {
    Section* found = findSection(section);
    if (!found)
        return true;
    const QString name = trimBlanks(key);
    // Comments and blank lines have an empty key. Without the isEmpty test, an empty key argument
    // would match and erase them all.
    const auto removed = std::erase_if(
        found->lines, [&](const Line& line) { return !line.key.isEmpty() && sameName(line.key, name); });
    if (removed > 0)
        mModified = true;
    return true;
}

void IniFile::removeSection(const QString& section) {
    const QString name = trimBlanks(section);
    if (name.isEmpty())
        return;
    // The lines before the first section are never a section of that name.
    const auto kept = std::remove_if(mSections.begin() + 1, mSections.end(),
                                     [&](const Section& s) { return sameName(s.name, name); });
    // Must be counted before the erase, which invalidates both iterators.
    const auto removed = std::distance(kept, mSections.end());
    mSections.erase(kept, mSections.end());
    if (removed > 0) {
        // Sections behind a removed one have moved forward, so their stored positions no longer
        // fit.
        rebuildIndex();
        mModified = true;
    }
}

QStringList IniFile::sections() const {
    QStringList names;
    // A section is listed only if the index points at it, which leaves out later repeats of a
    // name.
    for (qsizetype i = 1; i < static_cast<qsizetype>(mSections.size()); ++i)
        if (mIndex.value(indexKey(mSections[i].name)) == i)
            names.append(mSections[i].name);
    return names;
}

QStringList IniFile::keys(const QString& section) const {
    QStringList names;
    if (const Section* found = findSection(section))
        for (const Line& line : found->lines)
            if (!line.key.isEmpty() && !names.contains(line.key, Qt::CaseInsensitive))
                names.append(line.key);
    return names;
}

QString IniFile::serialize() const {
    QString text;
    const auto addLine = [&](const QString& line) {
        text += line;
        text += mEol;
    };
    for (std::size_t i = 0; i < mSections.size(); ++i) {
        // Section 0 has no header line; writing one would put an empty line at the top on each
        // save.
        if (i > 0)
            addLine(mSections[i].header);
        for (const Line& line : mSections[i].lines)
            addLine(line.text);
    }
    return text;
}

bool IniFile::save() {
    mErrorText.clear();
    // Comes before the check for edits, so an unreadable file reports failure even when nothing
    // was changed.
    if (!mReadError.isEmpty()) {
        mErrorText = mReadError;
        return false;
    }
    if (!mModified) {
        // A file that must be private is made so even when nothing else changes.
        if (mAccess == Access::OwnerOnly && QFile::exists(mPath) && QFile::permissions(mPath) != kOwnerOnly &&
            !QFile::setPermissions(mPath, kOwnerOnly)) {
            mErrorText = QStringLiteral("Cannot restrict the permissions of %1").arg(mPath);
            return false;
        }
        return true;
    }
    const QString folder = QFileInfo(mPath).absolutePath();
    if (!QDir().mkpath(folder)) {
        mErrorText = QStringLiteral("Cannot create the folder %1").arg(folder);
        return false;
    }
    // QSaveFile writes to a temporary file that replaces the target in commit(). Each early return
    // below leaves without committing, so the old content stays.
    QSaveFile file(mPath);
    if (!file.open(QIODevice::WriteOnly)) {
        mErrorText = file.errorString();
        return false;
    }
    // The permissions go on the new file before any text does, so a password is never readable by others.
    if (mAccess == Access::OwnerOnly && !file.setPermissions(kOwnerOnly)) {
        mErrorText = QStringLiteral("Cannot restrict the permissions of %1").arg(mPath);
        return false;
    }
    const QByteArray bytes = serialize().toUtf8();
    // A short write skips commit(). The modified mark is cleared only after both succeed, so a
    // failed save can be tried again.
    if (file.write(bytes) != bytes.size() || !file.commit()) {
        mErrorText = QStringLiteral("Cannot write %1: %2").arg(mPath, file.errorString());
        return false;
    }
    mModified = false;
    return true;
}

QString readPrivateProfileString(const QString& section, const QString& key, const QString& defaultValue,
                                 const QString& file) {
    return IniFile(file).readString(section, key, defaultValue);
}

qint32 readPrivateProfileInt(const QString& section, const QString& key, qint32 defaultValue,
                             const QString& file) {
    return IniFile(file).readInt(section, key, defaultValue);
}

bool writePrivateProfileString(const QString& section, const QString& key, const QString& value,
                               const QString& file, IniFile::Access access) {
    IniFile ini(file, access);
    // A refused name ends the call before save(), so the file is not touched.
    return ini.writeString(section, key, value) && ini.save();
}

bool deletePrivateProfileKey(const QString& section, const QString& key, const QString& file,
                             IniFile::Access access) {
    IniFile ini(file, access);
    return ini.removeKey(section, key) && ini.save();
}

bool deletePrivateProfileSection(const QString& section, const QString& file, IniFile::Access access) {
    IniFile ini(file, access);
    // removeSection reports nothing, so the result is that of save(), which is also true when no
    // such section existed and no write was needed.
    ini.removeSection(section);
    return ini.save();
}

} // namespace cf
