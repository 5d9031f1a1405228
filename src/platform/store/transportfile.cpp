// Transport files: one cart in one ZIP archive.
//
// The archive holds two entries, both at its top level:
//   "cart.xml"        the cart's information (below), UTF-8, at most 1 MiB;
//   "audio.<ext>"     the cart's audio file, byte for byte, stored uncompressed; <ext> is the audio file's
//                     extension in lower case (letters and digits, at most 8).
// "cart.xml" reads:
//   <TrackvaultCart version="1">
//     <Audio entry="audio.wav" length="12.5"/>           length (seconds) is informative; import measures
//     <Title>..</Title> <Artist>..</Artist> <Description>..</Description>
//     <InfoNumber1>0</InfoNumber1> <InfoNumber2>0</InfoNumber2>
//     <InfoText number="1">..</InfoText> ... up to number 13, empty ones left out
//     <ContentType>0</ContentType> <Category>-1</Category>
//     <BackColour>2147483663</BackColour> <TextColour>2147483666</TextColour>   OLE colours, decimal
//     <StartMarker>0</StartMarker> <EndMarker>12.5</EndMarker> <IntroStart/> <IntroEnd/> <Extro/>   seconds
//     <Record slot="0" type="2" text=".." data=".."/>      0 = Command, 1..6 = ExtraRecord1..6; empty ones
//     left out <ImportFlags>100</ImportFlags> <NormaliseLevel>100</NormaliseLevel>
//   </TrackvaultCart>
// Missing elements take an empty cart's values. Reading refuses, before anything is written: entry names
// that are not plain names (no folders, no "..", nothing absolute), links, encrypted entries, entries whose
// declared size is beyond what a cart can hold or expands far beyond what audio compresses to, compression
// other than stored or deflated, and archives that libzip finds inconsistent. An entry that holds more than
// it declares is cut off at its declared size. The audio is then extracted under the store's temporary name
// and goes through the same commit as an imported audio file, so a failure part-way leaves the cart as it
// was.

#include "platform/files/zipreading.h"
#include "platform/store/cartdatabase.h"
#include "platform/store/storeprogress.h"
#include "platform/store/trackvaultstore.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStorageInfo>
#include <algorithm>
#include <pugixml.hpp>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

