// The toolkit's own texts (file dialogs, question boxes, dialog buttons)
// follow the program's language, from the toolkit's translations folder.

#include "app/dialogs/about_dialog.h"
#include "app/dialogs/cam_edit_dialog.h"
#include "app/dialogs/location_dialog.h"
#include "app/dialogs/one_shot_import_dialog.h"
#include "app/dialogs/pano_import_dialog.h"
#include "app/dialogs/update_check_dialog.h"
#include "app/shell/mainwindow/startup.h"

#include <QAbstractButton>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QSet>
#include <QTabWidget>
#include <QXmlStreamReader>

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QTranslator>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>

using namespace orx;

namespace {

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
    if (!std::filesystem::exists((folder + "/qt_de.qm").toStdString()))
        GTEST_SKIP() << "the toolkit's German catalogue is not installed in " << folder.toStdString();
    QTranslator translator;
    // No catalogue lies in an empty program folder: the toolkit's is taken.
    ASSERT_TRUE(loadToolkitCatalogue(translator, QLocale(QLocale::German, QLocale::Germany), QString()));
    QCoreApplication::installTranslator(&translator);
    QDialogButtonBox box(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    EXPECT_EQ(box.button(QDialogButtonBox::Cancel)->text(), QStringLiteral("Abbrechen"));
    QMessageBox question(QMessageBox::Question, "t", "q", QMessageBox::Yes | QMessageBox::No);
    EXPECT_EQ(question.button(QMessageBox::Yes)->text().remove('&'), QStringLiteral("Ja"));
    EXPECT_EQ(question.button(QMessageBox::No)->text().remove('&'), QStringLiteral("Nein"));
    QCoreApplication::removeTranslator(&translator);
    QTranslator none;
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
    ASSERT_TRUE(translator.load(QLocale(QLocale::English), QStringLiteral("orravix"), QStringLiteral("_"),
                                QStringLiteral(ORX_CATALOGUE_DIR), QStringLiteral(".qm")));
    QCoreApplication::installTranslator(&translator);
    struct Case {
        const char* context;
        const char* german;
        const char* english;
    };
    for (const Case& c : {
             Case{"ToolboxDialog", "Abbrechen", "Cancel"},
             Case{"ToolboxDialog", "Bild %d und %d:", "Images %d and %d:"},
             Case{"focalWidget", "Exif-Brennweite verwenden", "Use the EXIF focal length"},
             Case{"renderWidget", "Ausgabegröße", "Output size"},
             Case{"ProjectTypeDialog", "Projekt laden", "Load a project"},
             Case{"TooltipWindow", "Einreihiges Panorama - Einzelbilder importieren",
                  "Single-row panorama - import single images"},
             Case{"imageManageWidget", "Einzelbilder verwalten", "Manage single images"},
             Case{"ImageManageWidget", "Brennweite: ", "Focal length: "},
             Case{"RotateDialog", "Bild drehen", "Rotate image"},
             Case{"SizeDialog", "Panorama skalieren", "Scale panorama"},
         })
        EXPECT_EQ(QCoreApplication::translate(c.context, c.german), QString::fromUtf8(c.english))
            << c.context << ": " << c.german;
    QCoreApplication::removeTranslator(&translator);
#endif
}

// Every German text the catalogue knows a different English for; a dialog
// showing one of them under the English catalogue was left untranslated.
QSet<QString> germanSources(const QString& file)
{
    QSet<QString> result;
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return result;
    QXmlStreamReader xml(&f);
    QString source;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (xml.name() == QLatin1String("source"))
            source = xml.readElementText();
        else if (xml.name() == QLatin1String("translation")) {
            const QString english = xml.readElementText();
            if (!english.isEmpty() && english != source)
                result.insert(source);
        }
    }
    return result;
}

QStringList visibleTexts(QWidget& dialog)
{
    QStringList texts{dialog.windowTitle()};
    for (auto* label : dialog.findChildren<QLabel*>())
        texts << label->text();
    for (auto* button : dialog.findChildren<QAbstractButton*>())
        texts << button->text();
    for (auto* group : dialog.findChildren<QGroupBox*>())
        texts << group->title();
    for (auto* tabs : dialog.findChildren<QTabWidget*>())
        for (int i = 0; i < tabs->count(); ++i)
            texts << tabs->tabText(i);
    return texts;
}

// The dialogs show no German text under the English catalogue: one whose
// texts the catalogue lacks, or holds under another context, fails here.
TEST(ProgramLanguage, DialogsShowNoGermanUnderTheEnglishCatalogue)
{
#if !defined(ORX_CATALOGUE_DIR) || !defined(ORX_CATALOGUE_SOURCE)
    GTEST_SKIP() << "no catalogue built";
#else
    const QSet<QString> german = germanSources(QStringLiteral(ORX_CATALOGUE_SOURCE));
    ASSERT_GT(german.size(), 500);
    QTranslator translator;
    ASSERT_TRUE(translator.load(QLocale(QLocale::English), QStringLiteral("orravix"), QStringLiteral("_"),
                                QStringLiteral(ORX_CATALOGUE_DIR), QStringLiteral(".qm")));
    QCoreApplication::installTranslator(&translator);
    struct Case {
        const char* name;
        std::function<std::unique_ptr<QWidget>()> open;
    };
    const Case cases[] = {
        {"about", [] { return std::make_unique<AboutDialog>(nullptr); }},
        {"camera data", [] { return std::make_unique<CamEditDialog>(nullptr); }},
        {"geotagging", [] { return std::make_unique<LocationDialog>(nullptr); }},
        {"one-shot import", [] { return std::make_unique<OneShotImportDialog>(nullptr); }},
        {"panorama import", [] { return std::make_unique<PanoImportDialog>(nullptr); }},
        {"update check", [] { return std::make_unique<UpdateCheckDialog>(nullptr); }},
    };
    for (const Case& c : cases) {
        auto dialog = c.open();
        int shown = 0;
        for (const QString& text : visibleTexts(*dialog)) {
            if (text.isEmpty())
                continue;
            ++shown;
            EXPECT_FALSE(german.contains(text)) << c.name << ": " << text.toStdString();
        }
        EXPECT_GT(shown, 0) << c.name;
    }
    QCoreApplication::removeTranslator(&translator);
#endif
}

} // namespace
