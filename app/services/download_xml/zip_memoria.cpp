/*
 * Builds a zip archive in one string. Adicionar checks the name and size, deflates the bytes,
 * takes their CRC, appends a local header with name and data to dados_, and records the entry's
 * sizes and offset in entradas_. Finalizar then appends a central directory from those records,
 * adds the Zip64 end record and locator when a count, size or offset overflows the classic fields,
 * writes the end record and moves the buffer out. The DOS timestamp is computed once in the
 * constructor and shared by every entry. finalizado_ rejects any call after Finalizar.
 */
#include "app/services/download_xml/zip_memoria.h"

#include <zlib.h>

#include <limits>

#include "platform/exception.h"
#include "platform/format.h"
#include "platform/zip.h"

namespace app::services {

namespace {

// These are the sentinel values written into the 32- and 16-bit fields when the real value lives
// in a Zip64 record.
constexpr uint32_t kMax32 = 0xFFFFFFFFu;
constexpr uint16_t kMax16 = 0xFFFFu;
constexpr uint16_t kUtf8 = 0x0800;  // general purpose flag: names in UTF-8
constexpr uint16_t kDeflate = 8;

// Values are written little-endian, as the zip format requires: U16(0x1234) appends 0x34 and then
// 0x12.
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

// Raw Deflate (no zlib header) at the default level, as zip entries carry it.
std::string Deflate(std::string_view bytes) {
    z_stream zs{};
    // Negative window bits select raw Deflate, with no zlib header or trailer.
    if (deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw plat::Exception("Erro ao compactar o arquivo zip.");
    // deflateBound gives the worst-case output size, so one Z_FINISH call can finish the stream.
    // If it cannot, rc is not Z_STREAM_END and the call raises.
    std::string out(deflateBound(&zs, static_cast<uLong>(bytes.size())), '\0');
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    zs.avail_in = static_cast<uInt>(bytes.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    const int rc = deflate(&zs, Z_FINISH);
    // The output is trimmed and the stream ended before rc is checked, so the zlib state is
    // released on failure too.
    out.resize(zs.total_out);
    deflateEnd(&zs);
    if (rc != Z_STREAM_END) throw plat::Exception("Erro ao compactar o arquivo zip.");
    return out;
}

}  // namespace

ZipEmMemoria::ZipEmMemoria(plat::TDateTime modificacao) {
    const plat::DateTimeParts p = plat::DecodeDateTime(modificacao);
    // DOS dates count years from 1980 in 7 bits, so other years are clamped into 1980 to 2107.
    const int ano = p.year < 1980 ? 1980 : (p.year > 2107 ? 2107 : p.year);
    // DOS time keeps seconds halved, a 2-second resolution. For 14:30:59 this packs 14<<11 | 30<<5
    // | 29.
    dosHora_ = static_cast<uint16_t>((p.hour << 11) | (p.minute << 5) | (p.second / 2));
    dosData_ = static_cast<uint16_t>(((ano - 1980) << 9) | (p.month << 5) | p.day);
}

void ZipEmMemoria::Adicionar(const std::string& nome, std::string_view bytes) {
    if (finalizado_) throw plat::Exception("Arquivo zip já finalizado.");
    // A trailing "/" would name a folder. The name's length must fit the 16-bit name-length field.
    if (!plat::IsSafeEntryName(nome) || nome.back() == '/' || nome.size() > kMax16)
        throw plat::Exception(plat::Format("Nome de entrada inválido no arquivo zip: \"%s\".", nome));
    // Local headers carry no Zip64 extra field, so sizes must fit 32 bits and stay below the
    // 0xFFFFFFFF sentinel. They must also fit zlib's uInt.
    if (bytes.size() >= kMax32 || bytes.size() > std::numeric_limits<uInt>::max())
        throw plat::Exception(plat::Format("Arquivo grande demais para o arquivo zip: \"%s\".", nome));

    const std::string compactado = Deflate(bytes);
    Entrada e;
    e.nome = nome;
    e.crc = static_cast<uint32_t>(crc32(0L, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
    e.tamanho = bytes.size();
    e.tamanhoCompactado = compactado.size();
    // The offset is taken before the header is written; the central directory points back to it.
    e.posicao = dados_.size();

    U32(dados_, 0x04034b50);
    U16(dados_, 20);  // version needed: Deflate
    U16(dados_, kUtf8);
    U16(dados_, kDeflate);
    U16(dados_, dosHora_);
    U16(dados_, dosData_);
    U32(dados_, e.crc);
    U32(dados_, static_cast<uint32_t>(e.tamanhoCompactado));
    U32(dados_, static_cast<uint32_t>(e.tamanho));
    U16(dados_, static_cast<uint16_t>(nome.size()));
    U16(dados_, 0);  // no extra field
    // The data follows the name directly, with no data descriptor, because the CRC and sizes are
    // known before the header is written.
    dados_ += nome;
    dados_ += compactado;
    entradas_.push_back(std::move(e));
}

std::string ZipEmMemoria::Finalizar() {
    if (finalizado_) throw plat::Exception("Arquivo zip já finalizado.");
    finalizado_ = true;

    const uint64_t inicioDiretorio = dados_.size();
    for (const Entrada& e : entradas_) {
        // Sizes are capped in Adicionar, so only the offset can need Zip64. Its extra field is
        // tag, length and one 8-byte value: 12 bytes.
        const bool posicao64 = e.posicao >= kMax32;
        U32(dados_, 0x02014b50);
        // Version 45 is written only for entries that use the Zip64 extra field.
        U16(dados_, posicao64 ? 45 : 20);  // made by: MS-DOS attributes, this version
        U16(dados_, posicao64 ? 45 : 20);  // needed
        U16(dados_, kUtf8);
        U16(dados_, kDeflate);
        U16(dados_, dosHora_);
        U16(dados_, dosData_);
        U32(dados_, e.crc);
        U32(dados_, static_cast<uint32_t>(e.tamanhoCompactado));
        U32(dados_, static_cast<uint32_t>(e.tamanho));
        U16(dados_, static_cast<uint16_t>(e.nome.size()));
        U16(dados_, posicao64 ? 12 : 0);  // extra field length
        U16(dados_, 0);                   // comment
        U16(dados_, 0);                   // disk
        U16(dados_, 0);                   // internal attributes
        U32(dados_, 0);                   // external attributes
        U32(dados_, posicao64 ? kMax32 : static_cast<uint32_t>(e.posicao));
        dados_ += e.nome;
        if (posicao64) {
            U16(dados_, 0x0001);  // Zip64 extended information: the local header's offset
            U16(dados_, 8);
            U64(dados_, e.posicao);
        }
    }
    const uint64_t tamanhoDiretorio = dados_.size() - inicioDiretorio;
    const uint64_t quantidade = entradas_.size();

    // 0xFFFF and 0xFFFFFFFF are themselves sentinels, hence >=. For example, 70,000 entries switch
    // the archive to Zip64.
    const bool zip64 = quantidade >= kMax16 || inicioDiretorio >= kMax32 || tamanhoDiretorio >= kMax32;
    if (zip64) {
        // This offset is recorded so the locator written just after can point to this record.
        const uint64_t inicioRegistro64 = dados_.size();
        U32(dados_, 0x06064b50);
        // 44 covers the fixed fields after this one: 2+2+4+4+8+8+8+8.
        U64(dados_, 44);  // size of the rest of this record
        U16(dados_, 45);
        U16(dados_, 45);
        U32(dados_, 0);
        U32(dados_, 0);
        U64(dados_, quantidade);
        U64(dados_, quantidade);
        U64(dados_, tamanhoDiretorio);
        U64(dados_, inicioDiretorio);
        U32(dados_, 0x07064b50);  // its locator
        U32(dados_, 0);
        U64(dados_, inicioRegistro64);
        U32(dados_, 1);
    }
    // The classic end record is always written. With Zip64, its count, size and offset fields hold
    // the sentinels.
    U32(dados_, 0x06054b50);
    U16(dados_, 0);
    U16(dados_, 0);
    U16(dados_, zip64 ? kMax16 : static_cast<uint16_t>(quantidade));
    U16(dados_, zip64 ? kMax16 : static_cast<uint16_t>(quantidade));
    U32(dados_, zip64 ? kMax32 : static_cast<uint32_t>(tamanhoDiretorio));
    U32(dados_, zip64 ? kMax32 : static_cast<uint32_t>(inicioDiretorio));
    U16(dados_, 0);

    entradas_.clear();
    // The buffer is moved out and the entries cleared, so the object holds nothing after this.
    return std::move(dados_);
}

}  // namespace app::services
