// Every reader of the import road answers at once for a path that holds something other than a file: a named
// pipe put where a file was expected would hold an open until a writer comes, which may be never.

#include "platform/audio/audiopeak.h"
#include "platform/audio/audiotags.h"
#include "platform/audio/oggchain.h"
#include "platform/audio/wavefile.h"
#include "platform/files/contentdigest.h"
#include "platform/files/readingopen.h"
#include "platform/files/zipreading.h"
#include "platform/helpers/filefunctions.h"
#include "platform/stationdb/cartdescription.h"
#include "support/casename.h"
#include "support/temphome.h"
#include "support/wavewriter.h"

#include <QDir>
#include <QFile>
#include <chrono>
#include <fcntl.h>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace cf::test {
namespace {

using namespace std::chrono_literals;

// A named pipe at path; the test fails when it cannot be made.
void makeFifo(const QString& path) {
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
    ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0644), 0);
}

// Runs the read on a thread of its own; a read still waiting after the deadline is let go by a writer opening
// the pipe, and the test fails. The deadline only tells a wait from an answer: it never times anything.
template <typename Read>
::testing::AssertionResult answersWithoutWaiting(const QString& fifo, Read read) {
    auto answer = std::async(std::launch::async, read);
    if (answer.wait_for(20s) == std::future_status::ready) {
        answer.get();
        return ::testing::AssertionSuccess();
    }
    const int writer = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (writer >= 0)
        ::close(writer);
    answer.wait();
    return ::testing::AssertionFailure() << "the read waited on the named pipe";
}

struct PipeReader {
    const char* name;
    const char* fileName;
    // Reads path and answers whether the read refused it (as it must).
    std::function<bool(const QString& path, const QString& folder)> refused;
};

const PipeReader kReaders[] = {
    {"the wave header", "a.wav",
     [](const QString& path, const QString&) {
         WaveHeader header;
         return readWaveHeader(path, header) != kWaveHeaderRead;
     }},
    {"the content digest", "a.wav",
     [](const QString& path, const QString&) { return !ContentDigest::ofFile(path).has_value(); }},
    {"a copy", "a.wav",
     [](const QString& path, const QString& folder) {
         return !FileFunctions::Instance().CopyFile(path, folder + "/copy.wav", {}, 0, false, false, 4);
     }},
    {"a text file", "a.xml",
     [](const QString& path, const QString&) {
         return FileFunctions::Instance().ReadTextFile(path).isEmpty();
     }},
    {"the tags", "a.mp3",
     [](const QString& path, const QString&) {
         const AudioTags tags = readAudioTags(path);
         return tags.Title.isEmpty() && tags.Artist.isEmpty();
     }},
    {"an ogg chain", "a.ogg",
     [](const QString& path, const QString&) { return !oggChainSeconds(path).has_value(); }},
    {"the length and peak", "a.mp3",
     [](const QString& path, const QString&) {
         try {
             return !(measureAudioLengthAndPeak(path).Length > 0);
         } catch (const std::exception&) {
             return true;
         }
     }},
    {"a zip archive", "a.zip",
     [](const QString& path, const QString&) {
         int error = 0;
         zip_t* zip = OpenZipForReading(path, &error);
         if (zip)
             zip_discard(zip);
         return zip == nullptr;
     }},
    {"a transport description", "a.zip",
     [](const QString& path, const QString&) {
         QString error;
         return readTransportDescription(path, &error).isEmpty();
     }},
};

class NamedPipeRead : public ::testing::TestWithParam<PipeReader> {
protected:
    TempHome home;
};

TEST_P(NamedPipeRead, IsRefusedWithoutWaitingForAWriter) {
    const QString folder = home.file("In");
    const QString fifo = folder + "/" + GetParam().fileName;
    makeFifo(fifo);
    bool refused = false;
    EXPECT_TRUE(answersWithoutWaiting(fifo, [&] { refused = GetParam().refused(fifo, folder); }));
    EXPECT_TRUE(refused);
}

INSTANTIATE_TEST_SUITE_P(Road, NamedPipeRead, ::testing::ValuesIn(kReaders),
                         NamedBy<PipeReader>([](const PipeReader& r) { return QString(r.name); }));

TEST(ReadingFile, OpensOnlyARegularFileAndSaysWhatElseThePathHolds) {
    TempHome home;
    const QString file = home.file("file.wav");
    writeFile(file, "RIFF....");
    const QString fifo = home.file("pipe.wav");
    makeFifo(fifo);
    const QString link = home.file("link.wav");
    ASSERT_TRUE(QFile::link(file, link));

    const ReadingFile opened = ReadingFile::open(file);
    ASSERT_TRUE(opened.isOpen()) << opened.error().toStdString();
    EXPECT_EQ(opened.size(), 8);
    EXPECT_EQ(::fcntl(opened.fd(), F_GETFL) & O_NONBLOCK, 0);

    struct Case {
        QString path;
        bool followLinks;
        QString error;
    };
    for (const Case& c : {Case{fifo, true, "It is a named pipe, not a file"},
                          Case{home.path(), true, "It is a folder, not a file"},
                          Case{link, false, "It is a symbolic link, not a file"},
                          Case{home.file("missing.wav"), true, "No such file or directory"}}) {
        const ReadingFile refused = ReadingFile::open(c.path, c.followLinks);
        EXPECT_FALSE(refused.isOpen()) << c.path.toStdString();
        EXPECT_EQ(refused.error(), c.error) << c.path.toStdString();
    }
    EXPECT_TRUE(ReadingFile::open(link).isOpen());
}

} // namespace
} // namespace cf::test
