/*
 * Loads the effects module, lists its effects in a menu and runs them on images through one shared
 * record. Each effect is a function exported by the module that takes a command, the record and a
 * 64-bit slot for the answer. Applying a filter cuts the image into stripes: the module reads
 * source rows through filterimg_get_line and writes into a stripe buffer, which is copied back
 * later. The row callbacks find their image and buffer in globals, so only one filter can run at a
 * time, and the globals must be set before the module is called.
 */
#include "io/effects_host.h"

#include "core/image/alloc.h"
#include "core/image/image_buffer.h"
#include "core/sourceimage/pano_image.h"
#include "io/color_management.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>
#include <QMenu>
#include <QWidget>

#include <cstring>
#include <memory>
#include <new>

PFilters* FX = nullptr;
// Describes the stripe buffer in use for filter_get_line; applyFilter sets these values anew for
// each stripe.
unsigned char* filter_line_buf = nullptr;
int filter_line_width = 0;
int filter_bytesperpixel = 0;
int filter_y_offset = 0;
orx::tbaseImageData* filterimg_line_img = nullptr;

// Leads the display callbacks from a document to its colour management. While it is null they
// leave the pixels as they are.
orx::ColorManagement* (*PFilters::documentColorManagement)(orx::PanoramaBase*) = nullptr;

namespace {

// The monitor gamma table handed to the module: the identity.
const unsigned char* monitorGamma()
{
    static unsigned char table[256];
    // The initialiser of a static local runs once, even with several threads, so the table is
    // filled before its first use.
    static const bool filled = [] {
        for (int i = 0; i < 256; ++i) table[i] = static_cast<unsigned char>(i);
        return true;
    }();
    (void)filled;
    return table;
}

struct BufferDeleter {
    void operator()(unsigned char* p) const { orx::tfree(p); }
};
using Buffer = std::unique_ptr<unsigned char, BufferDeleter>;

// Flips the transparency of every pixel: the system stores 0 = opaque, the module expects 255.
void invertTransparency(orx::tbaseImageData& img)
{
    for (int y = 0; y < img.height; ++y) {
        unsigned char* row = img.rows[y];
        if (img.bytesPerPixel == 4) {
            // The complement is its own inverse: 0 becomes 255 and a second pass brings 0 back.
            // writeBack does that second pass with its exclusive or.
            for (int x = 0; x < img.width; ++x) row[4 * x + 3] = static_cast<unsigned char>(~row[4 * x + 3]);
        } else {
            auto* px = reinterpret_cast<uint16_t*>(row);
            for (int x = 0; x < img.width; ++x) px[4 * x + 3] = static_cast<uint16_t>(~px[4 * x + 3]);
        }
    }
}

// Stripe s's rows [y0, y1) of the image into the buffer, as the module sees them.
void fillStripe(const orx::tbaseImageData& img, unsigned char* buf, int y0, int y1)
{
    const size_t rowBytes = static_cast<size_t>(img.width) * static_cast<size_t>(img.bytesPerPixel);
    for (int y = y0; y < y1; ++y) std::memcpy(buf + static_cast<size_t>(y - y0) * rowBytes, img.rows[y], rowBytes);
}

// Colour from the buffer, transparency restored from the image's (inverted) own.
void writeBack(orx::tbaseImageData& img, const unsigned char* buf, int stripe)
{
    // Must run exactly once for each stripe after invertTransparency, since it also turns the
    // transparency back. A stripe left out would keep inverted values, and one written twice would
    // be inverted again.
    const int y0 = stripe * PFilters::kStripeRows;
    const int y1 = std::min(y0 + PFilters::kStripeRows, img.height);
    for (int y = y0; y < y1; ++y) {
        const unsigned char* src = buf + static_cast<size_t>(y - y0) * static_cast<size_t>(img.width) * static_cast<size_t>(img.bytesPerPixel);
        if (img.bytesPerPixel == 4) {
            auto* dst = reinterpret_cast<uint32_t*>(img.rows[y]);
            const auto* s = reinterpret_cast<const uint32_t*>(src);
            // The image supplies the top byte and the buffer the lower three, then the exclusive
            // or flips the top byte. With 0xFF102030 in the image and 0x00405060 in the buffer the
            // pixel becomes 0x00405060, so whatever the module wrote as transparency is dropped.
            for (int x = 0; x < img.width; ++x) dst[x] = ((dst[x] & 0xFF000000u) | (s[x] & 0x00FFFFFFu)) ^ 0xFF000000u;
        } else {
            auto* dst = reinterpret_cast<uint64_t*>(img.rows[y]);
            const auto* s = reinterpret_cast<const uint64_t*>(src);
            for (int x = 0; x < img.width; ++x)
                dst[x] = ((dst[x] & 0xFFFF000000000000ull) | (s[x] & 0x0000FFFFFFFFFFFFull)) ^ 0xFFFF000000000000ull;
        }
    }
}

} // namespace

