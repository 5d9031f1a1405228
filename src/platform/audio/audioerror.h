#pragma once

#include <QString>
#include <stdexcept>

namespace cf {

// Raised by the audio readers when a file cannot be opened or understood. The text is meant for a log line
// or a trace; callers that answer Booleans catch it.
class AudioReadError : public std::runtime_error {
public:
    explicit AudioReadError(const QString& text) : std::runtime_error(text.toStdString()) {}
    QString text() const { return QString::fromStdString(what()); }
};

} // namespace cf
