/*
 * Reads workbook parts from a ZIP archive through minizip, within the limits of tablerows.h.
 * Archive::open finds an entry and refuses it on the sizes its header declares. The EntryDevice it
 * returns reads the archive's current entry and refuses it on the sizes actually unpacked. close,
 * read and readWhole end the entry with unzCloseCurrentFile, and only size faults leave a reason
 * in m_limitText.
 */
#include "orders/xlsxarchive.h"

#include "orders/ordertexts.h"
#include "orders/tablerows.h"

#include <QFile>
#include <QFileInfo>

namespace orders::detail
{

namespace
{

QString megabytes(qint64 bytes)
{
    return QString::number(bytes / (1024 * 1024));
}

} // namespace

qint64 EntryDevice::readData(char *data, qint64 maxSize)
{
    if (m_fault != None || m_end)
        return -1;
    // A single request is capped at 1 MB so that it fits minizip's unsigned count and its int
    // result.
    const int want = static_cast<int>(qMin<qint64>(maxSize, 1 << 20));
    const int got = unzReadCurrentFile(m_file, data, static_cast<unsigned>(want));
    if (got < 0) {
        m_fault = Damaged;
        return -1;
    }
    // A negative result is minizip's error and zero is its end; both end the data for good,
    // because every later call returns -1 at once.
    if (got == 0) {
        m_end = true;
        return -1;
    }
    m_unpacked += got;
    if (m_unpacked > MaxUnpackedBytes) {
        m_fault = TooBig;
        return -1;
    }
    // Checked after each chunk. An entry of 100 KB packed is refused once it is past 8 MB and past
    // 20,000 KB (200 × 100 KB); the chunk that crossed the limit is not handed out.
    if (m_unpacked > RatioFreeBytes && m_unpacked > m_packed * MaxUnpackRatio) {
        m_fault = TooPacked;
        return -1;
    }
    return got;
}

Archive::Archive(const QString &path)
    : m_file(unzOpen64(QFile::encodeName(path).constData())), m_name(QFileInfo(path).fileName())
{
}

Archive::~Archive()
{
    if (m_file)
        unzClose(m_file);
}

std::unique_ptr<EntryDevice> Archive::open(const QString &entry, qint64 *declared)
{
    // minizip's value for a name match that ignores case.
    constexpr int caseInsensitive = 2;
    if (!m_file || unzLocateFile(m_file, entry.toUtf8().constData(), caseInsensitive) != UNZ_OK)
        return nullptr;
    unz_file_info64 info = {};
    if (unzGetCurrentFileInfo64(m_file, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
        return nullptr;
    // What the archive declares is refused at once; what it hides, while reading.
    const bool tooBig = info.uncompressed_size > static_cast<ZPOS64_T>(MaxUnpackedBytes);
    const bool tooPacked = info.uncompressed_size > static_cast<ZPOS64_T>(RatioFreeBytes) &&
                           info.uncompressed_size > info.compressed_size * MaxUnpackRatio;
    if (tooBig || tooPacked) {
        m_limitText = limitText(tooBig ? EntryDevice::TooBig : EntryDevice::TooPacked);
        return nullptr;
    }
    if (unzOpenCurrentFile(m_file) != UNZ_OK)
        return nullptr;
    if (declared)
        *declared = static_cast<qint64>(info.uncompressed_size);
    auto device = std::make_unique<EntryDevice>(m_file, static_cast<qint64>(info.compressed_size));
    // With Unbuffered, reads go straight to readData. The device reads whichever entry is current
    // in m_file, so it serves only until the next open or close on this archive.
    device->open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    return device;
}

bool Archive::close(EntryDevice &device)
{
    const int closed = unzCloseCurrentFile(m_file);
    // A damaged entry, or one the close rejects, fails without a limit text.
    if (device.fault() == EntryDevice::TooBig || device.fault() == EntryDevice::TooPacked)
        m_limitText = limitText(device.fault());
    return device.fault() == EntryDevice::None && closed == UNZ_OK;
}

bool Archive::read(const QString &entry, QByteArray *content)
{
    content->clear();
    std::unique_ptr<EntryDevice> device = open(entry);
    if (!device)
        return false;
    char buffer[65536];
    qint64 got = 0;
    while ((got = device->read(buffer, sizeof buffer)) > 0)
        content->append(buffer, static_cast<int>(got));
    if (!close(*device)) {
        content->clear();
        return false;
    }
    return true;
}

bool Archive::readWhole(const QString &entry, qint64 limit, QByteArray *content)
{
    content->clear();
    // A refusal here must not show in limitText, so the text from before is put back.
    const QString limitBefore = m_limitText;
    qint64 declared = 0;
    std::unique_ptr<EntryDevice> device = open(entry, &declared);
    m_limitText = limitBefore;
    if (!device)
        return false;
    // A declared size past limit skips reading, and otherwise reading stops at the first chunk
    // that would pass limit. The entry is closed directly rather than through close, so no limit
    // text is set.
    bool whole = declared <= limit;
    if (whole)
        content->reserve(int(declared));
    char buffer[65536];
    qint64 got = 0;
    while (whole && (got = device->read(buffer, sizeof buffer)) > 0) {
        whole = content->size() + got <= limit;
        if (whole)
            content->append(buffer, static_cast<int>(got));
    }
    const int closed = unzCloseCurrentFile(m_file);
    if (!whole || device->fault() != EntryDevice::None || closed != UNZ_OK) {
        content->clear();
        return false;
    }
    return true;
}

QString Archive::limitText(EntryDevice::Fault fault) const
{
    if (fault == EntryDevice::TooBig)
        return Texts::tr("Книга %1 не загружена: в распакованном виде она больше %2 МБ (загружаются книги до %2 МБ).")
            .arg(m_name, megabytes(MaxUnpackedBytes));
    return Texts::tr("Книга %1 не загружена: она сжата больше чем в %2 раз, так сжимаются только повреждённые или "
                     "подложные файлы.")
        .arg(m_name)
        .arg(MaxUnpackRatio);
}

} // namespace orders::detail