// These callbacks do nothing; they give the module a valid function for each slot of the record.
void ProgressCb(int, int) {}
long AbortCb() { return 0; }
long ColorCb(int) { return 0; }
void GradientCb(unsigned*) {}
void pThemeMgr(void*) {}

unsigned char* filter_get_line(int row)
{
    // Rows are numbered in the whole image, and only those of the current stripe have memory
    // behind them. The window is kStripeRows high even for a shorter last stripe, which matches
    // the size of the buffer.
    if (filter_line_buf == nullptr || row < filter_y_offset || row >= filter_y_offset + PFilters::kStripeRows) return nullptr;
    return filter_line_buf + static_cast<size_t>(row - filter_y_offset) * static_cast<size_t>(filter_line_width)
        * static_cast<size_t>(filter_bytesperpixel);
}

// Source rows come straight from the image, so the module can look beyond the current stripe. Rows
// outside the image give null.
unsigned char* filterimg_get_line(int row)
{
    if (filterimg_line_img == nullptr || filterimg_line_img->rows == nullptr || row < 0 || row >= filterimg_line_img->height)
        return nullptr;
    return filterimg_line_img->rows[row];
}

void applyDisplayCMSCb(void* document, QImage* image, int left, int top, int right, int bottom, bool multiThreaded)
{
    if (document == nullptr || PFilters::documentColorManagement == nullptr) return;
    if (orx::ColorManagement* cm = PFilters::documentColorManagement(static_cast<orx::PanoramaBase*>(document)))
        cm->applyDisplayTransform(image, left, top, right, bottom, multiThreaded);
}

void applyDisplayCMSLineCb(void* document, unsigned char* line, int n)
{
    if (document == nullptr || PFilters::documentColorManagement == nullptr) return;
    if (orx::ColorManagement* cm = PFilters::documentColorManagement(static_cast<orx::PanoramaBase*>(document)))
        cm->applyDisplayTransformLine(line, 0, n);
}

QString PFilters::moduleFileName() { return QStringLiteral(ORX_EFFECTS_MODULE_NAME); }

PFilters::PFilters(QMenu* effectsMenu, QWidget* mainWindow, const std::wstring& programFolder)
    : m_mainWindow(mainWindow)
{
    std::memset(&m_record, 0, sizeof m_record);
    const QString folder = QString::fromStdWString(programFolder);
    if (folder.isEmpty() || !QDir(folder).exists()) {
        m_error = folder + QStringLiteral(" not found!");
    } else {
        QString path = folder;
        if (!path.endsWith(QLatin1Char('/'))) path += QLatin1Char('/');
        m_count = AddFX(0, (path + moduleFileName()).toStdWString(), effectsMenu, false);
        if (m_count == 0 && m_error.isEmpty()) m_error = moduleFileName() + QStringLiteral(" not found!");
    }
}

// Frees the effect entries, which this object owns. The menu actions belong to the main window, or
// to the menu when there is no window.
PFilters::~PFilters()
{
    for (auto& [index, fx] : m_effects) delete fx;
}

