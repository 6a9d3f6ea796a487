#pragma once
// Reading an operation's result from a successful answer, by the row's result kind
// (cloudclient/operation.h). A 2xx answer that does not hold what the row reads is an
// error, never an empty result: a body that is not JSON always; an empty body unless the
// row says what it gives.
#include <string>

#include "cloudclient/operation.h"
#include "cloudclient/rest_request.h"
#include "platform/exception.h"
#include "platform/memory_table.h"

class ERestInvalidResponseException : public plat::Exception {
public:
    ERestInvalidResponseException(int statusCode, const std::string& reason);
    int StatusCode() const { return statusCode_; }

private:
    int statusCode_;
};

namespace vq {

// `rows` receives the rows of a RowsAppended row (its columns are defined first when it
// has none).
Outcome ReadOutcome(const Operation& operation, const TRestResponse& response, plat::RowTable* rows);

}  // namespace vq
