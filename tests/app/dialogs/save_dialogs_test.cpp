/*
 * Drives the save boxes through their own forms and compares the file name, type index and
 * extension they hand back. runBox queues a test's action before Execute blocks, so the action
 * runs while the box is open and a button press then ends it. The platform file dialog and the
 * message boxes are replaced by lambdas, set through SaveBoxBase::chooser() and
 * ShellMessageBox::setResponder. Both are shared by all boxes, so the fixture restores the one and
 * clears the other after each test. One test lets the image format registry fill the type list
 * instead of using the fixed one.
 */
#include "app/dialogs/save_dialogs.h"

#include "app/shell/message_box.h"
#include "io/image_io.h"
#include "tests/io/image_fixtures.h"
#include "tests/support/temp_dir.h"
#include "ui_saveboxdialog.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

#include <functional>

namespace {

// The same values as QMessageBox::Yes and QMessageBox::No, returned by the responders as the
// user's answer.
constexpr int kYes = 16384;
constexpr int kNo = 65536;

// Descriptions and patterns alternate, separated by bars, so these six parts make three types: 1
// is JPEG, 2 is TIFF and 3 is Photoshop. The type numbers in the tests below refer to this order.
const std::wstring kImageTypes = L"JPEG Image (*.jpg;*.jpeg)|*.jpg;*.jpeg|TIFF Image (*.tif;*.tiff)|*.tif;*.tiff|"
                                 L"Adobe Photoshop (*.psd)|*.psd";

// Runs `act` on the save box once it is open, then presses `button` of its
// button box (Cancel when act already closed it).
bool runBox(SaveBoxBase& d, const std::function<void(SaveBoxBase&)>& act,
            QDialogButtonBox::StandardButton button = QDialogButtonBox::Save)
{
    // A zero timer runs as soon as an event loop does, which here is the one inside Execute. act
    // and button are copied into the lambda; d can be held by reference because Execute does not
    // return before the box is closed.
    QTimer::singleShot(0, [&d, act, button] {
        if (!d.box())
            return;
        act(d);
        if (d.box() && d.box()->isVisible()) {
            d.form()->buttonBox->button(button)->click();
            // The pressed button may leave the box open, as Save does when the overwrite question
            // is answered with No. Rejecting it then ends Execute, so the test goes on and sees
            // false instead of hanging.
            if (d.box() && d.box()->isVisible())
                d.box()->reject();
        }
    });
    return d.Execute();
}

class SaveBoxes : public ::testing::Test {
protected:
    void TearDown() override
    {
        // The test lambdas capture local variables by reference, so they must not stay installed
        // once the test body has returned.
        SaveBoxBase::chooser() = savedChooser_;
        ShellMessageBox::setResponder({});
    }
    // Read while the fixture is constructed, before a test body can put its own chooser in place.
    SaveBoxBase::Chooser savedChooser_ = SaveBoxBase::chooser();
};

TEST_F(SaveBoxes, ExtensionOfAType)
{
    struct Row {
        const char* description;
        const char* ext;
    } rows[] = {
        {"JPEG Image (*.jpg *.jpeg)", ".jpg"},
        {"Adobe Photoshop (*.psd)", ".psd"},
        {"TIFF (*.tif)", ".tif"},
        {"No pattern", ""},
    };
    // The first pattern in the brackets decides, without its star: "(*.jpg *.jpeg)" gives ".jpg".
    // A description without a pattern gives an empty extension.
    for (const Row& r : rows)
        EXPECT_EQ(SaveBoxBase::filterExt(QString::fromUtf8(r.description)), QString::fromUtf8(r.ext))
            << r.description;
}

TEST_F(SaveBoxes, FilterIndexBases)
{
    VSaveDialogEx image;
    image.SetFilter(kImageTypes);
    struct Row {
        int set, get;
    } imageRows[] = {{2, 2}, {0, 1}, {1, 1}, {3, 3}, {4, 3}, {-5, 1}};
    // The image box counts types from 1 and pulls values from outside into the range: with three
    // types 0 and -5 become 1, and 4 becomes 3.
    for (const Row& r : imageRows) {
        image.SetFilterIndex(r.set);
        EXPECT_EQ(image.GetFilterIndex(), r.get) << r.set;
    }
    // The layer box counts from 0 instead, and it ignores an index outside the list rather than
    // moving it to the nearest entry.
    VSaveLayerDialog layers;
    EXPECT_EQ(layers.GetFilterIndex(), 0);
    layers.SetFilter(L"Adobe Photoshop (*.psd)|*.psd");
    layers.SetFilterIndex(0);
    EXPECT_EQ(layers.GetFilterExt(), L".psd");
    layers.SetFilterIndex(1); // outside a one-entry list: nothing changes
    EXPECT_EQ(layers.GetFilterIndex(), 0);
    EXPECT_EQ(layers.GetFilterExt(), L".psd");
}

// Shows how folder, name and type combine. A folder gets one separator whether or not it ends in a
// slash, a name with its own path ignores the folder, and an extension already present is
// replaced: /tmp/x.tif with type 1 becomes /tmp/x.jpg. This holds for unknown extensions too, so
// pano.old with type 2 becomes pano.tif.
TEST_F(SaveBoxes, WorkingNameFromFolderNameAndType)
{
    struct Row {
        const wchar_t* dir;
        const wchar_t* name;
        int type;
        const char* shown;
    } rows[] = {
        {L"/data/out", L"pano", 1, "/data/out/pano.jpg"},
        {L"/data/out/", L"pano", 3, "/data/out/pano.psd"},
        {L"/data/out", L"/tmp/x.tif", 1, "/tmp/x.jpg"},
        {L"", L"pano.old", 2, "pano.tif"},
    };
    for (const Row& r : rows) {
        VSaveDialogEx d;
        d.SetFilter(kImageTypes);
        d.SetFilterIndex(r.type);
        d.SetInitialDir(r.dir);
        d.SetFileName(r.name);
        QString shown;
        // The field is read while the box is open. After Save, GetFileName must return exactly the
        // text the user saw there.
        EXPECT_TRUE(runBox(d, [&shown](SaveBoxBase& b) { shown = b.form()->filenameEdit->text(); }));
        EXPECT_EQ(shown, QString::fromUtf8(r.shown));
        EXPECT_EQ(QString::fromStdWString(d.GetFileName()), QString::fromUtf8(r.shown));
    }
}

TEST_F(SaveBoxes, AnotherTypeChangesTheExtensionAndDropsTheConfirmation)
{
    VSaveDialogEx d;
    d.SetFilter(kImageTypes);
    d.SetFilterIndex(1);
    d.SetInitialDir(L"/data/out");
    d.SetFileName(L"pano");
    // Takes the place of the platform dialog. It is given the start path without an extension,
    // returns the chosen path, and reports the chosen type through the last argument.
    SaveBoxBase::chooser() = [](QWidget*, const QString&, const QString& start, const QString&, QString* sel) {
        EXPECT_EQ(start, QStringLiteral("/data/out/pano"));
        *sel = QStringLiteral("JPEG Image (*.jpg *.jpeg)");
        return QStringLiteral("/data/out/pano.jpg");
    };
    bool before = false, after = true;
    EXPECT_TRUE(runBox(d, [&](SaveBoxBase& b) {
        b.form()->saveFileButton->click();
        before = b.overwriteConfirmed();
        // The combo box counts from 0, so entry 2 is the Photoshop type that GetFilterIndex
        // reports as 3. The confirmation was given for pano.jpg and says nothing about pano.psd,
        // so it has to be dropped.
        b.form()->typeBox->setCurrentIndex(2);
        after = b.overwriteConfirmed();
    }));
    EXPECT_TRUE(before);
    EXPECT_FALSE(after);
    EXPECT_EQ(d.GetFileName(), L"/data/out/pano.psd");
    EXPECT_EQ(d.GetFilterIndex(), 3);
}

TEST_F(SaveBoxes, OverwriteQuestion)
{
    orx::test::TempDir tmp;
    const std::string existing = (tmp.path() / "pano.jpg").string();
    // The file must really exist, because its presence is what brings up the question.
    ASSERT_TRUE(orx::test::writeFile(existing, "x"));
    int asked = 0;
    // With No the box stays open until runBox rejects it, so Execute returns false; with Yes the
    // same press of Save succeeds. Each round asks once, which makes two questions in all.
    for (int answer : {kNo, kYes}) {
        ShellMessageBox::setResponder([&](ShellMessageBox::Kind kind, QWidget*, const QString& text,
                                          const QString& title) {
            ++asked;
            EXPECT_EQ(kind, ShellMessageBox::Warning);
            EXPECT_EQ(title, QStringLiteral("Hinweis"));
            EXPECT_TRUE(text.startsWith(QString::fromStdString(existing) + QStringLiteral(" besteht bereits.")));
            return answer;
        });
        VSaveDialogEx d;
        d.SetFilter(kImageTypes);
        d.SetFilterIndex(1);
        d.SetFileName(QString::fromStdString(existing).toStdWString());
        const bool saved = runBox(d, [](SaveBoxBase&) {});
        EXPECT_EQ(saved, answer == kYes);
    }
    EXPECT_EQ(asked, 2);

    // A name the platform dialog confirmed is not asked about again.
    asked = 0;
    ShellMessageBox::setResponder([&](ShellMessageBox::Kind, QWidget*, const QString&, const QString&) {
        ++asked;
        return kNo;
    });
    // The chooser returns the existing file, as if the user had picked it and confirmed there. The
    // responder would answer No, so a second question would show up both in the counter and as a
    // failed save.
    SaveBoxBase::chooser() = [&](QWidget*, const QString&, const QString&, const QString&, QString* sel) {
        *sel = QStringLiteral("JPEG Image (*.jpg *.jpeg)");
        return QString::fromStdString(existing);
    };
    VSaveDialogEx d;
    d.SetFilter(kImageTypes);
    d.SetFilterIndex(1);
    d.SetFileName(L"other");
    EXPECT_TRUE(runBox(d, [](SaveBoxBase& b) { b.form()->saveFileButton->click(); }));
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(QString::fromStdWString(d.GetFileName()), QString::fromStdString(existing));
}

TEST_F(SaveBoxes, CancelKeepsTheProposedName)
{
    SaveBoxBase::chooser() = [](QWidget*, const QString&, const QString&, const QString&, QString*) {
        // An empty name is how the chooser reports that nothing was picked.
        return QString(); // the platform dialog is cancelled
    };
    VSaveDialogEx d;
    d.SetFilter(kImageTypes);
    d.SetFilterIndex(2);
    d.SetInitialDir(L"/data");
    d.SetFileName(L"pano");
    EXPECT_FALSE(runBox(
        d, [](SaveBoxBase& b) { b.form()->saveFileButton->click(); }, QDialogButtonBox::Cancel));
    // The proposal comes back as it was set, without the folder and extension that the box adds
    // for display and for a successful save.
    EXPECT_EQ(d.GetFileName(), L"pano");
}

// The button box's Cancel alone closes either box, with nothing chosen.
TEST_F(SaveBoxes, CancelButtonClosesBothBoxes)
{
    VSaveDialogEx image;
    image.SetFilter(kImageTypes);
    VSaveLayerDialog layers;
    layers.SetFilter(L"TIFF (*.tif;*.tiff)|*.tif;*.tiff");
    // Both box types run through the same steps by way of their common base class.
    for (SaveBoxBase* d : {static_cast<SaveBoxBase*>(&image), static_cast<SaveBoxBase*>(&layers)}) {
        d->SetFileName(L"/tmp/pano");
        bool closedByCancel = false;
        QTimer::singleShot(0, [d, &closedByCancel] {
            if (!d->box())
                return;
            d->form()->buttonBox->button(QDialogButtonBox::Cancel)->click();
            // Noted before the fallback below, which closes a box that ignored Cancel so that
            // Execute can still return.
            closedByCancel = !d->box()->isVisible();
            if (!closedByCancel)
                d->box()->reject();
        });
        EXPECT_FALSE(d->Execute());
        EXPECT_TRUE(closedByCancel);
        EXPECT_EQ(d->GetFileName(), L"/tmp/pano");
    }
}

TEST_F(SaveBoxes, OnlyALeftClickIntoThePathOpensThePlatformDialog)
{
    int opened = 0;
    SaveBoxBase::chooser() = [&](QWidget*, const QString&, const QString&, const QString&, QString*) {
        ++opened;
        return QString();
    };
    VSaveDialogEx d;
    d.SetFilter(kImageTypes);
    d.SetFilterIndex(1);
    d.SetFileName(L"/tmp/pano");
    runBox(
        d,
        [](SaveBoxBase& b) {
            QLineEdit* edit = b.form()->filenameEdit;
            // The right button goes first. If it opened the dialog too, the counter would end at 2
            // instead of 1.
            for (Qt::MouseButton button : {Qt::RightButton, Qt::LeftButton}) {
                QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), edit->mapToGlobal(QPointF(5, 5)), button,
                                  button, Qt::NoModifier);
                QApplication::sendEvent(edit, &press);
            }
        },
        QDialogButtonBox::Cancel);
    EXPECT_EQ(opened, 1);
}

