#pragma once

#include <json/value.h>

#include <cstdint>
#include <string>

// Strict typed reads of one member of a JSON object: each takes the value only when it has
// exactly the accepted type and returns whether it did; anything else leaves out unchanged.
// None of them throws, whatever the value holds.

bool TakeBool(const Json::Value& object, const char* key, bool& out);
// Any number that is an integer within the int32 range (2048.0 counts, 2048.5 does not).
bool TakeInt32(const Json::Value& object, const char* key, int32_t& out);
// Any number that is a non-negative integer within the range of out.
bool TakeUInt64(const Json::Value& object, const char* key, uint64_t& out);
bool TakeNonNegativeInt64(const Json::Value& object, const char* key, int64_t& out);
bool TakeString(const Json::Value& object, const char* key, std::string& out);

// The member, or nullptr when object is not an object or has no such member.
const Json::Value* FindMember(const Json::Value& object, const char* key);
