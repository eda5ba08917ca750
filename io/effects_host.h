#pragma once
// Host of the outside effects module: binds its entry points ("FXEntry", "FXEntry2", ...), puts one
// action per effect into the effects menu (menu ids from 1801), hands the module the effect record,
// applies an effect to a whole image in stripes of 16 rows, and passes an effect's parameters in and
// out for the edit history.
//
// GUI thread only: the record, the stripe globals and the instance are shared; effect calls must not
// overlap. The module stays loaded for the life of the process.

#include "io/effects_record.h"

#include <QString>

#include <cstddef>
#include <map>
#include <string>

class QMenu;
class QWidget;

namespace orx {
class ColorManagement;
class PanoImage;
class PanoramaBase;
class tbaseImageData;
} // namespace orx

// One effect of the module.
struct FXStruct {
    int kind = 1; // 1 for every effect of the module; the operations refuse other kinds
    FXEntryProc entry = nullptr;
    QString name;
};

// The host-side description of an image for an effect call; cleared to 0 by its user first.
struct _PICINFOQT {
    int32_t height;
    int32_t width;
    int64_t reserved64[3];
    unsigned char* lineBase;
    void* owner; // not copied into the record
    int32_t regionLeft, regionTop, regionRight, regionBottom;
    int32_t reservedInt1, reservedInt2; // to record 0x050 and 0x0ac
    int32_t reservedInt3, reservedInt4; // to 0x060 and 0x064
    int32_t reservedInt5;               // to 0x078
    unsigned char reservedByteU;        // to 0x07c
    signed char reservedByteS;          // to 0x0a8, sign-extended
    int64_t reservedLast;               // not copied
    int32_t sixteenBit;
    unsigned char* (*srcLine)(int row);
    unsigned char* (*dstLine)(int row);
    orx::PanoramaBase* document;
};

class PFilters {
public:
    static constexpr int kFirstMenuId = 1801;
    static constexpr int kLastBatchMenuId = 2799;
    static constexpr int kStripeRows = 16;

    // The module's file name in the program folder.
    static QString moduleFileName();

    // Binds the module from programFolder (ending in "/"). When the folder does not exist or no effect
    // can be bound, count() is 0 and errorText() says why; the host shows no box and ends nothing
    // (the shell's start-up reports it).
    PFilters(QMenu* effectsMenu, QWidget* mainWindow, const std::wstring& programFolder);
    ~PFilters();
    PFilters(const PFilters&) = delete;
    PFilters& operator=(const PFilters&) = delete;

    // Binds the effects of one module file (full path); their indices start at firstIndex. Returns the
    // number bound, 0 when the file cannot be loaded or lacks "FXEntry" (errorText() then names it).
    int AddFX(int firstIndex, const std::wstring& moduleFile, QMenu* menu, bool unused);

    // Fills the record from the description (or only the common fields when it is null).
    void InitRecord(const _PICINFOQT* info);

    int Parameters(int menuId, const _PICINFOQT* info);   // command 1: 1 = the user confirmed
    bool HasParameters(int menuId);                       // command 2
    int Effect(int menuId, const _PICINFOQT* info);       // command 4: the module's answer
    void* GetBatchPtr(int menuId);                        // command 7; null above menu id 2799
    bool getParams(int menuId, orx::RawParams* out);      // command 32
    bool setParams(const orx::RawParams* params);         // command 33 on the effect of the batch id
    QString Name(int menuId) const;
    int getFXReach(int menuId);                           // rows; 16 without an entry point

    // Applies effect menuId to a 4 × 8-bit or 4 × 16-bit image in place, stripe by stripe. Rows a
    // stripe's call does not write stay as they were. Throws std::bad_alloc before touching the image
    // when the two stripe buffers cannot be had (width 0 included). False for another pixel type or
    // when the module reports a failure (0) for a stripe. On success the effect's parameters (length
    // 0 when it has none) go to `applied` for the image's edit history.
    bool applyFilter(orx::PanoramaBase* document, orx::tbaseImageData* image, int menuId,
                     orx::RawParams* applied = nullptr);

    // The source-image form: on success an effect with parameters is appended to the image's edit
    // history (orx::PanoImage::addToHistory).
    bool applyFilter(orx::PanoramaBase* document, orx::PanoImage* image, int menuId);
    bool applyFilter(orx::PanoramaBase*, std::nullptr_t, int) { return false; }

    // The menu id registered for a batch id, 0 when none (the id is then entered with 0).
    int batchMenuId(int batchId) { return m_batchMap[batchId]; }

    int count() const { return m_count; }
    const QString& errorText() const { return m_error; }
    const _FXRECORD& record() const { return m_record; }
    // Progress of applyFilter as (first row of the stripe, height); null: none.
    void setProgressCallback(void (*progress)(int, int)) { m_progress = progress; }

    // The document's colour management for the display callbacks; set by the document model, null
    // means no document has colour management.
    static orx::ColorManagement* (*documentColorManagement)(orx::PanoramaBase* document);

private:
    FXStruct* entryFor(int menuId) const;
    long call(FXStruct* fx, int command, void* record, uint64_t* result);

    _FXRECORD m_record;
    int m_count = 0;
    std::map<int, FXStruct*> m_effects; // effect index (menu id − 1801) → entry; owned
    std::map<int, int> m_batchMap;      // batch id → menu id
    QWidget* m_mainWindow = nullptr;
    QString m_error;
    void (*m_progress)(int, int) = nullptr;
};

// The one instance, created on the main window's first show after the format registry.
extern PFilters* FX;

// Current stripe of the running applyFilter (they keep their last values afterwards).
extern unsigned char* filter_line_buf;
extern int filter_line_width;
extern int filter_bytesperpixel;
extern int filter_y_offset;
extern orx::tbaseImageData* filterimg_line_img;

// Procedures placed in the record.
void ProgressCb(int, int);
long AbortCb();
long ColorCb(int);
void GradientCb(unsigned*);
void pThemeMgr(void*);
unsigned char* filter_get_line(int row);    // row of the stripe buffer; null outside the stripe
unsigned char* filterimg_get_line(int row); // row of the image being changed; null outside it
void applyDisplayCMSCb(void* document, QImage* image, int left, int top, int right, int bottom, bool multiThreaded);
void applyDisplayCMSLineCb(void* document, unsigned char* line, int n);
