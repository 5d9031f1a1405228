#pragma once

#include <QPointer>
#include <QProgressBar>
#include <QWidget>
#include <functional>
#include <vector>

namespace cf {

// Paints the window's changing controls while a check runs without the event loop, but no more often than
// about ten times a second: a change between two rounds is only kept, and the next round shows everything
// kept since. Painting every progress step of every file (a progress bar repaints itself at once whenever a
// step shows) cost the import road more than the import itself; the user sees the same, a tenth of a second
// later at most.
class PaintPacer {
public:
    static constexpr qint64 kRoundMs = 100;

    // Runs at the start of each round: what must be in the controls before they are painted (rows held back).
    void setBeforeRound(std::function<void()> work) { mBeforeRound = std::move(work); }

    // The widget changed: painted now when a round is due, else in the next round.
    void changed(QWidget* widget);
    // The bar's new value, given to it now when a round is due, else in the next round.
    void setValue(QProgressBar* bar, int value);
    // A round now: every value kept is given to its bar and every widget marked is painted.
    void paintNow();

    int rounds() const { return mRounds; }

private:
    bool roundDue() const;

    struct Value {
        QPointer<QProgressBar> bar;
        int value = 0;
    };
    std::vector<QPointer<QWidget>> mMarked;
    std::vector<Value> mValues;
    qint64 mLastRoundMs = 0;
    bool mPainted = false;
    int mRounds = 0;
    std::function<void()> mBeforeRound;
};

} // namespace cf
