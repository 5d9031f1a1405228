#include "platform/store/cartdatabase.h"

#include "platform/clock.h"
#include "platform/store/storefiles.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <SQLiteCpp/Exception.h>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <sqlite3.h>
#include <stdexcept>
#include <sys/stat.h>

namespace cf {

namespace {

// The columns of a cart row after its number, in the order the statements bind and read them.
constexpr const char* kCartColumns =
    "audio_ext, pending_audio, source_file, title, artist, description, info_number1, info_number2, "
    "info_text1, info_text2, info_text3, info_text4, info_text5, info_text6, info_text7, info_text8, "
    "info_text9, info_text10, info_text11, info_text12, info_text13, content_type, category, back_colour, "
    "text_colour, length, start_marker, end_marker, intro_start, intro_end, extro, commands, modified_day, "
    "modified_time, import_flags, normalise_level, gain, source_digest, source_size";
constexpr int kCartColumnCount = 39;
// How long a statement waits for another program's hold on the file before it gives up.
constexpr int kBusyTimeoutMs = 5000;

constexpr const char* kCreateVersion1 = R"sql(
CREATE TABLE carts (
    number INTEGER PRIMARY KEY,
    audio_ext TEXT NOT NULL DEFAULT '',
    pending_audio TEXT NOT NULL DEFAULT '',
    source_file TEXT NOT NULL DEFAULT '',
    title TEXT NOT NULL DEFAULT '',
    artist TEXT NOT NULL DEFAULT '',
    description TEXT NOT NULL DEFAULT '',
    info_number1 INTEGER NOT NULL DEFAULT 0,
    info_number2 INTEGER NOT NULL DEFAULT 0,
    info_text1 TEXT NOT NULL DEFAULT '', info_text2 TEXT NOT NULL DEFAULT '',
    info_text3 TEXT NOT NULL DEFAULT '', info_text4 TEXT NOT NULL DEFAULT '',
    info_text5 TEXT NOT NULL DEFAULT '', info_text6 TEXT NOT NULL DEFAULT '',
    info_text7 TEXT NOT NULL DEFAULT '', info_text8 TEXT NOT NULL DEFAULT '',
    info_text9 TEXT NOT NULL DEFAULT '', info_text10 TEXT NOT NULL DEFAULT '',
    info_text11 TEXT NOT NULL DEFAULT '', info_text12 TEXT NOT NULL DEFAULT '',
    info_text13 TEXT NOT NULL DEFAULT '',
    content_type INTEGER NOT NULL DEFAULT 0,
    category INTEGER NOT NULL DEFAULT -1,
    back_colour INTEGER NOT NULL DEFAULT 2147483663,
    text_colour INTEGER NOT NULL DEFAULT 2147483666,
    length REAL NOT NULL DEFAULT -1,
    start_marker REAL NOT NULL DEFAULT 0,
    end_marker REAL NOT NULL DEFAULT 0,
    intro_start REAL NOT NULL DEFAULT 0,
    intro_end REAL NOT NULL DEFAULT 0,
    extro REAL NOT NULL DEFAULT 0,
    commands TEXT NOT NULL DEFAULT '',
    modified_day INTEGER NOT NULL DEFAULT 0,
    modified_time REAL NOT NULL DEFAULT 0,
    import_flags INTEGER NOT NULL DEFAULT 0,
    normalise_level INTEGER NOT NULL DEFAULT -1,
    gain REAL NOT NULL DEFAULT 1
);
CREATE INDEX carts_pending ON carts(pending_audio) WHERE pending_audio <> '';
CREATE TABLE settings (key TEXT PRIMARY KEY, value TEXT NOT NULL);
)sql";

// What a cart's source held when it was imported, so that a file met later can be proven to be that file.
// Carts imported before have neither until their audio's digest is taken in their place.
constexpr const char* kUpgradeToVersion2 = R"sql(
ALTER TABLE carts ADD COLUMN source_digest BLOB NOT NULL DEFAULT x'';
ALTER TABLE carts ADD COLUMN source_size INTEGER NOT NULL DEFAULT -1;
)sql";

std::string utf8(const QString& text) {
    return text.toStdString();
}

QString text(const SQLite::Column& column) {
    return QString::fromUtf8(column.getText(), column.getBytes());
}

// The seven command records as one JSON text; empty when none holds anything, which is most carts.
QString encodeRecords(const std::array<ItemCommand, HDItem::kRecordCount>& records) {
    bool any = false;
    QJsonArray array;
    for (const ItemCommand& r : records) {
        any = any || r.holdsSomething();
        array.append(QJsonObject{{"type", r.CommandType}, {"text", r.CommandText}, {"data", r.CommandData}});
    }
    return any ? QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact)) : QString();
}