// The registry fills the box with the formats that can hold an output.
TEST_F(SaveBoxes, TypeListFollowsTheOutputSize)
{
    VSaveDialogEx box;
    orx::ImageIOHost host;
    host.programDir = orx::test::buildProgramDir();
    host.appDataDir = "/tmp/";
    host.showError = [](const std::wstring&, const std::wstring&) {};
    host.fatal = [](const std::wstring&) {};
    ImageIO registry(&box, nullptr, host);
    // A negative id means the JPEG format was not loaded, and without it the comparison below
    // would prove nothing.
    if (registry.jpegId < 0)
        GTEST_SKIP() << "the format modules are not built";
    // Lists the extensions without knowing how many types there are. The box limits an index to
    // its last entry, so the first i that does not read back unchanged is past the end: with three
    // types, 4 reads back as 3. The bound of 64 merely ends the loop if that should not happen.
    auto types = [&box] {
        box.SetFilterIndex(1);
        QStringList out;
        for (int i = 1; i < 64; ++i) {
            box.SetFilterIndex(i);
            if (box.GetFilterIndex() != i)
                break;
            out << QString::fromStdWString(box.GetFilterExt());
        }
        return out;
    };
    registry.SetupSaveFilter(4000, 2000, 3);
    const QStringList small = types();
    EXPECT_TRUE(small.contains(QStringLiteral(".jpg"))) << small.join(' ').toStdString();
    EXPECT_TRUE(small.contains(QStringLiteral(".tif")));
    // 70,000 pixels wide: beyond the JPEG side limit of 65,500.
    registry.SetupSaveFilter(70000, 2000, 3);
    const QStringList wide = types();
    EXPECT_FALSE(wide.contains(QStringLiteral(".jpg"))) << wide.join(' ').toStdString();
    // The wide list has to be shorter as well, so JPEG was dropped and not just swapped for
    // another type.
    EXPECT_LT(wide.size(), small.size());
}

} // namespace

