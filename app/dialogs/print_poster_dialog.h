#pragma once
// Poster printing: one finished image printed over a grid of pages, with
// borders, glue strips, cut marks and an overlap at the glued edges, a
// preview of the sheets with a check box per page, and the print run that
// sends the ticked pages to the chosen printer or PDF file in strips.
//
// The image, the display transform and the ICC profile stay the opener's;
// the dialog only reads them. The layout (PosterLayout) is in printer
// pixels of the current printer. GUI thread only; the print run processes
// no events between sheets.

#include "app/dialogs/poster_layout.h"
#include "app/window/scroll_canvas_widget.h"

#include <QDialog>
#include <QLine>
#include <QList>
#include <QRect>
#include <QPrinterInfo>
#include <QString>

#include <functional>
#include <string>
#include <vector>

namespace orx {
class PanoImage;
}

class ProgressDialog;
class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QMainWindow;
class QMenu;
class QPainter;
class QPrinter;
class QPushButton;

// The print job record.
struct PrintPosterDef {
    int width = 0, height = 0;
    int hres = 0x480000, vres = 0x480000;
    int bitsPerPixel = 32;
    orx::PanoImage* image = nullptr;
    void* displayTransform = nullptr;
    unsigned char* icc = nullptr;
    int iccLength = 0;
};

// Where the print run hands each strip: the image part scaled into its
// rectangle in printer pixels. The default sink draws with the painter; a
// test may replace it to see every strip or to fail.
struct StripSink {
    // A strip buffer of rows x strip width pixels; false when it cannot be had.
    std::function<bool(int rows)> allocate;
    std::function<void(QPainter*, const QImage& strip, const QRect& target)> draw;
};

class PrintPosterDialog : public QDialog, public PRenderHost {
    Q_OBJECT
public:
    PrintPosterDialog(QWidget* parent, orx::PanoImage* image, int pagesAcross, void* displayTransform,
                      unsigned char* iccProfile, int iccLength);
    ~PrintPosterDialog() override;

    void renderCanvas(QImage* canvas, QRect dirty) override;
    void updateScrollBars() override;

    // The print run over the ticked pages; true when every chosen sheet
    // went out. Failures are reported in a message box.
    bool PrintPosterImg();

    // A new printer for the remembered choice, else the printer named
    // `name`, else the system default or first printer, else a PDF writer.
    // The caller owns it.
    static QPrinter* GetCurrentPrinter(const QString& name);
    // Whether the dialog can print at all: a system printer, or Qt's PDF
    // writer, which needs none.
    static bool printTargetExists();
    // The settings file (without the appended "q") the "Print" section lives
    // in; the main window sets it to its own.
    static std::function<std::wstring()> settingsFile;
    // Replaces how strips reach the printer (tests); an unset member keeps
    // the default.
    static StripSink stripSink;

    QPrinter* printer() const { return printer_; }
    PosterLayout& layout() { return layout_; }
    const std::vector<QCheckBox*>& pageBoxes() const { return pageBoxes_; }
    int zoom() const { return zoom_; }
    QRect screenPage() const { return QRect(0, 0, pageW_, pageH_); }
    // Re-reads the page size after the printer's page or resolution was
    // changed from outside (printer setup, tests), and lays out again.
    void printerChanged();

    // Marks and strips of one sheet, in the page's pixels: target is the
    // sheet's image rectangle without overlap, mmToPx the pixels per
    // millimetre used for the gaps and lengths.
    static QList<QLine> cutMarkLines(const PosterLayout& layout, double mmToPx, int column, int row, int pageWidth,
                                     int pageHeight, const orx::_trect& target);
    static QList<QRect> glueRects(const PosterLayout& layout, double mmToPx, int column, int row, int pageWidth,
                                  int pageHeight, const orx::_trect& target);
    static void PrintCutmarks(const PosterLayout& layout, double mmToPx, QPainter* painter, int column, int row,
                              int pageWidth, int pageHeight, const orx::_trect& target);
    static void PrintGlue(const PosterLayout& layout, double mmToPx, QPainter* painter, int column, int row,
                          int pageWidth, int pageHeight, const orx::_trect& target);

