/*
 * Loads and saves images through format modules, shared libraries whose entry procedures take a
 * selector, a record and a result slot. The constructor resolves the entry procedures, numbers
 * them with ids and builds the dialog filters, whose positions are later translated back to ids. A
 * load offers the file to the loader its extension suggests and then to each loader in turn; a
 * save goes to one format. Both fill the static fRecord just before the call, and queries such as
 * isLoader refill it, so none of those may run between filling the record and reading its results.
 */
#include "io/image_io.h"

#include "app/shell/host/config.h"
#include "app/shell/host/host_hooks.h"
#include "core/image/alloc.h"
#include "core/image/image_buffer.h"
#include "core/image/thread_pool.h"
#include "io/color_management.h"

#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QLibrary>
#include <QString>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <sys/stat.h>

using orx::_FormatLayerRecord;
using orx::_FormatRecord;

orx::_FormatRecord ImageIO::fRecord{};
// Set for the length of one load or save and null otherwise. The record set-ups read it to decide
// whether the module gets the tag procedures, so it has to be assigned before InitRecord or
// InitPreviewRecord runs.
orx::ExifTagStore* ImageIO::Exif_Info = nullptr;
// Number of images in the running batch, with progress_idx as the position of the current one.
// Zero means that InitPreviewRecord hands the module no progress procedure.
int ImageIO::progress_count = 0;
int ImageIO::progress_idx = 0;
ImageIO* Formats = nullptr;

namespace {

// The progress facade as the current registry knows it (the record holds
// plain C procedures, so the registry's host is reached through a static).
void (*g_progress)(int, int) = nullptr;
// Colour conversion for one line, chosen in the constructor: the host's own procedure or cmsLine.
// It is static because CmsBGRALineProc, which the modules call, has no object to ask.
void (*g_colourLine)(void*, unsigned char*, int) = nullptr;

void ThemeMgr(void*) {}

// Adapts applyTransformLine to the three-argument signature of g_colourLine by supplying the extra
// argument, 0, itself.
void cmsLine(void* transform, unsigned char* line, int pixels)
{
    orx::ColorManagement::applyTransformLine(transform, line, 0, pixels);
}

// Limits of the size rules (bytes of the 3- or 6-byte output pixels).
constexpr double kByteLimit = 2096103424.0;  // 1999 * 2^20
constexpr double kByteLimit2 = 4193255424.0; // 3999 * 2^20

// Bytes per pixel once the fourth channel is dropped: 4 becomes 3 and 8 becomes 6. Other sizes, 3
// for instance, are taken as they are.
int outputPixelBytes(int pixelSize)
{
    if (pixelSize == 4)
        return 3;
    if (pixelSize == 8)
        return 6;
    return pixelSize;
}

// The answers of limitsOf for one image size. side65500 implies side30000, and bytesOver2 implies
// bytesOver.
struct Limits {
    bool bytesOver, bytesOver2, side30000, side65500;
};

// Compares with "greater than", so an image exactly on a limit still passes. For 30000 x 25000 at
// 4 bytes the product is 30000 * 25000 * 3 = 2250000000, which sets bytesOver but not bytesOver2,
// and neither side flag.
Limits limitsOf(int w, int h, int pixelSize)
{
    // Each factor is widened to double first, since the product easily exceeds the range of int.
    const double b = double(w) * double(h) * double(outputPixelBytes(pixelSize));
    return {b > kByteLimit, b > kByteLimit2, w > 30000 || h > 30000, w > 65500 || h > 65500};
}

// Shows the wait cursor for the length of a scope. The savers close that scope before finishSave,
// so the normal cursor is back when an error is shown.
class OverrideCursor {
public:
    OverrideCursor()
    {
        // Override cursors need a QGuiApplication. Under a plain QCoreApplication, or none, the
        // class does nothing, and the flag keeps the destructor from restoring a cursor that was
        // never set.
        active_ = qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
        if (active_)
            QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    }
    ~OverrideCursor()
    {
        if (active_)
            QGuiApplication::restoreOverrideCursor();
    }

private:
    bool active_;
};

// Touches only the bytes A to Z, so multi-byte UTF-8 characters stay intact and the length does
// not change. preferredLoader relies on that when it compares pieces of equal length.
std::string lowerAscii(std::string s)
{
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return s;
}

// The scratch rows of MetaDataInfo: 100 rows of 100 four-byte pixels. Rows
// outside that range get a scratch row of their own, so a module that
// delivers more rows than asked cannot write past the buffer.
unsigned char* md_mem = nullptr;
unsigned char md_spare[100 * 8];

// Line procedure that MetaDataInfo hands to the loader. A row takes 400 bytes, so row 99 starts at
// 39600 and ends with the 40000-byte block. Rows outside the range share md_spare and overwrite
// each other there.
unsigned char* md_getline(void*, int row)
{
    if (row < 0 || row >= 100 || md_mem == nullptr)
        return md_spare;
    return md_mem + row * 400;
}

// The one row that saveAsPSD delivers for every row of the base image; it is allocated before the
// call and freed right after it.
unsigned char* fakeline = nullptr;
unsigned char* fakeGetLine(void*, int) { return fakeline; }

} // namespace

// ---------------------------------------------------------------------------
// Construction and binding

namespace {

// The formats modules' names, which the registry looks formats up by, and
// their German texts for the dialogs; the catalogue gives the English ones.
struct FormatName {
    const char* module;
    const char* german;
};
// The German text doubles as the key for the translation catalogue, so changing it here also needs
// a change there. The module names must match the modules' own texts byte for byte.
constexpr FormatName kFormatNames[] = {
    {"Tagged Image File Format (TIFF)", QT_TRANSLATE_NOOP("ImageIO", "TIFF-Bild (Tagged Image File Format)")},
    {"BigTIFF", QT_TRANSLATE_NOOP("ImageIO", "BigTIFF-Bild (großes TIFF)")},
    {"Adobe Photoshop", QT_TRANSLATE_NOOP("ImageIO", "Adobe Photoshop-Datei")},
    {"Photoshop Large Document", QT_TRANSLATE_NOOP("ImageIO", "Großes Photoshop-Dokument")},
    {"JPEG Image", QT_TRANSLATE_NOOP("ImageIO", "JPEG-Bild")},
    {"Portable Network Graphics (PNG)", QT_TRANSLATE_NOOP("ImageIO", "PNG-Grafik (Portable Network Graphics)")},
    {"Camera RAW", QT_TRANSLATE_NOOP("ImageIO", "Kamera-RAW")},
};

// A filter "description|patterns" with its description in the program's language.
std::string displayFilter(const std::string& filter)
{
    // Without a bar, find gives npos and substr then takes the whole string as the description.
    // Otherwise the patterns are appended again with their bar, untranslated.
    const size_t bar = filter.find('|');
    const std::string description = filter.substr(0, bar);
    const QString shown = ImageIO::displayName(description);
    return shown.toUtf8().toStdString() + (bar == std::string::npos ? std::string() : filter.substr(bar));
}

} // namespace

