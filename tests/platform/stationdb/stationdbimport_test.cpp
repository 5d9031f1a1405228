/*
 * Tests the two ways a cart description enters the library: as XML text, and inside a transport
 * file that also brings audio into the cart store. Each import takes a parameter text beside the
 * description, and much of what is tested is which of the two decides the category. XmlImportTest
 * uses the base fixture's database, which has no store. TransportImportTest opens the same
 * database again with a TrackvaultStore behind it, exports a cart from that store and imports the
 * file under other cart numbers.
 */
#include "platform/helpers/generalfunctions.h"
#include "platform/store/trackvaultstore.h"
#include "stationdbtestsupport.h"
#include "support/wavewriter.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace cf::test {
namespace {

// The length comes from the Audio element, as there are no markers here. The entry gives category
// number 4 and also the name "Summer", so tests can make the two disagree by giving that name
// another number in the database.
const QByteArray kSongDescription = R"(<?xml version="1.0" encoding="UTF-8"?>
<TrackvaultCart version="1">
  <Audio entry="audio.wav" length="181.5"/>
  <Title>Blue Skies</Title>
  <Artist>The Weather</Artist>
  <Description>Summer single</Description>
  <InfoText number="3">passed over</InfoText>
  <IntroEnd>6.5</IntroEnd>
  <Extro>175</Extro>
  <StationDatabase kind="song" category="4" categoryName="Summer"/>
</TrackvaultCart>
)";

// The parameter text the audio import builds for the XML import.
QString xmlParameters(const QString& cart, int category) {
    const GeneralFunctions& general = GeneralFunctions::Instance();
    QString parameters;
    // A negative category leaves ItemCategory out, so the description decides. That differs from
    // 0, which is passed on and puts the item into the held category.
    if (category >= 0)
        general.SetParameter(parameters, "ItemCategory", QString::number(category), "=", false, " ");
    general.SetParameter(parameters, "ItemNumber", "0", "=", false, " ");
    general.SetParameter(parameters, "HDReference", cart, "=", true, " ");
    general.SetParameter(parameters, "ItemTitleNumber", "0", "=", false, " ");
    general.SetParameter(parameters, "AlbumNumber", "0", "=", false, " ");
    for (int i = 1; i <= 3; ++i)
        general.SetParameter(parameters, "ArtistNumber" + QString::number(i), "0", "=", false, " ");
    return parameters;
}

class XmlImportTest : public StationDbTest {
protected:
    // Both results start at 99, a value no test expects, so a kind of -1 after a refusal must have
    // been written by the call itself.
    bool importXml(const QByteArray& xml, const QString& parameters) {
        error.clear();
        kind = category = 99;
        return database.Importer().DBImportXMLIntoLibrary(QString::fromUtf8(xml), parameters, &user, -32767,
                                                          &error, &kind, &category);
    }
    QString error;
    int kind = 0;
    int category = 0;
};

TEST_F(XmlImportTest, AWellFormedDescriptionBecomesTheCartsItem) {
    ASSERT_TRUE(importXml(kSongDescription, xmlParameters("250", -1))) << error.toStdString();
    const auto song = database.Importer().FindSongRecord(0, "250");
    ASSERT_TRUE(song);
    EXPECT_EQ(song->Title, "Blue Skies");
    EXPECT_EQ(song->Artist, "The Weather");
    EXPECT_EQ(song->Description, "Summer single");
    EXPECT_DOUBLE_EQ(song->Length, 181.5);
    EXPECT_DOUBLE_EQ(song->IntroEnd, 6.5);
    EXPECT_DOUBLE_EQ(song->Extro, 175);
    // The database has no category called "Summer" in this test, so the description's number 4
    // stands.
    EXPECT_EQ(song->Category, 4);
    EXPECT_EQ(song->AddedBy, "alice");
    EXPECT_EQ(kind, kDBKindSong);
    EXPECT_EQ(category, 4);
}

TEST_F(XmlImportTest, TheGroupsCategoryWinsOverTheDescriptions) {
    // Three sources disagree: the parameters say 2, the database has "Summer" as 9 and the
    // description says 4. The parameters win.
    ASSERT_TRUE(database.SetCategory(kDBKindSong, 9, "Summer"));
    ASSERT_TRUE(importXml(kSongDescription, xmlParameters("250", 2)));
    EXPECT_EQ(database.Importer().FindSongRecord(0, "250")->Category, 2);
}