void decodeRecords(const QString& encoded, std::array<ItemCommand, HDItem::kRecordCount>& records) {
    if (encoded.isEmpty()) {
        return;
    }
    const QJsonArray array = QJsonDocument::fromJson(encoded.toUtf8()).array();
    for (qsizetype i = 0; i < array.size() && i < HDItem::kRecordCount; ++i) {
        const QJsonObject o = array.at(i).toObject();
        records[static_cast<size_t>(i)] = {o.value("type").toInt(), o.value("text").toString(),
                                           o.value("data").toString()};
    }
}

// SQLite's own word that the file is not a sound database, whichever statement met it.
bool saysCorrupt(const SQLite::Exception& e) {
    const int primary = e.getErrorCode() & 0xff;
    return e.getErrorCode() > 0 && (primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB);
}

// A name from a row as a log line may show it: quoted, cut short, without control characters.
QString shown(const QString& name) {
    constexpr qsizetype kLongest = 60;
    QString text = name.left(kLongest);
    for (QChar& c : text) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f) {
            c = QLatin1Char('?');
        }
    }
    return QLatin1Char('\'') + text + (name.size() > kLongest ? QStringLiteral("...'") : QStringLiteral("'"));
}

// What a numeric column of a cart row must hold to be read as it is meant: getInt would cut a wider whole
// number, a cast to float would make infinity of a time beyond its range, and text reads as 0.
enum class ValueRange { Whole32, Colour, Seconds, Finite };

struct ColumnRange {
    const char* column;
    ValueRange range;
};

constexpr ColumnRange kColumnRanges[] = {
    {"info_number1", ValueRange::Whole32}, {"info_number2", ValueRange::Whole32},
    {"content_type", ValueRange::Whole32}, {"category", ValueRange::Whole32},
    {"back_colour", ValueRange::Colour},   {"text_colour", ValueRange::Colour},
    {"length", ValueRange::Seconds},       {"start_marker", ValueRange::Seconds},
    {"end_marker", ValueRange::Seconds},   {"intro_start", ValueRange::Seconds},
    {"intro_end", ValueRange::Seconds},    {"extro", ValueRange::Seconds},
    {"modified_day", ValueRange::Whole32}, {"modified_time", ValueRange::Seconds},
    {"import_flags", ValueRange::Whole32}, {"normalise_level", ValueRange::Whole32},
    {"gain", ValueRange::Finite},
};

// The same test as inRange, in SQL that one pass over every row runs at little more than the cost of reading
// it (typeof and other functions would cost more than the reading itself). Text and binary data sort above
// every number, so the ranges leave them out; x | 0 is x cut to a whole number.
std::string inRangeSql(const ColumnRange& c) {
    const std::string v = c.column;
    switch (c.range) {
    case ValueRange::Whole32:
        return v + " BETWEEN -2147483648 AND 2147483647 AND " + v + " = (" + v + " | 0)";
    case ValueRange::Colour:
        return v + " BETWEEN 0 AND 4294967295 AND " + v + " = (" + v + " | 0)";
    case ValueRange::Seconds:
        return v + " BETWEEN :float_lowest AND :float_highest";
    case ValueRange::Finite:
        return v + " BETWEEN :double_lowest AND :double_highest";
    }
    return "0";
}

// A whole number (stored as one, or as a number with no fraction) from lowest to highest.
bool wholeWithin(const SQLite::Column& column, std::int64_t lowest, std::int64_t highest) {
    if (column.getType() == SQLITE_INTEGER) {
        const std::int64_t n = column.getInt64();
        return n >= lowest && n <= highest;
    }
    const double value = column.getDouble();
    return value == std::trunc(value) && value >= static_cast<double>(lowest) &&
           value <= static_cast<double>(highest);
}

bool inRange(const SQLite::Column& column, ValueRange range) {
    if (column.getType() != SQLITE_INTEGER && column.getType() != SQLITE_FLOAT) {
        return false;
    }
    switch (range) {
    case ValueRange::Whole32:
        return wholeWithin(column, std::numeric_limits<std::int32_t>::min(),
                           std::numeric_limits<std::int32_t>::max());
    case ValueRange::Colour:
        return wholeWithin(column, 0, std::numeric_limits<std::uint32_t>::max());
    case ValueRange::Seconds:
        return std::abs(column.getDouble()) <= std::numeric_limits<float>::max();
    case ValueRange::Finite:
        return std::isfinite(column.getDouble());
    }
    return false;
}

