/*
 * Remembers which cart each source went to and keeps one reading per cart. Sources are held as
 * digests in two maps, one for each direction, which remember updates together. Readings lie apart
 * under the cart's text; they go when the cart's source changes, or in a sweep once their file is
 * gone.
 */
#include "engine/sourcecartindex.h"

#include "platform/files/filelook.h"

#include <algorithm>
#include <iterator>

namespace cf {

quint64 SourceCartIndex::key(const QString& source) {
    // Any fixed seed: the digests live only in this process's memory.
    constexpr size_t kSeed = 0x9E3779B97F4A7C15ULL;
    return qHash(source, kSeed);
}

QString SourceCartIndex::cartOf(const QString& source) const {
    const auto found = mCartBySource.constFind(key(source));
    return found == mCartBySource.constEnd() ? QString() : QString::number(*found);
}

void SourceCartIndex::remember(const QString& cart, const QString& source) {
    bool isNumber = false;
    const int number = cart.toInt(&isNumber);
    if (!isNumber)
        return;
    const auto previous = mSourceOfCart.constFind(number);
    if (previous != mSourceOfCart.constEnd()) {
        // Remembering the same source again keeps the reading.
        if (source.isEmpty() || *previous != key(source))
            mReadings.remove(cart);
        const auto answer = mCartBySource.constFind(*previous);
        // Another cart may have taken the source since: if A went to cart 1 and then to cart 2,
        // moving cart 1 elsewhere must leave A with cart 2.
        if (answer != mCartBySource.constEnd() && *answer == number)
            mCartBySource.erase(answer);
        mSourceOfCart.erase(previous);
    }
    if (source.isEmpty())
        return;
    mCartBySource.insert(key(source), number);
    mSourceOfCart.insert(number, key(source));
}

void SourceCartIndex::clear() {
    mCartBySource.clear();
    mSourceOfCart.clear();
    mReadings.clear();
}

// The pointer leads into mReadings, so use it before the index is changed again.
const SourceCartIndex::Reading* SourceCartIndex::reading(const QString& cart) const {
    const auto found = mReadings.constFind(cart);
    return found == mReadings.constEnd() ? nullptr : &found->reading;
}

const SourceCartIndex::Reading& SourceCartIndex::keepReading(const QString& cart, const QString& file,
                                                             Reading reading) {
    // Replacing a reading adds no entry and needs no sweep. Sweeping before the insert keeps the
    // new entry out of it.
    if (!mReadings.contains(cart) && mReadings.size() + 1 >= mSweepAt)
        forgetReadingsOfGoneFiles();
    return mReadings.insert(cart, {file, std::move(reading)})->reading;
}

void SourceCartIndex::forgetReadingsOfGoneFiles() {
    for (auto it = mReadings.begin(); it != mReadings.end();)
        it = FileLook::at(it->file).exists ? std::next(it) : mReadings.erase(it);
    // Tidied again only once they have doubled, so that the looks cost a constant share of the files met.
    mSweepAt = std::max(kSweepFloor, mReadings.size() * 2);
}

} // namespace cf