namespace cf {

namespace {

const char* const kDescriptionEntry = "cart.xml";
constexpr qint64 kMaxDescriptionBytes = 1 << 20;
// The largest audio a cart holds: a RIFF file cannot describe more than 4 GiB.
constexpr quint64 kMaxAudioBytes = 0xFFFFFFFFull;
constexpr zip_int64_t kMaxEntries = 16;
// Audio barely deflates (a WAVE to 85-95 per cent of its size); only long digital silence shrinks far. An
// entry may expand to this allowance (more than a minute and a half of CD-quality silence) plus this many
// times its compressed size, which no real cart reaches and every ZIP bomb passes by orders of magnitude.
constexpr quint64 kExpansionAllowance = 16ull << 20;
constexpr quint64 kMaxExpansionRatio = 20;
constexpr qint64 kRoomToSpare = 64 << 20;

QString transportError(const QString& file, const QString& why) {
    return "'" + QFileInfo(file).fileName() + "' is not a usable transport file: " + why;
}

// --- the description ---

void addText(pugi::xml_node parent, const char* name, const QString& value) {
    if (!value.isEmpty()) {
        parent.append_child(name).text().set(value.toUtf8().constData());
    }
}

void addNumber(pugi::xml_node parent, const char* name, double value) {
    parent.append_child(name).text().set(value);
}

QByteArray describe(const HDItem& item, const QString& audioEntry, int normaliseLevel) {
    pugi::xml_document doc;
    auto decl = doc.append_child(pugi::node_declaration);
    decl.append_attribute("version") = "1.0";
    decl.append_attribute("encoding") = "UTF-8";
    pugi::xml_node root = doc.append_child("TrackvaultCart");
    root.append_attribute("version") = 1;
    pugi::xml_node audio = root.append_child("Audio");
    audio.append_attribute("entry") = audioEntry.toUtf8().constData();
    audio.append_attribute("length") = item.Length;
    addText(root, "Title", item.Title);
    addText(root, "Artist", item.Artist(1));
    addText(root, "Description", item.Description(1));
    addNumber(root, "InfoNumber1", item.InfoNumber1);
    addNumber(root, "InfoNumber2", item.InfoNumber2);
    for (int i = 1; i <= 13; ++i) {
        if (!item.infoText(i).isEmpty()) {
            pugi::xml_node t = root.append_child("InfoText");
            t.append_attribute("number") = i;
            t.text().set(item.infoText(i).toUtf8().constData());
        }
    }
    addNumber(root, "ContentType", item.ContentType);
    addNumber(root, "Category", item.Category);
    addNumber(root, "BackColour", item.BackColour);
    addNumber(root, "TextColour", item.TextColour);
    addNumber(root, "StartMarker", item.StartMarker(1));
    addNumber(root, "EndMarker", item.EndMarker(1));
    addNumber(root, "IntroStart", item.IntroStart(1));
    addNumber(root, "IntroEnd", item.IntroEnd(1));
    addNumber(root, "Extro", item.Extro(1));
    for (int slot = 0; slot < HDItem::kRecordCount; ++slot) {
        const ItemCommand& r = item.records()[static_cast<size_t>(slot)];
        if (r.holdsSomething()) {
            pugi::xml_node n = root.append_child("Record");
            n.append_attribute("slot") = slot;
            n.append_attribute("type") = r.CommandType;
            n.append_attribute("text") = r.CommandText.toUtf8().constData();
            n.append_attribute("data") = r.CommandData.toUtf8().constData();
        }
    }
    addNumber(root, "ImportFlags", item.ImportFlags());
    addNumber(root, "NormaliseLevel", normaliseLevel);
    std::ostringstream out;
    doc.save(out, "  ", pugi::format_default, pugi::encoding_utf8);
    return QByteArray::fromStdString(out.str());
}

QString textOf(pugi::xml_node node) {
    return QString::fromUtf8(node.text().as_string());
}

struct Description {
    StoredCart cart;
    QString audioEntry;
    int importFlags = 0;
    // Whether the description gives these markers itself.
    bool carriesStart = false;
    bool carriesExtro = false;
};

Description parseDescription(const QByteArray& xml, const QString& file) {
    pugi::xml_document doc;
    // No DTD processing: pugixml expands no entities beyond the predefined ones.
    const pugi::xml_parse_result parsed = doc.load_buffer(xml.constData(), static_cast<size_t>(xml.size()),
                                                          pugi::parse_default, pugi::encoding_utf8);
    const pugi::xml_node root = doc.child("TrackvaultCart");
    if (!parsed || !root) {
        throw FileRefused(transportError(file, "its cart description cannot be read"));
    }
    if (root.attribute("version").as_int(0) != 1) {
        throw FileRefused(transportError(file, "its cart description is of an unknown version"));
    }
    Description d;
    d.audioEntry = QString::fromUtf8(root.child("Audio").attribute("entry").as_string());
    d.importFlags = root.child("ImportFlags").text().as_int(0);
    HDItem& item = d.cart.item;
    item.Title = textOf(root.child("Title"));
    item.Artist(1) = textOf(root.child("Artist"));
    item.Description(1) = textOf(root.child("Description"));
    item.InfoNumber1 = root.child("InfoNumber1").text().as_int(0);
    item.InfoNumber2 = root.child("InfoNumber2").text().as_int(0);
    for (pugi::xml_node t : root.children("InfoText")) {
        const int number = t.attribute("number").as_int(0);
        if (number >= 1 && number <= 13) {
            item.infoText(number) = textOf(t);
        }
    }
    item.ContentType = root.child("ContentType").text().as_int(0);
    item.Category = root.child("Category").text().as_int(-1);
    item.BackColour = root.child("BackColour").text().as_uint(kColourButtonFace);
    item.TextColour = root.child("TextColour").text().as_uint(kColourButtonText);
    item.StartMarker(1) = root.child("StartMarker").text().as_float(0);
    item.EndMarker(1) = root.child("EndMarker").text().as_float(0);
    item.IntroStart(1) = root.child("IntroStart").text().as_float(0);
    item.IntroEnd(1) = root.child("IntroEnd").text().as_float(0);
    item.Extro(1) = root.child("Extro").text().as_float(0);
    d.carriesStart = !root.child("StartMarker").text().empty();
    d.carriesExtro = !root.child("Extro").text().empty();
    for (pugi::xml_node r : root.children("Record")) {
        const int slot = r.attribute("slot").as_int(-1);
        if (slot >= 0 && slot < HDItem::kRecordCount) {
            item.records()[static_cast<size_t>(slot)] = {r.attribute("type").as_int(0),
                                                         QString::fromUtf8(r.attribute("text").as_string()),
                                                         QString::fromUtf8(r.attribute("data").as_string())};
        }
    }
    d.cart.normaliseLevel = root.child("NormaliseLevel").text().as_int(-1);
    return d;
}

// --- the archive ---

struct ZipCloser {
    void operator()(zip_t* z) const { zip_discard(z); }
};
struct ZipFileCloser {
    void operator()(zip_file_t* f) const { zip_fclose(f); }
};
using ZipArchive = std::unique_ptr<zip_t, ZipCloser>;
using ZipEntry = std::unique_ptr<zip_file_t, ZipFileCloser>;

// Reads one entry of an archive as a device, so it can be copied like a file.
class ZipEntryDevice : public QIODevice {
public:
    ZipEntryDevice(zip_file_t* entry, qint64 size) : mEntry(entry), mSize(size) { open(QIODevice::ReadOnly); }
    bool isSequential() const override { return true; }
    qint64 size() const override { return mSize; }

protected:
    qint64 readData(char* data, qint64 maxSize) override {
        const zip_int64_t got = zip_fread(mEntry, data, static_cast<zip_uint64_t>(maxSize));
        if (got < 0) {
            setErrorString(QString::fromUtf8(zip_file_strerror(mEntry)));
            return -1;
        }
        return got;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    zip_file_t* mEntry;
    qint64 mSize;
};

bool isPlainEntryName(const QByteArray& name) {
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9_][A-Za-z0-9_. -]{0,63}$"));
    return pattern.match(QString::fromLatin1(name)).hasMatch() && !name.contains("..");
}

bool isLink(zip_t* zip, zip_uint64_t index) {
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(zip, index, 0, &system, &attributes) != 0) {
        return true;
    }
    return system == ZIP_OPSYS_UNIX && S_ISLNK(attributes >> 16);
}

// An entry's compressed bytes are part of the archive, whatever its directory claims.
bool expandsBeyondAudio(const zip_stat_t& st, quint64 archiveBytes) {
    const quint64 compressed = std::min<quint64>(st.comp_size, archiveBytes);
    return st.size > kExpansionAllowance + kMaxExpansionRatio * compressed;
}

// Checks every entry before anything is read; returns the index of each plain entry by name.
std::map<QByteArray, zip_stat_t> checkedEntries(zip_t* zip, const QString& file) {
    const auto archiveBytes = static_cast<quint64>(std::max<qint64>(0, QFileInfo(file).size()));
    const zip_int64_t count = zip_get_num_entries(zip, 0);
    if (count < 0 || count > kMaxEntries) {
        throw FileRefused(transportError(file, "it holds too many entries"));
    }
    std::map<QByteArray, zip_stat_t> entries;
    for (zip_int64_t i = 0; i < count; ++i) {
        const auto index = static_cast<zip_uint64_t>(i);
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(zip, index, ZIP_FL_ENC_RAW, &st) != 0 || !st.name) {
            throw FileRefused(transportError(file, "an entry cannot be read"));
        }
        const QByteArray name(st.name);
        if (!isPlainEntryName(name)) {
            throw FileRefused(transportError(file, "it holds an entry named '" + QString::fromUtf8(name) +
                                                       "', which is not a plain file name"));
        }
        if (isLink(zip, index)) {
            throw FileRefused(transportError(file, "it holds a link"));
        }
        if (st.encryption_method != ZIP_EM_NONE) {
            throw FileRefused(transportError(file, "it is encrypted"));
        }
        if (st.comp_method != ZIP_CM_STORE && st.comp_method != ZIP_CM_DEFLATE) {
            throw FileRefused(transportError(file, "it uses an unknown compression"));
        }
        if (st.size > kMaxAudioBytes) {
            throw FileRefused(transportError(file, "an entry claims to be larger than a cart can hold"));
        }
        if (expandsBeyondAudio(st, archiveBytes)) {
            throw FileRefused(
                transportError(file, "its entry '" + QString::fromUtf8(name) + "' would expand from " +
                                         QString::number(st.comp_size) + " to " + QString::number(st.size) +
                                         " bytes, far more than audio ever compresses"));
        }
        if (!entries.emplace(name, st).second) {
            throw FileRefused(transportError(file, "it holds two entries of the same name"));
        }
    }
    return entries;
}

