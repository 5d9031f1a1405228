#include "ui/editboxhooks.h"

#include "platform/ui/controlfunctions.h"

#include <QCoreApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QWidget>
#include <algorithm>

namespace cf {

namespace {

// One filter per reaction, owned by the box it watches.
class BoxHook : public QObject {
public:
    using Handler = std::function<bool(QWidget* box, QEvent* event)>;
    BoxHook(QWidget* box, Handler handler) : QObject(box), mBox(box), mHandler(std::move(handler)) {
        box->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == mBox)
            return mHandler(mBox, event);
        return false;
    }

private:
    QWidget* mBox;
    Handler mHandler;
};

void install(QWidget* box, BoxHook::Handler handler) {
    if (box)
        new BoxHook(box, std::move(handler)); // owned by the box as its child
}

const char* const kTypingLimit = "cfTypingLimit";

// The line edit's own limit cuts whatever is set beyond it, so it is kept at the larger of the typing limit
// and the length of the text the box is to hold.
void keepLimitAbove(QLineEdit* box, qsizetype length) {
    const QVariant limit = box->property(kTypingLimit);
    if (!limit.isValid())
        return;
    const int wanted = std::max(limit.toInt(), static_cast<int>(length));
    if (box->maxLength() != wanted)
        box->setMaxLength(wanted);
}

// A user's edit of a box with a typing limit that replaces a selection. A loaded text longer than the limit
// may be typed over within its length while more than the limit's worth of it stays; an edit that keeps less
// of it (a paste over all of it, say) brings the limit back for what is put in, as for any paste.
class TypingLimitHook : public QObject {
public:
    explicit TypingLimitHook(QLineEdit* box) : QObject(box), mBox(box), mShown(box->text()) {
        // The selection signals of an edit come after its text signals: what they left is the selection the
        // next edit replaces.
        connect(box, &QLineEdit::selectionChanged, this, [this] { noteSelection(); });
        connect(box, &QLineEdit::cursorPositionChanged, this, [this] { noteSelection(); });
        // The box is read rather than the signal's text: a cut made on the edit's own signal comes first.
        connect(box, &QLineEdit::textChanged, this, [this] {
            if (mBox->text() == mShown)
                return;
            mBefore = mShown;
            mShown = mBox->text();
            keepLimitAbove(mBox, mShown.size());
        });
        connect(box, &QLineEdit::textEdited, this, [this](const QString& text) { holdToLimit(text); });
        noteSelection();
    }

private:
    void noteSelection() {
        mSelectionStart = mBox->selectionStart();
        mSelectionLength = mBox->hasSelectedText() ? mBox->selectedText().size() : 0;
    }

    void holdToLimit(const QString& after) {
        // The text before this edit, whichever of the two text signals came first.
        const QString before = mShown == after ? mBefore : mShown;
        if (mSelectionLength == 0 || mSelectionStart < 0)
            return;
        const qsizetype kept = before.size() - mSelectionLength;
        const qsizetype limit = mBox->property(kTypingLimit).toInt();
        const qsizetype allowed = kept > limit ? before.size() : limit;
        if (after.size() <= allowed || after.size() <= kept)
            return;
        const qsizetype inserted = std::max<qsizetype>(0, allowed - kept);
        const qsizetype start = std::min<qsizetype>(mSelectionStart, kept);
        const qsizetype tail = kept - start;
        mBox->setText(after.left(start + inserted) + after.right(tail));
        mBox->setCursorPosition(static_cast<int>(start + inserted));
    }

    QLineEdit* mBox;
    QString mShown;
    QString mBefore;
    qsizetype mSelectionStart = -1;
    qsizetype mSelectionLength = 0;
};

// Text that reaches the box other than by a key (pasted, dropped, from an input method) goes through the
// key filter character by character, as if typed: what the filter swallows stays out.
class InsertedTextFilter : public QObject {
public:
    InsertedTextFilter(QLineEdit* box, std::function<int(int)> filter)
        : QObject(box), mBox(box), mFilter(std::move(filter)), mShown(box->text()) {
        // The box is read rather than the signal's text: another hook may have changed it on the same edit.
        connect(box, &QLineEdit::textChanged, this, [this] {
            if (mBox->text() == mShown)
                return;
            mBefore = mShown;
            mShown = mBox->text();
        });
        connect(box, &QLineEdit::textEdited, this, [this] { filterInserted(); });
    }

private:
    void filterInserted() {
        const QString after = mBox->text();
        // An edit is announced before its change is: the text before it is the one shown until then, or the
        // one before that when another hook has already changed it.
        const QString before = mShown == after ? mBefore : mShown;
        // What the edit put in lies between the start and the end that it left as they were.
        qsizetype start = 0;
        while (start < before.size() && start < after.size() && before[start] == after[start])
            ++start;
        qsizetype tail = 0;
        while (tail < before.size() - start && tail < after.size() - start &&
               before[before.size() - 1 - tail] == after[after.size() - 1 - tail])
            ++tail;
        const QString inserted = after.mid(start, after.size() - start - tail);
        QString kept;
        for (const QChar c : inserted) {
            const int code = mFilter(c.unicode());
            if (code != 0)
                kept += QChar(code);
        }
        if (kept == inserted)
            return;
        mBox->setText(after.left(start) + kept + after.right(tail));
        mBox->setCursorPosition(static_cast<int>(start + kept.size()));
    }

    QLineEdit* mBox;
    std::function<int(int)> mFilter;
    QString mShown;
    QString mBefore;
};

} // namespace

void SelectAllOnFocus(QWidget* box) {
    install(box, [](QWidget* target, QEvent* event) {
        if (event->type() == QEvent::FocusIn)
            ControlFunctions::Instance().SelectAllText(target);
        return false;
    });
}

void FilterTypedKeys(QLineEdit* box, std::function<int(int)> filter) {
    new InsertedTextFilter(box, filter); // owned by the box as its child
    install(box, [filter = std::move(filter)](QWidget* target, QEvent* event) {
        if (event->type() != QEvent::KeyPress)
            return false;
        auto* key = static_cast<QKeyEvent*>(event);
        const QString typed = key->text();
        if (typed.size() != 1 || (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier)))
            return false;
        const int code = typed.at(0).unicode();
        const int kept = filter(code);
        if (kept == code)
            return false;
        if (kept != 0) {
            // A replaced key types the replacement instead.
            QKeyEvent replaced(QEvent::KeyPress, key->key(), key->modifiers(), QString(QChar(kept)));
            QCoreApplication::sendEvent(target, &replaced);
        }
        return true;
    });
}

void OnFocusLost(QWidget* box, std::function<void()> action) {
    install(box, [action = std::move(action)](QWidget*, QEvent* event) {
        if (event->type() == QEvent::FocusOut)
            action();
        return false;
    });
}

void LimitTyping(QLineEdit* box, int limit) {
    if (!box)
        return;
    const bool hooked = box->property(kTypingLimit).isValid();
    box->setProperty(kTypingLimit, limit);
    keepLimitAbove(box, box->text().size());
    if (!hooked)
        new TypingLimitHook(box); // owned by the box as its child
}

void SetWholeText(QLineEdit* box, const QString& text) {
    keepLimitAbove(box, text.size());
    box->setText(text);
}

} // namespace cf

#include <array>
#include <charconv>

namespace cf {

QString SingleText(float value) {
    std::array<char, 64> buffer{};
    // Fixed notation: an interval of 100000 seconds reads "100000", never "1e+05".
    const auto result =
        std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed);
    return QString::fromLatin1(buffer.data(), static_cast<qsizetype>(result.ptr - buffer.data()));
}

} // namespace cf
