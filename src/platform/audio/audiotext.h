#pragma once

#include <QByteArray>
#include <QString>

namespace cf {

// Eight-bit tag text (RIFF INFO, ID3v1): cut at the first zero byte, read as UTF-8 when it is valid UTF-8,
// else as Windows-1252 (what tools on Windows wrote), and trimmed.
QString decodeTagText(QByteArray bytes);

} // namespace cf