// Replaces a known module name at the start of the text and keeps what follows it. "JPEG Image
// (*.jpg)" becomes the translation of "JPEG-Bild" followed by " (*.jpg)"; a text with no known
// name comes back unchanged.
QString ImageIO::displayName(const std::string& moduleText)
{
    // The longest matching name wins, so the order of the table does not matter even if one name
    // should begin with another.
    const FormatName* best = nullptr;
    for (const FormatName& f : kFormatNames) {
        const size_t n = std::strlen(f.module);
        // The name alone, or the name followed by the patterns in parentheses.
        if (moduleText.compare(0, n, f.module) == 0 && (moduleText.size() == n || moduleText[n] == ' ')
            && (!best || n > std::strlen(best->module)))
            best = &f;
    }
    const QString text = QString::fromUtf8(moduleText.c_str());
    if (!best)
        return text;
    // The length of the module name is counted in bytes but used as an index into UTF-16 text.
    // This works because the names in kFormatNames are plain ASCII; a name with other characters
    // would cut at the wrong place.
    return QCoreApplication::translate("ImageIO", best->german) + text.mid(qsizetype(std::strlen(best->module)));
}

// The order matters here: the static procedures come first because AddFormat fills a record with
// them, the dialog positions must be reset before formats take theirs, and count_ must be known
// before requireFormat can search the ids.
ImageIO::ImageIO(orx::FileFilterTarget* saveDialog, orx::FileFilterTarget* openDialog, orx::ImageIOHost host)
    : openDialog_(openDialog), saveDialog_(saveDialog), host_(std::move(host))
{
    Exif_Info = nullptr;
    g_progress = host_.progress;
    g_colourLine = host_.colourLine ? host_.colourLine : cmsLine;
    // The entry for all files takes position 1 of the open dialog, which is why nextOpenIndex_
    // starts at 2. The save dialog has no such entry and starts at 1.
    openFilter_ = QCoreApplication::translate("ImageIO", "Alle Dateien (*.*)|*.*").toStdWString();
    saveFilter_.clear();
    if (openDialog_)
        openDialog_->SetFilter(openFilter_);
    if (saveDialog_)
        saveDialog_->SetFilter(saveFilter_);
    nextSaveIndex_ = 1;
    nextOpenIndex_ = 2;
    progress_count = progress_idx = 0;

    const std::wstring folder = host_.programDir + L"io/";
    // The second module continues the numbering of the first. If the first supplies 5 formats they
    // get ids 0 to 4 and the second starts at 5; if the first fails to load, the second starts at
    // 0.
    const int n = AddFormat(0, folder + StringToWStringFile(kFormatsModule));
    count_ = n + AddFormat(n, folder + StringToWStringFile(kRawModule));

    // A remembered size of zero exceeds no limit, so saveIndexToID(position) accepts every writer
    // until a real size is set up.
    rememberedWidth_ = rememberedHeight_ = rememberedPixelSize_ = 0;
    // With all flags false, qualifies does not look at the format ids, which are looked up only
    // further down.
    SetupSaveFilter(false, false, false, false);

    // The required formats; every one that is missing is named before the
    // process ends, so the user learns what the module folder lacks.
    std::wstring missing;
    const std::pair<const char*, int*> required[] = {
        {"Tagged Image File Format (TIFF)", &tiffId},
        {"BigTIFF", &bigTiffId},
        {"Adobe Photoshop", &psdId},
        {"JPEG Image", &jpegId},
    };
    for (auto& [name, id] : required) {
        requireFormat(name, id);
        if (*id < 0)
            missing += (missing.empty() ? L"\"" : L", \"") + StringToWStringFile(name) + L"\"";
    }
    // Looked up like the others but not reported when absent. psbId then stays -1, which qualifies
    // skips and call answers with 0.
    requireFormat("Photoshop Large Document", &psbId);
    if (!missing.empty()) {
        const std::wstring text = QCoreApplication::translate("ImageIO", "Benötigte Bildformate fehlen: %1.\nModulordner: %2")
                                      .arg(QString::fromStdWString(missing), QString::fromStdWString(folder))
                                      .toStdWString();
        problems_.push_back(text);
        missingFormats_ = text;
        if (host_.fatal)
            host_.fatal(text);
    }
}

// Frees the entries and withdraws the progress procedure, but only while g_progress still equals
// this object's; a different one installed by a later instance stays in place.
ImageIO::~ImageIO()
{
    for (int i = 0; i < count_; ++i) {
        auto it = formats_.find(i);
        if (it != formats_.end()) {
            delete it->second;
            formats_.erase(it);
        }
    }
    for (auto& [id, entry] : formats_)
        delete entry;
    formats_.clear();
    if (g_progress == host_.progress)
        g_progress = nullptr;
}

// Stores the first id whose module name equals the given one, or -1. The limit of 50 characters is
// longer than the names passed in, so a name that merely begins the same way does not match. Each
// lookup refills fRecord through getFileFormatName.
void ImageIO::requireFormat(const char* name, int* id)
{
    *id = -1;
    for (int i = 0; i < count_; ++i) {
        if (std::strncmp(getFileFormatName(i).c_str(), name, 50) == 0) {
            *id = i;
            return;
        }
    }
}

