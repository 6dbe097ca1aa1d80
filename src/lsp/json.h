// The JSON the server reads and writes, through RapidJSON (chosen for its
// speed at both; see bench/README.md): a message is parsed into a Document
// and answers are written with a Writer straight into a buffer. Any thread
// may use these; no state is shared.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

namespace qz {

/// A parsed JSON value.
using JsonValue = rapidjson::Value;
/// The writer every answer is made with.
using JsonWriter = rapidjson::Writer<rapidjson::StringBuffer>;

/// The member key of v when v is an object that has it; nullptr otherwise.
const JsonValue* json_member(const JsonValue* v, const char* key);
/// The string at key of v; none when it is missing or not a string.
std::optional<std::string_view> json_string(const JsonValue* v, const char* key);
/// The non-negative integer at key of v; none when it is missing or not one.
std::optional<uint64_t> json_count(const JsonValue* v, const char* key);
/// The boolean at key of v; fallback when it is missing or not a boolean.
bool json_flag(const JsonValue* v, const char* key, bool fallback);

/// Writes bytes as a JSON string: valid UTF-8 kept, any other byte read as
/// Latin-1, so that text from any source file is valid JSON.
void write_text(JsonWriter& w, std::string_view bytes);
/// Writes a key and then a string value.
void write_pair(JsonWriter& w, const char* key, std::string_view bytes);
/// Writes a key and then an integer value.
void write_pair(JsonWriter& w, const char* key, int64_t value);

/// The JSON text of v (an id kept as it came, to send back).
std::string json_text(const JsonValue& v);

}  // namespace qz
