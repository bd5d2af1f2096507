#include "platform/db/MemTable.h"

#include "platform/db/DbError.h"
#include "platform/db/RowStore.h"

namespace db {

Field& MemTable::addField(const std::string& name, FieldType type, int size) {
  if (active()) throw DbError("Cannot perform this operation on an open dataset");
  if (findField(name)) throw DbError("Duplicate field name '" + name + "'");
  return addFieldDef(name, type, size);
}

void MemTable::clearFieldDefs() {
  if (active()) throw DbError("Cannot perform this operation on an open dataset");
  clearFields();
}

void MemTable::doOpen() {
  std::vector<FieldType> types;
  for (const Field* f : fields()) types.push_back(f->dataType());
  rows().reset(std::move(types));
}

}  // namespace db
