#include "dialogtestsupport.h"

#include <QDialog>
#include <gtest/gtest.h>

namespace cf::test {
namespace {

// A step given a context is dropped once the context goes. A step waiting for a question inside a dialog
// that closed without asking would otherwise act on the deleted dialog, or on a later dialog's question.
TEST(WhenShown, AStepIsDroppedWithItsContext) {
    bool droppedRan = false;
    bool laterRan = false;
    {
        QObject context;
        whenShown<QDialog>([&droppedRan](QDialog*) { droppedRan = true; }, &context);
    }
    whenShown<QDialog>([&laterRan](QDialog* dialog) {
        ASSERT_NE(dialog, nullptr);
        laterRan = true;
        dialog->accept();
    });
    QDialog dialog;
    EXPECT_EQ(dialog.exec(), QDialog::Accepted);
    EXPECT_TRUE(laterRan);
    EXPECT_FALSE(droppedRan);
}

} // namespace
} // namespace cf::test
