#pragma once
// Query, script and record-copy helpers over the data layer, and the utility library's last-error
// text.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/db/Connection.h"
#include "platform/db/DataSet.h"
#include "platform/db/Query.h"

// Reason of the last failure met by a utility routine (or the last error text the main window
// composed). Routines that clear it say so; the others only overwrite it on failure. Each thread
// has its own, so a routine's reason is read back on the thread that ran it.
extern thread_local std::string UtilLastError;

// A new query on the connection, open on the given statement (which must return rows), with the
// requiredFields and setFieldsReadOnly options off. The caller owns it (release with FreeDataSet).
// Any error throws std::runtime_error "CriaQuery(): " + the error's message; nothing stays open.
std::unique_ptr<db::Query> CriaQuery(const std::string& sql, db::Connection& connection);

// Runs a script (statements separated by ";") and returns the rows it affected. Any error throws
// std::runtime_error "RunScript(): " + the error's message.
std::int32_t RunScript(const std::string& sql, db::Connection& connection);

// A new UUID from the server, upper case (36 characters). Clears UtilLastError; on failure puts the
// error's message there and returns "". Never throws.
std::string NewGuid(db::Connection& connection);

// Closes the dataset when open and destroys it; an empty pointer is left alone.
template <class T>
void FreeDataSet(std::unique_ptr<T>& dataSet) {
  if (!dataSet) return;
  if (dataSet->active()) dataSet->close();
  dataSet.reset();
}

// On an open dataset: filtering off, the filter text replaced, filtering on. A closed dataset is
// left alone. A text that does not parse throws db::DbError.
void SetDataSetFilter(db::DataSet& dataSet, const std::string& filter);

// Stores the current record's values of the source into the same-named fields of the destination
// (names compared without case), null included, in destination field order; the destination must
// be in edit or insert state (the caller posts). Clears UtilLastError; an empty or closed source
// gives 0 and "Tabela origem está vazia.". A failing field puts its message into UtilLastError
// and the copy goes on. Returns the destination fields handled without error, whether or not the
// source had them. Never throws for a field error.
std::int32_t CopyMatchingFields(db::DataSet& source, db::DataSet& destination);

// As CopyMatchingFields, skipping the destination fields named in the list (compared lower-cased),
// and counting only the fields actually copied.
std::int32_t CopyMatchingFieldsExcept(db::DataSet& source, db::DataSet& destination,
                                      const std::vector<std::string>& skip);
