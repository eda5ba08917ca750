// The notice box with its "do not show again" box, and the about box.

#include "app/dialogs/about_dialog.h"
#include "app/dialogs/notification_box.h"
#include "app/shell/dpi_scale.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

TEST(NotificationBox, ReturnsTheCheckBoxHoweverItCloses)
{
    enum How { Ok, Escape, Close };
    struct Row {
        bool tick;
        How how;
    };
    for (const Row r : {Row{true, Ok}, Row{false, Ok}, Row{true, Escape}, Row{true, Close}, Row{false, Close}}) {
        // The tens give the way of closing and the units the tick, so 21 in a failure message is a
        // ticked box closed by close() and 11 a ticked one left with Escape.
        SCOPED_TRACE(int(r.how) * 10 + r.tick);
        bool checkedBeforeButtons = false;
        // show() blocks until the box closes, so the steps are queued beforehand and run from the
        // box's own event loop. The captured locals stay valid because show() returns after the
        // steps have run.
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            auto* check = box->findChild<QCheckBox*>();
            ASSERT_NE(check, nullptr);
            EXPECT_EQ(check->text(), "Diesen Hinweis nicht mehr anzeigen");
            auto* grid = qobject_cast<QGridLayout*>(box->layout());
            auto* buttons = box->findChild<QDialogButtonBox*>();
            int cr, cc, rs, cs, br, bc;
            // Just the two row numbers are compared; the spans in rs and cs are needed by the call
            // and then overwritten.
            grid->getItemPosition(grid->indexOf(check), &cr, &cc, &rs, &cs);
            grid->getItemPosition(grid->indexOf(buttons), &br, &bc, &rs, &cs);
            checkedBeforeButtons = cr < br;
            check->setChecked(r.tick);
            if (r.how == Ok)
                box->button(QMessageBox::Ok)->click();
            else if (r.how == Escape) {
                QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
                QApplication::sendEvent(box, &esc);
            } else
                box->close();
        });
        EXPECT_EQ(NotificationBox::show(nullptr, "Hinweis", "Text"), r.tick);
        EXPECT_TRUE(checkedBeforeButtons) << "the check box stands between the text and the button";
    }
}

TEST(AboutBox, CreditLinksOpenTheirNotices)
{
    for (const char* key : {"libjpg-turbo", "lcms", "qt"})
        EXPECT_FALSE(AboutDialog::noticeFor(key).isEmpty()) << key;
    EXPECT_TRUE(AboutDialog::noticeFor("other").isEmpty());
    EXPECT_NE(AboutDialog::noticeFor("lcms"), AboutDialog::noticeFor("qt"));

    // Starting with a text tells a hook that was called with an empty notice from one that was not
    // called at all.
    QString shown = "unset";
    AboutDialog::showNotice = [&](QWidget*, const QString& text) { shown = text; };
    AboutDialog about(nullptr);
    about.on_comments_linkActivated("elsewhere");
    EXPECT_TRUE(shown.isEmpty()) << "an unknown key shows an empty box";
    about.on_comments_linkActivated("lcms");
    EXPECT_FALSE(shown.isEmpty());
    // The hook is static and refers to the local string, so it has to be cleared before the test
    // ends.
    AboutDialog::showNotice = nullptr;

    const double s = getDpiScale(&about);
    EXPECT_EQ(about.minimumSize(), about.maximumSize());
    // Sizes are scaled first and then cut to whole pixels: at a scale of 1.25 the side is 437
    // (from 437.5) and the gap is 7 (from 7.5). Equal minimum and maximum sizes keep the user from
    // resizing the box.
    EXPECT_EQ(about.minimumSize(), QSize(int(350 * s), int(350 * s)));
    EXPECT_EQ(about.versionLabel->x(), about.imgLabel->x() + about.imgLabel->width() + int(6 * s));
    EXPECT_EQ(about.linkLabel->x(), about.versionLabel->x());
    EXPECT_EQ(about.versionLabel->text(), "Version 2.6.7 (64bit)");
    EXPECT_TRUE(about.comments->text().contains("href=\"libjpg-turbo\""));
    EXPECT_EQ(AboutDialog::webPage().scheme(), "https");
}

} // namespace
