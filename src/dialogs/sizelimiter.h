#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

namespace cf {

// Limits the size the user can drag a window to. Limits are in twips, as the family's forms give them; a
// change applies at once to the window's minimum and maximum size.
class uHWndGrab : public QObject {
    Q_OBJECT

public:
    explicit uHWndGrab(QWidget* window);

    int MinWidth() const { return mMinWidth; }
    int MinHeight() const { return mMinHeight; }
    int MaxWidth() const { return mMaxWidth; }
    int MaxHeight() const { return mMaxHeight; }
    void setMinWidth(int twips);
    void setMinHeight(int twips);
    void setMaxWidth(int twips);
    void setMaxHeight(int twips);

    bool LimitSize() const { return mLimitSize; }
    void setLimitSize(bool on);

private:
    void apply();

    QPointer<QWidget> mWindow;
    int mMinWidth = 0;
    int mMinHeight = 0;
    int mMaxWidth = 90000;
    int mMaxHeight = 90000;
    bool mLimitSize = false;
};

} // namespace cf
