/*
 * Runs the preset dialog against real files in a temporary folder and checks what it lists,
 * deletes and returns. The fixture points the global AppDataDir at that folder, so a dialog must
 * be built after SetUp(). Tests create preset files, load the list through show(), exec() or
 * UpdateList(), then select rows and press buttons. Questions never reach a user: answer()
 * installs a responder that replies at once and records what was asked, and it has to be called
 * before a deletion is triggered.
 */
#include "app/dialogs/focal_settings_dialog.h"

#include "app/shell/app_paths.h"
#include "app/shell/message_box.h"
#include "tests/support/temp_dir.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>

namespace {

namespace fs = std::filesystem;

// Values the responder returns as the pressed button: after kNo the preset file must still be
// there, after kYes it must be gone.
constexpr int kYes = 16384;
constexpr int kNo = 65536;

// A per-user folder of its own with a "focalSettings" folder holding `names`.
class FocalPresets : public ::testing::Test {
protected:
    void SetUp() override
    {
        // AppDataDir is a global, so the old value is kept and put back in TearDown(); otherwise
        // later tests would look into a deleted or foreign folder.
        savedAppDataDir_ = AppDataDir;
        AppDataDir = (tmp_.path().wstring() + L"/");
        folder_ = tmp_.path() / "focalSettings";
        fs::create_directories(folder_);
    }
    void TearDown() override
    {
        AppDataDir = savedAppDataDir_;
        // The responder installed by answer() holds this fixture's address, so it must be gone
        // before the fixture is destroyed.
        ShellMessageBox::setResponder({});
    }

    // A failed ASSERT ends only this helper, not the calling test, though the test is still
    // reported as failed.
    void put(const fs::path& path) { ASSERT_TRUE(orx::test::writeFile(path.string(), "[Settings]\n")); }
    void preset(const std::string& file) { put(folder_ / file); }

    static QStringList rows(const FocalSettingsDialog& d)
    {
        QStringList out;
        for (int i = 0; i < d.settings->count(); ++i)
            out << d.settings->item(i)->text();
        return out;
    }
    static bool okEnabled(const FocalSettingsDialog& d) { return d.buttonBox->button(QDialogButtonBox::Ok)->isEnabled(); }

    // Answers every question with `answer` and records the last one.
    void answer(int answer)
    {
        // Calling answer() again replaces the reply but does not reset questions_, which counts
        // over the whole test.
        ShellMessageBox::setResponder([this, answer](ShellMessageBox::Kind kind, QWidget*, const QString& text,
                                                     const QString& title) {
            lastKind_ = kind;
            lastText_ = text;
            lastTitle_ = title;
            ++questions_;
            return answer;
        });
    }