QByteArray readSmallEntry(zip_t* zip, const zip_stat_t& st, const QString& file) {
    if (st.size > static_cast<zip_uint64_t>(kMaxDescriptionBytes)) {
        throw FileRefused(transportError(file, "its cart description is too large"));
    }
    ZipEntry entry(zip_fopen_index(zip, st.index, 0));
    if (!entry) {
        throw FileRefused(transportError(file, QString::fromUtf8(zip_strerror(zip))));
    }
    QByteArray bytes(static_cast<qsizetype>(st.size), Qt::Uninitialized);
    qint64 done = 0;
    while (done < bytes.size()) {
        const zip_int64_t got =
            zip_fread(entry.get(), bytes.data() + done, static_cast<zip_uint64_t>(bytes.size() - done));
        if (got <= 0) {
            throw FileRefused(transportError(file, "its cart description is damaged"));
        }
        done += got;
    }
    char extra;
    if (zip_fread(entry.get(), &extra, 1) != 0) {
        throw FileRefused(transportError(file, "its cart description is damaged"));
    }
    return bytes;
}

struct ProgressState {
    std::function<void(double)> report;
};

} // namespace

bool TrackvaultStore::ImportTransportFile(quintptr, const QString& cart, const QString& file,
                                          QString* message, ImportRefusal* refusal) {
    const auto n = cartNumber(cart);
    try {
        if (!n) {
            throw FileRefused("'" + cart + "' is not a cart of this store");
        }
        requireAudioFolder();
        flushDeferred();
        StoreProgress progress(mCallbacks, "Importing " + QFileInfo(file).fileName());
        importTransport(*n, file, progress);
        return true;
    } catch (const std::exception& e) {
        return refused(e, message, refusal);
    }
}

