#pragma once
// One cloud operation as one row of a table, and what the executor
// (TVelquarineClientPadrao::Executar) gives back for it. A resource client states only its
// rows; building the request, sending it, mapping errors and reading the answer by its
// result kind happen in one place.
//
// Texts in a row may hold placeholders "{name}" (a letter or "_", then letters, digits or
// "_"), filled from the operation's arguments:
//   - in `path`, each value is percent-encoded, so a key, an RP or a series holding "/",
//     "?" or "&" stays one value; the rest of the path, a literal query ("?versao=")
//     included, goes as written. A part in square brackets is written only when every
//     placeholder inside it has a value that is not blank ("ibpt_create?limpar=true[&uf={uf}]").
//     "{idEmpresa}" takes the façade's company id (raising when it has none) unless the
//     arguments give one; a blank value standing as a whole segment is refused before
//     anything is sent (BlankSegment);
//   - in header and query values, each value as given (query names and values are
//     percent-encoded on the wire);
//   - in `bodyFormat`, each value as the content of a JSON string, escaped as JSON
//     requires.
// A placeholder without argument is a programming error (std::logic_error).
#include <string>
#include <utility>
#include <vector>

#include "cloudclient/models/tabela.h"
#include "platform/datetime.h"

namespace vq {

// Which builder makes the request: the plain one (no "ambiente", no token) or the
// family's, whose "ambiente" header is the façade's environment of that family.
enum class Builder { Plain, NFCe, NFe, NFSe, MDe, Reinf };

enum class Verb { Get, Post, Put, Delete, Patch };

enum class When {
    Always,
    NotBlank,  // only when the filled value is not empty after trimming blanks and control
               // characters; the untrimmed value is sent
    NotEmpty,  // only when the filled value is not empty (blanks are a value)
};

struct Param {
    std::string name{};
    std::string value{};  // text with placeholders
    When when = When::Always;
};

enum class BodyKind {
    None,
    Text,         // the bytes as given (UTF-8): a model's JSON text, a JSON format
    CompactJson,  // a JSON object or array, sent compact with every character below 32 or
                  // above 127 as a \u escape
};

enum class ResultKind {
    None,          // the answer is not read
    Model,         // a JSON object
    ModelOrNone,   // a JSON object, or nothing when the answer holds none (empty, not JSON,
                   // JSON of another kind)
    List,          // a JSON array
    ListOrNone,    // a JSON array, or nothing when the answer holds none (likewise)
    File,          // the answer's bytes as a file model's Base64 content
    Stream,        // the answer's bytes
    Text,          // the answer as text
    DataPacket,    // a JSON array read into models and made into an in-memory table by the
                   // row's table definition (`tabela`), as its data packet
    RowsAppended,  // the same rows appended to the caller's table
    IdUpdate,      // the text of one member (`idMember`) of the answered JSON object
};

// Where the request goes: the façade's base URL, or its login URL.
enum class Target { Service, Login };

// How it is sent.
enum class Send {
    Normal,  // through the hooks; an HTTP error gets the server's message
    Direct,  // no hook is called, the client's last answer is not replaced, and an HTTP
             // error keeps its default text
    Login,   // the body (credentials) never reaches a hook, nor a successful answer; an
             // HTTP error gets the server's message and reaches OnResponse, never OnError
};

// An argument that must not be blank, and the message raised before anything is built
// or sent when it is.
struct Required {
    std::string argument{};
    std::string message{};
};

struct Operation {
    std::string name{};  // "NFCe.NotaFiscal.ConsultarChaveNFCe"
    std::vector<Required> required{};
    Builder builder = Builder::Plain;
    Verb verb = Verb::Get;
    std::string path{};  // relative to the target's URL
    std::vector<Param> query{};
    std::vector<Param> headers{};
    std::string accept{};  // empty: the default "application/json"
    BodyKind body = BodyKind::None;
    std::string bodyFormat{};  // empty: the argument "corpo" as given
    ResultKind result = ResultKind::None;
    // Model and List: an answer with an empty body gives a model at its constructor values
    // ("{}") or an empty list ("[]") instead of an error. A body that is not JSON is an
    // error whatever this says.
    bool emptyGivesDefault = false;
    // The same for any answer without the JSON value read (empty, not JSON, JSON of another
    // kind): for the operations whose contract says what such an answer gives.
    bool absentGivesDefault = false;
    // IdUpdate: the member read, and whether it may be missing (no JSON object, the answer
    // empty, not JSON or another kind of JSON: nothing; an object without the member: an
    // empty text) instead of being an error.
    std::string idMember = "_id";
    bool idOptional = false;
    // DataPacket and RowsAppended: the columns, from the models' table definitions
    // (models/modelos.txt), and through them the model class each element is read into.
    const TDefinicaoTabela& (*tabela)() = nullptr;
    // Variants.
    int fixedTimeoutMs = 0;        // above 0: this time-out, not the façade's
    bool noToken = false;          // a family builder without the bearer token
    Target target = Target::Service;
    Send send = Send::Normal;
    bool requestBeforePath = false;  // the request (and a login it needs) is built before the
                                     // path is worked out, so a missing company id fails after
                                     // that login
};

// Named argument values of one call.
using Args = std::vector<std::pair<std::string, std::string>>;

// What the executor gives back; which members are filled depends on the result kind.
struct Outcome {
    int status = 0;
    std::string statusText{};
    // None, Stream, File, Text: the answer's body as received. The JSON kinds keep the body
    // only as what they read (`json`, `text`, `packet`), not a second time here: a long list
    // would be held twice.
    std::string bytes{};
    // Whether there is a result: false only for ModelOrNone and ListOrNone without one, and
    // for an optional IdUpdate without a JSON object.
    bool present = false;
    std::string json{};                // Model, ModelOrNone: the object; list kinds: the array
    std::string base64{};              // File: the bytes in Base64, one line
    std::string text{};                // Text: the answer as UTF-8; IdUpdate: the id
    std::string packet{};              // DataPacket: the table's data packet

    // List kinds, DataPacket, RowsAppended: each element of the array as written (empty for
    // any other result). Split on demand: the typed layer reads `json` whole, and a copy of
    // every element beside it doubles what a long list holds.
    std::vector<std::string> Items() const;
};

// Argument texts in the forms the service reads.
std::string DateArg(plat::TDateTime date);    // "yyyy-MM-dd"; empty for 0 and below
std::string DayArg(plat::TDateTime date);     // "yyyy-MM-dd" always: 0 gives "1899-12-30"
// A date-time as the models write it: vq::DataParaJson (cloudclient/json/json_modelo.h).
std::string BoolArg(bool value);              // "true" or "false"
std::string NumberArg(double value);          // general form: 15, 12.5
std::string FlagArg(bool value, std::string text = "true");  // the text when set, else empty

// The placeholders of `format` filled as the header says: for a path (values
// percent-encoded, bracketed parts optional), for a header or query value (values as
// given), for a JSON format (values escaped as JSON string contents). "{idEmpresa}" is not
// special here: the executor adds it to the arguments.
std::string FillPath(const std::string& format, const Args& args);
// The name of the first placeholder that stands as a whole segment of a path format (after
// "/" or at its start, before "/", "?" or its end, outside square brackets) and whose
// argument is blank; empty when there is none. Such a path would address the collection
// above the item (a listing, or a DELETE of more than one item), so the executor refuses
// it. Placeholders without an argument are not looked at.
std::string BlankSegment(const std::string& format, const Args& args);
std::string FillText(const std::string& format, const Args& args);
std::string FillJsonFormat(const std::string& format, const Args& args);

}  // namespace vq