QString rangeText(ValueRange range) {
    switch (range) {
    case ValueRange::Whole32:
        return QStringLiteral("a whole number of 32 bits");
    case ValueRange::Colour:
        return QStringLiteral("a colour (a whole number from 0 to 4294967295)");
    case ValueRange::Seconds:
        return QStringLiteral("a time in seconds (a finite single-precision number)");
    case ValueRange::Finite:
        return QStringLiteral("a finite number");
    }
    return {};
}

// A value of a row as a log line may show it.
QString shownValue(const SQLite::Column& column) {
    switch (column.getType()) {
    case SQLITE_TEXT:
        return "the text " + shown(text(column));
    case SQLITE_BLOB:
        return QStringLiteral("%1 bytes of binary data").arg(column.getBytes());
    case SQLITE_NULL:
        return QStringLiteral("nothing");
    default:
        return QString::fromUtf8(column.getText());
    }
}

// Why the row's value in column is out of its range; none while it is in it.
std::optional<QString> outOfRange(std::int64_t number, const SQLite::Column& column, ValueRange range) {
    if (inRange(column, range)) {
        return std::nullopt;
    }
    return QStringLiteral("cart %1 holds %2 as its %3, which is not %4")
        .arg(number)
        .arg(shownValue(column), QString::fromUtf8(column.getName()), rangeText(range));
}

// Why a row's number is no cart of a store of carts 1 to maxCart; none when it is one.
std::optional<QString> numberDamage(std::int64_t number, int maxCart) {
    if (number >= 1 && number <= maxCart) {
        return std::nullopt;
    }
    return QStringLiteral("a row is numbered %1, which is no cart of the store (1 to %2)")
        .arg(number)
        .arg(maxCart);
}

QString extensionDamage(int number, const QString& extension) {
    return QStringLiteral("cart %1 gives its audio the extension %2, which is not a plain file extension")
        .arg(number)
        .arg(shown(extension));
}

} // namespace

// Change stamps come from one count for the whole process.
static std::atomic<std::uint64_t>& changeStampCount() {
    static std::atomic<std::uint64_t> last{0};
    return last;
}

static std::uint64_t nextChangeStamp() {
    return ++changeStampCount();
}

template <typename Work>
decltype(auto) CartDatabase::guarded(Work&& work) {
    try {
        return work();
    } catch (const SQLite::Exception& e) {
        if (saysCorrupt(e)) {
            damaged(QString::fromUtf8(e.what()));
        }
        throw;
    }
}

CartDatabase::CartDatabase(const QString& path, int maxCart, const std::function<void()>& beforeMakingTables)
    : mPath(path), mMaxCart(maxCart), mDb(utf8(path), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE),
      mUnchangedStamp(nextChangeStamp()) {
    guarded([&] {
        // WAL keeps readers off the writer's back; FULL makes every commit durable before the audio file
        // that depends on it is renamed into place.
        mDb.exec("PRAGMA journal_mode=WAL");
        mDb.exec("PRAGMA synchronous=FULL");
        mDb.exec("PRAGMA foreign_keys=ON");
        mDb.setBusyTimeout(kBusyTimeoutMs);
        // Before anything is written to it. Pages that no statement of the opening reads (those of the
        // settings, say) would otherwise be found damaged only when the store is in use.
        checkPages(mDb);
        mLastPageCheckMs = clock().monotonicMs();
        // What the file is now, written to by the lines above, is what later looks compare with.
        const std::optional<FileIdentity> file = lookAtFile();
        if (!file) {
            throw StoreDamaged("The cart store's database '" + mPath + "' cannot be looked at");
        }
        mFile = *file;
        migrate(beforeMakingTables);
        loadAudioExtensions();
        changedElsewhere(); // what the rows are now is what this object starts from
    });
    mOpen = true;
}

std::optional<CartDatabase::FileIdentity> CartDatabase::lookAtFile() const {
    struct stat info {};
    if (::stat(QFile::encodeName(mPath).constData(), &info) != 0) {
        return std::nullopt;
    }
    const auto ns = [](const timespec& t) { return static_cast<qint64>(t.tv_sec) * 1000000000 + t.tv_nsec; };
    return FileIdentity{static_cast<quint64>(info.st_dev), static_cast<quint64>(info.st_ino),
                        static_cast<qint64>(info.st_size), ns(info.st_mtim), ns(info.st_ctim)};
}

