/*
 * Typed reads of the list's variant slots, which check the index first and then the type held.
 * Booleans and integers convert into each other, while strings convert to and from nothing.
 */
#include "browser/runtime/cef_values.h"

cef_value_type_t CefListValue::GetType(std::size_t index) const {
  if (index >= values_.size()) return VTYPE_INVALID;
  // These numbers are positions in the Value variant, so reordering its types changes the answers;
  // position 0 is a slot not yet set.
  switch (values_[index].index()) {
    case 1:
      return VTYPE_BOOL;
    case 2:
      return VTYPE_INT;
    case 3:
      return VTYPE_STRING;
    default:
      return VTYPE_NULL;
  }
}

bool CefListValue::GetBool(std::size_t index) const {
  if (index >= values_.size()) return false;
  if (auto* b = std::get_if<bool>(&values_[index])) return *b;
  if (auto* i = std::get_if<int>(&values_[index])) return *i != 0;
  return false;
}

int CefListValue::GetInt(std::size_t index) const {
  if (index >= values_.size()) return 0;
  if (auto* i = std::get_if<int>(&values_[index])) return *i;
  if (auto* b = std::get_if<bool>(&values_[index])) return *b ? 1 : 0;
  return 0;
}

CefString CefListValue::GetString(std::size_t index) const {
  if (index >= values_.size()) return CefString();
  if (auto* s = std::get_if<CefString>(&values_[index])) return *s;
  return CefString();
}
