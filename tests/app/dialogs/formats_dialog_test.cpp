/*
 * Checks the notice's fixed size and texts, then closes it with OK and reads the switch back.
 */
#include "app/dialogs/formats_dialog.h"

#include <QTimer>

#include <gtest/gtest.h>

namespace {

TEST(FormatsDialog, FixedNoticeWithSwitchAndOk)
{
    FormatsDialog d(nullptr);
    EXPECT_EQ(d.windowTitle(), QString("Hinweis"));
    EXPECT_EQ(d.windowModality(), Qt::WindowModal);
    // Fixed size: the scaled minimum equals the scaled maximum.
    EXPECT_EQ(d.minimumSize(), d.maximumSize());
    // 171 x 1.2 is 205.2, held as 205.
    EXPECT_EQ(d.minimumSize(), QSize(462, 205)); // 385 x 171 scaled by 1.2
    EXPECT_TRUE(d.label->wordWrap());
    EXPECT_TRUE(d.label->text().startsWith("Das Panoramabild überschreitet die Maximalgröße"));
    EXPECT_EQ(d.showBox->text(), QString("Diesen Hinweis nicht mehr anzeigen"));
    EXPECT_FALSE(d.dontShowAgain());

    d.showBox->setChecked(true);
    // Queued before exec() blocks; the click runs in the dialog's event loop and ends it.
    QTimer::singleShot(0, d.okButton, &QPushButton::click);
    EXPECT_EQ(d.exec(), QDialog::Accepted);
    EXPECT_TRUE(d.dontShowAgain());
}

} // namespace
