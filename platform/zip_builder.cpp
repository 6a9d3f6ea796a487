/*
 * Writes zip archives with zlib. ZipEntry::Deflate checks a name and compresses its bytes.
 * ZipBuilder, into a string, or ZipWriter, into a TemporaryFile through a 1 MiB buffer, then
 * appends each entry's local header and data and keeps its Entry record. At Finish or Commit the
 * central directory and the end records are built from those kept records. Both classes use the
 * same serializers, so they give the same layout, and every entry carries one DOS time and date.
 */
#include "platform/zip.h"

#include <zlib.h>

#include <limits>

#include "platform/exception.h"
#include "platform/files.h"
#include "platform/format.h"

namespace plat {

namespace {

constexpr uint32_t kMax32 = 0xFFFFFFFFu;
constexpr uint16_t kMax16 = 0xFFFFu;
constexpr uint16_t kUtf8 = 0x0800;  // general purpose flag: names in UTF-8
constexpr uint16_t kDeflate = 8;

// Little-endian: 0x1234 appends the byte 0x34, then 0x12.
void U16(std::string& out, uint16_t v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>(v >> 8));
}
void U32(std::string& out, uint32_t v) {
    U16(out, static_cast<uint16_t>(v & 0xFFFF));
    U16(out, static_cast<uint16_t>(v >> 16));
}
void U64(std::string& out, uint64_t v) {
    U32(out, static_cast<uint32_t>(v & kMax32));
    U32(out, static_cast<uint32_t>(v >> 32));
}

// Deflate at the default level: raw (no header, as zip entries carry it) with windowBits
// -MAX_WBITS, gzip-framed with MAX_WBITS + 16.
std::string Deflate(std::string_view bytes, int windowBits = -MAX_WBITS) {
    z_stream zs{};
    // The whole input is compressed in one call with Z_FINISH, into an output sized by
    // deflateBound, the worst case for this input size.
    if (deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw Exception("Erro ao compactar o arquivo zip.");
    std::string out(deflateBound(&zs, static_cast<uLong>(bytes.size())), '\0');
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    zs.avail_in = static_cast<uInt>(bytes.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    const int rc = deflate(&zs, Z_FINISH);
    // The output is trimmed and the stream ended before the result is checked, so zlib's state is
    // released even when compression fails.
    out.resize(zs.total_out);
    deflateEnd(&zs);
    if (rc != Z_STREAM_END) throw Exception("Erro ao compactar o arquivo zip.");
    return out;
}

}  // namespace

std::string GzipCompress(std::string_view bytes) { return Deflate(bytes, MAX_WBITS + 16); }

namespace {

void DosTimeDate(TDateTime modified, uint16_t& dosTime, uint16_t& dosDate) {
    const plat::DateTimeParts p = DecodeDateTime(modified);
    // A DOS date holds the years 1980 to 2107 as a 7-bit offset, so 1975 is stored as 1980 and
    // 2200 as 2107.
    const int year = p.year < 1980 ? 1980 : (p.year > 2107 ? 2107 : p.year);
    // Seconds are kept in 2-second steps, so 14:30:37 gives (14<<11)|(30<<5)|18, which is 29650.
    dosTime = static_cast<uint16_t>((p.hour << 11) | (p.minute << 5) | (p.second / 2));
    dosDate = static_cast<uint16_t>(((year - 1980) << 9) | (p.month << 5) | p.day);
}

// The local header of an entry, its name and its compressed bytes; `e.offset` is where they start.
void AppendLocalEntry(std::string& out, const ZipBuilder::Entry& e, uint16_t dosTime, uint16_t dosDate) {
    U32(out, 0x04034b50);
    U16(out, 20);  // version needed: Deflate
    U16(out, kUtf8);
    U16(out, kDeflate);
    U16(out, dosTime);
    U16(out, dosDate);
    U32(out, e.crc);
    // The CRC and both sizes are known before the header is written, because the entry was
    // compressed first, so no data descriptor follows the data.
    U32(out, static_cast<uint32_t>(e.compressedSize));
    U32(out, static_cast<uint32_t>(e.size));
    // This cast fits for names from ZipEntry::Deflate, which refuses any name longer than 65,535
    // bytes.
    U16(out, static_cast<uint16_t>(e.name.size()));
    U16(out, 0);  // no extra field
    out += e.name;
}

// One record of the central directory.
void AppendDirectoryRecord(std::string& out, const ZipBuilder::Entry& e, uint16_t dosTime, uint16_t dosDate) {
    // From 0xFFFFFFFF upward the offset field holds all ones, and the real offset goes into a
    // 12-byte Zip64 extra field: a 2-byte id, a 2-byte size and the 8-byte value. Version 45 is
    // then stated as the version needed.
    const bool offset64 = e.offset >= kMax32;
    U32(out, 0x02014b50);
    U16(out, offset64 ? 45 : 20);  // made by: MS-DOS attributes, this version
    U16(out, offset64 ? 45 : 20);  // needed
    U16(out, kUtf8);
    U16(out, kDeflate);
    U16(out, dosTime);
    U16(out, dosDate);
    U32(out, e.crc);
    U32(out, static_cast<uint32_t>(e.compressedSize));
    U32(out, static_cast<uint32_t>(e.size));
    U16(out, static_cast<uint16_t>(e.name.size()));
    U16(out, offset64 ? 12 : 0);  // extra field length
    U16(out, 0);                   // comment
    U16(out, 0);                   // disk
    U16(out, 0);                   // internal attributes
    U32(out, 0);                   // external attributes
    U32(out, offset64 ? kMax32 : static_cast<uint32_t>(e.offset));
    out += e.name;
    if (offset64) {
        U16(out, 0x0001);  // Zip64 extended information: the local header's offset
        U16(out, 8);
        U64(out, e.offset);
    }
}

// The records that close the archive, after a central directory of `count` records that
// starts at `directoryStart` and takes `directorySize` bytes.
void AppendEndRecords(std::string& out, uint64_t count, uint64_t directoryStart, uint64_t directorySize) {
    // The Zip64 end record comes right after the directory, so a directory at offset 100 of 50
    // bytes puts the record at 150, and its locator points there.
    const uint64_t record64Start = directoryStart + directorySize;
    // When any value overflows its classic field, all four classic fields are set to all ones,
    // which sends readers to the Zip64 record.
    const bool zip64 = count >= kMax16 || directoryStart >= kMax32 || directorySize >= kMax32;
    if (zip64) {
        U32(out, 0x06064b50);
        // 44 is the count of bytes after this field: 2+2+4+4+8+8+8+8.
        U64(out, 44);  // size of the rest of this record
        U16(out, 45);
        U16(out, 45);
        U32(out, 0);
        U32(out, 0);
        U64(out, count);
        U64(out, count);
        U64(out, directorySize);
        U64(out, directoryStart);
        U32(out, 0x07064b50);  // its locator
        U32(out, 0);
        U64(out, record64Start);
        U32(out, 1);
    }
    U32(out, 0x06054b50);
    U16(out, 0);
    U16(out, 0);
    U16(out, zip64 ? kMax16 : static_cast<uint16_t>(count));
    U16(out, zip64 ? kMax16 : static_cast<uint16_t>(count));
    U32(out, zip64 ? kMax32 : static_cast<uint32_t>(directorySize));
    U32(out, zip64 ? kMax32 : static_cast<uint32_t>(directoryStart));
    U16(out, 0);
}

ZipBuilder::Entry Placed(const ZipEntry& entry, uint64_t offset) {
    ZipBuilder::Entry e;
    e.name = entry.name;
    e.crc = entry.crc;
    e.size = entry.size;
    // The compressed size is the length of the deflated bytes, which is exactly what gets written
    // after the header.
    e.compressedSize = entry.deflated.size();
    e.offset = offset;
    return e;
}

}  // namespace

ZipEntry ZipEntry::Deflate(std::string name, std::string_view bytes) {
    // `back()` is reached only for non-empty names, because the first test fails on an empty name
    // and the `||` stops there. A trailing '/' would name a folder.
    if (!IsSafeEntryName(name) || name.back() == '/' || name.size() > kMax16)
        throw Exception(Format("Nome de entrada inválido no arquivo zip: \"%s\".", name));
    // crc32 and the single deflate call take a uInt length, so larger inputs are refused as well
    // as those of 4 GiB or more.
    if (bytes.size() >= kMax32 || bytes.size() > std::numeric_limits<uInt>::max())
        throw Exception(Format("Arquivo grande demais para o arquivo zip: \"%s\".", name));
    ZipEntry e;
    e.name = std::move(name);
    e.crc = static_cast<uint32_t>(crc32(0L, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
    e.size = bytes.size();
    e.deflated = plat::Deflate(bytes);
    return e;
}

ZipBuilder::ZipBuilder(TDateTime modified) { DosTimeDate(modified, dosTime_, dosDate_); }

void ZipBuilder::Add(ZipEntry entry) {
    if (finished_) throw Exception("Arquivo zip já finalizado.");
    // The entry's offset is the current length of the data, taken before its header is appended.
    Entry e = Placed(entry, data_.size());
    AppendLocalEntry(data_, e, dosTime_, dosDate_);
    data_ += entry.deflated;
    entries_.push_back(std::move(e));
}

std::string ZipBuilder::Finish() {
    if (finished_) throw Exception("Arquivo zip já finalizado.");
    // The flag is set first, so a second Finish or a later Add throws. `data_` is then moved out,
    // which leaves the builder spent.
    finished_ = true;
    const uint64_t directoryStart = data_.size();
    for (const Entry& e : entries_) AppendDirectoryRecord(data_, e, dosTime_, dosDate_);
    AppendEndRecords(data_, entries_.size(), directoryStart, data_.size() - directoryStart);
    entries_.clear();
    return std::move(data_);
}

namespace {
constexpr std::size_t kWriteBuffer = 1 << 20;
}

ZipWriter::ZipWriter(std::string path, TDateTime modified) : path_(std::move(path)) {
    DosTimeDate(modified, dosTime_, dosDate_);
    try {
        // A failure here is stored rather than thrown, so Add keeps taking and counting entries,
        // and Commit raises the stored error.
        temp_ = std::make_unique<TemporaryFile>(path_);
    } catch (const EFileError& e) {
        openError_ = e.Message();
    }
    buffer_.reserve(kWriteBuffer);
}

ZipWriter::~ZipWriter() = default;  // a temporary not put in place goes with it

void ZipWriter::WriteOut(std::string_view bytes) {
    if (!temp_) return;
    try {
        // After a failed write the temporary is dropped and the error kept. Later writes only
        // count bytes, and Commit reports the failure.
        temp_->Write(bytes);
    } catch (const EFileError& e) {
        openError_ = e.Message();
        temp_.reset();
        throw;
    }
}

void ZipWriter::Flush() {
    WriteOut(buffer_);
    buffer_.clear();
}

void ZipWriter::Write(std::string_view bytes) {
    // `written_` keeps counting even without a temporary, so entry offsets stay consistent with
    // the bytes added.
    written_ += bytes.size();
    if (!temp_) return;  // nothing can be written: Commit says why
    // With 900 KiB buffered and 200 KiB arriving, the buffer is flushed first and the new 200 KiB
    // is then buffered. A piece of 1 MiB or more goes straight out after the flush, so the byte
    // order is kept.
    if (buffer_.size() + bytes.size() > kWriteBuffer) Flush();
    if (bytes.size() >= kWriteBuffer)
        WriteOut(bytes);
    else
        buffer_ += bytes;
}

void ZipWriter::Add(ZipEntry entry) {
    if (finished_) throw Exception("Arquivo zip já finalizado.");
    // `written_` already includes bytes still in the buffer, so the offset is where the header
    // will land in the file.
    ZipBuilder::Entry e = Placed(entry, written_);
    std::string header;
    AppendLocalEntry(header, e, dosTime_, dosDate_);
    Write(header);
    Write(entry.deflated);
    entries_.push_back(std::move(e));
}

void ZipWriter::Commit() {
    if (finished_) throw Exception("Arquivo zip já finalizado.");
    // The flag is set before anything can fail, so a failed Commit cannot be run again.
    finished_ = true;
    if (!temp_) throw EFileError(openError_);
    const uint64_t directoryStart = written_;
    std::string records;
    for (const ZipBuilder::Entry& e : entries_) {
        AppendDirectoryRecord(records, e, dosTime_, dosDate_);
        // Directory records are passed on in pieces of about 1 MiB, so the whole directory is
        // never held in memory at once.
        if (records.size() >= kWriteBuffer) {
            Write(records);
            records.clear();
        }
    }
    Write(records);
    records.clear();
    // The directory's size comes from `written_`, which counted every record as it went through
    // Write.
    AppendEndRecords(records, entries_.size(), directoryStart, written_ - directoryStart);
    Write(records);
    // The buffered bytes must reach the temporary before it is flushed to disk and renamed.
    Flush();
    entries_.clear();
    entries_.shrink_to_fit();
    // Moving the temporary into a local leaves `temp_` empty. If the flush or the rename throws,
    // the local's destruction removes the temporary, as the header states.
    const std::unique_ptr<TemporaryFile> temp = std::move(temp_);
    temp->Flush();
    temp->PutInPlace(FileAccess::Shared);
}

}  // namespace plat
