// The toolkit's own texts (file dialogs, question boxes, dialog buttons)
// follow the program's language, from the toolkit's translations folder.

#include "app/dialogs/about_dialog.h"
#include "app/dialogs/cam_edit_dialog.h"
#include "app/dialogs/location_dialog.h"
#include "app/dialogs/one_shot_import_dialog.h"
#include "app/dialogs/pano_import_dialog.h"
#include "app/dialogs/pano_info_dialog.h"
#include "app/dialogs/pic_info_dialog.h"
#include "app/dialogs/prefs_dialog.h"
#include "app/dialogs/update_check_dialog.h"
#include "app/shell/mainwindow/startup.h"
#include "viewerexport/applet_config.h"
#include "viewerexport/applet_settings_dialog.h"
#include "viewerexport/fov_dialog.h"
#include "viewerexport/info_dialog.h"
#include "viewerexport/quality_dialog.h"
#include "viewerexport/toolbar_dialog.h"

#include <QAbstractButton>
#include <QComboBox>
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
#include <QRegularExpression>
#include <QTranslator>

#include <gtest/gtest.h>

#include <algorithm>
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
             // Texts chosen from tables in code, beyond the catalogue tool's sight.
             Case{"LocationInformation", "Nordost", "Northeast"},
             Case{"PanoramaBase", "Bild %ls laden...", "Loading image %ls..."},
             Case{"PanoramaBase", "Fehler", "Error"},
             Case{"TooltipWindow", "Panorama bearbeiten und fertigstellen", "Edit and finish the panorama"},
             Case{"EffectDialogs", "Schärfen", "Sharpen"},
         })
        EXPECT_EQ(QCoreApplication::translate(c.context, c.german), QString::fromUtf8(c.english))
            << c.context << ": " << c.german;
    QCoreApplication::removeTranslator(&translator);
#endif
}

// Texts the catalogue keeps the same in English (names, units, numbers).
QSet<QString> textsAlikeInBoth(const QString& file)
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
        else if (xml.name() == QLatin1String("translation") && xml.readElementText() == source)
            result.insert(source);
    }
    return result;
}

QStringList visibleTexts(QWidget& dialog)
{
    QStringList texts{dialog.windowTitle()};
    for (auto* label : dialog.findChildren<QLabel*>())
        texts << label->text();
    // A button box's standard buttons take their texts from the toolkit's catalogue.
    for (auto* button : dialog.findChildren<QAbstractButton*>()) {
        auto* box = qobject_cast<QDialogButtonBox*>(button->parentWidget());
        auto* push = qobject_cast<QPushButton*>(button);
        if (!box || !push || box->standardButton(push) == QDialogButtonBox::NoButton)
            texts << button->text();
    }
    for (auto* group : dialog.findChildren<QGroupBox*>())
        texts << group->title();
    for (auto* tabs : dialog.findChildren<QTabWidget*>())
        for (int i = 0; i < tabs->count(); ++i)
            texts << tabs->tabText(i);
    for (auto* box : dialog.findChildren<QComboBox*>())
        for (int i = 0; i < box->count(); ++i)
            texts << box->itemText(i);
    return texts;
}

// Each dialog is opened in German and in English: a visible text that stays
// the same, and that the catalogue does not keep alike on purpose, was left
// out of the catalogue or sits there under a context its code does not use.
TEST(ProgramLanguage, DialogsShowNoGermanUnderTheEnglishCatalogue)
{
#if !defined(ORX_CATALOGUE_DIR) || !defined(ORX_CATALOGUE_SOURCE)
    GTEST_SKIP() << "no catalogue built";
#else
    const QSet<QString> alike = textsAlikeInBoth(QStringLiteral(ORX_CATALOGUE_SOURCE));
    ASSERT_FALSE(alike.isEmpty());
    QTranslator translator;
    ASSERT_TRUE(translator.load(QLocale(QLocale::English), QStringLiteral("orravix"), QStringLiteral("_"),
                                QStringLiteral(ORX_CATALOGUE_DIR), QStringLiteral(".qm")));
    struct Case {
        const char* name;
        std::function<std::unique_ptr<QWidget>()> open;
        // Beginnings of texts the dialog shows alike in every language.
        QStringList alikeBeginnings = {};
    };
    orx::_AppletToolbarRecord toolbar{};
    const Case cases[] = {
        {"about", [] { return std::make_unique<AboutDialog>(nullptr); },
         {QStringLiteral("Version "), QStringLiteral("<span")}}, // the version and the libraries' own notices
        {"camera data", [] { return std::make_unique<CamEditDialog>(nullptr); }},
        {"geotagging", [] { return std::make_unique<LocationDialog>(nullptr); }},
        {"one-shot import", [] { return std::make_unique<OneShotImportDialog>(nullptr); }},
        {"panorama import", [] { return std::make_unique<PanoImportDialog>(nullptr); }},
        {"update check", [] { return std::make_unique<UpdateCheckDialog>(nullptr); }},
        {"preferences", [] { return std::make_unique<PrefsDialog>(nullptr); }},
        {"panorama information", [] { return std::make_unique<PanoInfoDialog>(nullptr); }},
        {"picture information", [] { return std::make_unique<PicInfoDialog>(nullptr); }},
        {"viewer settings", [] { return std::make_unique<AppletSettingsDlg>(nullptr); }},
        {"viewer quality", [] { return std::make_unique<QualityDlg>(nullptr); }},
        {"viewer information", [] { return std::make_unique<InfoDlg>(nullptr); }},
        {"viewer field of view", [] { return std::make_unique<FovDlg>(nullptr, 2000, 1000); }},
        {"viewer toolbar", [&toolbar] { return std::make_unique<ToolbarDlg>(nullptr, &toolbar); }},
    };
    for (const Case& c : cases) {
        const QStringList german = visibleTexts(*c.open());
        QCoreApplication::installTranslator(&translator);
        const QStringList english = visibleTexts(*c.open());
        QCoreApplication::removeTranslator(&translator);
        ASSERT_EQ(german.size(), english.size()) << c.name;
        int translated = 0;
        for (qsizetype i = 0; i < german.size(); ++i) {
            const bool hasWords = german[i].contains(QRegularExpression(QStringLiteral("[A-Za-zÄÖÜäöüß]{2}")));
            if (german[i] != english[i]) {
                ++translated;
            } else if (hasWords && std::ranges::none_of(c.alikeBeginnings,
                                                        [&](const QString& b) { return german[i].startsWith(b); })) {
                EXPECT_TRUE(alike.contains(german[i])) << c.name << " stays German: " << german[i].toStdString();
            }
        }
        EXPECT_GT(translated, 0) << c.name;
    }
#endif
}

} // namespace
