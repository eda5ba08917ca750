// The closing message of a multi-row alignment.
#include "app/shell/mainwindow/alignment_report.h"

#include <QLocale>

#include <gtest/gtest.h>

namespace {

// Builds the residual of one image pair from its two image indices, its point count and its root
// mean square error in pixels.
orx::PanoramaMultiRow::PairResidual pair(int a, int b, int points, double rms)
{
    orx::PanoramaMultiRow::PairResidual p;
    p.imgA = a;
    p.imgB = b;
    p.points = points;
    p.rms = rms;
    // The largest error is tied to the mean one so that a test can foretell it: 41.0 gives the
    // 61.5 expected in the report below.
    p.maximum = 1.5 * rms;
    return p;
}

QString name(int i) { return QString("B%1.jpg").arg(i); }

} // namespace

TEST(AlignmentReportText, GivesTheFiguresAndWarnsOfPairsAndImagesThatAreOff)
{
    const auto quiet = orx::PanoramaMultiRow::summarizeResiduals({pair(0, 1, 30, 4.0), pair(1, 2, 20, 5.0)});
    const QString a = alignmentReportText(quiet, {}, name);
    // The mean error is weighted by points: the square root of (30 * 16 + 20 * 25) / 50 = 19.6 is
    // 4.43. A plain average of the two pairs would give 4.50.
    EXPECT_TRUE(a.startsWith("Ausrichtung: 50 Kontrollpunkte in 2 Bildpaaren, mittlerer Fehler 4.43 Pixel.")) << a.toStdString();
    // With an even number of pairs the median is the upper of the middle two, here 5.00 out of
    // 4.00 and 5.00.
    EXPECT_TRUE(a.contains("Schlechtestes Bildpaar: B1.jpg – B2.jpg mit 5.00 Pixel (Median der Bildpaare 5.00 Pixel)."))
        << a.toStdString();
    EXPECT_FALSE(a.contains("Weit über dem Median"));
    EXPECT_FALSE(a.contains("falsch platziert"));

    // The fourth pair, at 41 pixels, is far off the others at 4, 5 and 6, so it has to appear in
    // the list that the quiet case leaves out.
    const auto loud = orx::PanoramaMultiRow::summarizeResiduals(
        {pair(0, 1, 30, 4.0), pair(1, 2, 20, 5.0), pair(2, 3, 20, 6.0), pair(3, 0, 12, 41.0)});
    // The second argument holds the indices of images whose place is in doubt; index 3 turns into
    // B3.jpg through the name function.
    const QString b = alignmentReportText(loud, {3}, name);
    EXPECT_TRUE(b.contains("Weit über dem Median liegen diese Bildpaare:\nB3.jpg – B0.jpg: 41.0 Pixel (höchstens 61.5 "
                           "Pixel, 12 Punkte)"))
        << b.toStdString();
    EXPECT_TRUE(b.contains("vielleicht falsch platziert: B3.jpg")) << b.toStdString();
}

TEST(AlignmentReportText, FiguresFollowTheLocale)
{
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const auto r = orx::PanoramaMultiRow::summarizeResiduals({pair(0, 1, 30, 4.0), pair(1, 2, 20, 5.0)});
    const QString a = alignmentReportText(r, {}, name);
    // The default locale belongs to the whole process. It is put back once the text is built,
    // because other tests here expect 4.43 with a point.
    QLocale::setDefault(QLocale::c());
    EXPECT_TRUE(a.contains("mittlerer Fehler 4,43 Pixel.")) << a.toStdString();
    EXPECT_TRUE(a.contains("mit 5,00 Pixel")) << a.toStdString();
}