TEST_F(XmlImportTest, ACategoryNameOfTheDatabaseWinsOverTheDescriptionsNumber) {
    // The name is stored in lower case and still matches the description's "Summer", so 9 is taken
    // instead of 4.
    ASSERT_TRUE(database.SetCategory(kDBKindSong, 9, "summer"));
    ASSERT_TRUE(importXml(kSongDescription, xmlParameters("250", -1)));
    EXPECT_EQ(database.Importer().FindSongRecord(0, "250")->Category, 9);
}

TEST_F(XmlImportTest, ALinkDescriptionBecomesALink) {
    // There is no Audio element, so the length is the distance between the markers: 9 - 1 = 8.
    const QByteArray link = R"(<TrackvaultCart version="1"><Title>Ident</Title>
        <StartMarker>1</StartMarker><EndMarker>9</EndMarker><StationDatabase kind="link"/></TrackvaultCart>)";
    ASSERT_TRUE(importXml(link, xmlParameters("30", 0)));
    const auto found = database.Importer().FindLinkRecord(0, "30");
    ASSERT_TRUE(found);
    EXPECT_DOUBLE_EQ(found->Length, 8);
    EXPECT_EQ(found->Category, kDBHeldCategory);
    EXPECT_EQ(kind, kDBKindLink);
}

TEST_F(XmlImportTest, AStoresOwnDescriptionWithoutADatabaseEntryGoesInAsASong) {
    // Without a StationDatabase element the item becomes a song with no category. The transport
    // import differs: there the cart is written but nothing enters the library.
    const QByteArray plain = R"(<TrackvaultCart version="1"><Title>Plain</Title></TrackvaultCart>)";
    ASSERT_TRUE(importXml(plain, xmlParameters("31", -1)));
    EXPECT_EQ(database.Importer().FindSongRecord(0, "31")->Category, kDBNoCategory);
}

// One refused import: the reason is printed when a check fails, and the parameters travel with the
// XML because some rows break only those.
struct Refused {
    const char* why;
    QByteArray xml;
    QString parameters;
};

TEST_F(XmlImportTest, AMalformedDescriptionIsRefusedAndNothingIsWritten) {
    const QString ok = xmlParameters("40", -1);
    const QByteArray good = kSongDescription;
    // Most rows break the description and keep good parameters. The last two do the reverse: one
    // has no HDReference, the other asks for category 70, beyond the limit of 64.
    for (const Refused& c : {
             Refused{"not well-formed", "<TrackvaultCart version=\"1\"><Title>Open", ok},
             Refused{"not XML", "Title: Blue Skies", ok},
             Refused{"empty", "", ok},
             Refused{"another root", "<Cart version=\"1\"><Title>x</Title></Cart>", ok},
             Refused{"another version", "<TrackvaultCart version=\"2\"/>", ok},
             Refused{"a length that is no number",
                     "<TrackvaultCart version=\"1\"><Extro>soon</Extro></TrackvaultCart>", ok},
             Refused{"an endless number", "<TrackvaultCart version=\"1\"><Extro>inf</Extro></TrackvaultCart>",
                     ok},
             Refused{"an unknown kind",
                     "<TrackvaultCart version=\"1\"><StationDatabase kind=\"album\"/></TrackvaultCart>", ok},
             Refused{"a category beyond 64",
                     "<TrackvaultCart version=\"1\"><StationDatabase category=\"65\"/></TrackvaultCart>", ok},
             Refused{"a broken category",
                     "<TrackvaultCart version=\"1\"><StationDatabase category=\"1.5\"/></TrackvaultCart>",
                     ok},
             Refused{"no cart", good, "ItemNumber=0"},
             Refused{"a group category beyond 64", good, xmlParameters("40", 70)},
         }) {
        EXPECT_FALSE(importXml(c.xml, c.parameters)) << c.why;
        EXPECT_FALSE(error.isEmpty()) << c.why;
        EXPECT_EQ(kind, -1) << c.why;
    }
    // Checked once after all rows, so a single refused import that still left an item behind would
    // show up here.
    EXPECT_EQ(database.ItemCount(), 0);
}

