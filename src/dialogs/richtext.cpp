#include "dialogs/richtext.h"

#include "platform/textcodec.h"

#include <QSet>
#include <QStringDecoder>
#include <cctype>
#include <vector>

namespace cf {

namespace {

// Destinations whose content is not part of the text.
const QSet<QByteArray>& skippedDestinations() {
    static const QSet<QByteArray> names{"fonttbl",
                                        "colortbl",
                                        "stylesheet",
                                        "info",
                                        "pict",
                                        "header",
                                        "headerl",
                                        "headerr",
                                        "headerf",
                                        "footer",
                                        "footerl",
                                        "footerr",
                                        "footerf",
                                        "object",
                                        "listtable",
                                        "listoverridetable",
                                        "rsidtbl",
                                        "generator",
                                        "xmlnstbl",
                                        "themedata",
                                        "colorschememapping",
                                        "latentstyles",
                                        "datastore",
                                        "fldinst",
                                        "filetbl",
                                        "revtbl",
                                        "pgdsctbl",
                                        "mmathPr",
                                        "bkmkstart",
                                        "bkmkend",
                                        "wgrffmtfilter"};
    return names;
}

// The state of one open group. A new group starts as a copy of the one around it, so a skipped
// destination also skips what is nested in it.
struct GroupState {
    bool skip = false;
    int unicodeSkip = 1; // characters that stand in for each \uN, dropped after it
};

class RtfReader {
public:
    explicit RtfReader(const QByteArray& rtf) : mIn(rtf) {}

    // The base state pushed here lies under the document's own group, so group() has an entry even
    // before the first brace is read. A surplus closing brace pops the base and ends the loop;
    // with braces missing, the input simply runs out.
    QString read() {
        mGroups.push_back({});
        while (mPos < mIn.size() && !mGroups.empty()) {
            const char c = mIn.at(mPos++);
            switch (c) {
            case '{':
                mGroups.push_back(mGroups.back());
                break;
            case '}':
                flushBytes();
                mGroups.pop_back();
                break;
            case '\\':
                controlWord();
                break;
            // Line ends in the source only wrap it; new lines in the text come from words such as
            // \par.
            case '\r':
            case '\n':
                break;
            default:
                addByte(c);
            }
        }
        flushBytes();
        return mText;
    }

private:
    GroupState& group() { return mGroups.back(); }

    // Waiting bytes go first, otherwise the new text would land ahead of characters that stood
    // before it.
    void addText(const QString& text) {
        flushBytes();
        if (!group().skip)
            mText += text;
    }

    void addByte(char c) {
        if (mPendingSkip > 0) {
            --mPendingSkip;
            return;
        }
        if (!group().skip)
            mBytes.append(c);
    }

    // Bytes of the document's code page are gathered and decoded together, so that multi-byte code pages
    // come through whole.
    void flushBytes() {
        if (mBytes.isEmpty())
            return;
        mText += decode(mBytes);
        mBytes.clear();
    }

    // Tries the names "windows-N" and "CPN" in turn and falls back to Windows-1252 when Qt knows
    // neither, so an unknown code page still yields text.
    QString decode(const QByteArray& bytes) const {
        if (mCodePage == 1252 || mCodePage == 0)
            return decodeWindows1252(bytes);
        QStringDecoder decoder(QByteArray("windows-") + QByteArray::number(mCodePage));
        if (!decoder.isValid())
            decoder = QStringDecoder(QByteArray("CP") + QByteArray::number(mCodePage));
        if (!decoder.isValid())
            return decodeWindows1252(bytes);
        return decoder.decode(bytes);
    }

    void controlWord() {
        if (mPos >= mIn.size())
            return;
        const char first = mIn.at(mPos);
        if (!std::isalpha(static_cast<unsigned char>(first))) {
            ++mPos;
            controlSymbol(first);
            return;
        }
        QByteArray name;
        while (mPos < mIn.size() && std::isalpha(static_cast<unsigned char>(mIn.at(mPos))) &&
               name.size() < 32)
            name.append(mIn.at(mPos++));
        bool hasParameter = false;
        long long parameter = 0;
        bool negative = false;
        if (mPos < mIn.size() && mIn.at(mPos) == '-') {
            negative = true;
            ++mPos;
        }
        int digits = 0;
        while (mPos < mIn.size() && std::isdigit(static_cast<unsigned char>(mIn.at(mPos)))) {
            // Digits after the tenth are consumed but not counted, so a long run cannot overflow
            // the sum.
            if (digits++ < 10)
                parameter = parameter * 10 + (mIn.at(mPos) - '0');
            hasParameter = true;
            ++mPos;
        }
        if (negative)
            parameter = -parameter;
        // One space after the word is its delimiter and is swallowed; a second one is text.
        if (mPos < mIn.size() && mIn.at(mPos) == ' ')
            ++mPos;
        word(name, hasParameter, parameter);
    }