// Registers the exported functions FXEntry, FXEntry2, FXEntry3 and so on until a name is missing,
// so a gap in the numbering ends the search. Returns how many were found; 0 also sets the error
// text.
int PFilters::AddFX(int firstIndex, const std::wstring& moduleFile, QMenu* menu, bool)
{
    const QString file = QString::fromStdWString(moduleFile);
    QLibrary library(file);
    if (!library.load() || library.resolve("FXEntry") == nullptr) {
        m_error = QFileInfo(file).fileName() + QStringLiteral(" not found!");
        return 0;
    }
    int count = 0;
    QByteArray name("FXEntry");
    for (;;) {
        auto entry = reinterpret_cast<FXEntryProc>(library.resolve(name.constData()));
        if (entry == nullptr) break;
        const int index = firstIndex + count;
        const int menuId = kFirstMenuId + index;
        auto* fx = new FXStruct;
        fx->entry = entry;
        // The index operator creates a null entry when there is none, and deleting null does
        // nothing; an effect registered earlier under this index is replaced.
        delete m_effects[index];
        m_effects[index] = fx;

        uint64_t slot = 0;
        InitRecord(nullptr);
        fx->entry(FXCMD_NAME, &m_record, &slot);
        // The module answers with the address of a wide-character text, copied here into a
        // QString. A slot still at 0 leaves the name empty.
        if (const auto* text = reinterpret_cast<const wchar_t*>(slot)) fx->name = QString::fromWCharArray(text);

        slot = 0;
        InitRecord(nullptr);
        fx->entry(FXCMD_BOUND, &m_record, &slot);

        if (menu) {
            QObject* owner = m_mainWindow ? static_cast<QObject*>(m_mainWindow) : static_cast<QObject*>(menu);
            auto* action = new QAction(fx->name, owner);
            action->setData(menuId);
            // Connecting by name needs no knowledge of the window's class; the test first makes
            // sure the slot exists.
            if (m_mainWindow && m_mainWindow->metaObject()->indexOfSlot("effect_triggered()") >= 0)
                QObject::connect(action, SIGNAL(triggered()), m_mainWindow, SLOT(effect_triggered()));
            menu->addAction(action);
        }
        if (const auto* batch = static_cast<const unsigned char*>(GetBatchPtr(menuId))) {
            uint16_t id = 0;
            // The 16-bit id sits at byte 8 of the block. memcpy reads it without assuming any
            // alignment. setParams later uses the id to find the effect again.
            std::memcpy(&id, batch + 8, sizeof id);
            m_batchMap[id] = menuId;
        }
        if (index == 1 && menu) menu->addSeparator();
        ++count;
        name = "FXEntry" + QByteArray::number(count + 1);
    }
    return count; // the library stays loaded: QLibrary does not unload on destruction
}

// Prepares the shared record for a call. With null, the picture fields keep the values of the
// previous call, while the callbacks, the gamma table and the cleared fields are set either way.
void PFilters::InitRecord(const _PICINFOQT* info)
{
    if (info) {
        m_record.height = info->height;
        m_record.width = info->width;
        std::memcpy(m_record.reserved64, info->reserved64, sizeof m_record.reserved64);
        m_record.lineBase = info->lineBase;
        m_record.regionLeft = info->regionLeft;
        m_record.regionTop = info->regionTop;
        m_record.regionRight = info->regionRight;
        m_record.regionBottom = info->regionBottom;
        m_record.reservedInt1 = info->reservedInt1;
        m_record.reservedInt2 = info->reservedInt2;
        m_record.reservedInt3 = info->reservedInt3;
        m_record.reservedInt4 = info->reservedInt4;
        m_record.reservedInt5 = info->reservedInt5;
        m_record.reservedByteU = info->reservedByteU;
        m_record.reservedByteS = info->reservedByteS;
        m_record.srcLine = info->srcLine;
        m_record.dstLine = info->dstLine;
        m_record.sixteenBit = info->sixteenBit == 1 ? 1 : 0;
        m_record.document = info->document;
    }
    m_record.reserved048 = 0;
    m_record.reserved040 = m_record.reserved044 = 0;
    m_record.mainWindow = m_mainWindow;
    m_record.reserved080 = 0;
    m_record.gamma = monitorGamma();
    m_record.progress = ProgressCb;
    m_record.abort = AbortCb;
    m_record.color = ColorCb;
    m_record.gradient = GradientCb;
    m_record.displayCMS = applyDisplayCMSCb;
    m_record.displayCMSLine = applyDisplayCMSLineCb;
    m_record.themeMgr = pThemeMgr;
    std::memset(m_record.cleared, 0, sizeof m_record.cleared);
}