QString CartDatabase::refusalAtOpening() const {
    return "Could not open the cart store's database '" + mPath + "': " + mDamage;
}

void CartDatabase::damaged(const QString& why) {
    if (mDamage.isEmpty()) {
        mDamage = why;
    }
    throw StoreDamaged(damageText());
}

QString CartDatabase::damageText() const {
    if (!mOpen) {
        return refusalAtOpening();
    }
    return "The cart store's database '" + mPath + "' was damaged while the tool ran (" + mDamage +
           "); the tool must be restarted";
}

void CartDatabase::verifyIntact() {
    if (mDamage.isEmpty()) {
        const std::optional<FileIdentity> now = lookAtFile();
        if (!now) {
            mDamage = QStringLiteral("it has gone");
        } else if (now->device != mFile.device || now->inode != mFile.inode) {
            mDamage = QStringLiteral("another file has taken its place");
        } else if (now->size < mFile.size) {
            mDamage = QStringLiteral("it was cut short from %1 to %2 bytes").arg(mFile.size).arg(now->size);
        } else {
            // Written since the last look: by this connection's checkpoints (every thousand pages or so
            // committed), by another program's, or by a program that wrote over pages in place.
            const bool written = now->modifiedNs != mFile.modifiedNs || now->changedNs != mFile.changedNs;
            mFile = *now;
            if (written) {
                checkPagesOnDisk();
            }
        }
    }
    if (!mDamage.isEmpty()) {
        throw StoreDamaged(damageText());
    }
}

void CartDatabase::checkPages(SQLite::Database& connection) {
    // The first fault is enough to know.
    SQLite::Statement q(connection, "PRAGMA quick_check(1)");
    const QString answer = q.executeStep() ? text(q.getColumn(0)) : QStringLiteral("no answer");
    if (answer != QLatin1String("ok")) {
        // One line for the log, without the heading that names the schema.
        damaged("SQLite's check of its pages found: " +
                QString(answer).remove(QLatin1String("*** in database main ***")).simplified());
    }
    checkRows(connection);
}

void CartDatabase::checkRows(SQLite::Database& connection) {
    // A new database has no rows to check yet.
    if (!connection.tableExists("carts")) {
        return;
    }
    // The values are read only for the row found, which is rare: they say which of them is out of its
    // range. (A NULL, which the table's NOT NULL keeps out, is found where the row is read.)
    static const std::string sql = [] {
        std::string values;
        std::string ranges;
        for (const ColumnRange& c : kColumnRanges) {
            values += std::string(", ") + c.column;
            ranges += " AND " + inRangeSql(c);
        }
        return "SELECT number" + values + " FROM carts WHERE NOT (number BETWEEN 1 AND :max_cart" + ranges +
               ") LIMIT 1";
    }();
    SQLite::Statement q(connection, sql);
    q.bind(":max_cart", mMaxCart);
    q.bind(":float_lowest", static_cast<double>(std::numeric_limits<float>::lowest()));
    q.bind(":float_highest", static_cast<double>(std::numeric_limits<float>::max()));
    q.bind(":double_lowest", std::numeric_limits<double>::lowest());
    q.bind(":double_highest", std::numeric_limits<double>::max());
    if (!q.executeStep()) {
        return;
    }
    const std::int64_t number = cartNumberOf(q.getColumn(0));
    for (int i = 0; i < static_cast<int>(std::size(kColumnRanges)); ++i) {
        if (const auto why = outOfRange(number, q.getColumn(i + 1), kColumnRanges[i].range)) {
            damaged(*why);
        }
    }
    damaged(QStringLiteral("cart %1 holds a value out of its range").arg(number));
}

int CartDatabase::cartNumberOf(const SQLite::Column& number) {
    const std::int64_t n = number.getInt64();
    if (const auto why = numberDamage(n, mMaxCart)) {
        damaged(*why);
    }
    return static_cast<int>(n);
}

void CartDatabase::checkPagesOnDisk() {
    mLastPageCheckMs = clock().monotonicMs();
    try {
        SQLite::Database fresh(utf8(mPath), SQLite::OPEN_READONLY);
        fresh.setBusyTimeout(kBusyTimeoutMs);
        guarded([&] { checkPages(fresh); });
    } catch (const StoreDamaged&) {
        // Kept: every later write and look is refused.
    } catch (const std::exception&) {
        // No word on the pages (the file held by another program, say): they are checked at the next quiet
        // moment.
        mLastPageCheckMs.reset();
    }
}