// The images the check of the whole sphere turned with their group or left
// out are named, each list once; without them neither line shows.
TEST(AlignmentReportText, NamesTheImagesTheSphereCheckTurnedOrLeftOut)
{
    const auto r = orx::PanoramaMultiRow::summarizeResiduals({pair(0, 1, 30, 1.0), pair(1, 2, 20, 1.2)});
    const QString none = alignmentReportText(r, {}, name, {}, {});
    EXPECT_FALSE(none.contains("weggelassen")) << none.toStdString();
    EXPECT_FALSE(none.contains("neu platziert")) << none.toStdString();
    // The fourth argument lists the images left out and the fifth those placed anew, so 7 goes to
    // one sentence and 4 and 5 go to the other, joined by a comma.
    const QString both = alignmentReportText(r, {}, name, {7}, {4, 5});
    EXPECT_TRUE(both.contains("Diese Bilder hingen an falschen Verknüpfungen und wurden nach ihren übrigen "
                              "Überlappungen neu platziert: B4.jpg, B5.jpg"))
        << both.toStdString();
    EXPECT_TRUE(both.contains("Diese Bilder passen weder mit ihren Verknüpfungen noch gedreht zum übrigen Panorama "
                              "und wurden weggelassen: B7.jpg"))
        << both.toStdString();
}

// Each image left out says what was established about it; "überlappt
// keines" only where the solved pose showed it, and the images the sphere
// check left out are not named twice. A view that one link of few points
// holds is named with the link.
TEST(AlignmentReportText, SaysWhyEachImageWasLeftOutAndNamesViewsHeldByOneLink)
{
    using Verification = orx::OxRegistration::AlignmentVerification;
    const auto r = orx::PanoramaMultiRow::summarizeResiduals({pair(0, 1, 30, 1.0), pair(1, 2, 20, 1.2)});
    EXPECT_FALSE(alignmentReportText(r, {}, name, {}, {}, {}, {}).contains("weggelassen"));
    // The four entries cover the wordings: this one has counts for both kinds of links and a
    // search without a unique place.
    Verification::Unplaced row;
    row.image = 17;
    row.triedPartners = 3;
    row.otherLinks = 8;
    row.search = Verification::WeakSearch::NoUniquePlace;
    // Without partners tried or other links, the text says the image was compared with none, and
    // the clause about other left-out images is dropped.
    Verification::Unplaced plain;
    plain.image = 9;
    plain.search = Verification::WeakSearch::NoPattern;
    Verification::Unplaced none;
    none.image = 12;
    none.reason = Verification::Unplaced::Reason::OverlapsNone;
    // This image is also passed in the list of the sphere check, which names it already. Its
    // reason LeftOut keeps it out of the second list.
    Verification::Unplaced sphere;
    sphere.image = 7;
    sphere.reason = Verification::Unplaced::Reason::LeftOut;
    // The last argument holds a view, its partner and the point count: image 4 hangs on image 5 by
    // 7 points. That 7 is no image index, unlike the 7 in the fourth argument.
    const QString t = alignmentReportText(r, {}, name, {7}, {}, {sphere, plain, none, row}, {{4, 5, 7}});
    EXPECT_TRUE(t.contains("Diese Bilder wurden weggelassen:\n"
                           "B9.jpg: keine geprüften Verknüpfungen mit einem verbundenen Bild (mit keinem "
                           "verbundenen Bild verglichen, zu wenige gemeinsame Merkmale; zu gleichförmig für die "
                           "Suche nach dem Helligkeitsmuster)\n"
                           "B12.jpg: überlappt nach den berechneten Positionen keines der verbundenen Bilder\n"
                           "B17.jpg: keine geprüften Verknüpfungen mit einem verbundenen Bild (mit verbundenen "
                           "Bildern verglichen: 3, keine Überlappung bestätigt; geprüfte Verknüpfungen nur mit "
                           "anderen weggelassenen Bildern: 8; die Suche nach dem Helligkeitsmuster fand keinen "
                           "eindeutigen Platz)"))
        << t.toStdString();
    EXPECT_EQ(t.count("B7.jpg"), 1) << t.toStdString();
    EXPECT_TRUE(t.contains("Diese Bilder hängen an einer einzigen Verknüpfung mit wenigen Punkten und sind vielleicht "
                           "ungenau platziert:\nB4.jpg: durch eine Verknüpfung von 7 Punkten mit B5.jpg platziert"))
        << t.toStdString();
}
