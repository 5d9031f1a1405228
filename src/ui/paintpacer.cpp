/*
 * Collects changed widgets and progress values and shows them in rounds. changed and setValue
 * first keep their work and then call paintNow if a round is due; otherwise it waits for a later
 * call, as no timer runs here.
 */
#include "ui/paintpacer.h"

#include "platform/clock.h"

#include <algorithm>

namespace cf {

bool PaintPacer::roundDue() const {
    // The first change is painted at once; later ones wait until kRoundMs have passed, so 99 ms is
    // too early and 100 is enough.
    return !mPainted || clock().monotonicMs() - mLastRoundMs >= kRoundMs;
}

void PaintPacer::changed(QWidget* widget) {
    if (!widget)
        return;
    // Painted by the event loop should no round come first.
    widget->update();
    if (std::find(mMarked.begin(), mMarked.end(), widget) == mMarked.end())
        mMarked.emplace_back(widget);
    if (roundDue())
        paintNow();
}

void PaintPacer::setValue(QProgressBar* bar, int value) {
    if (!bar)
        return;
    const auto kept =
        std::find_if(mValues.begin(), mValues.end(), [&](const Value& v) { return v.bar == bar; });
    if (kept != mValues.end())
        kept->value = value;
    else
        mValues.push_back({bar, value});
    if (roundDue())
        paintNow();
}

void PaintPacer::paintNow() {
    if (mBeforeRound)
        mBeforeRound();
    mPainted = true;
    mLastRoundMs = clock().monotonicMs();
    ++mRounds;
    // A bar paints itself when its new value shows.
    const std::vector<Value> values = std::move(mValues);
    mValues.clear();
    for (const Value& v : values) {
        if (v.bar)
            v.bar->setValue(v.value);
    }
    // Taken out before painting, so that a widget marked during a repaint joins the next round and
    // does not disturb this loop.
    const std::vector<QPointer<QWidget>> marked = std::move(mMarked);
    mMarked.clear();
    for (const QPointer<QWidget>& widget : marked) {
        if (widget && widget->isVisible())
            widget->repaint();
    }
}

} // namespace cf