void CartDatabase::checkPagesWhenDue() {
    if (!mDamage.isEmpty() ||
        (mLastPageCheckMs && clock().monotonicMs() - *mLastPageCheckMs < kPageCheckIntervalMs)) {
        return;
    }
    checkPagesOnDisk();
}

CartDatabase::~CartDatabase() = default;

int CartDatabase::schemaVersion() {
    return guarded([&] { return mDb.execAndGet("PRAGMA user_version").getInt(); });
}

void CartDatabase::migrate(const std::function<void()>& beforeMakingTables) {
    const int version = schemaVersion();
    if (version > kSchemaVersion) {
        throw std::runtime_error("the cart store was made by a newer version (schema " +
                                 std::to_string(version) + ")");
    }
    if (version < 1 && beforeMakingTables) {
        beforeMakingTables();
    }
    // Each step brings the schema from one version to the next; later versions append their steps here.
    transact([&] {
        if (version < 1) {
            mDb.exec(kCreateVersion1);
        }
        if (version < 2) {
            mDb.exec(kUpgradeToVersion2);
        }
        mDb.exec("PRAGMA user_version=" + std::to_string(kSchemaVersion));
    });
}

SQLite::Statement& CartDatabase::statement(std::unique_ptr<SQLite::Statement>& slot, const char* sql) {
    if (!slot) {
        slot = std::make_unique<SQLite::Statement>(mDb, sql);
    }
    // What the statement's last run failed with was told then: a reset answers it again.
    slot->tryReset();
    slot->clearBindings();
    return *slot;
}

void CartDatabase::transact(const std::function<void()>& work) {
    verifyIntact();
    mUncommittedExtensions.clear();
    mNamesWritten.clear();
    guarded([&] {
        SQLite::Transaction transaction(mDb, SQLite::TransactionBehavior::IMMEDIATE);
        try {
            work();
            readBackNames();
            transaction.commit();
        } catch (...) {
            // Rolled back: the extensions in memory stay those of the rows on the disk.
            mUncommittedExtensions.clear();
            mNamesWritten.clear();
            throw;
        }
    });
    for (const auto& [number, extension] : mUncommittedExtensions) {
        setAudioExtension(number, extension);
    }
    mUncommittedExtensions.clear();
    mNamesWritten.clear();
    verifyIntact();
}

void CartDatabase::readBackNames() {
    SQLite::Statement& q =
        statement(mReadNames, "SELECT audio_ext, pending_audio FROM carts WHERE number = ?");
    for (const auto& [number, written] : mNamesWritten) {
        const auto finished = qScopeGuard([&]() noexcept { q.tryReset(); });
        q.clearBindings();
        q.bind(1, number);
        std::optional<std::pair<QString, QString>> now;
        if (q.executeStep()) {
            now.emplace(text(q.getColumn(0)), text(q.getColumn(1)));
        }
        const auto named = [](const std::pair<QString, QString>& names) {
            return "the extension " + shown(names.first) + " and the incoming audio " + shown(names.second);
        };
        if ((written.rowWritten && now != written.row) ||
            (now && !written.cleared.isEmpty() && now->second == written.cleared)) {
            const QString what = !written.rowWritten
                                     ? "had its incoming audio " + shown(written.cleared) + " cleared"
                                 : written.row ? "was written with " + named(*written.row)
                                               : QStringLiteral("was removed");
            damaged(
                QStringLiteral("cart %1 %2, and reads back, before its commit, %3: something in the database "
                               "(a trigger) rewrites what the store writes")
                    .arg(number)
                    .arg(what, now ? "with " + named(*now) : QStringLiteral("gone")));
        }
        if (now) {
            StoredCart names;
            names.audioExtension = now->first;
            names.pendingAudio = now->second;
            checkNames(number, names);
        }
    }
}

void CartDatabase::loadAudioExtensions() {
    // Every other cart is loaded before the damage is told, so that none of them seems to have lost its
    // audio.
    QString damage;
    guarded([&] {
        SQLite::Statement q(mDb, "SELECT number, audio_ext FROM carts WHERE audio_ext <> '' ORDER BY number");
        while (q.executeStep()) {
            const std::int64_t stored = q.getColumn(0).getInt64();
            if (const auto why = numberDamage(stored, mMaxCart)) {
                if (damage.isEmpty()) {
                    damage = *why;
                }
                continue;
            }
            const int number = static_cast<int>(stored);
            const QString extension = text(q.getColumn(1));
            if (!isAudioExtension(extension)) {
                if (damage.isEmpty()) {
                    damage = extensionDamage(number, extension);
                }
                continue;
            }
            mAudioExtensions.emplace_back(number, extensionIndex(extension));
        }
    });
    if (!damage.isEmpty()) {
        damaged(damage);
    }
}