void TrackvaultStore::importTransport(int number, const QString& file, StoreProgress& progress) {
    const QFileInfo info(file);
    if (!info.isFile()) {
        throw StoreError("The file '" + file + "' does not exist");
    }
    int error = 0;
    ZipArchive zip(OpenZipForReading(file, &error));
    if (!zip) {
        zip_error_t e;
        zip_error_init_with_code(&e, error);
        const QString why = QString::fromUtf8(zip_error_strerror(&e));
        zip_error_fini(&e);
        // An archive that could not be read is not yet one that is damaged.
        const bool unread = error == ZIP_ER_OPEN || error == ZIP_ER_READ || error == ZIP_ER_SEEK ||
                            error == ZIP_ER_MEMORY || error == ZIP_ER_TMPOPEN;
        if (unread) {
            throw StoreError(transportError(file, why));
        }
        throw FileRefused(transportError(file, why));
    }
    const auto entries = checkedEntries(zip.get(), file);
    const auto xml = entries.find(kDescriptionEntry);
    if (xml == entries.end()) {
        throw FileRefused(transportError(file, "it holds no cart description"));
    }
    Description d = parseDescription(readSmallEntry(zip.get(), xml->second, file), file);
    static const QRegularExpression audioName(QStringLiteral("^audio\\.([a-z0-9]{1,8})$"));
    const QRegularExpressionMatch m = audioName.match(d.audioEntry);
    const auto audio = entries.find(d.audioEntry.toUtf8());
    if (!m.hasMatch() || audio == entries.end()) {
        throw FileRefused(transportError(file, "it holds no audio"));
    }
    const QString extension = m.captured(1);
    const AudioOnCart found = audioOnCart(number, extension);

    ZipEntry entry(zip_fopen_index(zip.get(), audio->second.index, 0));
    if (!entry) {
        throw FileRefused(transportError(file, QString::fromUtf8(zip_strerror(zip.get()))));
    }
    const auto size = static_cast<qint64>(audio->second.size);
    // A small archive can claim gigabytes of audio; what will not fit is refused before it fills the disk.
    if (size + kRoomToSpare > QStorageInfo(mAudioFolder).bytesAvailable()) {
        throw StoreError(transportError(file, "the store has no room for its audio"));
    }
    ZipEntryDevice device(entry.get(), size);
    const QString temp = temporaryAudioPath(number, extension);
    CopyHooks hooks;
    hooks.progress = [&](qint64 done, qint64 total) {
        return progress.report(0, 60, total > 0 ? static_cast<double>(done) / total : 1.0);
    };
    hooks.failWrite = mOptions.failAudioWrite;
    try {
        writeDurably(device, temp, size, hooks);
    } catch (const SourceUnreadable& e) {
        // An entry that cannot be inflated is a damaged archive.
        throw FileRefused(transportError(file, e.text()));
    } catch (const FileRefused& e) {
        throw FileRefused(transportError(file, e.text()));
    } catch (const StoreError& e) {
        throw StoreError(transportError(file, e.text()));
    }

    HDItem::StoreFacts facts;
    facts.sourceFile = "file://" + info.absoluteFilePath();
    facts.importFlags = d.importFlags;
    d.cart.item = d.cart.item.withStoreFacts(std::move(facts));
    const int level = d.cart.normaliseLevel;
    // Markers the cart came with were set where it was made, by ear or by the same detection.
    int levelFlags = d.importFlags;
    if (d.carriesStart) {
        levelFlags &= ~kStoreImportRemoveSilence;
    }
    if (d.carriesExtro) {
        levelFlags &= ~kStoreImportAutoExtro;
    }
    commitAudio(number, temp, extension, std::move(d.cart), level, levelFlags, progress, found);
}