// Turns a menu id into its effect and is the common check of the calls below: an unknown id, an
// entry of another kind or one without a function gives null.
FXStruct* PFilters::entryFor(int menuId) const
{
    const auto it = m_effects.find(menuId - kFirstMenuId);
    if (it == m_effects.end() || it->second == nullptr || it->second->kind != 1 || it->second->entry == nullptr) return nullptr;
    return it->second;
}

long PFilters::call(FXStruct* fx, int command, void* record, uint64_t* result) { return fx->entry(command, record, result); }

int PFilters::Parameters(int menuId, const _PICINFOQT* info)
{
    FXStruct* fx = entryFor(menuId);
    if (fx == nullptr) return 0;
    uint64_t slot = 0;
    InitRecord(info);
    call(fx, FXCMD_DIALOG, &m_record, &slot);
    // The answer is the low half of the slot read as a signed number, so 0xFFFFFFFF is -1.
    return static_cast<int32_t>(slot & 0xFFFFFFFFu);
}

bool PFilters::HasParameters(int menuId)
{
    FXStruct* fx = entryFor(menuId);
    if (fx == nullptr) return false;
    uint64_t slot = 0;
    InitRecord(nullptr);
    call(fx, FXCMD_HASPARAMS, &m_record, &slot);
    return (slot & 0xFFFFFFFFu) != 0;
}

int PFilters::Effect(int menuId, const _PICINFOQT* info)
{
    FXStruct* fx = entryFor(menuId);
    if (fx == nullptr) return 0;
    uint64_t slot = 0;
    InitRecord(info);
    call(fx, FXCMD_APPLY, &m_record, &slot);
    return static_cast<int32_t>(slot & 0xFFFFFFFFu);
}

void* PFilters::GetBatchPtr(int menuId)
{
    if (menuId > kLastBatchMenuId) return nullptr;
    FXStruct* fx = entryFor(menuId);
    if (fx == nullptr) return nullptr;
    uint64_t slot = 0;
    call(fx, FXCMD_BATCH, &m_record, &slot);
    // The slot carries an address here, so all 64 bits are used.
    return reinterpret_cast<void*>(slot);
}

bool PFilters::getParams(int menuId, orx::RawParams* out)
{
    FXStruct* fx = entryFor(menuId);
    if (fx == nullptr || out == nullptr) return false;
    uint64_t slot = 0;
    call(fx, FXCMD_GETPARAMS, nullptr, &slot);
    const auto* p = reinterpret_cast<const orx::RawParams*>(slot);
    if (p == nullptr) return false;
    *out = *p;
    return true;
}

bool PFilters::setParams(const orx::RawParams* params)
{
    if (params == nullptr) return false;
    // An unknown batch id yields 0 from the map, which the next line treats as no effect.
    const int menuId = m_batchMap[static_cast<int>(params->batchId)];
    FXStruct* fx = menuId ? entryFor(menuId) : nullptr;
    if (fx == nullptr) return false;
    // Here the slot carries input: the address of the parameters to set.
    uint64_t slot = reinterpret_cast<uint64_t>(params);
    call(fx, FXCMD_SETPARAMS, nullptr, &slot);
    return true;
}

bool PFilters::applyFilter(orx::PanoramaBase* document, orx::PanoImage* image, int menuId)
{
    orx::RawParams applied;
    // A null image stays null through the cast and is turned down by the other overload, so the
    // history line is reached only with a real image.
    if (!applyFilter(document, static_cast<orx::tbaseImageData*>(image), menuId, &applied)) return false;
    if (applied.length != 0) image->addToHistory(&applied);
    return true;
}

QString PFilters::Name(int menuId) const
{
    const FXStruct* fx = entryFor(menuId);
    return fx ? fx->name : QString();
}

int PFilters::getFXReach(int menuId)
{
    FXStruct* fx = entryFor(menuId);
    if (fx == nullptr) return 16;
    uint64_t slot = 16;
    call(fx, FXCMD_REACH, &m_record, &slot);
    // The reach is the signed upper half of the low 32 bits: 0x00050000 gives 5.
    return static_cast<int32_t>(slot & 0xFFFFFFFFu) >> 16;
}

