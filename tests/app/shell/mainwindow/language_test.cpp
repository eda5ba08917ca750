// The toolkit's own texts (file dialogs, question boxes, dialog buttons)
// follow the program's language, from the toolkit's translations folder.

#include "app/shell/mainwindow/startup.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QTranslator>

#include <gtest/gtest.h>

#include <filesystem>

namespace {

// German is the language of the source texts, so it wins whenever no translation of the program is
// loaded, whatever the system speaks. French without a translation gives German, French with one
// gives French; otherwise the toolkit's buttons would differ in language from the program's own.
TEST(ToolkitLanguage, FollowsTheProgramsTexts)
{
    struct Case {
        QLocale system;
        bool translated;
        QLocale::Language expected;
    };
    for (const Case& c : {Case{QLocale(QLocale::German, QLocale::Germany), false, QLocale::German},
                          Case{QLocale(QLocale::English, QLocale::UnitedStates), true, QLocale::English},
                          Case{QLocale(QLocale::French, QLocale::France), false, QLocale::German},
                          Case{QLocale(QLocale::French, QLocale::France), true, QLocale::French}})
        EXPECT_EQ(toolkitLocale(c.system, c.translated).language(), c.expected) << c.system.name().toStdString();
}

TEST(ToolkitLanguage, GermanButtonsComeFromTheToolkitsFolder)
{
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    // The catalogue comes with the Qt installation, so its absence skips the test instead of
    // failing it.
    if (!std::filesystem::exists((folder + "/qt_de.qm").toStdString()))
        GTEST_SKIP() << "the toolkit's German catalogue is not installed in " << folder.toStdString();
    QTranslator translator;
    // No catalogue lies in an empty program folder: the toolkit's is taken.
    ASSERT_TRUE(loadToolkitCatalogue(translator, QLocale(QLocale::German, QLocale::Germany), QString()));
    // Installed before the boxes are built, since they fetch their button texts when the buttons
    // are created.
    QCoreApplication::installTranslator(&translator);
    QDialogButtonBox box(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    EXPECT_EQ(box.button(QDialogButtonBox::Cancel)->text(), QStringLiteral("Abbrechen"));
    QMessageBox question(QMessageBox::Question, "t", "q", QMessageBox::Yes | QMessageBox::No);
    // The ampersand marks the keyboard shortcut and may stand anywhere in the translation, so it
    // is removed before comparing.
    EXPECT_EQ(question.button(QMessageBox::Yes)->text().remove('&'), QStringLiteral("Ja"));
    EXPECT_EQ(question.button(QMessageBox::No)->text().remove('&'), QStringLiteral("Nein"));
    // The translator is a local object registered with the whole application; taking it out keeps
    // later tests in the same process on untranslated texts.
    QCoreApplication::removeTranslator(&translator);
    QTranslator none;
    // A language without a catalogue must give false.
    EXPECT_FALSE(loadToolkitCatalogue(none, QLocale(QLocale::Zulu), QString()));
}

// The English catalogue covers the tool window, the new-project wizard, the
// help panel over the views and the image manager, each in the context its
// code translates in.
TEST(ProgramLanguage, TheEnglishCatalogueCoversToolWindowWizardAndHelpPanel)
{
#ifndef ORX_CATALOGUE_DIR
    GTEST_SKIP() << "no catalogue built";
#else
    QTranslator translator;
    // QTranslator joins the parts to a name such as orravix_en.qm and looks for it in the build's
    // catalogue folder.
    ASSERT_TRUE(translator.load(QLocale(QLocale::English), QStringLiteral("orravix"), QStringLiteral("_"),
                                QStringLiteral(ORX_CATALOGUE_DIR), QStringLiteral(".qm")));
    QCoreApplication::installTranslator(&translator);
    // The context belongs to the lookup key: the same German text under another context is not
    // found.
    struct Case {
        const char* context;
        const char* german;
        const char* english;
    };
    // A missing entry makes translate() return the German source, which differs from the English
    // text in every row, so it shows up as a mismatch. Contexts are case-sensitive:
    // "imageManageWidget" and "ImageManageWidget" are separate and each has its own row.
    // Placeholders such as %d and %ls have to survive translation.
    for (const Case& c : {
             Case{"ToolboxDialog", "Abbrechen", "Cancel"},
             Case{"ToolboxDialog", "Bild %d und %d:", "Images %d and %d:"},
             Case{"focalWidget", "Exif-Brennweite verwenden", "Use the EXIF focal length"},
             Case{"renderWidget", "Ausgabegröße", "Output size"},
             Case{"ProjectTypeDialog", "Projekt laden", "Load a project"},
             Case{"TooltipWindow", "Einreihiges Panorama - Einzelbilder importieren",
                  "Single-row panorama - import single images"},
             Case{"imageManageWidget", "Einzelbilder verwalten", "Manage source images"},
             Case{"ImageManageWidget", "Brennweite: ", "Focal length: "},
             Case{"RotateDialog", "Bild drehen", "Rotate image"},
             Case{"SizeDialog", "Panorama skalieren", "Scale panorama"},
             // Texts chosen from tables in code, beyond the catalogue tool's sight.
             Case{"LocationInformation", "Nordost", "Northeast"},
             Case{"PanoramaBase", "Bild %ls laden...", "Loading image %ls..."},
             Case{"PanoramaBase", "Fehler", "Error"},
             Case{"TooltipWindow", "Panorama bearbeiten und fertigstellen", "Edit and finish the panorama"},
             Case{"EffectDialogs", "Schärfen", "Sharpen"},
             Case{"OrravixQt", "Weit über dem Median liegen diese Bildpaare:",
                  "These image pairs lie far above the median:"},
         })
        EXPECT_EQ(QCoreApplication::translate(c.context, c.german), QString::fromUtf8(c.english))
            << c.context << ": " << c.german;
    // Removed again so that tests which expect the German texts are not affected by the order of
    // the run.
    QCoreApplication::removeTranslator(&translator);
#endif
}

} // namespace
