#pragma once

#include "platform/store/audiocallback.h"
#include "platform/store/storefiles.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace cf {

// Reports one long operation to the registered callbacks: started on creation, ended on destruction.
class StoreProgress {
public:
    // Callbacks are looked up live on every call (by index), so one that removes itself meanwhile is never
    // called again.
    StoreProgress(const std::vector<IAudioCallback*>& callbacks, QString caption)
        : mCallbacks(callbacks), mCaption(std::move(caption)) {
        bool cancel = false;
        for (size_t i = 0; i < mCallbacks.size(); ++i) {
            mCallbacks[i]->ProgressStart(0, mCaption, true, cancel);
        }
        mCancelled = cancel;
    }
    ~StoreProgress() {
        for (size_t i = 0; i < mCallbacks.size(); ++i) {
            mCallbacks[i]->ProgressEnd(0, mCaption, true);
        }
    }
    StoreProgress(const StoreProgress&) = delete;
    StoreProgress& operator=(const StoreProgress&) = delete;

    // Reports the percentage when it moved; false once a callback asked to cancel.
    bool report(int percent) {
        percent = std::clamp(percent, 0, 100);
        if (percent != mLast) {
            mLast = percent;
            bool cancel = false;
            for (size_t i = 0; i < mCallbacks.size(); ++i) {
                mCallbacks[i]->Progress2(0, mCaption, percent, cancel);
            }
            mCancelled = mCancelled || cancel;
        }
        return !mCancelled;
    }
    // Maps the part of the work from `from` to `to` per cent onto fraction 0..1.
    bool report(int from, int to, double fraction) {
        return report(from + static_cast<int>(std::floor((to - from) * std::clamp(fraction, 0.0, 1.0))));
    }
    void checkCancelled() const {
        if (mCancelled) {
            throw StoreError(QStringLiteral("The operation was cancelled"));
        }
    }

private:
    const std::vector<IAudioCallback*>& mCallbacks;
    QString mCaption;
    int mLast = -1;
    bool mCancelled = false;
};

} // namespace cf
