#include "support/transportfixture.h"

#include "support/temphome.h"
#include "support/wavewriter.h"

#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>

namespace cf::test {

void makeTransportFile(const QString& zipPath, const QString& description) {
    const QString wave = zipPath + ".audio.tmp";
    writeWave(wave, WaveSpec{});
    const QString xml = zipPath + ".xml.tmp";
    writeFile(xml, description.toUtf8());
    QProcess python;
    python.start("python3", {"-c",
                             "import sys, zipfile\n"
                             "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_STORED) as z:\n"
                             "    z.write(sys.argv[2], 'cart.xml')\n"
                             "    z.write(sys.argv[3], 'audio.wav')\n",
                             zipPath + ".tmp", xml, wave});
    ASSERT_TRUE(python.waitForFinished(30000));
    ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    QFile::remove(wave);
    QFile::remove(xml);
    QFile::remove(zipPath);
    ASSERT_TRUE(QFile::rename(zipPath + ".tmp", zipPath));
}

} // namespace cf::test
