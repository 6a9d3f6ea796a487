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
    if (deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw Exception("Erro ao compactar o arquivo zip.");
    std::string out(deflateBound(&zs, static_cast<uLong>(bytes.size())), '\0');
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    zs.avail_in = static_cast<uInt>(bytes.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    const int rc = deflate(&zs, Z_FINISH);
    out.resize(zs.total_out);
    deflateEnd(&zs);
    if (rc != Z_STREAM_END) throw Exception("Erro ao compactar o arquivo zip.");
    return out;
}

}  // namespace

std::string GzipCompress(std::string_view bytes) { return Deflate(bytes, MAX_WBITS + 16); }

ZipBuilder::ZipBuilder(TDateTime modified) {
    const plat::DateTimeParts p = DecodeDateTime(modified);
    const int year = p.year < 1980 ? 1980 : (p.year > 2107 ? 2107 : p.year);
    dosTime_ = static_cast<uint16_t>((p.hour << 11) | (p.minute << 5) | (p.second / 2));
    dosDate_ = static_cast<uint16_t>(((year - 1980) << 9) | (p.month << 5) | p.day);
}

void ZipBuilder::Add(const std::string& name, std::string_view bytes) {
    if (finished_) throw Exception("Arquivo zip já finalizado.");
    if (!IsSafeEntryName(name) || name.back() == '/' || name.size() > kMax16)
        throw Exception(Format("Nome de entrada inválido no arquivo zip: \"%s\".", name));
    if (bytes.size() >= kMax32 || bytes.size() > std::numeric_limits<uInt>::max())
        throw Exception(Format("Arquivo grande demais para o arquivo zip: \"%s\".", name));

    const std::string compressed = Deflate(bytes);
    Entry e;
    e.name = name;
    e.crc = static_cast<uint32_t>(crc32(0L, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
    e.size = bytes.size();
    e.compressedSize = compressed.size();
    e.offset = data_.size();

    U32(data_, 0x04034b50);
    U16(data_, 20);  // version needed: Deflate
    U16(data_, kUtf8);
    U16(data_, kDeflate);
    U16(data_, dosTime_);
    U16(data_, dosDate_);
    U32(data_, e.crc);
    U32(data_, static_cast<uint32_t>(e.compressedSize));
    U32(data_, static_cast<uint32_t>(e.size));
    U16(data_, static_cast<uint16_t>(name.size()));
    U16(data_, 0);  // no extra field
    data_ += name;
    data_ += compressed;
    entries_.push_back(std::move(e));
}

std::string ZipBuilder::Finish() {
    if (finished_) throw Exception("Arquivo zip já finalizado.");
    finished_ = true;

    const uint64_t directoryStart = data_.size();
    for (const Entry& e : entries_) {
        const bool offset64 = e.offset >= kMax32;
        U32(data_, 0x02014b50);
        U16(data_, offset64 ? 45 : 20);  // made by: MS-DOS attributes, this version
        U16(data_, offset64 ? 45 : 20);  // needed
        U16(data_, kUtf8);
        U16(data_, kDeflate);
        U16(data_, dosTime_);
        U16(data_, dosDate_);
        U32(data_, e.crc);
        U32(data_, static_cast<uint32_t>(e.compressedSize));
        U32(data_, static_cast<uint32_t>(e.size));
        U16(data_, static_cast<uint16_t>(e.name.size()));
        U16(data_, offset64 ? 12 : 0);  // extra field length
        U16(data_, 0);                   // comment
        U16(data_, 0);                   // disk
        U16(data_, 0);                   // internal attributes
        U32(data_, 0);                   // external attributes
        U32(data_, offset64 ? kMax32 : static_cast<uint32_t>(e.offset));
        data_ += e.name;
        if (offset64) {
            U16(data_, 0x0001);  // Zip64 extended information: the local header's offset
            U16(data_, 8);
            U64(data_, e.offset);
        }
    }
    const uint64_t directorySize = data_.size() - directoryStart;
    const uint64_t count = entries_.size();

    const bool zip64 = count >= kMax16 || directoryStart >= kMax32 || directorySize >= kMax32;
    if (zip64) {
        const uint64_t record64Start = data_.size();
        U32(data_, 0x06064b50);
        U64(data_, 44);  // size of the rest of this record
        U16(data_, 45);
        U16(data_, 45);
        U32(data_, 0);
        U32(data_, 0);
        U64(data_, count);
        U64(data_, count);
        U64(data_, directorySize);
        U64(data_, directoryStart);
        U32(data_, 0x07064b50);  // its locator
        U32(data_, 0);
        U64(data_, record64Start);
        U32(data_, 1);
    }
    U32(data_, 0x06054b50);
    U16(data_, 0);
    U16(data_, 0);
    U16(data_, zip64 ? kMax16 : static_cast<uint16_t>(count));
    U16(data_, zip64 ? kMax16 : static_cast<uint16_t>(count));
    U32(data_, zip64 ? kMax32 : static_cast<uint32_t>(directorySize));
    U32(data_, zip64 ? kMax32 : static_cast<uint32_t>(directoryStart));
    U16(data_, 0);

    entries_.clear();
    return std::move(data_);
}

ZipWriter::ZipWriter(std::string path, TDateTime modified) : path_(std::move(path)), builder_(modified) {}

void ZipWriter::Commit() { WriteFileAtomic(path_, builder_.Finish()); }

}  // namespace plat
