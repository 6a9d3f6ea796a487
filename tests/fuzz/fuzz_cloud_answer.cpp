// libFuzzer target: a cloud service's answer, any bytes, read the way every kind of
// operation row reads it (a listing also one note at a time, which must end as the whole
// reading does), put into an error exception, and made into the log text. Nothing
// may crash, leak or read out of bounds; every failure is one of the library's exceptions.
#include <cstddef>
#include <cstdint>
#include <string>

#include "cloudclient/answer_reader.h"
#include "cloudclient/json/json_modelo.h"
#include "cloudclient/json_text.h"
#include "cloudclient/models/modelos.h"
#include "cloudclient/tables/nfce.h"
#include "platform/memtable.h"

namespace {

void Read(const vq::Operation& op, const TRestResponse& answer) {
    try {
        plat::MemoryTable table;
        vq::ReadOutcome(op, answer, &table);
    } catch (const plat::Exception&) {
    }
}

// A list read one note at a time ends as the whole reading ends: the same error text, or as
// many notes.
void ReadEach(const vq::Operation& op, const TRestResponse& answer) {
    std::string wholeError, eachError;
    int whole = 0, each = 0;
    try {
        const vq::Outcome out = vq::ReadOutcome(op, answer, nullptr);
        if (out.present) whole = vq::JsonParaLista<vq::TVelquarineModeloNotaEletronica>(out.json).Count();
    } catch (const plat::Exception& e) {
        wholeError = e.what();
    }
    try {
        vq::ReadListEach(op, answer, vq::TVelquarineModeloNotaEletronica::Descricao(), &each,
                         [](void* n, void*) { ++*static_cast<int*>(n); });
    } catch (const plat::Exception& e) {
        eachError = e.what();
    }
    if (eachError != wholeError || (wholeError.empty() && each != whole)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TRestResponse answer;
    answer.StatusCode = 200;
    answer.Content.assign(reinterpret_cast<const char*>(data), size);
    static const vq::Operation rows{.name = "Rows",
                                    .result = vq::ResultKind::RowsAppended,
                                    .emptyGivesDefault = true,
                                    .tabela = vq::TabelaPAFDAVD4};
    static const vq::Operation id{.name = "Id", .result = vq::ResultKind::IdUpdate, .idOptional = true};
    static const vq::Operation orNone{.name = "OrNone", .result = vq::ResultKind::ListOrNone};
    static const vq::Operation absent{.name = "Absent", .result = vq::ResultKind::Model, .absentGivesDefault = true};
    for (const vq::Operation* op : {&vq::nfce::NotaFiscalConsultarChaveNFCe, &vq::nfce::NotaFiscalList,
                                    &vq::nfce::NotaFiscalListOle, &vq::nfce::NotaFiscalCupom, &rows, &id, &orNone,
                                    &absent})
        Read(*op, answer);
    for (const vq::Operation* op : {&vq::nfce::NotaFiscalList, &orNone}) ReadEach(*op, answer);
    ERestStatusException error(400, "Bad Request", answer.Content);
    (void)error.JsonMember("messageInfo");
    (void)vq::PrettyMaskedJson(answer.Content);
    try {
        (void)vq::JsonParaData(answer.Content);
    } catch (const plat::Exception&) {
    }
    return 0;
}
