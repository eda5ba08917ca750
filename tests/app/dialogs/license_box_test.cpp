/*
 * Checks the modal notice box and the licence texts it can show. Some tests build the box directly
 * and inspect its widgets; the others go through the blocking licenseInformation call. Such a call
 * returns only when the box is closed, so whenShown has to queue the action beforehand, and the
 * action must close the box or the test hangs. The last test leaves the box out and compares the
 * notice texts with the files installed on the system.
 */
#include "app/dialogs/license_box.h"
#include "app/dialogs/library_notices.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTextDocument>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Runs `act` on the box once its modal loop runs.
void whenShown(std::function<void(LicenseBox*)> act)
{
    // A zero timer fires as soon as an event loop runs, and here that is the box's own modal loop.
    // The action is captured by value because whenShown has returned by then.
    QTimer::singleShot(0, [act] {
        auto* box = qobject_cast<LicenseBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        act(box);
    });
}

TEST(LicenseBox, WindowLayoutAndText)
{
    LicenseBox box(QMessageBox::Information, "Lizenz-Information", "Notice text",
                   QDialogButtonBox::Ok, nullptr);
    EXPECT_EQ(box.windowTitle(), QString("Lizenz-Information"));
    EXPECT_EQ(box.textLabel->text(), QString("Notice text"));
    EXPECT_TRUE(box.isModal());
    EXPECT_EQ(box.minimumSize(), QSize(768, 384)); // 640 x 320 scaled by 1.2
    EXPECT_EQ(box.size(), QSize(768, 384));
    const Qt::WindowFlags flags = box.windowFlags();
    EXPECT_TRUE(flags.testFlag(Qt::WindowCloseButtonHint));
    EXPECT_TRUE(flags.testFlag(Qt::CustomizeWindowHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMinMaxButtonsHint));

    EXPECT_TRUE(box.textLabel->openExternalLinks());
    EXPECT_EQ(box.textLabel->alignment(), Qt::AlignLeft | Qt::AlignTop);
    EXPECT_EQ(box.textLabel->indent(), 9);
    // A scroll area puts its widget inside a viewport, so the area itself is the label's
    // grandparent.
    auto* area = qobject_cast<QScrollArea*>(box.textLabel->parentWidget()->parentWidget());
    ASSERT_NE(area, nullptr);
    EXPECT_TRUE(area->widgetResizable());

    EXPECT_EQ(box.buttonRow->orientation(), Qt::Horizontal);
    ASSERT_EQ(box.buttonRow->buttons().size(), 1);
    EXPECT_NE(box.buttonRow->button(QDialogButtonBox::Ok), nullptr);
}

TEST(LicenseBox, EmptyTitleAndTextStayEmpty)
{
    // An empty title and text must not be replaced by defaults. NoIcon gives a null pixmap,
    // whereas the four real icon kinds must each give a picture.
    LicenseBox box(QMessageBox::NoIcon, "", "", QDialogButtonBox::Ok, nullptr);
    EXPECT_TRUE(box.windowTitle().isEmpty());
    EXPECT_TRUE(box.textLabel->text().isEmpty());
    EXPECT_TRUE(box.standardIcon(QMessageBox::NoIcon).isNull());
    for (auto icon : {QMessageBox::Information, QMessageBox::Warning, QMessageBox::Critical, QMessageBox::Question})
        EXPECT_FALSE(box.standardIcon(icon).isNull()) << int(icon);
}

TEST(LicenseBox, LongTextScrollsAndWindowKeepsItsSize)
{
    QString text;
    for (int i = 0; i < 600; ++i)
        text += QString("Line %1 of a long notice\n").arg(i);
    LicenseBox box(QMessageBox::Information, "T", text, QDialogButtonBox::Ok, nullptr);
    box.show();
    // Lets the pending layout work run, as the label's height is not settled before that.
    QApplication::processEvents();
    EXPECT_EQ(box.size(), QSize(768, 384));
    auto* area = qobject_cast<QScrollArea*>(box.textLabel->parentWidget()->parentWidget());
    ASSERT_NE(area, nullptr);
    // The label is taller than the visible part, so the 600 lines are reached by scrolling and do
    // not stretch the window.
    EXPECT_GT(box.textLabel->height(), area->viewport()->height());
    box.resize(100, 100);
    EXPECT_EQ(box.size(), QSize(768, 384)); // never smaller than the minimum
    box.hide();
}

