/*
 * Typed lookups in a JSON object that do no conversion between kinds such as text and number. Each
 * Take function finds the member, checks its type and range, and only then writes out, so a false
 * result leaves out untouched.
 */
#include "Launcher/model/json_fields.h"

#include <cstring>

const Json::Value* FindMember(const Json::Value& object, const char* key) {
  // JsonCpp's find accepts only an object or null, so other kinds must be turned away first.
  if (!object.isObject()) return nullptr;
  return object.find(key, key + std::strlen(key));
}

bool TakeBool(const Json::Value& object, const char* key, bool& out) {
  const Json::Value* v = FindMember(object, key);
  if (!v || !v->isBool()) return false;
  out = v->asBool();
  return true;
}

bool TakeInt32(const Json::Value& object, const char* key, int32_t& out) {
  const Json::Value* v = FindMember(object, key);
  // JsonCpp's isInt goes by value: 5.0 is taken as 5, while 5.5 is refused.
  if (!v || !v->isNumeric() || v->isBool() || !v->isInt()) return false;
  out = v->asInt();
  return true;
}

bool TakeUInt64(const Json::Value& object, const char* key, uint64_t& out) {
  const Json::Value* v = FindMember(object, key);
  if (!v || !v->isNumeric() || v->isBool() || !v->isUInt64()) return false;
  out = v->asUInt64();
  return true;
}

bool TakeNonNegativeInt64(const Json::Value& object, const char* key, int64_t& out) {
  const Json::Value* v = FindMember(object, key);
  // The isInt64 test must precede asInt64, which throws on a number out of range.
  if (!v || !v->isNumeric() || v->isBool() || !v->isInt64() || v->asInt64() < 0) return false;
  out = v->asInt64();
  return true;
}

bool TakeString(const Json::Value& object, const char* key, std::string& out) {
  const Json::Value* v = FindMember(object, key);
  if (!v || !v->isString()) return false;
  out = v->asString();
  return true;
}
