/*
 * Fills and lays out the about window and answers its two links. The constructor builds the
 * credits as HTML, in which the href of a linked credit is a short key instead of a web address. A
 * click hands that key to noticeFor, and the text found goes to showNotice if one is set,
 * otherwise to the licence box. The web link picks its page by the interface language. The console
 * dialog at the end only colours its text field.
 */
#include "app/dialogs/about_dialog.h"

#include "app/dialogs/library_notices.h"
#include "app/dialogs/license_box.h"
#include "app/shell/dpi_scale.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QPixmap>
#include <QUrl>

#include <algorithm>

DConsoleDialog* dconsole = nullptr;

namespace {

std::function<void(QWidget*, const QString&)> noticeBox;

// The source texts are German, so a lookup that leaves this word unchanged means the interface is
// German; the system locale is not asked.
bool germanInterface() { return QObject::tr("Abbrechen") == QLatin1String("Abbrechen"); }

// The text is escaped before it enters the markup, so an ampersand in a translation stays visible
// text. Without a key the line gets no link.
QString credit(const QString& text, const char* key = nullptr)
{
    const QString line = key ? QStringLiteral("<a href=\"%1\" style=\"color:#7c9ccb; text-decoration:underline\">%2</a>")
                                   .arg(QLatin1String(key), text.toHtmlEscaped())
                             : text.toHtmlEscaped();
    return QStringLiteral("<span style=\"color:#7c9ccb\">- %1</span><br>").arg(line);
}

QString trAbout(const char* text) { return QCoreApplication::translate("AboutDialog", text); }

} // namespace

std::function<void(QWidget*, const QString&)>& AboutDialog::showNotice = noticeBox;

AboutDialog::AboutDialog(QWidget* parent) : QDialog(parent)
{
    setupUi(this);
    QPalette p = frame->palette();
    p.setColor(QPalette::All, QPalette::Window, Qt::white);
    frame->setPalette(p);
    dpiScale(this, false);
    const double s = getDpiScale(this);
    versionLabel->setText(QStringLiteral("Version 2.6.7 (64bit)"));
    const QPixmap logo(QStringLiteral(":/OrravixQT/BMPS/png/about.png"));
    titleLabel->setText(QStringLiteral("Orravix 2"));
    if (!logo.isNull()) {
        imgLabel->setFixedSize(logo.size());
        imgLabel->setPixmap(logo);
    }
    // Measured only after scaling and after the logo has set the label's final size. At a scale of
    // 1.5 the three labels start 9 pixels to its right.
    const int x0 = imgLabel->x() + imgLabel->width() + int(6 * s);
    for (QLabel* l : {versionLabel, linkLabel, label2})
        l->move(x0, l->y());
    const int y0 = imgLabel->y() + imgLabel->height() + int(10 * s);
    rightsLabel->move(rightsLabel->x(), y0);
    comments->move(comments->x(), y0 + 32);
    comments->setText(
        credit(trAbout("Das JPEG-Modul beruht zum Teil auf der Arbeit der Independent JPEG Group (libjpeg).")) +
        credit(trAbout("Das JPEG-Modul beruht zum Teil auf libjpeg-turbo."), "libjpg-turbo") +
        credit(trAbout("Das PNG-Modul beruht auf libpng.")) + credit(trAbout("Das TIFF-Modul beruht auf libtiff.")) +
        credit(trAbout("Dank an die Entwickler von LibRaw, auf deren Arbeit das RAW-Modul beruht.")) +
        credit(trAbout("Orravix verwendet die Qt-Bibliothek."), "qt") +
        credit(trAbout("Das Farbmanagement verwendet Little CMS."), "lcms"));
    // The form's boxes were drawn for another font: each text gets the height it needs.
    titleLabel->resize(titleLabel->width(), std::max(titleLabel->height(), titleLabel->sizeHint().height()));
    // The height depends on the text set above. A label that cannot derive a height from its width
    // reports -1, and the form's height then stays.
    comments->resize(comments->width(), std::max(comments->height(), comments->heightForWidth(comments->width())));
    const QSize fixed(int(350 * s), int(350 * s));
    setMinimumSize(fixed);
    setMaximumSize(fixed);
}

void AboutDialog::showEvent(QShowEvent* event) { QDialog::showEvent(event); }

// The keys must be spelled exactly as in the constructor's credit calls, or a click on that credit
// opens an empty notice.
QString AboutDialog::noticeFor(const QString& key)
{
    if (key == QLatin1String("libjpg-turbo"))
        return libraryNotice(LibraryNotice::JpegTurbo);
    if (key == QLatin1String("lcms"))
        return libraryNotice(LibraryNotice::LittleCms);
    if (key == QLatin1String("qt"))
        return libraryNotice(LibraryNotice::Qt);
    return QString();
}

void AboutDialog::on_comments_linkActivated(const QString& key)
{
    // Escaping comes first; done afterwards, it would turn the inserted line breaks into visible
    // text.
    const QString text = noticeFor(key).toHtmlEscaped().replace('\n', QStringLiteral("<br>"));
    if (showNotice) {
        showNotice(this, text);
        return;
    }
    LicenseBox::licenseInformation(this, QObject::tr("Lizenz-Information"), text, QDialogButtonBox::Ok,
                                   QDialogButtonBox::Ok);
}

QUrl AboutDialog::webPage()
{
    return QUrl(germanInterface() ? QStringLiteral("https://www.orravix.example/de/")
                                  : QStringLiteral("https://www.orravix.example/en/"));
}

void AboutDialog::on_linkLabel_linkActivated(const QString&) { QDesktopServices::openUrl(webPage()); }

DConsoleDialog::DConsoleDialog(QWidget* parent) : QDialog(parent)
{
    setupUi(this);
    QPalette p = text->palette();
    // Green on black holds for the focused and the unfocused window; the disabled field gets its
    // own grey pair below.
    for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive}) {
        p.setColor(g, QPalette::Text, QColor(0, 170, 0));
        p.setColor(g, QPalette::Base, Qt::black);
    }
    p.setColor(QPalette::Disabled, QPalette::Text, QColor(120, 120, 120));
    p.setColor(QPalette::Disabled, QPalette::Base, QColor(240, 240, 240));
    text->setPalette(p);
}
