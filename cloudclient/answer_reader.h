#pragma once
// Reading an operation's result from a successful answer, by the row's result kind
// (cloudclient/operation.h). A 2xx answer that does not hold what the row reads is an
// error, never an empty result, unless the row says what it gives: the "or none" kinds give
// nothing, and a row may read an empty answer, or any answer without its JSON value, as the
// model at its constructor values or an empty list.
#include <string>

#include "cloudclient/models/descricao.h"
#include "cloudclient/operation.h"
#include "cloudclient/rest_request.h"
#include "platform/exception.h"
#include "platform/memtable.h"

// A 2xx answer that does not hold what the operation reads: the service answered in a form
// the program cannot use (an error page, another kind of JSON, a member the models cannot
// read). Callers tell it apart from the HTTP errors and the transport's.
class ERestInvalidResponseException : public plat::Exception {
public:
    // "Resposta inesperada do serviço (HTTP <status>): <reason>."
    ERestInvalidResponseException(int statusCode, const std::string& reason);
    // JSON of the right shape whose members the models could not read: the reader's own
    // text ("Error on read property ...").
    static ERestInvalidResponseException Leitura(int statusCode, const std::string& message);
    int StatusCode() const { return statusCode_; }

private:
    struct Texto {};
    ERestInvalidResponseException(Texto, int statusCode, const std::string& message)
        : plat::Exception(message), statusCode_(statusCode) {}

    int statusCode_;
};

namespace vq {

// `rows` receives the rows of a RowsAppended row (the definition's columns are defined
// first when it has none).
Outcome ReadOutcome(const Operation& operation, const TRestResponse& response, plat::MemoryTable* rows);

// The answer of a List or ListOrNone row read into models of `classe` one element at a time,
// each handed to `cada(contexto, modelo)` and freed (LerJsonListaCada). A List row's array is
// read where the answer holds it, neither checked whole first nor copied, so a long listing
// stands in memory once; any other answer is read as ReadOutcome reads it. The same result
// and errors as ReadOutcome followed by reading its array whole, raised after the elements
// before the fault were handed over.
void ReadListEach(const Operation& operation, const TRestResponse& response, const TClasseModelo& classe,
                  void* contexto, void (*cada)(void* contexto, void* modelo));

}  // namespace vq
