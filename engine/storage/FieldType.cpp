/*
 * Translates field type codes to the framework's type names and back by a linear scan of one
 * table; a code with no entry, ftUnknown among them, has no name.
 */
#include "engine/storage/FieldType.h"

#include <strings.h>

namespace davuzi {

namespace {
struct NamedType {
  TFieldType type;
  const char* name;
};
constexpr NamedType kTypeNames[] = {
    {ftString, "ftString"},       {ftSmallint, "ftSmallint"},     {ftInteger, "ftInteger"},
    {ftWord, "ftWord"},           {ftBoolean, "ftBoolean"},       {ftFloat, "ftFloat"},
    {ftCurrency, "ftCurrency"},   {ftBCD, "ftBCD"},               {ftDate, "ftDate"},
    {ftTime, "ftTime"},           {ftDateTime, "ftDateTime"},     {ftBytes, "ftBytes"},
    {ftVarBytes, "ftVarBytes"},   {ftAutoInc, "ftAutoInc"},       {ftBlob, "ftBlob"},
    {ftMemo, "ftMemo"},           {ftGraphic, "ftGraphic"},       {ftFmtMemo, "ftFmtMemo"},
    {ftParadoxOle, "ftParadoxOle"}, {ftDBaseOle, "ftDBaseOle"},   {ftTypedBinary, "ftTypedBinary"},
    {ftCursor, "ftCursor"},       {ftFixedChar, "ftFixedChar"},   {ftWideString, "ftWideString"},
    {ftLargeint, "ftLargeint"},   {ftOraBlob, "ftOraBlob"},       {ftOraClob, "ftOraClob"},
    {ftGuid, "ftGuid"},
};
}  // namespace

const char* FieldTypeName(int type) {
  for (const auto& entry : kTypeNames)
    if (entry.type == type) return entry.name;
  return "";
}

TFieldType FieldTypeFromName(const char* name) {
  for (const auto& entry : kTypeNames)
    if (strcasecmp(entry.name, name) == 0) return entry.type;
  // Also the result for a partial name such as "ftStr", since only whole-name matches count.
  return ftUnknown;
}

}  // namespace davuzi