// Loads one module and registers each entry procedure it exports under consecutive ids from
// firstId. Returns how many there were, or 0 if the library or its first entry cannot be resolved;
// the reason then goes to problems_ and the constructor carries on.
int ImageIO::AddFormat(int firstId, const std::wstring& modulePath)
{
    const QString path = QString::fromStdWString(modulePath);
    QLibrary* lib = new QLibrary(path);
    auto entry = reinterpret_cast<orx::FormatEntryProc>(lib->resolve("IOEntry"));
    if (!entry) {
        problems_.push_back(L"Modul " + modulePath + L": " + lib->errorString().toStdWString());
        qWarning("Image-format module not loaded: %s", qPrintable(lib->errorString()));
        delete lib; // deleting the object does not unload the library
        return 0;
    }
    int count = 0;
    std::string name = "IOEntry";
    const auto setWorkers = reinterpret_cast<void (*)(int)>(lib->resolve("IOSetWorkerThreads"));
    while (entry) {
        // The map owns this entry, and the destructor deletes it.
        auto* e = new viewerIOStruct;
        e->entry = entry;
        e->setWorkers = setWorkers;
        formats_[firstId + count] = e;

        uint64_t slot = 0;
        // Cleared before InitRecord so that the record offers no tag procedures during
        // initialisation.
        Exif_Info = nullptr;
        InitRecord(nullptr, nullptr, nullptr);
        entry(orx::kSelInit, &fRecord, &slot);
        entry(orx::kSelFilter, nullptr, &slot);
        // The module answers the filter query with a pointer in the slot. The text is copied into
        // the entry, with an empty string standing in for null.
        const char* filter = reinterpret_cast<const char*>(slot);
        e->filter = filter ? filter : "";
        entry(orx::kSelCanRead, nullptr, &slot);
        if (uint32_t(slot) != 0) {
            openFilter_ += L"|" + StringToWStringFile(displayFilter(e->filter));
            if (openDialog_)
                openDialog_->SetFilter(openFilter_);
            // Only formats that can read take a position, so the positions match the entries
            // appended to openFilter_ one for one.
            e->openIndex = nextOpenIndex_++;
        }
        entry(orx::kSelCanWrite, nullptr, &slot);
        // -1 marks a format that cannot write. The save filter and the position functions test
        // just for that value; the number itself is not used as the dialog position, since that
        // depends on the image size.
        e->saveIndex = slot != 0 ? nextSaveIndex_++ : -1;

        ++count;
        char next[32];
        // The first procedure is plain "IOEntry" and the next are "IOEntry2", "IOEntry3" and so
        // on. The search stops at the first name that is not exported, so a gap in the numbering
        // hides the procedures after it.
        std::snprintf(next, sizeof next, "IOEntry%d", count + 1);
        name = next;
        entry = reinterpret_cast<orx::FormatEntryProc>(lib->resolve(name.c_str()));
    }
    delete lib;
    return count;
}

// Passes on the number of cores, capped at kMaxLoopThreads. With a cap of 8, for example, 16 cores
// would give 8. Modules that do not export the procedure are left alone.
void viewerIOStruct::tellPoolSize() const
{
    if (setWorkers)
        setWorkers(std::min(orx::FuncThread::numberOfCores(), orx::FuncThread::kMaxLoopThreads));
}

// The gateway to the modules once they are registered. An unknown id, including the -1 of a
// missing format, gives 0, which callers read as "no" or "failed". The slot may carry a number or
// a pointer, depending on the selector.
uint64_t ImageIO::call(int id, int selector, _FormatRecord* record)
{
    auto it = formats_.find(id);
    if (it == formats_.end() || !it->second->entry)
        return 0;
    uint64_t slot = 0;
    const bool save = selector == orx::kSelWrite || selector == orx::kSelWriteMultipageTiff;
    if (save)
        it->second->tellPoolSize();
    // The module's last failing system call says why a save failed.
    errno = 0;
    it->second->entry(selector, record, &slot);
    // Saved at once, before another library call can change errno. Queries pass through here as
    // well and overwrite it, so finishSave must follow the write without a query in between.
    lastCallErrno_ = errno;
    return slot;
}

// ---------------------------------------------------------------------------
// Record set-ups and the procedures placed in the record

orx::RawImageSettings orx::rawSettingsFromConfig()
{
    // The values are matched by position, so their order must follow the members of
    // RawImageSettings.
    const orx::_STITCHCONFIG& s = config.stitch;
    return {s.Raw16Bit, s.RawCameraWB, s.RawAutoWB, s.RawBrightness, s.RawColorProfile};
}

unsigned char* io_panoimg_line(void* image, int row)
{
    return orx::panoimg_get_lineH(image, row);
}

// Asks the host on each call, so changed settings take effect with the next record. A host without
// the callback gets the defaults of RawImageSettings.
orx::RawImageSettings ImageIO::rawSettings() const
{
    return host_.rawSettings ? host_.rawSettings() : orx::RawImageSettings{};
}

void ImageIO::setRawFields(orx::_FormatRecord& r) const
{
    const orx::RawImageSettings raw = rawSettings();
    r.rawAutoWB = raw.autoWB;
    r.rawCameraWB = raw.cameraWB;
    r.rawBrightness = double(raw.brightness);
    r.rawColorProfile = raw.colorProfile;
}

// Puts the shared record into its base state for a save, after which the savers add size, depth
// and line source. The record keeps the bare pointers file and xmp, so both must outlive the
// module call. iccLength and iccData are not touched here, which is why each saver calls setIcc
// afterwards.
void ImageIO::InitRecord(const char* file, const char* xmp, void* colorTransform)
{
    _FormatRecord& r = fRecord;
    r.reserved050 = 3;
    r.progress = g_progress;
    r.newLayer = NewLayerProc;
    r.newImage = NewImageProc;
    r.nextLayer = NextLayerProc;
    r.reserved070 = 1;
    r.reserved074 = 0;
    r.addExifTag = AddExifTagProc;
    // Without a tag store the module gets null procedures and a null block instead of ones that
    // would find nothing.
    r.getExifTag = Exif_Info ? GetExifTagProc : nullptr;
    r.numExifTags = Exif_Info ? NumExifTagsProc : nullptr;
    r.exifBlock = Exif_Info ? Exif_Info->rawExifBlockSlot() : nullptr;
    r.reserved0b8 = nullptr;
    r.fileName = file;
    r.inputData = nullptr;
    r.bitDepth = 0;
    // Without an image; the line-source saves fill size, depth and rows.
    r.width = r.height = 0;
    r.resX = r.resY = orx::kDpi72Fixed;
    r.reserved028 = r.tiffSave = 0;
    r.sourceLine = nullptr;
    r.sourceContext = nullptr;
    r.cmsEnabled = 0;
    r.data058 = nullptr;
    r.size054 = r.size06c = r.deliver = 0;
    r.themeMgr = ThemeMgr;
    // Points into the host's string; it stays valid only while appDataDir is not changed and this
    // object lives.
    r.appDataDir = host_.appDataDir.c_str();
    r.targetLine = nullptr;
    r.targetContext = nullptr;
    r.reserved0e0 = nullptr;
    r.sixteenBit = 0;
    r.alloc = orx::palloc;
    r.realloc = orx::prealloc;
    r.free = orx::pfree;
    setRawFields(r);
    r.sourceRelease = nullptr;
    r.reserved128 = nullptr;
    r.layered = 0;
    r.parent = nullptr;
    r.xmpPacket = xmp;
    r.colorTransform = colorTransform;
    r.colorLine = CmsBGRALineProc;
}

