#pragma once

#include <QIODevice>
#include <QString>

#include <memory>

#include <unzip.h>

// The parts of a workbook, unpacked with minizip within the limits of tablefile.h.
namespace orders::detail
{

// The unpacked content of the open entry of an archive, as a device that refuses to
// give more than MaxUnpackedBytes, or more than MaxUnpackRatio times the packed size
// once past RatioFreeBytes: a small file that unpacks to gigabytes is refused early.
class EntryDevice : public QIODevice
{
public:
    enum Fault { None, TooBig, TooPacked, Damaged };

    EntryDevice(unzFile file, qint64 packed) : m_file(file), m_packed(packed) {}

    bool isSequential() const override { return true; }
    Fault fault() const { return m_fault; }
    qint64 unpacked() const { return m_unpacked; }

protected:
    qint64 readData(char *data, qint64 maxSize) override;

    qint64 writeData(const char *, qint64) override { return -1; }

private:
    unzFile m_file;
    qint64 m_packed;
    qint64 m_unpacked = 0;
    bool m_end = false;
    Fault m_fault = None;
};

// An archive opened with minizip, closed with the object.
class Archive
{
public:
    explicit Archive(const QString &path);
    ~Archive();
    Archive(const Archive &) = delete;
    Archive &operator=(const Archive &) = delete;

    bool isOpen() const { return m_file != nullptr; }

    // Opens the entry for reading through the returned device; null when it is absent
    // or damaged, or when it says it unpacks past the limit (then limitText says so).
    std::unique_ptr<EntryDevice> open(const QString &entry, qint64 *declared = nullptr);

    // Ends reading the entry; false when it was damaged (CRC included) or past a limit.
    bool close(EntryDevice &device);

    // The entry's uncompressed content; false when it is absent, damaged or past a limit.
    bool read(const QString &entry, QByteArray *content);

    // The entry's content when it unpacks whole, undamaged and within limit bytes;
    // false otherwise, and then nothing is said about why: the entry is read again.
    bool readWhole(const QString &entry, qint64 limit, QByteArray *content);

    // Why the last entry was refused for its size; empty when none was.
    QString limitText() const { return m_limitText; }

private:
    QString limitText(EntryDevice::Fault fault) const;

    unzFile m_file;
    QString m_name;
    QString m_limitText;
};

} // namespace orders::detail