void CartDatabase::noteAudioExtension(int number, const QString& extension) {
    mUncommittedExtensions.emplace_back(number, extensionIndex(extension));
}

// Most carts share one or two extensions: each cart keeps the index of its extension's text, so a store of
// many carts costs a few bytes a cart. Index 0 is no extension.
std::uint32_t CartDatabase::extensionIndex(const QString& extension) {
    if (extension.isEmpty()) {
        return 0;
    }
    const auto known = std::find(mExtensionTexts.begin(), mExtensionTexts.end(), extension);
    if (known != mExtensionTexts.end()) {
        return static_cast<std::uint32_t>(known - mExtensionTexts.begin()) + 1;
    }
    mExtensionTexts.push_back(extension);
    return static_cast<std::uint32_t>(mExtensionTexts.size());
}

void CartDatabase::setAudioExtension(int number, std::uint32_t index) {
    const auto at = std::lower_bound(mAudioExtensions.begin(), mAudioExtensions.end(), number,
                                     [](const auto& entry, int n) { return entry.first < n; });
    const bool found = at != mAudioExtensions.end() && at->first == number;
    if (index == 0) {
        if (found) {
            mAudioExtensions.erase(at);
        }
    } else if (found) {
        at->second = index;
    } else {
        mAudioExtensions.insert(at, {number, index});
    }
}

QString CartDatabase::audioExtension(int number) const {
    const auto at = std::lower_bound(mAudioExtensions.begin(), mAudioExtensions.end(), number,
                                     [](const auto& entry, int n) { return entry.first < n; });
    if (at == mAudioExtensions.end() || at->first != number) {
        return {};
    }
    return mExtensionTexts[at->second - 1];
}

std::optional<StoredCart> CartDatabase::readCart(int number) {
    return guarded([&] { return readRow(number); });
}

std::optional<StoredCart> CartDatabase::readRow(int number) {
    static const std::string sql = std::string("SELECT ") + kCartColumns + " FROM carts WHERE number = ?";
    SQLite::Statement& q = statement(mRead, sql.c_str());
    // A statement left on its row keeps its read transaction open: the connection would go on seeing the
    // database as it was (blind to other programs' writes) and the log could never be checkpointed. The reset
    // may run while an error of the statement unwinds, and answers that error again: it must not throw.
    const auto finished = qScopeGuard([&]() noexcept { q.tryReset(); });
    q.bind(1, number);
    if (!q.executeStep()) {
        return std::nullopt;
    }
    // The store's own facts first: they can only be given to an item when it is made.
    // Every number is taken only within its range.
    const auto value = [&](int index, ValueRange range) {
        SQLite::Column column = q.getColumn(index);
        if (const auto why = outOfRange(number, column, range)) {
            damaged(*why);
        }
        return column;
    };
    HDItem::StoreFacts facts;
    facts.sourceFile = text(q.getColumn(2));
    facts.importFlags = value(34, ValueRange::Whole32).getInt();
    facts.gain = value(36, ValueRange::Finite).getDouble();
    const SQLite::Column digest = q.getColumn(37);
    facts.sourceDigest = QByteArray(static_cast<const char*>(digest.getBlob()), digest.getBytes());
    facts.sourceSize = q.getColumn(38).getInt64();
    StoredCart c;
    c.item = HDItem(std::move(facts));
    HDItem& item = c.item;
    int col = 0;
    auto next = [&]() { return q.getColumn(col++); };
    c.audioExtension = text(next());
    c.pendingAudio = text(next());
    checkNames(number, c);
    next(); // source file, above
    item.Title = text(next());
    item.Artist(1) = text(next());
    item.Description(1) = text(next());
    const auto whole = [&] { return value(col++, ValueRange::Whole32).getInt(); };
    const auto colour = [&] {
        return static_cast<std::uint32_t>(value(col++, ValueRange::Colour).getInt64());
    };
    const auto seconds = [&] { return static_cast<float>(value(col++, ValueRange::Seconds).getDouble()); };
    item.InfoNumber1 = whole();
    item.InfoNumber2 = whole();
    for (int i = 1; i <= 13; ++i) {
        item.infoText(i) = text(next());
    }
    item.ContentType = whole();
    item.Category = whole();
    item.BackColour = colour();
    item.TextColour = colour();
    item.Length = seconds();
    item.StartMarker(1) = seconds();
    item.EndMarker(1) = seconds();
    item.IntroStart(1) = seconds();
    item.IntroEnd(1) = seconds();
    item.Extro(1) = seconds();
    decodeRecords(text(next()), item.records());
    item.LastModifiedDate = whole();
    item.LastModifiedTime = seconds();
    next(); // import flags, above
    c.normaliseLevel = whole();
    return c;
}