// Filters the image in place, stripe by stripe, with two buffers used in turn. A finished stripe
// waits in its buffer until that buffer is needed again, so the stripe directly above the current
// one still shows its unfiltered colours to effects that read neighbouring rows. False means a
// refused image or that the module reported a failure on some stripe.
bool PFilters::applyFilter(orx::PanoramaBase* document, orx::tbaseImageData* image, int menuId, orx::RawParams* applied)
{
    if (applied) *applied = orx::RawParams{};
    if (image == nullptr || entryFor(menuId) == nullptr || !image->hasStorage()) return false;
    // Only four-channel pixels of 8 or 16 bits pass, since the transparency code handles just
    // these two layouts.
    if (!(image->pixelType == orx::PT_BGRA8 && image->bytesPerPixel == 4)
        && !(image->pixelType == orx::PT_BGRA16 && image->bytesPerPixel == 8))
        return false;
    const int h = image->height, w = image->width, p = image->bytesPerPixel;
    // Worked out in 64 bits because the allocator takes a 32-bit size; a product that is zero or
    // too large throws before anything is allocated.
    const uint64_t stripeBytes = static_cast<uint64_t>(kStripeRows) * static_cast<uint64_t>(w > 0 ? w : 0) * static_cast<uint64_t>(p);
    if (stripeBytes == 0 || stripeBytes > 0xFFFFFFFFu) throw std::bad_alloc();
    Buffer buffers[2] = {Buffer(orx::talloc(static_cast<uint32_t>(stripeBytes))), Buffer(orx::talloc(static_cast<uint32_t>(stripeBytes)))};
    if (h <= 0) return false;

    _PICINFOQT info;
    std::memset(&info, 0, sizeof info);
    info.height = h;
    info.width = w;
    info.srcLine = filterimg_get_line;
    info.sixteenBit = p == 8 ? 1 : 0;
    info.regionRight = w;
    info.regionBottom = h;
    info.document = document;
    filterimg_line_img = image;

    invertTransparency(*image);
    // Number of the stripe waiting in each buffer, -1 for none.
    int pending[2] = {-1, -1};
    bool ok = true;
    for (int s = 0; s * kStripeRows < h; ++s) {
        const int y0 = s * kStripeRows;
        const int y1 = std::min(y0 + kStripeRows, h);
        unsigned char* buf = buffers[s % 2].get();
        // Frees the buffer by storing stripe s - 2; stripe s - 1 still waits in the other one.
        if (pending[s % 2] >= 0) writeBack(*image, buf, pending[s % 2]);
        // Rows the module leaves alone keep the stripe's own pixels.
        fillStripe(*image, buf, y0, y1);
        info.regionTop = y0;
        // The bottom is the last row of the stripe itself, not the one after it.
        info.regionBottom = y1 - 1;
        // The module addresses target row r at base + r·w·p.
        info.lineBase = reinterpret_cast<unsigned char*>(reinterpret_cast<uintptr_t>(buf) - static_cast<uintptr_t>(y0) * static_cast<uintptr_t>(w) * static_cast<uintptr_t>(p));
        info.dstLine = filter_get_line;
        filter_line_buf = buf;
        filter_line_width = w;
        filter_bytesperpixel = p;
        filter_y_offset = y0;
        // A failure does not end the loop: the remaining stripes must still pass through writeBack
        // to get their transparency back.
        if (Effect(menuId, &info) == 0) ok = false;
        if (m_progress) m_progress(y0, h);
        pending[s % 2] = s;
    }
    // Stores the last stripes, which no later stripe has pushed out of their buffers.
    for (int k = 0; k < 2; ++k)
        if (pending[k] >= 0) writeBack(*image, buffers[k].get(), pending[k]);
    if (!ok) return false;

    orx::RawParams params{0, 0, nullptr};
    // Read after the run, so the caller receives the parameters the effect holds then. An effect
    // without any leaves the cleared value, and nothing enters the image's history.
    if (applied && getParams(menuId, &params) && params.length != 0) *applied = params;
    return true;
}