// Base state for loads and queries. Sources and layer procedures are null, and width and height go
// into size054 and size06c, while the record's own width and height start at 0 for the loader to
// fill. The queries pass null and zero for nearly everything.
void ImageIO::InitPreviewRecord(const char* file, orx::FormatLineProc line, orx::LoadTarget* target, int width,
                                int height, bool deliver, QWidget* parent)
{
    _FormatRecord& r = fRecord;
    r.reserved050 = 3;
    // The module reports to setProgress, not to the host directly, so that its numbers can be
    // scaled to the batch.
    r.progress = progress_count != 0 ? setProgress : nullptr;
    r.newLayer = nullptr;
    r.newImage = nullptr;
    r.nextLayer = nullptr;
    r.reserved070 = 1;
    r.reserved074 = 0;
    r.addExifTag = AddExifTagProc;
    r.getExifTag = Exif_Info ? GetExifTagProc : nullptr;
    r.numExifTags = Exif_Info ? NumExifTagsProc : nullptr;
    r.exifBlock = Exif_Info ? Exif_Info->rawExifBlockSlot() : nullptr;
    r.reserved0b8 = nullptr;
    // This runs before every read attempt, so a profile stored by a loader that then failed is
    // released before the next one tries. The old block is given to pfree and must therefore come
    // from the matching allocator.
    if (target && target->iccLength && target->iccData) {
        r.cmsEnabled = host_.cmsEnabled;
        // The target's old profile goes; the loader stores the file's there.
        orx::pfree(*target->iccData);
        *target->iccData = nullptr;
        *target->iccLength = 0;
        r.iccLength = target->iccLength;
        r.iccData = target->iccData;
    } else {
        r.cmsEnabled = 0;
        r.iccLength = nullptr;
        r.iccData = nullptr;
    }
    r.fileName = file;
    r.inputData = nullptr;
    r.bitDepth = r.width = r.height = r.resX = r.resY = r.reserved028 = r.tiffSave = 0;
    r.data058 = nullptr;
    r.size054 = width;
    r.size06c = height;
    r.deliver = deliver ? 1 : 0;
    r.themeMgr = ThemeMgr;
    r.appDataDir = host_.appDataDir.c_str();
    r.sourceLine = nullptr;
    r.sourceContext = nullptr;
    r.targetLine = line;
    r.targetContext = target ? target->context : nullptr;
    r.reserved0e0 = nullptr;
    r.sixteenBit = 0;
    r.alloc = orx::palloc;
    r.realloc = orx::prealloc;
    r.free = orx::pfree;
    setRawFields(r);
    r.sourceRelease = nullptr;
    r.reserved128 = nullptr;
    r.parent = parent;
    r.xmpPacket = nullptr;
    r.xmpBuffer = nullptr;
    r.xmpBufferSize = 0;
}

// Turns the progress within one image into progress over the batch. With 4 images, the second one
// (index 1) reporting 50 of 100 gives 50 + 100 * 1 = 150 of 400.
void ImageIO::setProgress(int done, int total)
{
    if (g_progress)
        g_progress(done + total * progress_idx, total * progress_count);
}

int ImageIO::NewImageProc() { return 1; }

// Gives the module a layer without a line source. NextLayerProc does the same and is the default
// that the layered saves replace with the caller's procedure.
void ImageIO::NewLayerProc(_FormatLayerRecord* layer)
{
    layer->reserved28 = 0;
    layer->line = nullptr;
}

void ImageIO::NextLayerProc(_FormatLayerRecord* layer)
{
    layer->reserved28 = 0;
    layer->line = nullptr;
}

// Called by a loader for each tag it finds. Null texts become empty strings and a null raw pointer
// becomes six zeros, so the store gets valid pointers. Returns 0 when no store is attached.
int ImageIO::AddExifTagProc(int tag, char* name, char* text, unsigned* raw)
{
    if (!Exif_Info)
        return 0;
    static const unsigned zero[6] = {};
    Exif_Info->addExifTag(tag, name ? name : "", text ? text : "", raw ? raw : zero);
    return 1;
}

int ImageIO::GetExifTagProc(int tag, char* buffer, int length, unsigned* raw)
{
    if (!Exif_Info)
        return 0;
    // Takes the raw values when the caller does not want them, so the store has six numbers' worth
    // of room to write to.
    unsigned scratch[6] = {};
    return Exif_Info->getExifTag(tag, buffer, length, raw ? raw : scratch) ? 1 : 0;
}

int ImageIO::NumExifTagsProc() { return Exif_Info ? Exif_Info->exifTagCount() : 0; }

// Leaves the line unchanged when there is no transform, so a module may call it whether or not
// colour management applies.
void ImageIO::CmsBGRALineProc(void* transform, unsigned char* line, int pixels)
{
    if (transform && g_colourLine)
        g_colourLine(transform, line, pixels);
}

// ---------------------------------------------------------------------------
// Format queries

bool ImageIO::ShowOptions(int id, QWidget* parent)
{
    InitPreviewRecord(nullptr, nullptr, nullptr, 0, 0, false, parent);
    fRecord.parent = parent;
    return call(id, orx::kSelShowOptions, &fRecord) != 0;
}

// Like the other queries with a record, this one resets fRecord completely. Results of a load must
// be copied out before it is called.
bool ImageIO::hasOptions(int id)
{
    InitPreviewRecord(nullptr, nullptr, nullptr, 0, 0, false, nullptr);
    return call(id, orx::kSelHasOptions, &fRecord) != 0;
}

bool ImageIO::isSaver(int id)
{
    // An id of -1 means "no format" and is answered without disturbing the record.
    if (id == -1)
        return false;
    InitPreviewRecord(nullptr, nullptr, nullptr, 0, 0, false, nullptr);
    return call(id, orx::kSelCanWrite, &fRecord) != 0;
}

bool ImageIO::isLoader(int id)
{
    if (id == -1)
        return false;
    InitPreviewRecord(nullptr, nullptr, nullptr, 0, 0, false, nullptr);
    return call(id, orx::kSelCanRead, &fRecord) != 0;
}

