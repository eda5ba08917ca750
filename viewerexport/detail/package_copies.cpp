/*
 * Copies the user's files into the package folder and keeps account of what could not be taken
 * over. Each source is first checked on disk, then given a name in the package and copied; the
 * result is remembered, so that asking again for the same path does no second copy. Failures do
 * not stop the work: the caller gets an empty name and asks for the collected problems after the
 * last file.
 */
#include "viewerexport/detail/package_copies.h"

#include "viewerexport/detail/package_names.h"
#include "viewerexport/detail/text_utils.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QImageReader>
#include <QString>

#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orx::viewer_detail {

namespace {

// The format of a picture by its first bytes: the formats the program's
// registry reads; empty for anything else.
QByteArray pictureFormat(const unsigned char* b, size_t n)
{
    if (n >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF)
        return "jpeg";
    static const unsigned char png[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    if (n >= 8 && std::memcmp(b, png, 8) == 0)
        return "png";
    // The byte order mark decides on which side the zero byte of the 16-bit version stands. 42 is
    // classic TIFF, 43 is BigTIFF.
    if (n >= 4 && ((b[0] == 'I' && b[1] == 'I' && (b[2] == 42 || b[2] == 43) && b[3] == 0) ||
                   (b[0] == 'M' && b[1] == 'M' && b[2] == 0 && (b[3] == 42 || b[3] == 43))))
        return "tiff";
    if (n >= 6 && std::memcmp(b, "8BPS", 4) == 0 && b[4] == 0 && (b[5] == 1 || b[5] == 2))
        return "psd";
    return {};
}

// The picture's header is readable: by Qt's reader for the format where
// there is one (only the header is read), else by its signature alone.
bool readablePicture(int fd)
{
    unsigned char head[16] = {};
    // pread leaves the file offset at 0. The duplicate made below shares that offset, so the image
    // reader starts at the beginning.
    const ssize_t n = ::pread(fd, head, sizeof head, 0);
    if (n <= 0)
        return false;
    const QByteArray format = pictureFormat(head, size_t(n));
    if (format.isEmpty())
        return false;
    // Without a Qt reader for the format, the signature has to suffice.
    if (!QImageReader::supportedImageFormats().contains(format))
        return true;
    QFile file;
    // AutoCloseHandle makes the QFile close its descriptor. It gets a duplicate, because
    // checkSource still closes fd itself.
    const int own = ::dup(fd);
    if (own < 0 || !file.open(own, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        if (own >= 0)
            ::close(own);
        return false;
    }
    QImageReader reader(&file, format);
    const QSize size = reader.size();
    return reader.canRead() && size.isValid() && !size.isEmpty();
}

QString tr(const char* text) { return QCoreApplication::translate("QObject", text); }

QString reasonText(Refusal r)
{
    switch (r) {
    case Refusal::Missing: return tr("nicht gefunden");
    case Refusal::Folder: return tr("ein Ordner");
    case Refusal::Special: return tr("keine gewöhnliche Datei");
    case Refusal::NotPicture: return tr("kein Bild im Format JPEG, PNG, TIFF oder PSD");
    case Refusal::CopyFailed: return tr("Kopieren fehlgeschlagen");
    case Refusal::None: break;
    }
    return {};
}

} // namespace

// stat follows symbolic links, so a link to a regular file is accepted. O_NONBLOCK keeps the open
// from hanging if the name has turned into a pipe since.
Refusal checkSource(const std::wstring& source, CopyKind kind)
{
    const QByteArray path = QFile::encodeName(QString::fromStdWString(source));
    if (path.isEmpty())
        return Refusal::Missing;
    struct stat st {};
    if (::stat(path.constData(), &st) != 0)
        return Refusal::Missing;
    if (S_ISDIR(st.st_mode))
        return Refusal::Folder;
    if (!S_ISREG(st.st_mode))
        return Refusal::Special;
    // Checked again on what is opened: the name may have changed meanwhile.
    const int fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    // A file that exists but may not be read is reported as Missing too.
    if (fd < 0)
        return Refusal::Missing;
    Refusal r = Refusal::None;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        r = Refusal::Special;
    else if (kind == CopyKind::Picture && !readablePicture(fd))
        r = Refusal::NotPicture;
    ::close(fd);
    return r;
}

// The folder must end with a separator, as names are appended directly. names may be null;
// otherwise it has to stay valid while files are added.
PackageCopies::PackageCopies(std::wstring folder, PackageNames* names) : folder_(std::move(folder)), names_(names) {}

std::wstring PackageCopies::add(const std::wstring& source, CopyKind kind)
{
    // Failed sources are remembered as well, with an empty name, so each appears only once in the
    // problem list.
    for (const auto& d : done_)
        if (d.first == source)
            return d.second;
    Refusal why = checkSource(source, kind);
    std::wstring name;
    if (why == Refusal::None) {
        name = names_ ? names_->claim(source) : fileNamePart(source);
        if (!copyFile(source, folder_ + name)) {
            why = Refusal::CopyFailed;
            name.clear();
        }
    }
    if (why != Refusal::None)
        problems_.emplace_back(source, why);
    done_.emplace_back(source, name);
    return name;
}

// Counts only copies that went wrong; sources refused by checkSource do not make this true.
bool PackageCopies::anyFailed() const
{
    for (const auto& p : problems_)
        if (p.second == Refusal::CopyFailed)
            return true;
    return false;
}

std::wstring PackageCopies::problemText() const
{
    if (problems_.empty())
        return {};
    QString list;
    // Both values go into one arg call, so a "%2" inside a path is not taken for the placeholder
    // of the reason.
    for (const auto& p : problems_)
        list += QStringLiteral("\n%1 (%2)").arg(QString::fromStdWString(p.first), reasonText(p.second));
    return tr("Folgende Dateien wurden nicht in das Paket übernommen:%1").arg(list).toStdWString();
}

} // namespace orx::viewer_detail