bool TrackvaultStore::ExportCartToZip(quintptr, const QString& cart, const QString& zipPath,
                                      QString* message) {
    const auto n = cartNumber(cart);
    try {
        if (!n) {
            throw StoreError("'" + cart + "' is not a cart of this store");
        }
        flushDeferred();
        StoreProgress progress(mCallbacks, "Exporting Cart " + QString::number(*n));
        exportTransport(*n, zipPath, progress);
        return true;
    } catch (const std::exception& e) {
        if (message) {
            *message = QString::fromStdString(e.what());
        }
        return false;
    }
}

void TrackvaultStore::exportTransport(int number, const QString& zipPath, StoreProgress& progress) {
    const auto stored = mDb->readCart(number);
    const QString audioFile = stored ? audioPath(number, stored->audioExtension) : QString();
    if (!stored || stored->audioExtension.isEmpty() || !QFileInfo::exists(audioFile)) {
        throw StoreError("Cart " + QString::number(number) + " has no audio to export");
    }
    if (QFileInfo(zipPath).absoluteFilePath() == QFileInfo(audioFile).absoluteFilePath()) {
        throw StoreError("Cart " + QString::number(number) + " cannot be exported over its own audio file");
    }
    const QString audioEntry = "audio." + stored->audioExtension;
    const QByteArray xml = describe(stored->item, audioEntry, stored->normaliseLevel);

    // libzip writes the archive under a temporary name and renames it over zipPath only when complete.
    int error = 0;
    ZipArchive zip(zip_open(QFile::encodeName(zipPath).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error));
    if (!zip) {
        throw StoreError("Could not create '" + zipPath + "'");
    }
    auto fail = [&](const char* step) {
        return StoreError("Could not write '" + zipPath + "' (" + step +
                          "): " + QString::fromUtf8(zip_strerror(zip.get())));
    };
    zip_source_t* xmlSource =
        zip_source_buffer(zip.get(), xml.constData(), static_cast<zip_uint64_t>(xml.size()), 0);
    if (!xmlSource || zip_file_add(zip.get(), kDescriptionEntry, xmlSource, ZIP_FL_ENC_UTF_8) < 0) {
        if (xmlSource) {
            zip_source_free(xmlSource);
        }
        throw fail("description");
    }
    zip_source_t* audioSource = zip_source_file(zip.get(), QFile::encodeName(audioFile).constData(), 0, -1);
    if (!audioSource) {
        throw fail("audio");
    }
    const zip_int64_t audioIndex =
        zip_file_add(zip.get(), audioEntry.toUtf8().constData(), audioSource, ZIP_FL_ENC_UTF_8);
    if (audioIndex < 0) {
        zip_source_free(audioSource);
        throw fail("audio");
    }
    // Audio hardly compresses; storing it keeps export and import at copying speed.
    zip_set_file_compression(zip.get(), static_cast<zip_uint64_t>(audioIndex), ZIP_CM_STORE, 0);

    ProgressState state{[&](double fraction) { progress.report(0, 100, fraction); }};
    zip_register_progress_callback_with_state(
        zip.get(), 0.01,
        [](zip_t*, double fraction, void* s) { static_cast<ProgressState*>(s)->report(fraction); }, nullptr,
        &state);
    if (zip_close(zip.get()) != 0) {
        throw fail("closing");
    }
    zip.release(); // closed
    QFile written(zipPath);
    if (written.open(QIODevice::ReadOnly)) {
        ::fsync(written.handle());
    }
    syncFolder(QFileInfo(zipPath).absolutePath());
    progress.report(100);
}

} // namespace cf
