/*
 * Runs a station database on top of a StationDbFile and imports carts into its library. mFile
 * doubles as the open state: Open sets it only after its checks have passed, and calls that need
 * it answer with a failure or an empty value while it is null. Standard exceptions from the file
 * object become return values here. Both imports read a cart description, settle the category from
 * the parameters or the description, and end in addRecord, which stamps the item and stores it.
 */
#include "platform/stationdb/stationdatabase.h"

#include "platform/clock.h"
#include "platform/directory/idirectory.h"
#include "platform/stationdb/cartdescription.h"
#include "platform/stationdb/databasefolder.h"
#include "platform/stationdb/stationdbfile.h"
#include "platform/store/playoutaudio.h"

#include <QDir>
#include <QFileInfo>
#include <exception>

namespace cf {

namespace {

// The value of key in "key=value" pairs separated by blanks (a value in double quotes may hold blanks);
// none when the key is absent. Keys match regardless of case, as the family's parameter texts do.
std::optional<QString> parameter(const QString& parameters, const QString& key) {
    // Each turn of the outer loop cuts out one pair and compares its key, so the first of two
    // equal keys wins. In A="x y" B=2 the blank between x and y does not end the pair, because the
    // quote is still open; a quote left open runs to the end of the text.
    qsizetype i = 0;
    while (i < parameters.size()) {
        while (i < parameters.size() && parameters[i] == QLatin1Char(' '))
            ++i;
        const qsizetype pairStart = i;
        bool quoted = false;
        while (i < parameters.size() && (quoted || parameters[i] != QLatin1Char(' '))) {
            if (parameters[i] == QLatin1Char('"'))
                quoted = !quoted;
            ++i;
        }
        const QString pair = parameters.mid(pairStart, i - pairStart);
        const qsizetype equals = pair.indexOf(QLatin1Char('='));
        // An equals sign at position 0 or none at all means there is no key, and the piece is
        // skipped.
        if (equals > 0 && pair.left(equals).compare(key, Qt::CaseInsensitive) == 0) {
            QString value = pair.mid(equals + 1);
            // The size check keeps a single quote character from counting as both the opening and
            // the closing one.
            if (value.size() >= 2 && value.startsWith(QLatin1Char('"')) && value.endsWith(QLatin1Char('"')))
                value = value.mid(1, value.size() - 2);
            return value;
        }
    }
    return std::nullopt;
}

// The ItemCategory parameter: the category to put the item in, or none to take the description's.
std::optional<int> categoryParameter(const QString& parameters, QString* error) {
    const std::optional<QString> text = parameter(parameters, QStringLiteral("ItemCategory"));
    if (!text)
        return std::nullopt;
    bool ok = false;
    const int category = text->toInt(&ok);
    if (!ok || !isDBItemCategory(category)) {
        if (error)
            *error = QStringLiteral("'%1' is not a category of the station database").arg(*text);
        // This is -2, just outside the valid range, so it can mark a refused text as distinct from
        // "none". Both imports compare with this same expression before they use the result.
        return kDBNoCategory - 1;
    }
    // An explicit -1 acts as if the parameter were missing and lets the description decide, while
    // 0 is passed on and forces the held category.
    return category < 0 ? std::nullopt : std::optional<int>(category);
}

void answer(int* out, int value) {
    if (out)
        *out = value;
}

void tell(QString* out, const QString& text) {
    if (out)
        *out = text;
}

// Runs the work and reports a standard exception as false; the exception's text is dropped. Other
// exception types pass through.
template <typename Work>
bool guarded(Work&& work) {
    try {
        work();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace

StationDatabase::StationDatabase(IPlayoutAudio* store) : mStore(store) {}

StationDatabase::~StationDatabase() = default;

bool StationDatabase::Create(const QString& folder, const QString& name, const QString& displayName) {
    const QString path = StationDatabaseFolder::newFile(folder, name);
    // findFile also finds a name that differs only in letter case, so "pop" is refused beside
    // "Pop" even where the file system would hold both. The folder is made last, so a refused name
    // creates none.
    if (path.isEmpty() || !StationDatabaseFolder::findFile(folder, name).isEmpty() || !QDir().mkpath(folder))
        return false;
    return guarded([&] {
        StationDbFile file(path, StationDbFile::Mode::Create);
        file.setDisplayName(displayName.trimmed().isEmpty() ? name : displayName.trimmed());
    });
}

bool StationDatabase::SetOffline(const QString& folder, const QString& name, bool offline) {
    const QString path = StationDatabaseFolder::findFile(folder, name);
    return !path.isEmpty() && guarded([&] {
        // Works through its own short-lived file object and leaves mFile alone.
        StationDbFile file(path, StationDbFile::Mode::OpenExisting);
        file.setOffline(offline);
    });
}

int StationDatabase::Open(const QString& folderSetting, const QString& providerSetting, const QString& name,
                          int mode) {
    // Every mode the family passes opens for reading and writing; this database has no other.
    (void)mode;
    // Closing comes before the checks, so a failed Open leaves no database open, not the previous
    // one.
    Close();
    // A blank provider is accepted; otherwise compare gives a non-zero value, and so a refusal,
    // when the names differ in more than letter case.
    if (!providerSetting.trimmed().isEmpty() &&
        providerSetting.trimmed().compare(QLatin1String(StationDatabaseFolder::kProvider),
                                          Qt::CaseInsensitive))
        return kStationDBUnknownProvider;
    if (!StationDatabaseFolder::isPlainName(name))
        return kStationDBBadName;
    const QString path = StationDatabaseFolder::findFile(StationDatabaseFolder::resolve(folderSetting), name);
    if (path.isEmpty())
        return kStationDBNotFound;
    // The file stays in this local until it is known to be readable and not offline; the early
    // returns then release it without touching mFile.
    std::unique_ptr<StationDbFile> file;
    try {
        file = std::make_unique<StationDbFile>(path, StationDbFile::Mode::OpenExisting);
        if (file->offline())
            return kStationDBOffline;
    } catch (const std::exception&) {
        return kStationDBUnreadable;
    }
    mFile = std::move(file);
    mName = name;
    return kStationDBOpened;
}

void StationDatabase::Close() {
    mFile.reset();
    mName.clear();
}

QString StationDatabase::Name() const {
    if (!mFile)
        return {};
    try {
        const QString shown = mFile->displayName().trimmed();
        // A blank or unreadable display name falls back to the name the database was opened by.
        return shown.isEmpty() ? mName : shown;
    } catch (const std::exception&) {
        return mName;
    }
}

bool StationDatabase::GetCategory(int kind, int number, DBCategoryRecord& record) const {
    // Filled before the checks, so that even on false the caller gets the kind and number asked
    // for, with an empty name.
    record = {QString(), kind, number};
    if (!mFile || !isDBItemKind(kind) || number < 1 || number > kDBMaxCategory)
        return false;
    try {
        record.Name = mFile->categoryName(kind, number);
    } catch (const std::exception&) {
        return false;
    }
    // A category without a name counts as not there.
    return !record.Name.isEmpty();
}

bool StationDatabase::SetCategory(int kind, int number, const QString& name) {
    return mFile && guarded([&] { mFile->setCategory(kind, number, name); });
}

// A closed database and one that fails to read both answer 0, the same as an empty one.
int StationDatabase::ItemCount() const {
    if (!mFile)
        return 0;
    try {
        return mFile->itemCount();
    } catch (const std::exception&) {
        return 0;
    }
}

template <typename Record>
std::optional<Record> StationDatabase::findRecord(const QString& hdReference) const {
    if (!mFile)
        return std::nullopt;
    std::optional<StoredDBItem> stored;
    try {
        stored = mFile->item(hdReference);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    // A cart stored as a link is not found when a song is asked for, and the other way round.
    if (!stored || stored->kind != Record::kKind)
        return std::nullopt;
    Record record;
    // Only the shared base part is copied; the record's kind lies in its type.
    static_cast<DBItemRecord&>(record) = stored->values;
    return record;
}

std::optional<DBSongRecord> StationDatabase::FindSongRecord(int, const QString& hdReference) {
    return findRecord<DBSongRecord>(hdReference);
}

std::optional<DBLinkRecord> StationDatabase::FindLinkRecord(int, const QString& hdReference) {
    return findRecord<DBLinkRecord>(hdReference);
}

// The common end of every add. A category of -1 (none) is valid here; an empty cart reference is
// not, since the item is looked up by it.
bool StationDatabase::addRecord(int kind, const DBItemRecord& record, const IDirectoryUser* user) {
    if (!mFile || record.HDReference.isEmpty() || !isDBItemCategory(record.Category))
        return false;
    // The stamps go on a copy, so the caller's record stays unchanged and whatever it held in
    // AddedBy and AddedAt is replaced.
    DBItemRecord stamped = record;
    stamped.AddedBy = user ? user->Name() : QString();
    stamped.AddedAt = clock().now().toString(Qt::ISODate);
    return guarded([&] { mFile->putItem(kind, stamped); });
}

bool StationDatabase::AddSongRecord(const DBSongRecord& record, const IDirectoryUser* user, int) {
    return addRecord(DBSongRecord::kKind, record, user);
}

bool StationDatabase::AddLinkRecord(const DBLinkRecord& record, const IDirectoryUser* user, int) {
    return addRecord(DBLinkRecord::kKind, record, user);
}

// Works in two stages: the store imports the cart, then the library may get an entry. Failures up
// to the store's import return an error code; after it the result holds kTransportCartWritten, and
// kTransportInDatabase joins it only when addRecord succeeds. Until then itemKind and category
// stay at -1.
int StationDatabase::DBImportTransportFile(quintptr parentWindow, const QString& cart, const QString& file,
                                           const QString& parameters, const IDirectoryUser* user, int flags,
                                           int normaliseLevel, HDItem* written, int options,
                                           QString* errorText, int* itemKind, int* category) {
    (void)flags;
    (void)normaliseLevel;
    (void)options;
    answer(itemKind, kDBNoCategory);
    answer(category, kDBNoCategory);
    if (!mFile) {
        tell(errorText, QStringLiteral("The station database is not open"));
        return kTransportFailed;
    }
    if (!mStore) {
        tell(errorText, QStringLiteral("There is no cart store to import the transport file into"));
        return kTransportFailed;
    }
    QString why;
    // Read before the store is asked, so a bad ItemCategory is refused while no cart has been
    // written yet.
    const std::optional<int> forcedCategory = categoryParameter(parameters, &why);
    if (forcedCategory == kDBNoCategory - 1) {
        tell(errorText, why);
        return kTransportFailed;
    }
    ImportRefusal refusal = ImportRefusal::None;
    if (!mStore->ImportTransportFile(parentWindow, cart, file, &why, &refusal)) {
        tell(errorText, why);
        switch (refusal) {
        case ImportRefusal::Store:
            return kTransportNotTaken;
        case ImportRefusal::Damaged:
            return kTransportStoreDamaged;
        default:
            return kTransportFailed;
        }
    }
    int result = kTransportCartWritten;
    // The cart is read back from the store, so the library entry describes what the store now
    // holds.
    const std::optional<HDItem> item = mStore->GetCartItem(cart, 3, false);
    if (item && written)
        *written = *item;

    // The cart is written; the library entry is the description's to ask for. Whatever keeps it out leaves
    // bit 1 clear, so that the caller adds the item its own way.
    const std::optional<DBCartDescription> description =
        parseDBCartDescription(readTransportDescription(file, nullptr), nullptr);
    if (!item || !description || !description->hasEntry)
        return result;
    // Serves links too: addRecord takes the kind separately and uses only the base part of the
    // record.
    DBSongRecord record;
    // With replace set, the values come from the cart; the description adds only the kind and the
    // category.
    if (!record.FillFromItem(*item, true))
        return result;
    // ItemCategory comes first, then the category name if UseCategoryName=1, then the
    // description's number. With category 5 in the description and its name found as number 12,
    // the result is 12 with UseCategoryName=1 and 5 without it; ItemCategory=3 makes it 3 either
    // way.
    int chosen = description->category;
    if (forcedCategory) {
        chosen = *forcedCategory;
    } else if (parameter(parameters, QStringLiteral("UseCategoryName")) == QLatin1String("1") &&
               !description->categoryName.isEmpty()) {
        try {
            const int byName = mFile->findCategory(description->kind, description->categoryName);
            if (byName > 0)
                chosen = byName;
        } catch (const std::exception&) {
            // The cart is already in the store, so a failed lookup still reports it as written,
            // just without a library entry.
            return result;
        }
    }
    record.Category = chosen;
    if (addRecord(description->kind, record, user)) {
        result |= kTransportInDatabase;
        answer(itemKind, description->kind);
        answer(category, chosen);
    }
    return result;
}

// Adds an item from its description alone: title, times and the rest come from the XML and not
// from the cart, which is named by the HDReference parameter.
bool StationDatabase::DBImportXMLIntoLibrary(const QString& xml, const QString& parameters,
                                             const IDirectoryUser* user, int flags, QString* errorText,
                                             int* itemKind, int* category) {
    (void)flags;
    answer(itemKind, kDBNoCategory);
    answer(category, kDBNoCategory);
    auto refuse = [&](const QString& why) {
        tell(errorText, why);
        return false;
    };
    if (!mFile)
        return refuse(QStringLiteral("The station database is not open"));
    const QString cart = parameter(parameters, QStringLiteral("HDReference")).value_or(QString()).trimmed();
    if (cart.isEmpty())
        return refuse(QStringLiteral("No cart was given for the item"));
    // Without a store there is nothing to check the reference against, so it is taken as given.
    if (mStore && !mStore->IsValidCart(cart))
        return refuse(QStringLiteral("'%1' is not a cart of the store").arg(cart));
    QString why;
    const std::optional<int> forcedCategory = categoryParameter(parameters, &why);
    if (forcedCategory == kDBNoCategory - 1)
        return refuse(why);
    const std::optional<DBCartDescription> description = parseDBCartDescription(xml.toUtf8(), &why);
    if (!description)
        return refuse(why);

    DBItemRecord record = description->values;
    record.HDReference = cart;
    record.Category = forcedCategory.value_or(description->category);
    // Here the name is looked up without UseCategoryName being asked for. A result of 0 leaves the
    // description's number in place, and ItemCategory skips the lookup.
    if (!forcedCategory && !description->categoryName.isEmpty()) {
        try {
            if (const int byName = mFile->findCategory(description->kind, description->categoryName))
                record.Category = byName;
        } catch (const std::exception&) {
            return refuse(QStringLiteral("The station database cannot be read"));
        }
    }
    if (!addRecord(description->kind, record, user))
        return refuse(QStringLiteral("The station database cannot be written"));
    // Reported only after the item is stored, so on every refusal both answers remain -1.
    answer(itemKind, description->kind);
    answer(category, record.Category);
    return true;
}

} // namespace cf
