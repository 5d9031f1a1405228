#pragma once

#include <QString>

namespace cf::test {

// A transport file: a ZIP holding "cart.xml" (the description given) and "audio.wav" (a second of sine), made
// with Python's zipfile so that no test builds it with the code under test. It appears under its name only
// when whole, so a watched folder never sees half of it.
void makeTransportFile(const QString& zipPath, const QString& description);

} // namespace cf::test