    // Copies image columns firstColumn..endColumn-1 of one row as R, G, B
    // and a skipped fourth byte (the high bytes of 16-bit pixels).
    static void print_getline(const PrintPosterDef* job, int row, unsigned char* buffer, int firstColumn,
                              int endColumn);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private slots:
    void on_unitBox_currentIndexChanged(int index);
    void on_borderUnitBox_currentIndexChanged(int index);
    void on_leftBorderEdit_valueChanged(double value);
    void on_topBorderEdit_valueChanged(double value);
    void on_rightBorderEdit_valueChanged(double value);
    void on_bottomBorderEdit_valueChanged(double value);
    void on_widthEdit_valueChanged(double value);
    void on_heightEdit_valueChanged(double value);
    void on_bigger10Button_clicked();
    void on_smaller10Button_clicked();
    void on_pageWidthButton_clicked();
    void on_pageHeightButton_clicked();
    void on_positionBox_currentIndexChanged(int index);
    void on_cutMarkersBox_stateChanged(int state);
    void on_glueStripsBox_stateChanged(int state);
    void on_fillEdit_valueChanged(double value);
    void on_printerSetupAction_triggered();
    void on_cancelAction_triggered();
    void on_printAction_triggered();
    void on_pageSizeAction_triggered();
    void on_zoomInAction_triggered();
    void on_zoomOutAction_triggered();
    void on_selectAllPagesAction_triggered();
    void on_deselectPagesAction_triggered();
    void checkBox_stateChanged(int state);
    void on_previewArea_customContextMenuRequested(const QPoint& pos);

private:
    void buildForm();
    void borderChanged(int which, double value);
    void UpdatePageCount();
    void UpdatePageLabel();
    void UpdateImageControls();
    void UpdateBorderControls();
    void UpdatePaperPos();
    void fittingZoom();
    void pageRefresh();
    int selectedPages() const;
    double unitToPixels(double value, int unit, bool horizontal) const;
    double pixelsToUnit(double value, int unit, bool horizontal) const;
    double mmToPixels(double mm) const;
    orx::_trect PaperToWindow(const orx::_trect& r) const;
    QPoint pageOrigin(int column, int row) const;
    void readMetrics();
    bool PrintImagePart(QPainter* painter, int column, int row, QString* error);
    bool Stretch2Printer(QPainter* painter, const orx::_trect& source, const orx::_trect& target, int rows,
                         int stripWidth, QString* error);
    void DrawPaper(QImage* canvas);
    void DrawBorder(QImage* canvas);
    // Glue strips and cut marks of every sheet, drawn the way they are printed.
    void DrawGluePreview(QImage* canvas);
    void DrawCutPreview(QImage* canvas);
    using SheetMarks = void (*)(const PosterLayout&, double, QPainter*, int, int, int, int, const orx::_trect&);
    void DrawSheetMarks(QImage* canvas, SheetMarks marks);
    void DrawFilePreview(QImage* canvas);
    void DrawCheckBoxes();

    PrintPosterDef job_;
    PosterLayout layout_;
    QMenu* contextMenu_ = nullptr;
    QMainWindow* toolbarHost_ = nullptr;
    std::vector<QCheckBox*> pageBoxes_;
    ProgressDialog* progress_ = nullptr;
    QPrinter* printer_ = nullptr;
    int zoom_ = 100;
    int pageW_ = 0, pageH_ = 0; // one page on screen
    int marginX_ = 4, marginY_ = 4;
    int builtAcross_ = -1, builtDown_ = -1;
    bool cutMarks_ = true, glueStrips_ = true;
    double overlap_ = 0; // mm
    int initialPages_ = 1;
    bool lockEdit_ = false;

    // The form.
    QWidget* topToolbarWidget_ = nullptr;
    ScrollCanvasWidget* previewArea_ = nullptr;
    QDoubleSpinBox* widthEdit_ = nullptr;
    QDoubleSpinBox* heightEdit_ = nullptr;
    QLabel* widthLabel_ = nullptr;
    QLabel* heightLabel_ = nullptr;
    QComboBox* unitBox_ = nullptr;
    QComboBox* positionBox_ = nullptr;
    QLabel* pagesLabel_ = nullptr;
    QLabel* selectedLabel_ = nullptr;
    QComboBox* borderUnitBox_ = nullptr;
    QDoubleSpinBox* borderEdits_[4] = {}; // left, top, right, bottom
    QCheckBox* cutMarkersBox_ = nullptr;
    QCheckBox* glueStripsBox_ = nullptr;
    QDoubleSpinBox* fillEdit_ = nullptr;

    static QPrinterInfo current_printerinfo;
    static bool qprinter_valid;
};