    void controlSymbol(char symbol) {
        switch (symbol) {
        case '\\':
        case '{':
        case '}':
            addByte(symbol);
            break;
        case '~':
            addText(QString(QChar(0x00A0)));
            break;
        case '_':
            addText(QString(QChar(0x2011)));
            break;
        case '*':
            flushBytes();
            group().skip = true;
            break;
        case '\'':
            hexByte();
            break;
        case '\r':
        case '\n':
            addText(QStringLiteral("\n"));
            break;
        default: // "\-" (optional hyphen) and others show nothing
            break;
        }
    }

    // Two characters are used up even when they are not hex digits and yield nothing; with fewer
    // than two left, reading ends. "\'e9" gives the byte 0xE9, which waits in mBytes to be decoded
    // with its neighbours.
    void hexByte() {
        if (mPos + 2 > mIn.size()) {
            mPos = mIn.size();
            return;
        }
        bool ok = false;
        const int value = mIn.mid(mPos, 2).toInt(&ok, 16);
        mPos += 2;
        if (ok)
            addByte(static_cast<char>(value));
    }

    // A word that matches no branch is dropped without a trace, which is how formatting is left
    // out.
    void word(const QByteArray& name, bool hasParameter, long long parameter) {
        if (skippedDestinations().contains(name)) {
            flushBytes();
            group().skip = true;
        } else if (name == "par" || name == "line" || name == "sect" || name == "page") {
            addText(QStringLiteral("\n"));
        } else if (name == "tab") {
            addText(QStringLiteral("\t"));
        } else if (name == "cell") {
            addText(QStringLiteral("\t"));
        } else if (name == "row") {
            addText(QStringLiteral("\n"));
        } else if (name == "emdash") {
            addText(QString(QChar(0x2014)));
        } else if (name == "endash") {
            addText(QString(QChar(0x2013)));
        } else if (name == "bullet") {
            addText(QString(QChar(0x2022)));
        } else if (name == "lquote") {
            addText(QString(QChar(0x2018)));
        } else if (name == "rquote") {
            addText(QString(QChar(0x2019)));
        } else if (name == "ldblquote") {
            addText(QString(QChar(0x201C)));
        } else if (name == "rdblquote") {
            addText(QString(QChar(0x201D)));
        } else if (name == "ansicpg" && hasParameter) {
            mCodePage = static_cast<int>(parameter);
        } else if (name == "uc" && hasParameter) {
            group().unicodeSkip = static_cast<int>(qBound(0LL, parameter, 8LL));
        } else if (name == "u" && hasParameter) {
            unicodeCharacter(parameter);
        }
    }

    void unicodeCharacter(long long parameter) {
        // Values above 32767 are written as negative 16-bit numbers.
        const auto unit = static_cast<char16_t>(parameter < 0 ? parameter + 65536 : parameter);
        addText(QString(QChar(unit)));
        mPendingSkip = group().unicodeSkip;
    }

    // A reference, not a copy: the bytes must outlive the reader, as they do in RtfToPlainText,
    // where the reader lives for one expression.
    const QByteArray& mIn;
    qsizetype mPos = 0;
    std::vector<GroupState> mGroups;
    QByteArray mBytes;
    QString mText;
    int mCodePage = 1252;
    int mPendingSkip = 0;
};

} // namespace

std::optional<QString> RtfToPlainText(const QByteArray& rtf) {
    if (!rtf.startsWith("{\\rtf"))
        return std::nullopt;
    return RtfReader(rtf).read();
}

QByteArray PlainTextToRtf(const QString& text) {
    QByteArray out =
        "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fmodern Courier New;}}\\uc1\\f0\\fs20 ";
    const QString lines = QString(text).replace(QLatin1String("\r\n"), QLatin1String("\n"));
    for (const QChar ch : lines) {
        const char16_t unit = ch.unicode();
        if (unit == u'\n')
            out += "\\par\n";
        else if (unit == u'\t')
            out += "\\tab ";
        else if (unit == u'\\' || unit == u'{' || unit == u'}')
            out += '\\' + QByteArray(1, static_cast<char>(unit));
        else if (unit >= 0x20 && unit < 0x80)
            out += static_cast<char>(unit);
        else if (unit >= 0x80)
            out += "\\u" + QByteArray::number(static_cast<qint16>(unit)) + '?';
    }
    out += "}";
    return out;
}

} // namespace cf
