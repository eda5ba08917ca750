#pragma once
// "Einzelbilder verwalten": the dockable list of a project's source images
// inside its project window. One row per listed image shows its thumbnail
// and up to four column groups (properties, alignment, lens, exposure) as
// small HTML tables. Selection and current row follow the document both
// ways; the context menu and toolbar carry actions of the main window,
// reached through hooks(). GUI thread only.

#include <QDockWidget>
#include <QLocale>
#include <QString>

#include <functional>
#include <string>
#include <vector>

class IMTreeItem;
class IMTreeWidget;
class ImageManagerOwner;
class QAction;
class QHBoxLayout;
class QMainWindow;
class QMenu;
class QSpacerItem;
class QToolBar;
class QToolButton;
class QVBoxLayout;
class QWidget;

namespace orx {
class PanoramaBase;
class PanoImage;
} // namespace orx

class Ui_imageManageWidget {
public:
    QAction* actionToggleImgProperties;
    QAction* actionToggleAlignment;
    QAction* actionToggleLensCorrection;
    QAction* actionToggleExposureCorrection;
    QWidget* dockWidgetContents;
    QVBoxLayout* verticalLayout;
    QWidget* toolbarWidget;
    QHBoxLayout* horizontalLayout;
    IMTreeWidget* imageTree;
    QWidget* propertiesWidget;
    QHBoxLayout* horizontalLayout_2;
    QToolButton* columnsButton;

    void setupUi(QDockWidget* dock);
    void retranslateUi(QDockWidget* dock);
};

class ImageManageWidget : public QDockWidget, public Ui_imageManageWidget {
    Q_OBJECT
public:
    // What the dock takes from the main window. Unset: no such action or menu.
    struct Hooks {
        std::function<QAction*(const char* objectName)> action;
        std::function<QMenu*()> imageMenu;         // the source-images menu
        std::function<void()> prepareImageMenu;    // its about-to-show update
        std::function<void()> updateControls;      // UpdateControls(false)
    };
    static Hooks& hooks();

    ImageManageWidget(QWidget* parent, orx::PanoramaBase* document);
    ~ImageManageWidget() override;

    void setPanorama(orx::PanoramaBase* d) { document_ = d; }
    orx::PanoramaBase* getPanorama() const { return document_; }
    void updateFeatures(int editMode, bool refresh);
    void updatePanoramaStatus(bool refresh);
    void populateTree();
    void rearrangeItems();
    void updateImageItem(int index);
    void updateItems(bool selectedOnly);
    bool selectImages(std::vector<int>& indices);
    void selectAll();
    bool deselectAll();
    bool setFocus(int index);
    int getFocus() const;

    int preAlignmentColumns = 3;
    int alignedColumns = 31;
    QMenu* contextMenu() const { return contextMenu_; }
    QMenu* columnsMenu() const { return columnsMenu_; }
    QToolBar* toolBar() const { return toolBar_; }

    // The number of rows the document lists (the closing copy of a 360-degree
    // single-row strip is not listed once the stitch has begun).
    static int listedCount(orx::PanoramaBase* document);

    // The information list of image n (27 texts) and its renderings.
    static void getImageInformation(orx::PanoramaBase* document, int n, unsigned int, std::vector<std::string>& info);
    static orx::PanoImage* getFullsizeImage(orx::PanoramaBase* document, int n);
    QString getTooltip(std::vector<std::string>& info) const;
    QString getPropertiesHTML(std::vector<std::string>& info) const;
    QString getAlignDataHTML(std::vector<std::string>& info, int panoMode) const;
    QString getExposureDataHTML(std::vector<std::string>& info, int panoMode) const;
    QString getLensDataHTML(std::vector<std::string>& info, int panoMode) const;
    void updateItemText(int n, IMTreeItem* item);

public slots:
    void mDockLocationChanged(Qt::DockWidgetArea area);
    void on_imageTree_currentItemChanged(IMTreeItem* current, IMTreeItem* previous);
    void on_imageTree_itemSelectionChanged();
    void on_imageTree_customContextMenuRequested(const QPoint& pos);
    void columnsMenuaboutToShow();
    void showHeaderContextMenu(const QPoint& pos);
    void on_actionToggleImgProperties_triggered();
    void on_actionToggleAlignment_triggered();
    void on_actionToggleLensCorrection_triggered();
    void on_actionToggleExposureCorrection_triggered();

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void showEvent(QShowEvent* e) override;

private:
    // Widens the manager docked left or right to its size hint, so that its
    // shown columns need no horizontal scrolling, as far as its window lets
    // it; later, when the layout stands.
    void fitToColumns();
    IMTreeItem* createImageItem(int n);
    ImageManagerOwner* getChildWin() const;
    void toggleColumn(int column, QAction* action);
    int& maskInForce() { return notAligned_ ? preAlignmentColumns : alignedColumns; }

    orx::PanoramaBase* document_;
    bool notAligned_ = false;
    bool populated_ = false;
    bool guard_ = false;
    int dockArea_ = 2;
    QMenu* contextMenu_ = nullptr;
    QMenu* columnsMenu_ = nullptr;
    QMainWindow* toolbarHost_ = nullptr;
    QToolBar* toolBar_ = nullptr;
    QLocale locale_;
};
