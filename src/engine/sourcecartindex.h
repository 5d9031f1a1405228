#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <cstdint>

namespace cf {

// Which cart's audio came from which file, by the file's address as the store records it ("file://" and the
// path), so that a file met in a watched folder is found on its cart without a walk of the store. It only
// points the way: every answer is checked against the cart itself before it is used.
//
// A store holds up to a hundred thousand carts, each with the address of its source, so an address is kept
// as a 64-bit digest rather than as its text, and a cart as its number (the family's cart references are
// whole numbers; one that is not is not indexed): a few dozen bytes a cart. Two addresses with the same
// digest (as good as never) can only make one of them look as if it were on no cart.
//
// Beside it, what was last read from a cart that a file met in place proved to be on, so that a file left in
// its folder is not judged by reading its cart at every check. Those readings are kept only while their file
// is there: once they have doubled since they were last tidied, the ones whose file has gone are let go.
class SourceCartIndex {
public:
    // What a cart's source held when its audio was copied in.
    struct Reading {
        std::uint64_t stamp = 0; // the store's change stamp of the cart when this was read
        QByteArray digest;
        qint64 size = -1;
        // Of a cart imported before the store recorded its source's digest, while that digest is not known:
        // the size of the cart's audio, which no other file can match byte for byte; -1 otherwise.
        qint64 audioSize = -1;
    };

    // The cart last recorded with audio from the address, as its plain number; empty when there is none.
    QString cartOf(const QString& source) const;
    // Follows a cart as just read or written: source is the address its audio came from, empty when it has
    // no audio or no source.
    void remember(const QString& cart, const QString& source);
    void clear();
    qsizetype size() const { return mCartBySource.size(); }

    // What was last read from the cart for a file met on it; null when nothing is kept.
    const Reading* reading(const QString& cart) const;
    // Keeps what was read from the cart for the file (as met, in any spelling of its path); answers it.
    const Reading& keepReading(const QString& cart, const QString& file, Reading reading);
    qsizetype readings() const { return mReadings.size(); }

private:
    // The fewest readings kept before they are tidied at all.
    static constexpr qsizetype kSweepFloor = 1024;
    struct KeptReading {
        QString file;
        Reading reading;
    };
    static quint64 key(const QString& source);
    void forgetReadingsOfGoneFiles();

    QHash<quint64, int> mCartBySource;
    QHash<int, quint64> mSourceOfCart;
    QHash<QString, KeptReading> mReadings;
    qsizetype mSweepAt = kSweepFloor;
};

} // namespace cf