std::string ImageIO::getFilter(int id)
{
    InitPreviewRecord(nullptr, nullptr, nullptr, 0, 0, false, nullptr);
    // The pointer belongs to the module, so the text is copied into the returned string.
    const char* s = reinterpret_cast<const char*>(call(id, orx::kSelFilter, &fRecord));
    return s ? s : "";
}

std::string ImageIO::getFileFormatName(int id)
{
    InitPreviewRecord(nullptr, nullptr, nullptr, 0, 0, false, nullptr);
    const char* s = reinterpret_cast<const char*>(call(id, orx::kSelName, &fRecord));
    return s ? s : "";
}

bool ImageIO::Multilayer(int id)
{
    InitPreviewRecord(nullptr, nullptr, nullptr, 0, 0, false, nullptr);
    return call(id, orx::kSelMultilayer, &fRecord) != 0;
}

// Passes no record and leaves fRecord alone. LoadImgRow depends on this when it asks after a load
// and then still reads the raw fields from the record.
bool ImageIO::isRaw(int id) { return call(id, orx::kSelIsRaw, nullptr) != 0; }

// ---------------------------------------------------------------------------
// Size rules, filters and positions

bool ImageIO::qualifies(int id, bool bytesOver, bool side30000, bool side65500) const
{
    // The test for i >= 0 keeps a missing format's -1 from matching an id of -1.
    auto in = [id](std::initializer_list<int> ids) {
        for (int i : ids)
            if (i >= 0 && i == id)
                return true;
        return false;
    };
    if (bytesOver && !in({bigTiffId, psbId, jpegId}))
        return false;
    if (side65500 && !in({bigTiffId, psbId}))
        return false;
    if (side30000 && !in({bigTiffId, tiffId, psbId, jpegId}))
        return false;
    return true;
}

bool ImageIO::isFormatQualified(int id, int width, int height, int pixelSize)
{
    const Limits l = limitsOf(width, height, pixelSize);
    return qualifies(id, l.bytesOver, l.side30000, l.side65500);
}

bool ImageIO::checkForLimitedOutputFormats(int width, int height, int pixelSize)
{
    const Limits l = limitsOf(width, height, pixelSize);
    // side65500 need not be tested, because a side above 65500 is also above 30000.
    return l.bytesOver || l.side30000;
}

void ImageIO::checkFileFormatLimits(int width, int height, int pixelSize, bool* bytesOver, bool* bytesOver2,
                                    bool* side30000, bool* side65500)
{
    const Limits l = limitsOf(width, height, pixelSize);
    *bytesOver = l.bytesOver;
    *bytesOver2 = l.bytesOver2;
    *side30000 = l.side30000;
    *side65500 = l.side65500;
}

// Remembers the size so that saveIndexToID(position) can later apply the same rules as the filter
// now shown. The overload with flags does not update it.
void ImageIO::SetupSaveFilter(int width, int height, int pixelSize)
{
    rememberedWidth_ = width;
    rememberedHeight_ = height;
    rememberedPixelSize_ = pixelSize;
    const Limits l = limitsOf(width, height, pixelSize);
    SetupSaveFilter(l.bytesOver, l.bytesOver2, l.side30000, l.side65500);
}

// Rebuilds the filter from the formats that can write and fit the size. saveIndexToID and
// saveIndex repeat this loop with the same two conditions; a change to one must be made in all
// three, or dialog positions point to the wrong format.
void ImageIO::SetupSaveFilter(bool bytesOver, bool, bool side30000, bool side65500)
{
    saveFilter_.clear();
    for (int id = 0; id < count_; ++id) {
        auto it = formats_.find(id);
        if (it == formats_.end() || it->second->saveIndex == -1)
            continue;
        if (!qualifies(id, bytesOver, side30000, side65500))
            continue;
        if (!saveFilter_.empty())
            saveFilter_ += L"|";
        saveFilter_ += StringToWStringFile(displayFilter(it->second->filter));
    }
    if (saveDialog_)
        saveDialog_->SetFilter(saveFilter_);
}

int ImageIO::saveIndexToID(int position)
{
    return saveIndexToID(rememberedWidth_, rememberedHeight_, rememberedPixelSize_, position);
}

// Counts the listed formats from 1 until it reaches the position. If ids 0, 2 and 3 are writers
// that fit and id 1 is not, position 2 gives id 2. A position beyond the list gives id 1.
int ImageIO::saveIndexToID(int width, int height, int pixelSize, int position)
{
    const Limits l = limitsOf(width, height, pixelSize);
    int pos = 0;
    for (int id = 0; id < count_; ++id) {
        auto it = formats_.find(id);
        if (it == formats_.end() || it->second->saveIndex == -1)
            continue;
        if (!qualifies(id, l.bytesOver, l.side30000, l.side65500))
            continue;
        if (++pos == position)
            return id;
    }
    return 1;
}

// The reverse of saveIndexToID: the number of listed formats up to and including id. If id itself
// is not listed, the result is the position of the nearest listed format before it, or 0 if there
// is none.
int ImageIO::saveIndex(int width, int height, int pixelSize, int id)
{
    if (id < 0)
        return 0;
    const Limits l = limitsOf(width, height, pixelSize);
    int pos = 0;
    for (int i = 0; i <= id && i < count_; ++i) {
        auto it = formats_.find(i);
        if (it == formats_.end() || it->second->saveIndex == -1)
            continue;
        if (qualifies(i, l.bytesOver, l.side30000, l.side65500))
            ++pos;
    }
    return pos;
}

// Searches for the position handed out by AddFormat. Without a match, as for the all-files entry
// at position 1, the result is 0, which is also the id of the first format.
int ImageIO::loadIndexToID(int openPosition)
{
    for (auto& [id, e] : formats_)
        if (e->openIndex != 0 && e->openIndex == openPosition)
            return id;
    return 0;
}

int ImageIO::loadIndex(int id)
{
    auto it = formats_.find(id);
    return it == formats_.end() ? 0 : it->second->openIndex;
}

// ---------------------------------------------------------------------------
// Loading

