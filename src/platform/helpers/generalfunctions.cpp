/*
 * Gathers the program's general helpers: its own name and folder, the single-instance lock, log
 * lines, delimited text, number parsing, limits, rounding, colours and a reversible text scramble.
 * The constructor fills the program's details from the running executable, and SetApp() replaces
 * them once a Qt application exists. InstanceLockFile() builds on that name, so SetApp() belongs
 * before IsAlreadyRunning(). Apart from those details and the held lock, the methods work on their
 * arguments alone.
 */
#include "platform/helpers/generalfunctions.h"

#include "platform/clock.h"
#include "platform/settings/folders.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <array>
#include <cerrno>
#include <cmath>
#include <fcntl.h>
#include <unistd.h>

namespace cf {

namespace {

ApplicationInfo infoFromExecutable(const QString& executable) {
    const QFileInfo file(executable);
    // completeBaseName cuts only the last suffix: "tool.1.2" gives "tool.1".
    return {file.completeBaseName(), file.absolutePath(), file.completeBaseName()};
}

bool writeAll(int fd, const QByteArray& bytes) {
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t written =
            ::write(fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        done += written;
    }
    return true;
}

// Splits at the delimiter where it stands outside double quotes.
QStringList splitPairs(const QString& text, const QString& delimiter) {
    // The delimiter must not be empty, or the loop would never move on; SetParameter() deals with
    // that case beforehand. Quotes stay in the pieces, so joining them with the delimiter gives
    // back the same text: a=1;b="x;y" splits at ';' into a=1 and b="x;y". After a quote that is
    // never closed, the rest is one piece.
    QStringList pairs;
    qsizetype from = 0;
    bool quoted = false;
    for (qsizetype i = 0; i < text.size();) {
        if (text[i] == QLatin1Char('"'))
            quoted = !quoted;
        if (!quoted && text.mid(i, delimiter.size()) == delimiter) {
            pairs << text.mid(from, i - from);
            i += delimiter.size();
            from = i;
            continue;
        }
        ++i;
    }
    pairs << text.mid(from);
    return pairs;
}

// The usual desktop defaults of the system colours, by index, as 0xRRGGBB.
constexpr std::array<quint32, 31> kSystemColours = {
    0xC8C8C8, // 0 scroll bar
    0x000000, // 1 desktop
    0x99B4D1, // 2 active caption
    0xBFCDDB, // 3 inactive caption
    0xF0F0F0, // 4 menu
    0xFFFFFF, // 5 window background
    0x646464, // 6 window frame
    0x000000, // 7 menu text
    0x000000, // 8 window text
    0x000000, // 9 caption text
    0xB4B4B4, // 10 active border
    0xF4F7FC, // 11 inactive border
    0xABABAB, // 12 application workspace
    0x3399FF, // 13 highlight
    0xFFFFFF, // 14 highlighted text
    0xF0F0F0, // 15 button face
    0xA0A0A0, // 16 button shadow
    0x6D6D6D, // 17 grey text
    0x000000, // 18 button text
    0x000000, // 19 inactive caption text
    0xFFFFFF, // 20 button highlight
    0x696969, // 21 3-D dark shadow
    0xE3E3E3, // 22 3-D light
    0x000000, // 23 tooltip text
    0xFFFFE1, // 24 tooltip background
    0x000000, // 25 unused
    0x0066CC, // 26 hot-tracked item
    0xB9D1EA, // 27 active caption gradient
    0xD7E4F2, // 28 inactive caption gradient
    0x3399FF, // 29 menu highlight
    0xF0F0F0, // 30 menu bar
};

// The characters that the scramble moves among: printable ASCII without the blank (a settings file trims
// blanks at a value's ends) and without quotes (a settings file strips quotes round a value).
const QString& scrambleAlphabet() {
    // 92 characters. Their order and number are part of the scramble: with any change, text
    // scrambled before no longer comes back.
    static const QString alphabet = [] {
        QString chars;
        for (char c = 33; c < 127; ++c)
            if (c != '"' && c != '\'')
                chars += QLatin1Char(c);
        return chars;
    }();
    return alphabet;
}

// Only ASCII digits; QChar::isDigit would also accept those of other scripts, which the number
// parsing here is not meant to take.
bool isDigit(QChar c) {
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

} // namespace

GeneralFunctions& GeneralFunctions::Instance() {
    static GeneralFunctions instance;
    return instance;
}

// On Linux /proc/self/exe leads to the running executable, so the details are there even before a
// QCoreApplication is made.
GeneralFunctions::GeneralFunctions()
    : mApp(infoFromExecutable(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath())) {}

void GeneralFunctions::SetApp(const QCoreApplication& app) {
    mApp = infoFromExecutable(app.applicationFilePath());
    if (!app.applicationName().isEmpty())
        mApp.Title = app.applicationName();
}

QString GeneralFunctions::InstanceLockFile() const {
    return Folders::commonAppData() + QLatin1Char('/') + mApp.EXEName + QStringLiteral(".lock");
}

bool GeneralFunctions::IsAlreadyRunning() {
    // A lock already held by this process is no other copy, so a repeated call gives the same
    // answer without trying again.
    if (mInstanceLock)
        return false;
    QDir().mkpath(Folders::commonAppData());
    auto lock = std::make_unique<InstanceLock>(InstanceLockFile());
    switch (lock->state()) {
    case InstanceLock::State::Held:
        // Kept in the member so that the lock outlives this call; in the other cases the object is
        // destroyed on return.
        mInstanceLock = std::move(lock);
        return false;
    case InstanceLock::State::HeldElsewhere:
        return true;
    case InstanceLock::State::Failed:
        break;
    }
    // Without a lock file no other copy can be seen either; refusing to start would stop the station's
    // imports over a folder permission, so the tool runs.
    return false;
}

bool GeneralFunctions::AppendLineToFile(const QString& file, bool stamp, const QString& text) const {
    QString line;
    if (stamp)
        line = cf::clock().now().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")) + QLatin1Char(' ');
    line.reserve(line.size() + text.size() + 1);
    // Line breaks and other control characters, tabs included, become '?', so one call adds
    // exactly one line whatever the text holds.
    for (QChar c : text)
        line += (c.unicode() < 32 || c.unicode() == 127) ? QLatin1Char('?') : c;
    line += QLatin1Char('\n');

    const QByteArray path = QFile::encodeName(file);
    const int fd = ::open(path.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    // One write per line, so that lines of two writers never interleave.
    const bool written = writeAll(fd, line.toUtf8());
    // The close stands first, so that the descriptor is closed even when the write failed.
    return ::close(fd) == 0 && written;
}

QString GeneralFunctions::ExtractField(const QString& text, int start, const QString& delimiter,
                                       int& position, bool ignoreCase, bool toEndWhenMissing) const {
    // Positions count from 1, and 0 in position means that no delimiter was found. In "a;b" a
    // start of 1 gives "a" and position 2; going on from 3 finds no delimiter and gives "b" only
    // if toEndWhenMissing is set. A start beyond the text gives an empty field and 0.
    start = std::max(start, 1);
    position = 0;
    if (start > text.size())
        return {};
    if (delimiter.isEmpty()) {
        position = start;
        return {};
    }
    const auto found =
        text.indexOf(delimiter, start - 1, ignoreCase ? Qt::CaseInsensitive : Qt::CaseSensitive);
    if (found < 0)
        return toEndWhenMissing ? text.mid(start - 1) : QString();
    position = static_cast<int>(found) + 1;
    return text.mid(start - 1, found - (start - 1));
}

QString GeneralFunctions::ExtractField(const QString& text, int start, const QString& delimiter) const {
    int position = 0;
    return ExtractField(text, start, delimiter, position);
}

void GeneralFunctions::SetParameter(QString& parameters, const QString& key, const QString& value,
                                    const QString& separator, bool quoteWhenNeeded,
                                    const QString& delimiter) const {
    // Quotes keep a value that holds the delimiter in one piece when splitPairs() reads the text
    // again.
    const bool needsQuotes = quoteWhenNeeded && !delimiter.isEmpty() && value.contains(delimiter);
    const QString pair =
        key + separator + (needsQuotes ? QLatin1Char('"') + value + QLatin1Char('"') : value);
    if (parameters.isEmpty()) {
        parameters = pair;
        return;
    }
    // Without a delimiter the pairs cannot be told apart, so nothing is looked up or replaced.
    if (delimiter.isEmpty()) {
        parameters += pair;
        return;
    }
    QStringList pairs = splitPairs(parameters, delimiter);
    for (QString& existing : pairs) {
        // The separator is part of the comparison, so the key "A" does not hit "AB=1". Setting b
        // to 3 in "A=1;B=2" gives "A=1;b=3": the pair keeps its place but takes the new spelling.
        // Only the first match is replaced.
        if (existing.startsWith(key + separator, Qt::CaseInsensitive)) {
            existing = pair;
            parameters = pairs.join(delimiter);
            return;
        }
    }
    parameters += delimiter + pair;
}

bool GeneralFunctions::IsCharInClass(QChar character, int charClass) const {
    return charClass == ClassDigits && isDigit(character);
}

int GeneralFunctions::FilterKey(int keyCode, int charClass) const {
    // Control codes such as Backspace and Enter pass in every class, so that editing still works.
    // In the digit class '5' (53) stays 53, while 'A' (65) becomes 0, which stands for no key.
    if (keyCode >= 0 && keyCode < 32)
        return keyCode;
    if (charClass != ClassDigits)
        return keyCode;
    return keyCode < 0x10000 && IsCharInClass(QChar(keyCode), charClass) ? keyCode : 0;
}

QString GeneralFunctions::PadText(const QString& text, int width, QChar padCharacter) const {
    // Pads on the left, "7" to "007" at width 3 with '0'; a longer text is not cut.
    return text.rightJustified(width, padCharacter);
}

double GeneralFunctions::Clamp(double value, double least, double greatest) const {
    // NaN fails both comparisons below and would come out unchanged.
    if (std::isnan(value))
        return least;
    if (value > greatest)
        value = greatest;
    // Tested last, so the lower limit wins when the limits are crossed: 5 between 10 and 3 becomes
    // 3 and then 10.
    if (value < least)
        value = least;
    return value;
}

qint32 GeneralFunctions::ClampLong(qint32 value, qint32 least, qint32 greatest) const {
    if (value > greatest)
        value = greatest;
    if (value < least)
        value = least;
    return value;
}

double GeneralFunctions::TimeTextToSeconds(const QString& text, int /*expectedLength*/) const {
    const QStringList fields = text.split(QLatin1Char(':'));
    double seconds = 0.0;
    double unit = 1.0;
    // Runs from the right, so the last field is always seconds: "1:02:03" gives 3 + 120 + 3600 =
    // 3723 and "90" gives 90. It stops after the hours; fields further left are ignored, and one
    // without a number counts as 0.
    for (qsizetype i = fields.size() - 1; i >= 0 && unit <= 3600.0; --i, unit *= 60.0)
        seconds += Val(fields[i]) * unit;
    return seconds;
}

quint32 GeneralFunctions::OleColourToRGB(quint32 colour) const {
    // A high byte of 0x80 marks the rest as an index into the system colours; otherwise the low 24
    // bits are the colour itself.
    if ((colour & 0xFF000000u) != 0x80000000u)
        return colour & 0x00FFFFFFu;
    const quint32 index = colour & 0x00FFFFFFu;
    if (index >= kSystemColours.size())
        return 0;
    const quint32 rgb = kSystemColours[index];
    // The table has red in the high byte, the result has it in the low one: index 2 turns 0x99B4D1
    // into 0xD1B499. An index beyond the table has already given black.
    return RGB(static_cast<int>(rgb >> 16), static_cast<int>((rgb >> 8) & 0xFF),
               static_cast<int>(rgb & 0xFF));
}

void GeneralFunctions::SplitRGB(quint32 colour, int& red, int& green, int& blue) const {
    red = RedOf(colour);
    green = GreenOf(colour);
    blue = BlueOf(colour);
}

quint32 GeneralFunctions::RGB(int red, int green, int blue) const {
    const auto part = [](int value) { return static_cast<quint32>(std::clamp(value, 0, 255)); };
    return part(red) | (part(green) << 8) | (part(blue) << 16);
}

QString GeneralFunctions::ScrambleText(const QString& text, int key) const {
    const QString& alphabet = scrambleAlphabet();
    const auto size = alphabet.size();
    // The remainder keeps the sign of the key, so the size is added to bring it into 0 .. 91: key
    // -1 gives 91.
    const qsizetype seed = ((key % size) + size) % size;
    QString result = text;
    for (qsizetype i = 0; i < result.size(); ++i) {
        const qsizetype index = alphabet.indexOf(result[i]);
        if (index < 0)
            continue;
        // A reflection (k - x) inside the alphabet is its own inverse for every k; k moves along the text so
        // that repeated characters do not show.
        const qsizetype k = (seed + 7 * i) % size;
        // With key 5 the first character '!' (index 0) becomes '(' (index 5), and a second run
        // with the same key turns it back. Characters outside the alphabet stay as they are, and
        // the length does not change.
        result[i] = alphabet[((k - index) % size + size) % size];
    }
    return result;
}

double GeneralFunctions::Val(const QString& text) const {
    // Blanks go from the middle too, so "1 2" reads as 12. Reading then stops at the first
    // character that does not fit: "12abc" is 12 and "abc" is 0.
    QString s;
    for (QChar c : text)
        if (c != QLatin1Char(' ') && c != QLatin1Char('\t') && c != QLatin1Char('\n') &&
            c != QLatin1Char('\r'))
            s += c;
    qsizetype i = 0;
    QString number;
    if (i < s.size() && (s[i] == QLatin1Char('+') || s[i] == QLatin1Char('-')))
        number += s[i++];
    bool anyDigit = false;
    while (i < s.size() && isDigit(s[i])) {
        number += s[i++];
        anyDigit = true;
    }
    if (i < s.size() && s[i] == QLatin1Char('.')) {
        number += s[i++];
        while (i < s.size() && isDigit(s[i])) {
            number += s[i++];
            anyDigit = true;
        }
    }
    if (!anyDigit)
        return 0.0;
    // An exponent counts only when digits follow it; "12e" is 12.
    if (i < s.size() && QStringLiteral("eEdD").contains(s[i])) {
        qsizetype j = i + 1;
        QString exponent = QStringLiteral("e");
        if (j < s.size() && (s[j] == QLatin1Char('+') || s[j] == QLatin1Char('-')))
            exponent += s[j++];
        const qsizetype digitsFrom = j;
        while (j < s.size() && isDigit(s[j]))
            exponent += s[j++];
        if (j > digitsFrom)
            number += exponent;
    }
    bool ok = false;
    const double value = number.toDouble(&ok);
    // A number too large for a double, such as 1e999, gives 0.
    return ok && std::isfinite(value) ? value : 0.0;
}

double GeneralFunctions::RoundHalfEven(double value, int places) const {
    if (!std::isfinite(value))
        return value;
    const double scale = std::pow(10.0, places);
    const double scaled = value * scale;
    const double floor = std::floor(scaled);
    const double fraction = scaled - floor;
    // Scaling by a power of ten often lands just beside a tie, so anything this close to a half
    // counts as one. The margin grows with the number, as its rounding error does.
    const double tolerance = 1e-9 * std::max(1.0, std::fabs(scaled));
    double rounded;
    if (std::fabs(fraction - 0.5) <= tolerance)
        rounded = std::fmod(floor, 2.0) == 0.0 ? floor : floor + 1.0;
    else
        rounded = fraction < 0.5 ? floor : floor + 1.0;
    return rounded / scale;
}

} // namespace cf
