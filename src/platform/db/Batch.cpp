#include "platform/db/Batch.h"

#include "platform/db/Connection.h"
#include "platform/db/DbError.h"
#include "platform/db/Internal.h"
#include "platform/db/Session.h"

namespace db {

Batch& Batch::statement(std::string_view text) {
  if (!statements_.empty()) text_ += "; ";
  statements_.push_back(Kind::Plain);
  text_ += text;
  return *this;
}

Batch& Batch::operator<<(std::string_view text) {
  text_ += text;
  return *this;
}

Batch& Batch::value(const Variant& value, FieldType type) {
  values_.push_back({text_.size(), value, type});
  const VariantType kind = value.type();
  valueBytes_ += kind == VariantType::Text    ? value.toString().size()
                 : kind == VariantType::Bytes ? value.toBytes().size() * 2
                                              : 8;
  return *this;
}

Batch& Batch::begin() {
  statement("START TRANSACTION");
  statements_.back() = Kind::Begin;
  return *this;
}

Batch& Batch::commit() {
  statement("COMMIT");
  statements_.back() = Kind::Commit;
  return *this;
}

std::string Batch::text() const {
  std::string out;
  std::size_t at = 0;
  for (const Slot& slot : values_) {
    out.append(text_, at, slot.offset - at);
    out += '?';
    at = slot.offset;
  }
  return out.append(text_, at);
}

bool Batch::openAfter(std::size_t done, bool open) const {
  for (std::size_t i = 0; i < done && i < statements_.size(); ++i) {
    if (statements_[i] == Kind::Begin) open = true;
    if (statements_[i] == Kind::Commit) open = false;
  }
  return open;
}

std::int64_t Batch::execute(Connection& connection) {
  results_.clear();
  Session& session = connection.session();
  const bool openBefore = connection.inTransaction();
  std::string request;
  request.reserve(size() + 2 * values_.size());
  std::size_t at = 0;
  for (const Slot& slot : values_) {
    request.append(text_, at, slot.offset - at);
    request += internal::literal(session, slot.value, slot.type);
    at = slot.offset;
  }
  request.append(text_, at);
  results_.reserve(statements_.size());
  // A session opened for one statement a request takes several for this request alone.
  bool multiOn = false;
  try {
    if (statements_.size() > 1 && !session.settings().multiStatements) {
      session.setMultiStatements(true);
      multiOn = true;
    }
    session.send(request);
    const std::int64_t rows = session.finish(false, &results_);
    connection.noteTransaction(openAfter(results_.size(), openBefore));
    if (multiOn) {
      multiOn = false;
      session.setMultiStatements(false);
    }
    return rows;
  } catch (const DbError& e) {
    connection.noteTransaction(openAfter(results_.size(), openBefore));
    if (multiOn && !e.isConnectionLost()) {
      try {
        session.setMultiStatements(false);
      } catch (const DbError& lost) {
        // The statement's error is the one to report; the session goes.
        try {
          connection.fail(lost);
        } catch (const DbError&) {
        }
      }
    }
    // A lost session has ended its transaction with it: the connection lets it go.
    if (e.isConnectionLost()) connection.fail(e);
    if (connection.inTransaction()) {
      try {
        connection.rollback();
      } catch (const DbError&) {
        // the statement's error is the one to report
      }
    }
    throw;
  }
}

}  // namespace db
