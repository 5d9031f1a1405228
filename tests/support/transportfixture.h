#pragma once

#include <QByteArray>
#include <QString>

namespace cf::test {

// The audio a transport file carries, and how.
struct TransportAudio {
    // The bytes of "audio.wav"; empty: a second of sine (WaveSpec{}).
    QByteArray wave;
    // Deflated, as ZIP tools other than the store's own export write it; stored otherwise.
    bool deflated = false;
};

// A transport file: a ZIP holding "cart.xml" (the description given) and "audio.wav", made with Python's
// zipfile so that no test builds it with the code under test. It appears under its name only when whole, so
// a watched folder never sees half of it.
void makeTransportFile(const QString& zipPath, const QString& description, const TransportAudio& audio = {});

} // namespace cf::test