void CartDatabase::checkNames(int number, const StoredCart& cart) {
    if (!cart.audioExtension.isEmpty() && !isAudioExtension(cart.audioExtension)) {
        damaged(extensionDamage(number, cart.audioExtension));
    }
    if (!cart.pendingAudio.isEmpty() &&
        !isIncomingAudioName(cart.pendingAudio, number, cart.audioExtension)) {
        damaged(QStringLiteral("cart %1 names %2 as its incoming audio, which is no name the store gives in "
                               "its audio folder")
                    .arg(number)
                    .arg(shown(cart.pendingAudio)));
    }
}

void CartDatabase::writeCart(int number, const StoredCart& cart) {
    guarded([&] { writeRow(number, cart); });
}

void CartDatabase::requireWritable(int number, const HDItem& item) const {
    if (numberDamage(number, mMaxCart)) {
        throw StoreError(QStringLiteral("%1 is no cart of the store (1 to %2)").arg(number).arg(mMaxCart));
    }
    const std::pair<const char*, double> times[] = {
        {"length", item.Length},
        {"start marker", item.StartMarker(1)},
        {"end marker", item.EndMarker(1)},
        {"intro start", item.IntroStart(1)},
        {"intro end", item.IntroEnd(1)},
        {"extro", item.Extro(1)},
        {"last-modified time", item.LastModifiedTime},
        {"gain", item.NormaliseGain()},
    };
    for (const auto& [name, value] : times) {
        if (!std::isfinite(value)) {
            throw StoreError(QStringLiteral("Cart %1 was not written: its %2 is not a finite number (%3)")
                                 .arg(number)
                                 .arg(QString::fromLatin1(name))
                                 .arg(value));
        }
    }
}

void CartDatabase::writeRow(int number, const StoredCart& c) {
    static const std::string sql = [] {
        std::string s = std::string("INSERT OR REPLACE INTO carts (number, ") + kCartColumns + ") VALUES (?";
        for (int i = 0; i < kCartColumnCount; ++i) {
            s += ", ?";
        }
        return s + ")";
    }();
    requireWritable(number, c.item);
    noteChange(number);
    SQLite::Statement& q = statement(mWrite, sql.c_str());
    const HDItem& item = c.item;
    int i = 1;
    q.bind(i++, number);
    q.bind(i++, utf8(c.audioExtension));
    q.bind(i++, utf8(c.pendingAudio));
    q.bind(i++, utf8(item.SourceFile()));
    q.bind(i++, utf8(item.Title));
    q.bind(i++, utf8(item.Artist(1)));
    q.bind(i++, utf8(item.Description(1)));
    q.bind(i++, item.InfoNumber1);
    q.bind(i++, item.InfoNumber2);
    for (int n = 1; n <= 13; ++n) {
        q.bind(i++, utf8(item.infoText(n)));
    }
    q.bind(i++, item.ContentType);
    q.bind(i++, item.Category);
    q.bind(i++, static_cast<std::int64_t>(item.BackColour));
    q.bind(i++, static_cast<std::int64_t>(item.TextColour));
    q.bind(i++, static_cast<double>(item.Length));
    q.bind(i++, static_cast<double>(item.StartMarker(1)));
    q.bind(i++, static_cast<double>(item.EndMarker(1)));
    q.bind(i++, static_cast<double>(item.IntroStart(1)));
    q.bind(i++, static_cast<double>(item.IntroEnd(1)));
    q.bind(i++, static_cast<double>(item.Extro(1)));
    q.bind(i++, utf8(encodeRecords(item.records())));
    q.bind(i++, item.LastModifiedDate);
    q.bind(i++, static_cast<double>(item.LastModifiedTime));
    q.bind(i++, item.ImportFlags());
    q.bind(i++, c.normaliseLevel);
    q.bind(i++, item.NormaliseGain());
    q.bind(i++, item.SourceDigest().constData(), static_cast<int>(item.SourceDigest().size()));
    q.bind(i++, static_cast<std::int64_t>(item.SourceSize()));
    q.exec();
    noteAudioExtension(number, c.audioExtension);
    NamesWritten& written = mNamesWritten[number];
    written.row.emplace(c.audioExtension, c.pendingAudio);
    written.rowWritten = true;
}

