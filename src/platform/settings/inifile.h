#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace cf {

// A private-profile (INI) file with the rules stations know from Windows: section and key names match
// regardless of case, blanks around names and values do not count, one pair of double quotes around a value
// is dropped, and an edit keeps every other line (comments, blank lines, unknown lines) where it was.
//
// The object reads the file once, edits it in memory and writes it back on save(), so writing many keys costs
// one disk write. The file is always replaced as a whole (QSaveFile): a failed save leaves the old file
// intact. Text is read as UTF-8 (with or without byte-order mark), else as Windows-1252; it is written as
// UTF-8 without byte-order mark, in the line-ending style the file had (line feeds for a new file).
class IniFile {
public:
    enum class Access {
        Shared,    // a new file gets the usual permissions; an existing file keeps its own
        OwnerOnly, // mode 0600, for a file that holds a password; enforced on every save
    };

    // Reads the file; a missing file is an empty one.
    explicit IniFile(QString path, Access access = Access::Shared);

    const QString& path() const { return mPath; }
    // False when the file exists but could not be read; save() then refuses, so its content is not lost.
    bool isReadable() const { return mReadError.isEmpty(); }
    // Unsaved edits are pending.
    bool isModified() const { return mModified; }

    // The key's value, or nothing when the section or key is missing.
    std::optional<QString> value(const QString& section, const QString& key) const;
    QString readString(const QString& section, const QString& key, const QString& defaultValue) const;
    // The optionally signed whole number at the start of the value; reading stops at the first character that
    // is not a digit, and a value without one reads 0. An empty value gives the default, as on Windows.
    // Digits beyond 32 bits wrap as they do on Windows.
    qint32 readInt(const QString& section, const QString& key, qint32 defaultValue) const;

    // Sets the key, creating the section at the end of the file or the key at the end of its section. A value
    // that would not read back the same (blanks at either end, or surrounding quotes) is written in quotes;
    // line breaks become blanks, so a value can never add lines. Names that cannot be stored (empty, with a
    // line break, a key with "=" or one that would read as a comment or section) are refused: false.
    bool writeString(const QString& section, const QString& key, const QString& value);
    // Adds the section, without keys, at the end of the file unless it exists; false for a name that cannot
    // be stored.
    bool addSection(const QString& section);
    // Removes every line of the key in its section; true when the key is gone afterwards.
    bool removeKey(const QString& section, const QString& key);
    // Removes every section of that name with all its lines.
    void removeSection(const QString& section);

    // Section names in file order, each once (the first spelling met).
    QStringList sections() const;
    // Key names of the section in file order, each once.
    QStringList keys(const QString& section) const;
    bool hasSection(const QString& section) const { return findSection(section) != nullptr; }

    // Writes the file when edits are pending (creating it when missing); true on success or with nothing to
    // do. On failure the old file is unchanged, the edits stay pending and errorText() tells why.
    bool save();
    const QString& errorText() const { return mErrorText; }

private:
    struct Line {
        QString text;
        QString key; // trimmed key name; empty for anything that is not a key line
    };
    struct Section {
        QString name; // trimmed; empty for the lines before the first section
        QString header;
        std::vector<Line> lines;
    };

    void parse(const QString& text);
    void rebuildIndex();
    const Section* findSection(const QString& name) const;
    Section* findSection(const QString& name);
    QString serialize() const;

    QString mPath;
    Access mAccess;
    std::vector<Section> mSections;   // mSections[0] holds the lines before the first section
    QHash<QString, qsizetype> mIndex; // case-folded name -> first section of that name
    QString mEol = QStringLiteral("\n");
    QString mReadError;
    QString mErrorText;
    bool mModified = false;
};

// One-call forms in the manner of the Windows private-profile functions. Each reads the file; each write
// saves at once (and only when something changed). Use IniFile for many edits in a row.
QString readPrivateProfileString(const QString& section, const QString& key, const QString& defaultValue,
                                 const QString& file);
qint32 readPrivateProfileInt(const QString& section, const QString& key, qint32 defaultValue,
                             const QString& file);
bool writePrivateProfileString(const QString& section, const QString& key, const QString& value,
                               const QString& file, IniFile::Access access = IniFile::Access::Shared);
bool deletePrivateProfileKey(const QString& section, const QString& key, const QString& file,
                             IniFile::Access access = IniFile::Access::Shared);
bool deletePrivateProfileSection(const QString& section, const QString& file,
                                 IniFile::Access access = IniFile::Access::Shared);

} // namespace cf