TEST_F(XmlImportTest, EntitiesAreNotExpandedFromOutside) {
    writeFile(home.file("secret.txt"), "secret");
    // The title is an entity that points to a local file. Refusing the document and importing it
    // without the file's text are both accepted; only the text turning up in the title fails.
    const QByteArray xxe = "<?xml version=\"1.0\"?><!DOCTYPE t [<!ENTITY x SYSTEM \"file://" +
                           home.file("secret.txt").toUtf8() +
                           "\">]><TrackvaultCart version=\"1\"><Title>&x;</Title></TrackvaultCart>";
    if (importXml(xxe, xmlParameters("41", -1))) {
        EXPECT_FALSE(database.Importer().FindSongRecord(0, "41")->Title.contains("secret"));
    }
}

// --- transport files ---

// A store with one cart holding audio, exported as a transport file.
class TransportImportTest : public StationDbTest {
protected:
    // The base fixture creates "Main", and its own handle is closed before the same database is
    // opened with the store. The title is saved before the export, so the transport file carries
    // "Exported" in its description.
    void SetUp() override {
        StationDbTest::SetUp();
        store = std::make_unique<TrackvaultStore>(storeDir.path());
        database.Close();
        withStore = std::make_unique<StationDatabase>(store.get());
        ASSERT_EQ(open(*withStore, "Main"), kStationDBOpened);
        WaveSpec spec;
        spec.seconds = 0.5;
        writeWave(outside("song.wav"), spec);
        ASSERT_TRUE(store->ImportAudioFile(0, "1", outside("song.wav"), 0x64, -1));
        auto item = store->GetCartItem("1");
        item->Title = "Exported";
        ASSERT_EQ(store->SaveCart("1", *item), 0);
        ASSERT_TRUE(store->ExportCartToZip(0, "1", outside("cart1.zip")));
    }

    QString outside(const QString& name) const { return outsideDir.filePath(name); }

    // The exported transport file with a database entry put into its description.
    QString withEntry(const QString& entry) {
        // Copies the exported file entry by entry and inserts the given text just before the
        // closing tag of cart.xml, leaving the audio as it was. The result is empty when python3
        // is not found or no file was made, and the tests then skip themselves.
        const QString python = QStandardPaths::findExecutable("python3");
        if (python.isEmpty())
            return {};
        const QString script = "import sys, zipfile\n"
                               "src, dst, entry = sys.argv[1:4]\n"
                               "with zipfile.ZipFile(src) as a, zipfile.ZipFile(dst, 'w') as b:\n"
                               "    for i in a.infolist():\n"
                               "        data = a.read(i.filename)\n"
                               "        if i.filename == 'cart.xml':\n"
                               "            data = data.replace(b'</TrackvaultCart>', entry.encode() + "
                               "b'</TrackvaultCart>')\n"
                               "        b.writestr(i, data)\n";
        const QString target = outside("entry.zip");
        QProcess::execute(python, {"-c", script, outside("cart1.zip"), target, entry});
        return QFile::exists(target) ? target : QString();
    }

    // Imports into the given cart of the store and returns the result flags; the item as written,
    // the reason and the library's kind and category land in the members below.
    int importTransport(const QString& cart, const QString& file, const QString& parameters = {}) {
        error.clear();
        return withStore->Importer().DBImportTransportFile(0, cart, file, parameters, &user, -20479, -1,
                                                           &written, 0, &error, &kind, &category);
    }

    QTemporaryDir storeDir;
    QTemporaryDir outsideDir;
    std::unique_ptr<TrackvaultStore> store;
    // Holds a plain pointer to the store, so it is declared after it and thus destroyed before it.
    std::unique_ptr<StationDatabase> withStore;
    HDItem written;
    QString error;
    int kind = 0;
    int category = 0;
};