void CartDatabase::deleteCart(int number) {
    noteChange(number);
    guarded([&] {
        SQLite::Statement& q = statement(mDelete, "DELETE FROM carts WHERE number = ?");
        q.bind(1, number);
        q.exec();
    });
    noteAudioExtension(number, QString());
    NamesWritten& written = mNamesWritten[number];
    written.row.reset();
    written.rowWritten = true;
}

void CartDatabase::clearPendingAudio(int number, const QString& name) {
    // Not a change of the cart: its information and audio stay as they are, and so does its stamp.
    guarded([&] {
        SQLite::Statement& q = statement(
            mClearPending, "UPDATE carts SET pending_audio = '' WHERE number = ? AND pending_audio = ?");
        q.bind(1, number);
        q.bind(2, utf8(name));
        q.exec();
    });
    NamesWritten& written = mNamesWritten[number];
    if (written.row && written.row->second == name) {
        written.row->second.clear();
    }
    written.cleared = name;
}

void CartDatabase::noteChange(int number) {
    mChangeStamps[number] = nextChangeStamp();
}

std::uint64_t CartDatabase::changeStamp(int number) const {
    const auto found = mChangeStamps.find(number);
    return found == mChangeStamps.end() ? mUnchangedStamp : found->second;
}

bool CartDatabase::changedElsewhere() {
    // SQLite moves data_version for this connection only when another connection committed.
    const std::int64_t version = guarded([&] {
        SQLite::Statement& q = statement(mDataVersion, "PRAGMA data_version");
        const std::int64_t answer = q.executeStep() ? q.getColumn(0).getInt64() : -1;
        q.tryReset();
        return answer;
    });
    const bool changed = mSeenDataVersion >= 0 && version != mSeenDataVersion;
    mSeenDataVersion = version;
    return changed;
}

void CartDatabase::reloadAudioExtensions() {
    mAudioExtensions.clear();
    loadAudioExtensions();
}

std::uint64_t CartDatabase::newChangeStamp() {
    return nextChangeStamp();
}

std::uint64_t CartDatabase::lastChangeStamp() {
    return changeStampCount().load();
}

void CartDatabase::forgetChanges() {
    mChangeStamps.clear();
    mUnchangedStamp = nextChangeStamp();
}

std::vector<int> CartDatabase::occupiedCarts() {
    return guarded([&] {
        SQLite::Statement q(mDb, "SELECT number FROM carts ORDER BY number");
        std::vector<int> numbers;
        while (q.executeStep()) {
            numbers.push_back(cartNumberOf(q.getColumn(0)));
        }
        return numbers;
    });
}

std::vector<PendingAudio> CartDatabase::cartsWithPendingAudio() {
    return guarded([&] {
        // Only the names: each is checked as a row read whole would be.
        SQLite::Statement q(mDb,
                            "SELECT number, audio_ext, pending_audio FROM carts WHERE pending_audio <> '' "
                            "ORDER BY number");
        std::vector<PendingAudio> found;
        while (q.executeStep()) {
            StoredCart names;
            const int number = cartNumberOf(q.getColumn(0));
            names.audioExtension = text(q.getColumn(1));
            names.pendingAudio = text(q.getColumn(2));
            checkNames(number, names);
            found.push_back({number, names.audioExtension, names.pendingAudio});
        }
        return found;
    });
}

std::optional<QString> CartDatabase::setting(const QString& key) {
    return guarded([&]() -> std::optional<QString> {
        SQLite::Statement& q = statement(mGetSetting, "SELECT value FROM settings WHERE key = ?");
        const auto finished = qScopeGuard([&]() noexcept { q.tryReset(); });
        q.bind(1, utf8(key));
        if (!q.executeStep()) {
            return std::nullopt;
        }
        return text(q.getColumn(0));
    });
}

void CartDatabase::setSetting(const QString& key, const QString& value) {
    guarded([&] {
        SQLite::Statement& q =
            statement(mSetSetting, "INSERT INTO settings (key, value) VALUES (?, ?) "
                                   "ON CONFLICT(key) DO UPDATE SET value = excluded.value");
        q.bind(1, utf8(key));
        q.bind(2, utf8(value));
        q.exec();
    });
}

} // namespace cf