namespace {

// A name typed in the platform dialog without an extension: the field shows
// it with the selected type's extension, and Save writes exactly that (the
// platform dialog's confirmation was for another name, so Save asks when
// that file exists).
TEST_F(SaveBoxes, ANameTypedWithoutExtensionTakesTheTypesAsTheFieldShows)
{
    orx::test::TempDir dir;
    const QString folder = QString::fromStdString(dir.path().string());
    SaveBoxBase::chooser() = [&](QWidget*, const QString&, const QString&, const QString&, QString*) {
        // Returns the name without an extension and leaves the type argument untouched, so the
        // type selected in the box, TIFF, supplies .tif.
        return folder + QStringLiteral("/getippt");
    };
    std::vector<QString> asked;
    ShellMessageBox::setResponder([&](ShellMessageBox::Kind, QWidget*, const QString& text, const QString&) {
        asked.push_back(text);
        return kYes;
    });
    // The order matters, since both rounds use one folder and one list of questions. The first
    // round needs the file to be absent and must ask nothing; the second creates it and brings the
    // total to one.
    for (const bool exists : {false, true}) {
        SCOPED_TRACE(exists);
        if (exists) {
            // An empty file is enough, as only its existence counts. It is closed at the end of
            // this block, before the box opens.
            QFile f(folder + QStringLiteral("/getippt.tif"));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        }
        VSaveDialogEx d;
        d.SetFilter(kImageTypes);
        d.SetFilterIndex(2);
        d.SetFileName((folder + QStringLiteral("/pano")).toStdWString());
        QString shown;
        EXPECT_TRUE(runBox(d, [&](SaveBoxBase& b) {
            b.form()->saveFileButton->click();
            shown = b.form()->filenameEdit->text();
        }));
        EXPECT_EQ(shown, folder + QStringLiteral("/getippt.tif"));
        EXPECT_EQ(QString::fromStdWString(d.GetFileName()), folder + QStringLiteral("/getippt.tif"));
        EXPECT_EQ(asked.size(), exists ? 1u : 0u);
    }
}

} // namespace
