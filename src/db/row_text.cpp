/*
 * Writes the rows of a statement as a JSON array of objects, straight into a string. The member
 * prefixes are built once, then each row is walked field by field: the storage class is checked,
 * and the value is written if the field has a key. In the InString form quotes are escaped for
 * placing the text inside another JSON string, whose outer quotes are left to the caller. Output
 * is appended to out, and after an error out holds a partial array that must be discarded.
 */
#include "db/row_text.h"

#include <fmt/format.h>
#include <sqlite3.h>

#include <vector>

#include "base/json_text.h"
#include "db/dates.h"

namespace korvane::db {

namespace {

// Appends the seconds of a duration column that its own field checked.
void append_seconds(std::string& out, const Statement& row, int column) {
  // NULL, a non-text value and text that is not "h:m:s" all become null here, not an error;
  // "00:02:05" becomes 125.
  std::optional<int64_t> seconds;
  if (row.storage_class(column) == SQLITE_TEXT) seconds = hms_to_seconds(row.text_at(column));
  if (seconds) {
    out += fmt::format_int(*seconds).c_str();
  } else {
    out += "null";
  }
}

}  // namespace

Status append_rows_text(Statement& stmt, std::span<const RowField> fields, TextForm form,
                        std::string& out) {
  const bool in_string = form == TextForm::InString;
  // What goes before each written member: "{" or ",", then the quoted key.
  std::vector<std::string> prefixes(fields.size());
  // Stays true when no field has a key; each row then has to open its own brace.
  bool first = true;
  for (size_t i = 0; i < fields.size(); ++i) {
    // A field without a key is still type-checked for each row below, but gets no prefix.
    if (fields[i].key == nullptr) continue;
    const char* quote = in_string ? "\\\"" : "\"";
    // Keys are not escaped, so they must be plain names. The first key "day" gives {"day": and a
    // later "steps" gives ,"steps": in the Json form.
    prefixes[i] = fmt::format("{}{}{}{}:", first ? '{' : ',', quote, fields[i].key, quote);
    first = false;
  }
  auto append_text = [&](std::string_view text) {
    if (in_string) {
      append_json_string_in_string(out, text);
    } else {
      append_json_string(out, text);
    }
  };

  out += '[';
  bool first_row = true;
  Status s = stmt.for_each_row([&](const Statement& row) -> Status {
    if (!first_row) out += ',';
    first_row = false;
    if (first) out += '{';  // no member is written
    for (size_t i = 0; i < fields.size(); ++i) {
      const RowField& f = fields[i];
      const bool write = f.key != nullptr;
      // The seconds kinds do their own check in append_seconds, so SQLITE_NULL is only a
      // placeholder for them.
      const int type = f.kind == RowField::Kind::Seconds || f.kind == RowField::Kind::ZoneSeconds
                           ? SQLITE_NULL
                           : row.storage_class(f.column);
      switch (f.kind) {
        case RowField::Kind::Text:
        case RowField::Kind::RequiredText:
          // NULL passes for Text but is an error for RequiredText.
          if (type != SQLITE_TEXT &&
              (type != SQLITE_NULL || f.kind == RowField::Kind::RequiredText)) {
            return row.storage_class_error(f.column);
          }
          // The check comes before this exit, so a keyless field can still fail the row.
          if (!write) break;
          out += prefixes[i];
          if (type == SQLITE_NULL) {
            out += "null";
          } else {
            append_text(row.text_at(f.column));
          }
          break;
        case RowField::Kind::Int:
          if (type != SQLITE_INTEGER && type != SQLITE_NULL)
            return row.storage_class_error(f.column);
          if (!write) break;
          out += prefixes[i];
          if (type == SQLITE_NULL) {
            out += "null";
          } else {
            out += fmt::format_int(row.int_at(f.column)).c_str();
          }
          break;
        case RowField::Kind::Real:
          if (type != SQLITE_FLOAT && type != SQLITE_INTEGER && type != SQLITE_NULL) {
            return row.storage_class_error(f.column);
          }
          if (!write) break;
          out += prefixes[i];
          if (type == SQLITE_NULL) {
            out += "null";
          } else if (type == SQLITE_INTEGER) {
            // Whole numbers stored as INTEGER go through the same real formatting as FLOAT values.
            append_real_text(out, static_cast<double>(row.int_at(f.column)));
          } else {
            append_real_text(out, row.real_at(f.column));
          }
          break;
        case RowField::Kind::Seconds:
          if (!write) break;
          out += prefixes[i];
          append_seconds(out, row, f.column);
          break;
        case RowField::Kind::ZoneSeconds:
          if (!write) break;
          out += prefixes[i];
          out += '[';
          // Five entries are always written, with null for a missing zone, so the array position
          // tells the zone.
          for (int z = 0; z < 5; ++z) {
            if (z > 0) out += ',';
            append_seconds(out, row, f.column + z);
          }
          out += ']';
          break;
      }
    }
    out += '}';
    return {};
  });
  if (!s) return s;
  // With no rows the result is "[]".
  out += ']';
  return {};
}

}  // namespace korvane::db
