/*
 * Keeps a station database's details, categories and items in three SQLite tables. Opening checks
 * the schema version stored in the file and creates the tables only in Create mode, so the other
 * methods can rely on them. Writes run in a transaction that rolls back unless its commit is
 * reached; the category and item writers check their arguments before they begin one. Text is
 * turned into UTF-8 on the way in and back on the way out.
 */
#include "platform/stationdb/stationdbfile.h"

#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>
#include <stdexcept>

namespace cf {

namespace {

// Another tool of the family may hold the database for a moment; wait rather than fail at once.
constexpr int kBusyTimeoutMs = 5000;

std::string utf8(const QString& text) {
    return text.toStdString();
}

// The column belongs to its statement's current row, so the text has to be taken before the next
// step.
QString text(const SQLite::Column& column) {
    return QString::fromStdString(column.getString());
}

// Without OPEN_CREATE, SQLite refuses a missing file instead of making an empty one, so a mistyped
// name leaves nothing behind.
int openFlags(StationDbFile::Mode mode) {
    return mode == StationDbFile::Mode::Create ? SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE
                                               : SQLite::OPEN_READWRITE;
}

// Refuses what the table's CHECK would also refuse, but with a readable message and before any
// transaction begins. A removal needs this too: deleting number 65 would otherwise match no row
// and seem to succeed.
void checkCategory(int kind, int number) {
    if (!isDBItemKind(kind) || number < 1 || number > kDBMaxCategory)
        throw std::invalid_argument("a category is a song or link category numbered from 1 to 64");
}

} // namespace

StationDbFile::StationDbFile(const QString& path, Mode mode)
    : mDb(utf8(path), openFlags(mode), kBusyTimeoutMs) {
    // Reading the version is the first touch of the file: a file that is no database fails here.
    const int version = mDb.execAndGet("PRAGMA user_version").getInt();
    if (version > kSchemaVersion)
        throw std::runtime_error("the station database was written by a newer version of the tool");
    // SQLite gives a new file version 0, so 0 < 1 leads to the schema in Create mode. In
    // OpenExisting mode the same 0 means some other program's database, which is left untouched.
    if (version < kSchemaVersion) {
        if (mode != Mode::Create)
            throw std::runtime_error("the file is not a station database");
        createSchema();
    }
}

// The tables and the version number are committed together. If a step fails, the file stays at
// version 0, and a later opening in Create mode can start again.
void StationDbFile::createSchema() {
    SQLite::Transaction transaction(mDb);
    mDb.exec("CREATE TABLE IF NOT EXISTS Info ("
             " Key TEXT PRIMARY KEY NOT NULL,"
             " Value TEXT NOT NULL)");
    mDb.exec("CREATE TABLE IF NOT EXISTS Categories ("
             " Kind INTEGER NOT NULL CHECK (Kind IN (3, 7)),"
             " Number INTEGER NOT NULL CHECK (Number BETWEEN 1 AND 64),"
             " Name TEXT NOT NULL,"
             " PRIMARY KEY (Kind, Number))");
    // HDReference alone is the key, so a cart has one item, whether song or link. Categories are
    // keyed by kind and number, so song 5 and link 5 can both exist.
    mDb.exec("CREATE TABLE IF NOT EXISTS Items ("
             " HDReference TEXT PRIMARY KEY NOT NULL,"
             " Kind INTEGER NOT NULL CHECK (Kind IN (3, 7)),"
             " Title TEXT NOT NULL,"
             " Artist TEXT NOT NULL,"
             " Description TEXT NOT NULL,"
             " Length REAL NOT NULL,"
             " IntroStart REAL NOT NULL,"
             " IntroEnd REAL NOT NULL,"
             " Extro REAL NOT NULL,"
             " ContentType INTEGER NOT NULL,"
             " Category INTEGER NOT NULL CHECK (Category BETWEEN -1 AND 64),"
             " SourceFile TEXT NOT NULL,"
             " AddedBy TEXT NOT NULL,"
             " AddedAt TEXT NOT NULL)");
    mDb.exec("PRAGMA user_version = " + std::to_string(kSchemaVersion));
    transaction.commit();
}

// None means that the key was never written, which differs from a stored empty value.
std::optional<QString> StationDbFile::info(const char* key) const {
    SQLite::Statement query(mDb, "SELECT Value FROM Info WHERE Key = ?");
    query.bind(1, key);
    if (!query.executeStep())
        return std::nullopt;
    return text(query.getColumn(0));
}

void StationDbFile::setInfo(const char* key, const QString& value) {
    SQLite::Transaction transaction(mDb);
    SQLite::Statement write(mDb, "INSERT OR REPLACE INTO Info (Key, Value) VALUES (?, ?)");
    write.bind(1, key);
    // SQLiteCpp copies a bound string, so the temporary made by utf8 may end with this line.
    write.bind(2, utf8(value));
    write.exec();
    transaction.commit();
}

QString StationDbFile::displayName() const {
    return info("DisplayName").value_or(QString());
}

void StationDbFile::setDisplayName(const QString& name) {
    setInfo("DisplayName", name);
}

// A database without the mark counts as online, as does one holding any value but "1".
bool StationDbFile::offline() const {
    return info("Offline").value_or(QString()) == QLatin1String("1");
}

void StationDbFile::setOffline(bool offline) {
    setInfo("Offline", offline ? QStringLiteral("1") : QStringLiteral("0"));
}

// The numbers are not checked here: one out of range matches no row and gives the empty name.
QString StationDbFile::categoryName(int kind, int number) const {
    SQLite::Statement query(mDb, "SELECT Name FROM Categories WHERE Kind = ? AND Number = ?");
    query.bind(1, kind);
    query.bind(2, number);
    return query.executeStep() ? text(query.getColumn(0)) : QString();
}

void StationDbFile::setCategory(int kind, int number, const QString& name) {
    checkCategory(kind, number);
    SQLite::Transaction transaction(mDb);
    // A name of blanks alone counts as empty and removes the category. Removing one that does not
    // exist is no error.
    if (name.trimmed().isEmpty()) {
        SQLite::Statement remove(mDb, "DELETE FROM Categories WHERE Kind = ? AND Number = ?");
        remove.bind(1, kind);
        remove.bind(2, number);
        remove.exec();
    } else {
        SQLite::Statement write(mDb,
                                "INSERT OR REPLACE INTO Categories (Kind, Number, Name) VALUES (?, ?, ?)");
        write.bind(1, kind);
        write.bind(2, number);
        // Stored trimmed, because findCategory trims only the name it is asked for.
        write.bind(3, utf8(name.trimmed()));
        write.exec();
    }
    transaction.commit();
}

// When two categories share a name, the lowest number wins: with "Jazz" at 4 and "JAZZ" at 9 the
// answer is 4. Numbers start at 1, so 0 can stand for none.
int StationDbFile::findCategory(int kind, const QString& name) const {
    // Compared here rather than in SQL: SQLite folds the case of ASCII letters only.
    SQLite::Statement query(mDb, "SELECT Number, Name FROM Categories WHERE Kind = ? ORDER BY Number");
    query.bind(1, kind);
    while (query.executeStep()) {
        if (text(query.getColumn(1)).compare(name.trimmed(), Qt::CaseInsensitive) == 0)
            return query.getColumn(0).getInt();
    }
    return 0;
}

QList<DBCategory> StationDbFile::categories() const {
    // Links (3) come before songs (7), each by number.
    SQLite::Statement query(mDb, "SELECT Kind, Number, Name FROM Categories ORDER BY Kind, Number");
    QList<DBCategory> all;
    while (query.executeStep())
        all.append({query.getColumn(0).getInt(), query.getColumn(1).getInt(), text(query.getColumn(2))});
    return all;
}

std::optional<StoredDBItem> StationDbFile::item(const QString& hdReference) const {
    // The columns are read below by position, so a change to this list must be matched there.
    SQLite::Statement query(mDb, "SELECT Kind, Title, Artist, Description, Length, IntroStart, IntroEnd,"
                                 " Extro, ContentType, Category, SourceFile, AddedBy, AddedAt"
                                 " FROM Items WHERE HDReference = ?");
    query.bind(1, utf8(hdReference));
    if (!query.executeStep())
        return std::nullopt;
    StoredDBItem stored;
    stored.kind = query.getColumn(0).getInt();
    DBItemRecord& r = stored.values;
    r.HDReference = hdReference;
    r.Title = text(query.getColumn(1));
    r.Artist = text(query.getColumn(2));
    r.Description = text(query.getColumn(3));
    r.Length = query.getColumn(4).getDouble();
    r.IntroStart = query.getColumn(5).getDouble();
    r.IntroEnd = query.getColumn(6).getDouble();
    r.Extro = query.getColumn(7).getDouble();
    r.ContentType = query.getColumn(8).getInt();
    r.Category = query.getColumn(9).getInt();
    r.SourceFile = text(query.getColumn(10));
    r.AddedBy = text(query.getColumn(11));
    r.AddedAt = text(query.getColumn(12));
    return stored;
}

// Replaces the whole row, so a field left empty in the record clears what was stored. A song put
// on a cart that held a link takes the link's place.
void StationDbFile::putItem(int kind, const DBItemRecord& r) {
    if (!isDBItemKind(kind) || r.HDReference.isEmpty() || !isDBItemCategory(r.Category))
        throw std::invalid_argument("an item needs a cart, a kind and a category the database can hold");
    SQLite::Transaction transaction(mDb);
    SQLite::Statement write(mDb,
                            "INSERT OR REPLACE INTO Items (HDReference, Kind, Title, Artist, Description,"
                            " Length, IntroStart, IntroEnd, Extro, ContentType, Category, SourceFile,"
                            " AddedBy, AddedAt) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    // The positions follow the column list above, with the kind second.
    write.bind(1, utf8(r.HDReference));
    write.bind(2, kind);
    write.bind(3, utf8(r.Title));
    write.bind(4, utf8(r.Artist));
    write.bind(5, utf8(r.Description));
    write.bind(6, r.Length);
    write.bind(7, r.IntroStart);
    write.bind(8, r.IntroEnd);
    write.bind(9, r.Extro);
    write.bind(10, r.ContentType);
    write.bind(11, r.Category);
    write.bind(12, utf8(r.SourceFile));
    write.bind(13, utf8(r.AddedBy));
    write.bind(14, utf8(r.AddedAt));
    write.exec();
    transaction.commit();
}

int StationDbFile::itemCount() const {
    return mDb.execAndGet("SELECT COUNT(*) FROM Items").getInt();
}

} // namespace cf