// Cancel is a button like any other and returns its own code. Only leaving without a button, by
// closing the window or through reject() as Escape does, gives 0.
TEST(LicenseBox, ResultIsTheButtonCodeOrZero)
{
    struct Case {
        const char* what;
        std::function<void(LicenseBox*)> act;
        int expected;
    };
    const Case cases[] = {
        {"OK", [](LicenseBox* b) { b->buttonRow->button(QDialogButtonBox::Ok)->click(); }, QDialogButtonBox::Ok},
        {"Cancel", [](LicenseBox* b) { b->buttonRow->button(QDialogButtonBox::Cancel)->click(); },
         QDialogButtonBox::Cancel},
        {"closed", [](LicenseBox* b) { b->close(); }, 0},
        {"Escape", [](LicenseBox* b) { b->reject(); }, 0},
    };
    for (const Case& c : cases) {
        // Has to come before the call below, which blocks until the box is closed.
        whenShown(c.act);
        const int result = LicenseBox::licenseInformation(nullptr, "Lizenz-Information", "x",
                                                          QDialogButtonBox::Ok | QDialogButtonBox::Cancel,
                                                          QDialogButtonBox::Ok);
        EXPECT_EQ(result, c.expected) << c.what;
    }
}

TEST(LicenseBox, DefaultButtonOnlyWhenTheBoxHasIt)
{
    bool okDefault = false;
    whenShown([&](LicenseBox* b) {
        // Read while the box is open. Capturing okDefault by reference works because
        // licenseInformation does not return before this action has run.
        okDefault = b->buttonRow->button(QDialogButtonBox::Ok)->isDefault();
        b->reject();
    });
    LicenseBox::licenseInformation(nullptr, "T", "x", QDialogButtonBox::Ok, QDialogButtonBox::Ok);
    EXPECT_TRUE(okDefault);

    LicenseBox box(QMessageBox::Information, "T", "x", QDialogButtonBox::Ok, nullptr);
    // This box has only an OK button, so asking for Cancel finds nothing to make default. A button
    // from elsewhere and a null pointer must be ignored as well; the cast picks the pointer
    // overload.
    box.setDefaultButton(QDialogButtonBox::Cancel);
    QPushButton stranger;
    box.setDefaultButton(&stranger);
    box.setDefaultButton(static_cast<QPushButton*>(nullptr));
    EXPECT_FALSE(stranger.isDefault());
    EXPECT_FALSE(box.buttonRow->button(QDialogButtonBox::Ok)->isDefault());
}

// The notices are the installed licence files, not texts of our own.
TEST(LibraryNotices, AreTheInstalledLicenceTexts)
{
    struct Case {
        LibraryNotice which;
        // Null where there is no installed file to compare with; such a notice is checked only for
        // the phrases it must contain.
        const char* installed;
        const char* mustContain;
    };
    const Case cases[] = {
        {LibraryNotice::JpegTurbo, "/usr/share/doc/libjpeg62-turbo/copyright", "Independent JPEG Group"},
        {LibraryNotice::LittleCms, "/usr/share/doc/liblcms2-2/copyright", "Little CMS"},
        {LibraryNotice::Qt, "/usr/share/doc/libqt6core6/copyright", "LGPL-3"},
        {LibraryNotice::OrbPattern, nullptr, "Willow Garage"},
    };
    for (const Case& c : cases) {
        const QString text = libraryNotice(c.which);
        EXPECT_TRUE(text.contains(c.mustContain)) << c.mustContain;
        // Shown as plain text, so the addresses in angle brackets stay visible.
        EXPECT_FALSE(Qt::mightBeRichText(text)) << c.mustContain;
        if (!c.installed)
            continue;
        QFile file(c.installed);
        // Where the package's file is missing, the exact comparison is skipped and only the checks
        // on the text itself count.
        if (file.open(QIODevice::ReadOnly)) {
            EXPECT_EQ(text, QString::fromUtf8(file.readAll())) << c.installed;
        }
    }
    // This notice has no file to compare with, so a second phrase, from the disclaimer, shows that
    // more than the holder's name is there.
    EXPECT_TRUE(libraryNotice(LibraryNotice::OrbPattern).contains("THIS SOFTWARE IS PROVIDED BY THE COPYRIGHT HOLDERS"));
}

} // namespace
