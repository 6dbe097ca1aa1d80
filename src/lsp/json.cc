/*
 * Reads and writes JSON in small steps. The typed readers go through one member lookup that takes
 * a null or non-object value, so lookups can be nested unchecked, and a wrong type reads as
 * missing. The writers escape text first and hand it over already quoted.
 */
#include "lsp/json.h"

#include "companion/answers.h"

namespace qz {

const JsonValue* json_member(const JsonValue* v, const char* key) {
  if (v == nullptr || !v->IsObject()) return nullptr;
  auto it = v->FindMember(key);
  return it == v->MemberEnd() ? nullptr : &it->value;
}

std::optional<std::string_view> json_string(const JsonValue* v, const char* key) {
  const JsonValue* m = json_member(v, key);
  if (m == nullptr || !m->IsString()) return std::nullopt;
  // A view into v's own string, so it must not outlive the parsed document.
  return std::string_view(m->GetString(), m->GetStringLength());
}

std::optional<uint64_t> json_count(const JsonValue* v, const char* key) {
  const JsonValue* m = json_member(v, key);
  if (m == nullptr || !m->IsUint64()) return std::nullopt;
  return m->GetUint64();
}

bool json_flag(const JsonValue* v, const char* key, bool fallback) {
  const JsonValue* m = json_member(v, key);
  return m != nullptr && m->IsBool() ? m->GetBool() : fallback;
}

void write_text(JsonWriter& w, std::string_view bytes) {
  std::string quoted = "\"";
  append_json_string(quoted, bytes);
  quoted.push_back('"');
  // RawValue copies the bytes unescaped, so they must already be one whole JSON string.
  w.RawValue(quoted.data(), quoted.size(), rapidjson::kStringType);
}

void write_pair(JsonWriter& w, const char* key, std::string_view bytes) {
  w.Key(key);
  write_text(w, bytes);
}

void write_pair(JsonWriter& w, const char* key, int64_t value) {
  w.Key(key);
  w.Int64(value);
}

std::string json_text(const JsonValue& v) {
  rapidjson::StringBuffer b;
  JsonWriter w(b);
  v.Accept(w);
  return std::string(b.GetString(), b.GetSize());
}

}  // namespace qz
