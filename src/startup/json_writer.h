// A small writer of one JSON document, the form every command's --format json shares.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tvr {

// The schema version that every document carries as "schema_version": raised when a field
// changes its meaning or goes away, not when one is added.
inline constexpr int kJsonSchemaVersion = 1;

// Builds a document value by value: the commas and the nesting are its own. Text is taken as
// UTF-8 (Utf8) or as code page 850 bytes (Cp850); either is written as UTF-8 with '"', '\'
// and the control bytes escaped. Keys are plain ASCII.
//
//   JsonWriter json;
//   json.BeginObject().Key("status").Int(0).Key("areas").BeginArray().EndArray().EndObject();
//   json.Text() == "{\"status\":0,\"areas\":[]}\n"
class JsonWriter {
 public:
  JsonWriter& BeginObject();
  JsonWriter& EndObject();
  JsonWriter& BeginArray();
  JsonWriter& EndArray();
  // Inside an object, before each value.
  JsonWriter& Key(std::string_view key);
  JsonWriter& Utf8(std::string_view text);
  JsonWriter& Cp850(std::string_view text);
  JsonWriter& Int(std::int64_t value);
  JsonWriter& Bool(bool value);
  JsonWriter& Null();

  // The document, ended by a line feed. REQUIRES: every object and array ended.
  std::string Text() const { return out_ + "\n"; }

 private:
  void BeforeValue();

  std::string out_;
  // For each open object or array, whether a value was written in it yet.
  std::vector<bool> open_;
  bool after_key_ = false;
};

}  // namespace tvr
