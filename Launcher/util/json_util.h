#pragma once

#include <json/value.h>

#include <list>
#include <string>
#include <vector>

// Small JSON functions over jsoncpp that never throw: parse errors, deep nesting and values of an
// unexpected type all come back as false.

// Parses the whole text with the library's default reader settings (comments accepted, text after
// the root value ignored). False for an empty text or any error; errors receives the reader's text.
bool ParseJson(const std::string& text, Json::Value& root, std::string& errors);

// True when data is a non-empty text that parses as JSON; error receives the reader's text.
bool IsJsonText(const char* data, int length, std::string& error);

// The text of a scalar (string as is, numbers and booleans as written by the library, null as "");
// false for arrays and objects, which have no text.
bool JsonScalarText(const Json::Value& value, std::string& text);

// Finds the first member named key with a non-null value among the object's own members (in byte
// order of their names) and, below them, inside objects held in arrays; nested objects are not
// searched. out receives a copy. False when value is not an object or nothing is found.
bool FindJsonKey(const Json::Value& object, const std::string& key, Json::Value& out);

// Empties list, finds key (FindJsonKey) and takes an array's scalar elements as text in order, or a
// single scalar as one entry. False when the list ends up empty.
bool GetJsonStringList(const Json::Value& value, const std::string& key,
                       std::vector<std::string>& list);

// The launcher's file form: the library's stream writer, one tab of indentation, members in
// ascending key order, non-ASCII characters escaped.
std::string SerializeJson(const Json::Value& value);

// The files' readers below take a text holding a NUL (a string, or a member's name) as absent:
// the system would read a path or URL only up to it. Each is dropped from the root with a log line
// naming the file and the key, so the caller's default is used.

// The file's JSON root (ParseJson of its whole text); false when it cannot be read or does not
// parse, root then unchanged.
bool ReadJsonFile(const std::string& path, Json::Value& root);
bool ReadJsonFile(const std::wstring& path, Json::Value& root);

// Why a settings or state file gave no JSON, so that a caller can tell a first run (kMissing)
// from a file that is there but damaged (every other result).
enum class JsonFileResult { kOk, kMissing, kNotAFile, kUnreadable, kTooLarge, kNotJson };

// Reads the regular file whole into bytes (refused unread past maxSize bytes). kOk, kMissing, or
// the damage (kNotAFile, kUnreadable, kTooLarge) with a short reason in why (may be null): what
// stood there ("a FIFO", "a folder"), the size, or the system's error text. The path is opened
// once, without waiting on a FIFO, and judged by what that open found.
JsonFileResult ReadLocalFile(const std::string& path, size_t maxSize, std::string& bytes,
                             std::string* why);

// Reads the regular file whole (refused unread past maxSize bytes) and parses it; root is
// unchanged unless the result is kOk. why (may be null) receives a short reason for a damaged
// file: the system's error text or the reader's.
JsonFileResult ReadJsonFileChecked(const std::string& path, size_t maxSize, Json::Value& root,
                                   std::string* why);

// SerializeJson written as the whole file (WriteStringToFile: replaced atomically). The one way
// the launcher writes a JSON file.
bool WriteJsonFile(const std::string& path, const Json::Value& value);
bool WriteJsonFile(const std::wstring& path, const Json::Value& value);

// A JSON array of the strings in list order, written as WriteJsonFile does.
bool WriteJsonStringList(const std::string& path, const std::list<std::string>& list);

// Appends each scalar element of the file's root array as text to list (not emptied first). False
// when the file cannot be read, does not parse or its root is not an array.
bool ReadJsonStringList(const std::string& path, std::list<std::string>& list);
