// Rows written as JSON text straight from a statement: each row's object is
// produced once, in the shared row form (every key present in field order,
// null for absent or non-finite values, each "HH:MM:SS" text followed by its
// seconds), with no row record or JSON document in between. The text is
// plain JSON for the desktop's replies, or that same text already escaped as
// the inside of a JSON string for the MCP tool texts (which carry the rows as
// a string). Blocking SQLite I/O on the caller's connection.
#pragma once

#include <span>
#include <string>

#include "db/sqlite.h"

namespace korvane::db {

enum class TextForm {
  Json,      // JSON text
  InString,  // that text escaped as the inside of a JSON string
};

// One member of a row object, read from a result column. The columns are
// checked in field order, so the first failure is that of the typed reads
// (rows.h) in the same column order.
struct RowField {
  enum class Kind {
    Text,          // text, or null
    RequiredText,  // text; null fails
    Int,           // integer, or null
    Real,          // real (an integer counts as one), or null
    Seconds,       // the seconds of the duration text of `column`, or null
    ZoneSeconds,   // an array of Seconds for the five columns from `column` on
  };
  const char* key;  // null: the column is checked but not written
  int column;
  Kind kind;
};

// Steps through the statement's remaining rows and appends them to `out` as
// one JSON array of objects made of `fields`; a column of another storage
// class than its field takes fails with the typed reads' error.
Status append_rows_text(Statement& stmt, std::span<const RowField> fields, TextForm form,
                        std::string& out);

}  // namespace korvane::db