    orx::test::TempDir tmp_;
    fs::path folder_;
    std::wstring savedAppDataDir_;
    // Starts with a kind other than the Question a test expects, so that check cannot pass unless
    // a box was really asked for.
    ShellMessageBox::Kind lastKind_ = ShellMessageBox::Critical;
    QString lastText_, lastTitle_;
    int questions_ = 0;
};

TEST_F(FocalPresets, WindowAndForm)
{
    FocalSettingsDialog d(nullptr);
    EXPECT_EQ(d.windowTitle(), QString("Einstellungen"));
    EXPECT_EQ(d.windowModality(), Qt::ApplicationModal);
    EXPECT_TRUE(d.windowFlags().testFlag(Qt::Tool));
    EXPECT_TRUE(d.windowFlags().testFlag(Qt::WindowSystemMenuHint));
    // Equal minimum and maximum fix the width only; 282 x 1.2 is 338.4, held as 338 whole pixels.
    EXPECT_EQ(d.minimumWidth(), 338); // 282 scaled by 1.2
    EXPECT_EQ(d.maximumWidth(), 338);
    EXPECT_EQ(d.size(), QSize(338, 333));
    EXPECT_EQ(d.deleteButton->text(), QString("Löschen"));
    EXPECT_NE(d.buttonBox->button(QDialogButtonBox::Ok), nullptr);
    EXPECT_NE(d.buttonBox->button(QDialogButtonBox::Cancel), nullptr);
}

TEST_F(FocalPresets, ListsIniqFilesCaseInsensitivelyWithNoRowSelected)
{
    // A plain byte order would put "Beta" and "Summer 10mm" before "alpha", so this mix shows that
    // case is ignored. "old.ini" has only part of the suffix, and "iniq" lacks the dot; neither
    // may be listed.
    for (const char* f : {"gamma.iniq", "Summer 10mm.iniq", "Beta.iniq", "alpha.iniq", "old.ini", "notes.txt", "iniq"})
        preset(f);
    put(tmp_.path() / "outside.iniq"); // in the per-user folder, not in the preset folder

    FocalSettingsDialog d(nullptr);
    d.show(); // showing reloads the list
    d.activateWindow();
    // A Qt item view that gets the focus without a current row makes its first row current. The
    // list has to stay at -1 all the same, or OK and delete would be enabled for a preset nobody
    // chose.
    d.settings->setFocus(Qt::TabFocusReason);
    QApplication::processEvents();
    EXPECT_EQ(rows(d), QStringList({"alpha", "Beta", "gamma", "Summer 10mm"}));
    EXPECT_EQ(d.settings->currentRow(), -1);
    EXPECT_FALSE(okEnabled(d));
    EXPECT_FALSE(d.deleteButton->isEnabled());

    d.settings->setCurrentRow(1);
    EXPECT_TRUE(okEnabled(d));
    EXPECT_TRUE(d.deleteButton->isEnabled());

    // Shown again after a new preset was saved: current again, nothing selected.
    d.hide();
    // Written while the dialog is hidden, so only the reload on the next show() can bring it into
    // the list.
    preset("Delta.iniq");
    d.show();
    EXPECT_EQ(rows(d), QStringList({"alpha", "Beta", "Delta", "gamma", "Summer 10mm"}));
    EXPECT_EQ(d.settings->currentRow(), -1);
    EXPECT_FALSE(okEnabled(d));
    d.hide();
}

TEST_F(FocalPresets, MissingFolderGivesAnEmptyList)
{
    fs::remove_all(folder_);
    FocalSettingsDialog d(nullptr);
    d.UpdateList();
    EXPECT_EQ(d.settings->count(), 0);
    EXPECT_FALSE(d.deleteButton->isEnabled());
    answer(kYes);
    // The slot is called directly because click() does nothing on a disabled button. This reaches
    // the slot's own handling of an empty selection.
    d.on_deleteButton_clicked(); // nothing selected: no question
    EXPECT_EQ(questions_, 0);
}

TEST_F(FocalPresets, DeleteRemovesOnlyTheSelectedPresetOnYes)
{
    // "Beta.ini" shares its stem with the preset to be deleted; it is never listed and must
    // survive. The sorted rows are alpha, Beta, gamma, so row 1 is Beta.
    for (const char* f : {"alpha.iniq", "Beta.iniq", "gamma.iniq", "Beta.ini"})
        preset(f);
    FocalSettingsDialog d(nullptr);
    d.UpdateList();
    d.settings->setCurrentRow(1);

    answer(kNo);
    d.deleteButton->click();
    EXPECT_EQ(questions_, 1);
    EXPECT_EQ(lastKind_, ShellMessageBox::Question);
    EXPECT_EQ(lastTitle_, QString("Löschen?"));
    EXPECT_EQ(lastText_, QString("Möchten Sie \"Beta\" wirklich löschen?"));
    EXPECT_TRUE(fs::exists(folder_ / "Beta.iniq"));
    EXPECT_EQ(d.settings->count(), 3);

    // The row is still selected after the refusal, so the second click needs no new selection.
    answer(kYes);
    d.deleteButton->click();
    EXPECT_FALSE(fs::exists(folder_ / "Beta.iniq"));
    for (const char* f : {"alpha.iniq", "gamma.iniq", "Beta.ini"})
        EXPECT_TRUE(fs::exists(folder_ / f)) << f;
    EXPECT_EQ(rows(d), QStringList({"alpha", "gamma"}));
    EXPECT_EQ(d.settings->currentRow(), -1);
    EXPECT_FALSE(okEnabled(d));
    EXPECT_FALSE(d.deleteButton->isEnabled());
}

TEST_F(FocalPresets, LongNameIsShortenedInTheQuestionOnly)
{
    const std::string name(300, 'n');
    // 200 characters and the five of ".iniq" make a file name of 205 bytes.
    preset(name.substr(0, 200) + ".iniq"); // most file systems stop at 255 bytes
    FocalSettingsDialog d(nullptr);
    d.UpdateList();
    d.settings->setCurrentRow(0);
    answer(kYes);
    d.deleteButton->click();
    EXPECT_LE(lastText_.size(), 255);
    EXPECT_TRUE(lastText_.startsWith("Möchten Sie \"nnn"));
    EXPECT_TRUE(lastText_.endsWith("\" wirklich löschen?"));
    EXPECT_EQ(d.settings->count(), 0);
    // The file is deleted under its complete name, whatever the question showed.
    EXPECT_TRUE(fs::is_empty(folder_));
}

// Rows normally come from the folder's own file names; a row text that names
// a path must not reach a file outside the folder.
TEST_F(FocalPresets, HostileNamesNeverDeleteOutsideTheFolder)
{
    fs::create_directories(folder_ / "sub");
    // Places the names below could lead to once ".iniq" is added: "../outside" taken from the
    // preset folder gives outside.iniq in the per-user folder, and "../../escaped" gives a file
    // one level above that.
    const fs::path targets[] = {tmp_.path() / "outside.iniq", folder_ / "sub" / "x.iniq", tmp_.path() / "..iniq",
                                tmp_.path().parent_path() / "escaped.iniq"};
    for (const fs::path& t : targets)
        put(t);
    // Covers relative, nested and absolute paths, bare dots, a backslash as separator, and an
    // embedded null character, at which a C string would end.
    const QString hostile[] = {"../outside", "sub/x", "/" + QString::fromStdString((tmp_.path() / "outside").string()),
                               "..", "../../escaped", "..\\outside", QString("sub") + QChar(0) + "x"};
    answer(kYes);
    for (const QString& name : hostile) {
        FocalSettingsDialog d(nullptr);
        // The row is added by hand, since no file name in the folder could produce it. The folder
        // holds no preset of its own, so the new row is row 0.
        d.settings->addItem(name);
        d.settings->setCurrentRow(0);
        d.deleteButton->click();
        for (const fs::path& t : targets)
            EXPECT_TRUE(fs::exists(t)) << name.toStdString() << " removed " << t;
    }
    // Each name was asked about and confirmed, so the files survived although the user said yes,
    // not because the click was ignored.
    EXPECT_EQ(questions_, int(std::size(hostile)));
    // This one lies beside the temporary folder, not in it, so it is removed by hand.
    fs::remove(tmp_.path().parent_path() / "escaped.iniq");
}

// A preset that is a link: deleting it removes the link, not what it points to.
TEST_F(FocalPresets, DeletingALinkedPresetKeepsItsTarget)
{
    const fs::path target = tmp_.path() / "elsewhere.iniq";
    put(target);
    fs::create_symlink(target, folder_ / "linked.iniq");
    FocalSettingsDialog d(nullptr);
    d.UpdateList();
    ASSERT_EQ(rows(d), QStringList({"linked"}));
    d.settings->setCurrentRow(0);
    answer(kYes);
    d.deleteButton->click();
    // is_symlink() looks at the link itself; exists() would follow it and also answer false for a
    // link that remained but had lost its target.
    EXPECT_FALSE(fs::is_symlink(folder_ / "linked.iniq"));
    EXPECT_TRUE(fs::exists(target));
}

TEST_F(FocalPresets, CancelChangesNothingAndKeepsADeletion)
{
    for (const char* f : {"alpha.iniq", "Beta.iniq"})
        preset(f);
    answer(kYes);
    FocalSettingsDialog d(nullptr);
    // Queued before exec(), which blocks until the dialog closes. The steps run in its event loop,
    // after showing has reloaded the list, so the selection is not lost.
    QTimer::singleShot(0, &d, [&d] {
        d.settings->setCurrentRow(0);
        d.deleteButton->click();
        // The deletion cleared the selection; row 0 is now Beta, and Cancel must leave it alone
        // even while selected.
        d.settings->setCurrentRow(0);
        d.buttonBox->button(QDialogButtonBox::Cancel)->click();
    });
    EXPECT_EQ(d.exec(), QDialog::Rejected);
    EXPECT_FALSE(fs::exists(folder_ / "alpha.iniq"));
    EXPECT_TRUE(fs::exists(folder_ / "Beta.iniq"));

    FocalSettingsDialog again(nullptr);
    QTimer::singleShot(0, &again, [&again] { again.reject(); });
    EXPECT_EQ(again.exec(), QDialog::Rejected);
    EXPECT_TRUE(fs::exists(folder_ / "Beta.iniq"));
}

TEST_F(FocalPresets, OkOrDoubleClickAcceptsWithTheRowAsResult)
{
    for (const char* f : {"alpha.iniq", "Beta.iniq"})
        preset(f);
    {
        FocalSettingsDialog d(nullptr);
        QTimer::singleShot(0, &d, [&d] {
            d.settings->setCurrentRow(1);
            d.buttonBox->button(QDialogButtonBox::Ok)->click();
        });
        EXPECT_EQ(d.exec(), QDialog::Accepted);
        // The caller reads the choice from the list after exec() has returned, so the current row
        // must outlive the closing.
        ASSERT_NE(d.settings->currentItem(), nullptr);
        EXPECT_EQ(d.settings->currentItem()->text(), QString("Beta"));
    }
    {
        FocalSettingsDialog d(nullptr);
        QTimer::singleShot(0, &d, [&d] {
            QWidget* view = d.settings->viewport();
            // Item views take mouse events on their viewport, hence the coordinates and the
            // receiver. A point under the last row hits no item, yet the double click still
            // accepts.
            const QPointF at(5, view->height() - 5); // below the two rows
            QMouseEvent dbl(QEvent::MouseButtonDblClick, at, view->mapToGlobal(at), Qt::LeftButton,
                            Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(view, &dbl);
        });
        EXPECT_EQ(d.exec(), QDialog::Accepted);
        EXPECT_EQ(d.settings->currentRow(), -1); // the caller loads nothing
    }
    EXPECT_TRUE(fs::exists(folder_ / "alpha.iniq"));
    EXPECT_TRUE(fs::exists(folder_ / "Beta.iniq"));
}

} // namespace