int ImageIO::preferredLoader(const char* file)
{
    const QString name = QString::fromUtf8(file ? file : "");
    // Only the part after the last slash counts, so a dot in a folder name is not taken for the
    // start of an extension.
    const QString base = name.section(QLatin1Char('/'), -1);
    const int dot = base.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return -1;
    const std::string ext = lowerAscii(base.mid(dot + 1).toUtf8().toStdString());
    if (ext.empty())
        return -1;
    for (int id = 0; id < count_; ++id) {
        if (!isLoader(id))
            continue;
        const std::string filter = getFilter(id);
        const size_t bar = filter.find('|');
        if (bar == std::string::npos)
            continue;
        // Starts at the bar so that dots in the description are ignored, then looks at each dot in
        // the patterns. Only as many characters as the extension has are compared, so "tif" also
        // matches a pattern "*.tiff".
        for (size_t p = filter.find('.', bar); p != std::string::npos; p = filter.find('.', p + 1)) {
            // Too few characters follow this dot to hold the extension.
            if (p + ext.size() >= filter.size())
                continue;
            if (lowerAscii(filter.substr(p + 1, ext.size())) == ext)
                return id;
        }
    }
    return -1;
}

// Runs attempt until one returns true, the favourite first. A favourite that failed comes up again
// in the loop, so attempt must cope with being run twice for the same id.
template <class Attempt> bool ImageIO::searchLoaders(const char* file, Attempt attempt)
{
    const int preferred = preferredLoader(file);
    if (preferred >= 0 && attempt(preferred))
        return true;
    for (int id = 0; id < count_; ++id)
        if (isLoader(id) && attempt(id))
            return true;
    return false;
}

// One read attempt with one format. It fills the record, calls the module and notes in lastLoad_
// why a read failed; raw, when given, takes precedence over the host's settings.
bool ImageIO::tryPreview(const char* file, orx::FormatLineProc line, orx::LoadTarget* target, int width, int height,
                         bool deliver, int formatId, bool sixteenBit, const orx::RawImageSettings* raw)
{
    if (formatId == -1 || !isLoader(formatId))
        return false;
    const orx::RawImageSettings settings = raw ? *raw : rawSettings();
    // For raw files the raw settings can turn a 16-bit request down to 8 bits but cannot raise an
    // 8-bit one. isLoader and this question come before InitPreviewRecord because isLoader would
    // wipe the filled record.
    bool want16 = sixteenBit;
    if (want16 && isRaw(formatId))
        want16 = settings.sixteenBit != 0;
    InitPreviewRecord(file, line, target, width, height, deliver, nullptr);
    fRecord.sixteenBit = want16 ? 1 : 0;
    if (raw) {
        fRecord.rawBrightness = double(raw->brightness);
        fRecord.rawCameraWB = raw->cameraWB;
        fRecord.rawAutoWB = raw->autoWB;
        fRecord.rawColorProfile = raw->colorProfile;
    }
    const uint32_t status = uint32_t(call(formatId, orx::kSelRead, &fRecord));
    // A file that is too large was at least recognised, so this outcome and its size are kept: a
    // later "not read" changes the outcome only while it is still NotRecognised.
    if (status == orx::kFormatTooLarge) {
        lastLoad_.outcome = LoadOutcome::TooLarge;
        lastLoad_.width = fRecord.width;
        lastLoad_.height = fRecord.height;
    } else if (status == orx::kFormatNotRead && lastLoad_.outcome == LoadOutcome::NotRecognised) {
        lastLoad_.outcome = LoadOutcome::Damaged;
    }
    return orx::formatStatusRead(status);
}

// Returns the id of the format that read the file, or -1. On success fRecord still holds that
// module's results, and the callers copy them from there.
int ImageIO::previewThroughLoaders(const char* file, orx::FormatLineProc line, orx::LoadTarget* target, int width,
                                   int height, bool deliver, bool sixteenBit, const orx::RawImageSettings* raw)
{
    int used = -1;
    lastLoad_ = LoadReport{};
    try {
        if (!searchLoaders(file, [&](int id) {
                if (!tryPreview(file, line, target, width, height, deliver, id, sixteenBit, raw))
                    return false;
                used = id;
                return true;
            }))
            used = -1;
    } catch (...) {
        used = -1;
    }
    if (used >= 0)
        lastLoad_ = LoadReport{LoadOutcome::Read, fRecord.width, fRecord.height};
    return used;
}

void ImageIO::copyRecordToPreview(orx::_PreviewStruct* preview, int formatId) const
{
    preview->width = fRecord.width;
    preview->height = fRecord.height;
    preview->resX = fRecord.resX;
    preview->resY = fRecord.resY;
    preview->bitDepth = fRecord.bitDepth;
    preview->moduleValue1 = fRecord.moduleValue1;
    preview->moduleValue2 = fRecord.moduleValue2;
    preview->formatId = formatId;
}

// Loads an image through the line procedure as one member of a batch and describes it in preview.
// If the load fails, preview holds just the presets below, with size and depth zero.
bool ImageIO::LoadImgRow(const char* file, orx::FormatLineProc line, orx::LoadTarget* target, int width, int height,
                         bool deliver, orx::_PreviewStruct* preview, int batchPos, int batchSize,
                         orx::ExifTagStore* exif, bool sixteenBit, const orx::RawImageSettings* raw)
{
    // Without a line procedure no progress is reported.
    progress_count = line ? batchSize : 0;
    progress_idx = batchPos;
    std::memset(preview, 0, sizeof *preview);
    preview->raw16Bit = 1;
    preview->rawCameraWB = 1;
    preview->rawAutoWB = 1;
    preview->rawBrightness = 1.0f;
    preview->rawColorProfile = 1;
    Exif_Info = exif;
    const int used = previewThroughLoaders(file, line, target, width, height, deliver, sixteenBit, raw);
    const bool ok = used >= 0;
    if (ok) {
        const orx::RawImageSettings settings = raw ? *raw : rawSettings();
        copyRecordToPreview(preview, used);
        if (isRaw(used)) {
            // Raw images are described by the setting, not by the module's depth: three channels
            // of 16 bits make 48, three of 8 bits make 24.
            preview->bitDepth = settings.sixteenBit ? 48 : 24;
            preview->raw16Bit = settings.sixteenBit ? 1 : 0;
            preview->rawCameraWB = fRecord.rawCameraWB;
            preview->rawAutoWB = fRecord.rawAutoWB;
            preview->rawBrightness = float(fRecord.rawBrightness);
            preview->rawColorProfile = fRecord.rawColorProfile;
        }
    }
    // Both statics are reset so that later queries and loads get neither this batch's progress nor
    // a tag store that may be gone by then.
    progress_count = 0;
    Exif_Info = nullptr;
    return ok;
}