TEST_F(TransportImportTest, WithoutADatabaseEntryOnlyTheCartIsWritten) {
    EXPECT_EQ(importTransport("2", outside("cart1.zip")), IDBImporter::kTransportCartWritten);
    EXPECT_EQ(store->GetCartItem("2")->Title, "Exported");
    // The item handed back carries the cart it was written to, not cart 1 from which the file was
    // exported.
    EXPECT_EQ(written.HDReference(), "2");
    EXPECT_EQ(withStore->ItemCount(), 0);
    // The member starts at 0, so -1 shows that the import itself reported "no library item".
    EXPECT_EQ(kind, -1);
}

TEST_F(TransportImportTest, ADatabaseEntryPutsTheCartIntoTheLibraryToo) {
    const QString zip = withEntry(R"(<StationDatabase kind="link" category="3"/>)");
    if (zip.isEmpty())
        GTEST_SKIP() << "python3 is needed to make the transport file";
    // The result is a set of flags: one for the cart in the store, one for the item in the
    // library.
    EXPECT_EQ(importTransport("2", zip),
              IDBImporter::kTransportCartWritten | IDBImporter::kTransportInDatabase);
    const auto link = withStore->Importer().FindLinkRecord(0, "2");
    ASSERT_TRUE(link);
    EXPECT_EQ(link->Title, "Exported");
    EXPECT_EQ(link->Category, 3);
    EXPECT_EQ(link->AddedBy, "alice");
    EXPECT_EQ(kind, kDBKindLink);
}

TEST_F(TransportImportTest, TheParametersChooseTheCategory) {
    const QString zip = withEntry(R"(<StationDatabase kind="song" category="3" categoryName="Gold"/>)");
    if (zip.isEmpty())
        GTEST_SKIP() << "python3 is needed to make the transport file";
    ASSERT_TRUE(withStore->SetCategory(kDBKindSong, 12, "Gold"));
    // With UseCategoryName the name "Gold" is looked up and gives 12 instead of the description's
    // 3. In the next import ItemCategory=5 wins over the name, and without parameters the name is
    // ignored and 3 stands.
    EXPECT_EQ(importTransport("2", zip, "UseCategoryName=1 UseEraName=1"), 3);
    EXPECT_EQ(withStore->Importer().FindSongRecord(0, "2")->Category, 12);
    EXPECT_EQ(importTransport("3", zip, "ItemCategory=5 UseCategoryName=1"), 3);
    EXPECT_EQ(withStore->Importer().FindSongRecord(0, "3")->Category, 5);
    EXPECT_EQ(importTransport("4", zip), 3);
    EXPECT_EQ(withStore->Importer().FindSongRecord(0, "4")->Category, 3);
}

TEST_F(TransportImportTest, AFileTheStoreRefusesAnswersZeroWithTheReason) {
    writeFile(outside("broken.zip"), "PK not really");
    EXPECT_EQ(importTransport("2", outside("broken.zip")), IDBImporter::kTransportFailed);
    EXPECT_FALSE(error.isEmpty());
    // An unused cart still yields an item, so it can be asked whether it has audio; the failed
    // import must not have given it any.
    EXPECT_FALSE(store->GetCartItem("2")->AudioFileExists());
    // The file is good this time; it is the cart number that is refused.
    EXPECT_EQ(importTransport("100000", outside("cart1.zip")), IDBImporter::kTransportFailed);
    EXPECT_FALSE(error.isEmpty());
}

TEST_F(TransportImportTest, AClosedDatabaseImportsNothing) {
    withStore->Close();
    // The store itself is still there and could take the cart, but a closed database stops the
    // import before the store is touched.
    EXPECT_EQ(importTransport("2", outside("cart1.zip")), IDBImporter::kTransportFailed);
    EXPECT_FALSE(store->GetCartItem("2")->AudioFileExists());
}

TEST_F(TransportImportTest, AnXmlImportNamesOnlyCartsOfTheStore) {
    QString why;
    // The description is one that imports well elsewhere. With a store behind the database the
    // reference must also name a cart, and "abc" does not.
    EXPECT_FALSE(withStore->Importer().DBImportXMLIntoLibrary(
        QString::fromUtf8(kSongDescription), "HDReference=abc", &user, -32767, &why, nullptr, nullptr));
    EXPECT_FALSE(why.isEmpty());
    EXPECT_EQ(withStore->ItemCount(), 0);
}

} // namespace
} // namespace cf::test
