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

} // namespace

void SelectAllOnFocus(QWidget* box) {
    install(box, [](QWidget* target, QEvent* event) {
        if (event->type() == QEvent::FocusIn)
            ControlFunctions::Instance().SelectAllText(target);
        return false;
    });
}

void FilterTypedKeys(QWidget* box, std::function<int(int)> filter) {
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
    box->setProperty(kTypingLimit, limit);
    keepLimitAbove(box, box->text().size());
    QObject::connect(box, &QLineEdit::textChanged, box,
                     [box](const QString& text) { keepLimitAbove(box, text.size()); });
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
