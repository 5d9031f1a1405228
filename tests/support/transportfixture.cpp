/*
 * Packs a ZIP for tests by writing its two members to side files and handing them to a Python
 * child process. A failed assertion returns early and leaves the side files behind.
 */
#include "support/transportfixture.h"

#include "support/temphome.h"
#include "support/wavewriter.h"

#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>

namespace cf::test {

void makeTransportFile(const QString& zipPath, const QString& description, const TransportAudio& audio) {
    const QString wave = zipPath + ".audio.tmp";
    writeFile(wave, audio.wave.isEmpty() ? makeWave(WaveSpec{}) : audio.wave);
    const QString xml = zipPath + ".xml.tmp";
    writeFile(xml, description.toUtf8());
    QProcess python;
    python.start("python3", {"-c",
                             "import sys, zipfile\n"
                             "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_STORED) as z:\n"
                             "    z.write(sys.argv[2], 'cart.xml')\n"
                             "    z.write(sys.argv[3], 'audio.wav', int(sys.argv[4]))\n",
                             zipPath + ".tmp", xml, wave,
                             QString::number(audio.deflated ? 8 : 0)}); // ZIP_DEFLATED : ZIP_STORED
    // This is also false when python3 could not be started.
    ASSERT_TRUE(python.waitForFinished(30000));
    ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    QFile::remove(wave);
    QFile::remove(xml);
    // QFile::rename refuses to replace an existing file, so an earlier one has to go first.
    QFile::remove(zipPath);
    ASSERT_TRUE(QFile::rename(zipPath + ".tmp", zipPath));
}

} // namespace cf::test
