/*
 * Holds a named message and its argument list, both reference counted. The list is a vector of
 * variants that grows as it is written, and a message creates its own list, which callers fill
 * through GetArgumentList.
 */
#pragma once

#include <cstddef>
#include <string>
#include <variant>
#include <vector>

#include "browser/runtime/cef_base.h"
#include "browser/runtime/cef_string.h"

enum cef_value_type_t { VTYPE_INVALID = 0, VTYPE_NULL, VTYPE_BOOL, VTYPE_INT, VTYPE_STRING };

// An argument list of a process message. Reading a missing index or the wrong type gives the
// type's empty value, as the runtime's lists do.
class CefListValue : public virtual CefBase {
 public:
  static CefRefPtr<CefListValue> Create() { return new CefListValue(); }
  std::size_t GetSize() const { return values_.size(); }
  // Growing adds null slots; shrinking drops the values past the new end.
  bool SetSize(std::size_t size) {
    values_.resize(size);
    return true;
  }
  cef_value_type_t GetType(std::size_t index) const;
  bool GetBool(std::size_t index) const;
  int GetInt(std::size_t index) const;
  CefString GetString(std::size_t index) const;
  bool SetBool(std::size_t index, bool value) { return Set(index, Value(value)); }
  bool SetInt(std::size_t index, int value) { return Set(index, Value(value)); }
  bool SetString(std::size_t index, const CefString& value) { return Set(index, Value(value)); }
  CefRefPtr<CefListValue> Copy() const {
    CefRefPtr<CefListValue> copy = Create();
    copy->values_ = values_;
    return copy;
  }

 private:
  using Value = std::variant<std::monostate, bool, int, CefString>;
  // Writing past the end grows the list: setting index 2 of an empty list leaves 0 and 1 reading
  // as VTYPE_NULL.
  bool Set(std::size_t index, Value value) {
    if (index >= values_.size()) values_.resize(index + 1);
    values_[index] = std::move(value);
    return true;
  }
  std::vector<Value> values_;
  IMPLEMENT_REFCOUNTING(CefListValue);
};

class CefProcessMessage : public virtual CefBase {
 public:
  static CefRefPtr<CefProcessMessage> Create(const CefString& name) {
    return new CefProcessMessage(name, CefListValue::Create());
  }
  CefString GetName() const { return name_; }
  // This shares the message's own list, so a change made through it changes the message; Copy
  // gives an independent one.
  CefRefPtr<CefListValue> GetArgumentList() const { return arguments_; }
  // The list is copied too, since sharing the pointer would let writes to one message show in the
  // other.
  CefRefPtr<CefProcessMessage> Copy() const {
    return new CefProcessMessage(name_, arguments_->Copy());
  }

 private:
  CefProcessMessage(const CefString& name, CefRefPtr<CefListValue> arguments)
      : name_(name), arguments_(std::move(arguments)) {}
  CefString name_;
  CefRefPtr<CefListValue> arguments_;
  IMPLEMENT_REFCOUNTING(CefProcessMessage);
};