bool ImageIO::PreviewInfo(const char* file, orx::FormatLineProc line, orx::LoadTarget* target, int width,
                          int height, bool deliver, orx::_PreviewStruct* preview, orx::ExifTagStore* exif)
{
    std::memset(preview, 0, sizeof *preview);
    Exif_Info = exif;
    const int used = previewThroughLoaders(file, line, target, width, height, deliver, false, nullptr);
    const bool ok = used >= 0;
    if (ok)
        copyRecordToPreview(preview, used);
    Exif_Info = nullptr;
    return ok;
}

// Reads size and tags by loading the image at a requested 100 x 100 into a scratch block, whose
// pixels are then discarded.
bool ImageIO::MetaDataInfo(const char* file, orx::_PreviewStruct* preview, orx::ExifTagStore* exif)
{
    Exif_Info = exif;
    std::memset(preview, 0, sizeof *preview);
    // 100 rows of 400 bytes. A failed allocation is answered with false instead of an exception.
    md_mem = new (std::nothrow) unsigned char[40000];
    if (!md_mem) {
        Exif_Info = nullptr;
        return false;
    }
    bool ok = PreviewInfo(file, md_getline, nullptr, 100, 100, true, preview, exif);
    // A loader may report success without a usable size; that counts as a failure here.
    if (preview->width < 1 || preview->height < 1)
        ok = false;
    Exif_Info = nullptr;
    delete[] md_mem;
    md_mem = nullptr;
    return ok;
}

bool ImageIO::tryXMPRead(const char* file, int formatId, char* buffer, int size)
{
    if (formatId == -1 || !isLoader(formatId))
        return false;
    InitPreviewRecord(file, nullptr, nullptr, 0, 0, false, nullptr);
    // Set after InitPreviewRecord, which clears both buffer fields.
    fRecord.xmpBuffer = buffer;
    fRecord.xmpBufferSize = size;
    const uint32_t status = uint32_t(call(formatId, orx::kSelReadXmp, &fRecord));
    return orx::formatStatusRead(status);
}

// Returns the XMP text up to its first zero byte, or an empty string if no loader supplies one.
std::string ImageIO::readXMPData(const char* file)
{
    // The module is told 4096 bytes while the buffer has 5000, so zeros follow even a text that
    // fills its share completely. Clearing it for each attempt keeps the remains of a failed
    // loader out of the next result.
    std::vector<char> buffer(5000, 0);
    bool ok = false;
    try {
        ok = searchLoaders(file, [&](int id) {
            std::memset(buffer.data(), 0, 5000);
            return tryXMPRead(file, id, buffer.data(), 4096);
        });
    } catch (...) {
        ok = false;
    }
    if (!ok)
        return {};
    buffer.back() = 0;
    return std::string(buffer.data());
}

// ---------------------------------------------------------------------------
// Saving

bool ImageIO::finishSave(bool written, const char* file)
{
    if (!written) {
        const std::wstring title = QCoreApplication::translate("ImageIO", "Fehler").toStdWString();
        QString reason;
        struct stat st {};
        // The target itself is examined first: if the path is a folder or a device, that explains
        // the failure better than the errno left by the module.
        if (file && ::stat(file, &st) == 0 && !S_ISREG(st.st_mode))
            reason = S_ISDIR(st.st_mode) ? QString::fromLocal8Bit(std::strerror(EISDIR))
                                         : QCoreApplication::translate("ImageIO", "Das Ziel ist keine gewöhnliche Datei.");
        else if (file && lastCallErrno_ != 0)
            reason = QString::fromLocal8Bit(std::strerror(lastCallErrno_));
        QString message = QCoreApplication::translate("ImageIO", "Fehler beim Speichern! Bild wurde nicht gespeichert.");
        if (!reason.isEmpty())
            message += QStringLiteral("\n") + reason;
        const std::wstring text = message.toStdWString();
        lastError_ = text;
        if (host_.showError)
            host_.showError(title, text);
        else if (const orx::HostHooks& ends = orx::hostHooks(); ends.messageBoxError)
            ends.messageBoxError(text, title);
    }
    return written;
}

// Stores the addresses of the caller's variables, not their values. The saver's own parameters
// serve for this, and they live until the module call has returned. Without a profile iccData is
// null.
static void setIcc(orx::_FormatRecord& r, unsigned char*& icc, int& iccLength)
{
    r.iccLength = &iccLength;
    r.iccData = icc ? &icc : nullptr;
}

// Saves without tags, XMP or an adjustable resolution, and with tiffSave set. The module pulls the
// rows through the source's getLine and context.
bool ImageIO::saveAsTIFF(orx::_SimpleImage* source, const char* file, unsigned char* icc, int iccLength)
{
    bool written;
    {
        OverrideCursor cursor;
        InitRecord(file, nullptr, nullptr);
        // 8 bytes per pixel means four channels of 16 bits; every other size is treated as 8 bits
        // per channel. The other savers that take a source decide in the same way.
        const bool is16 = source->bytesPerPixel == 8;
        fRecord.bitDepth = is16 ? orx::kBitDepth16 : 0;
        fRecord.width = source->width;
        fRecord.height = source->height;
        fRecord.resX = fRecord.resY = orx::kDpi72Fixed;
        fRecord.sourceLine = source->getLine;
        fRecord.sourceRelease = source->releaseLine;
        fRecord.sourceContext = source->context;
        fRecord.sixteenBit = is16 ? 1 : 0;
        fRecord.tiffSave = 1;
        setIcc(fRecord, icc, iccLength);
        written = call(tiffId, orx::kSelWrite, &fRecord) != 0;
    }
    return finishSave(written, file);
}

bool ImageIO::saveLines(orx::_SimpleImage* source, orx::ExifTagStore* exif, const char* file, int formatId,
                        const char* xmp, unsigned char* icc, int iccLength, double dpi)
{
    bool written;
    {
        OverrideCursor cursor;
        // Must come before InitRecord, which looks at Exif_Info to decide whether the module can
        // ask for tags.
        Exif_Info = exif;
        if (exif)
            exif->adjustSoftwareName();
        InitRecord(file, xmp, nullptr);
        const bool is16 = source->bytesPerPixel == 8;
        fRecord.bitDepth = is16 ? orx::kBitDepth16 : 0;
        fRecord.width = source->width;
        fRecord.height = source->height;
        // The resolution is stored in fixed point with 16 fractional bits: 300 dpi becomes 300 *
        // 65536 = 19660800.
        fRecord.resX = fRecord.resY = int32_t(dpi * 65536.0);
        fRecord.sourceLine = source->getLine;
        fRecord.sourceRelease = source->releaseLine;
        fRecord.sourceContext = source->context;
        fRecord.cmsEnabled = host_.cmsEnabled;
        fRecord.sixteenBit = is16 ? 1 : 0;
        setIcc(fRecord, icc, iccLength);
        written = call(formatId, orx::kSelWrite, &fRecord) != 0;
        Exif_Info = nullptr;
    }
    return finishSave(written, file);
}

// Saves a layered file. The layers come from nextLayer, while the base image is made of black
// rows, all served from a single zeroed line.
bool ImageIO::saveAsPSD(orx::_SimpleImage* source, const char* file, bool, orx::FormatLayerProc nextLayer,
                        unsigned char* icc, int iccLength)
{
    bool written = false;
    {
        OverrideCursor cursor;
        // Negative sizes count as 0, and the product is formed in size_t so that wide lines do not
        // overflow int. At least one byte is allocated.
        const size_t lineBytes = size_t(std::max(source->width, 0)) * size_t(std::max(source->bytesPerPixel, 0));
        fakeline = new (std::nothrow) unsigned char[lineBytes ? lineBytes : 1]();
        if (fakeline) {
            InitRecord(file, nullptr, nullptr);
            const bool is16 = source->bytesPerPixel == 8;
            fRecord.bitDepth = is16 ? orx::kBitDepth16 : 0;
            fRecord.width = source->width;
            fRecord.height = source->height;
            fRecord.resX = fRecord.resY = orx::kDpi72Fixed;
            fRecord.reserved028 = fRecord.tiffSave = 0;
            fRecord.sourceLine = fakeGetLine;
            fRecord.sourceContext = nullptr;
            fRecord.layered = 1;
            setIcc(fRecord, icc, iccLength);
            fRecord.sixteenBit = is16 ? 1 : 0;
            fRecord.nextLayer = nextLayer;
            written = call(psdId, orx::kSelWrite, &fRecord) != 0;
            delete[] fakeline;
            fakeline = nullptr;
            // Puts the neutral procedure back, so the static record does not keep the caller's.
            fRecord.nextLayer = NextLayerProc;
        }
    }
    return finishSave(written, file);
}

// Writes the pages that nextLayer delivers into one file. InitRecord has left sourceLine null, so
// there is no base image here.
bool ImageIO::saveAsMultipleTIFF(int width, int height, bool sixteenBit, const char* file, bool,
                                 orx::FormatLayerProc nextLayer, unsigned char* icc, int iccLength)
{
    bool written;
    {
        OverrideCursor cursor;
        InitRecord(file, nullptr, nullptr);
        fRecord.bitDepth = sixteenBit ? orx::kBitDepth16 : 0;
        fRecord.width = width;
        fRecord.height = height;
        fRecord.resX = fRecord.resY = orx::kDpi72Fixed;
        fRecord.reserved028 = fRecord.tiffSave = 0;
        setIcc(fRecord, icc, iccLength);
        fRecord.sixteenBit = sixteenBit ? 1 : 0;
        fRecord.nextLayer = nextLayer;
        written = call(tiffId, orx::kSelWriteMultipageTiff, &fRecord) != 0;
        fRecord.nextLayer = NextLayerProc;
    }
    return finishSave(written, file);
}

// Compresses in memory and returns the block, or null on failure, in which case size is untouched.
// The block has to go back through freeJPGMem, because the module that made it also releases it.
unsigned char* ImageIO::writeJPG2Mem(unsigned char* pixels, int width, int height, int* size)
{
    InitPreviewRecord(nullptr, nullptr, nullptr, 0, 0, false, nullptr);
    fRecord.data058 = pixels;
    fRecord.size054 = width;
    fRecord.size06c = height;
    if (uint32_t(call(jpegId, orx::kSelJpegToMemory, &fRecord)) == 0)
        return nullptr;
    // The module reuses the input fields for its answer: size054 held the width and now holds the
    // byte count, and data058 now points to the compressed block. Both must be read before a query
    // resets the record.
    if (size)
        *size = fRecord.size054;
    return fRecord.data058;
}

void ImageIO::freeJPGMem(unsigned char* block)
{
    InitPreviewRecord(nullptr, nullptr, nullptr, 0, 0, false, nullptr);
    fRecord.data058 = block;
    call(jpegId, orx::kSelFreeJpegMemory, &fRecord);
}

// ---------------------------------------------------------------------------
// Path helpers

std::wstring StringToWStringFile(const std::string& utf8)
{
    return QString::fromUtf8(utf8.data(), qsizetype(utf8.size())).toStdWString();
}

// The flag has no effect; the result is UTF-8 either way.
std::string WStringToStringFile(const std::wstring& wide, bool)
{
    return QString::fromStdWString(wide).toUtf8().toStdString();
}

// Returns the folder with a closing slash, ready for a file name to be appended. "a/b.tif" gives
// "a/" and "/b.tif" gives "/", while "b.tif" and "./b.tif" both give an empty string.
std::wstring ExtractFilePath(const std::wstring& path)
{
    const size_t slash = path.find_last_of(L'/');
    std::wstring folder = slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
    if (folder == L".")
        folder.clear();
    if (slash == 0)
        folder = L"/";
    if (!folder.empty() && folder.back() != L'/')
        folder += L'/';
    return folder;
}

// Returns the extension without its dot, so "a/b.tif" gives "tif". A dot before the last slash
// belongs to a folder: "v1.2/name" gives an empty string.
std::wstring ExtractFileExt(const std::wstring& path)
{
    const size_t slash = path.find_last_of(L'/');
    const size_t start = slash == std::wstring::npos ? 0 : slash + 1;
    const size_t dot = path.find_last_of(L'.');
    if (dot == std::wstring::npos || dot < start)
        return {};
    return path.substr(dot + 1);
}

// Expects the new extension with its dot, unlike what ExtractFileExt returns. Only the last
// extension is replaced: "a.b.jpg" with ".tif" gives "a.b.tif". A name without one, as in
// "v1.2/name", just gets it appended.
std::wstring ChangeFileExt(const std::wstring& path, const std::wstring& newExtWithDot)
{
    const size_t slash = path.find_last_of(L'/');
    const size_t start = slash == std::wstring::npos ? 0 : slash + 1;
    const size_t dot = path.find_last_of(L'.');
    std::wstring result = path;
    if (dot != std::wstring::npos && dot >= start)
        result.erase(dot);
    return result + newExtWithDot;
}
