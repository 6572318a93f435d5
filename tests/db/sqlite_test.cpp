// The SQLite layer's binding: each kind of value arrives with its own
// storage class and reads back unchanged.
#include "db/sqlite.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

namespace korvane::db {
namespace {

TEST(Statement, BoundValuesKeepTheirStorageClass) {
  auto c = Connection::open(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, 1000);
  ASSERT_TRUE(c) << c.error().display();
  struct Case {
    SqlValue value;
    const char* type;
  } cases[] = {
      {std::monostate{}, "null"}, {int64_t{-7}, "integer"},         {2.5, "real"},
      {std::string(), "text"},    {std::string("a\0b", 3), "text"}, {Blob{}, "blob"},
      {Blob{0, 1, 255}, "blob"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.type);
    auto stmt = c->prepare("SELECT typeof(?1), ?1");
    ASSERT_TRUE(stmt);
    ASSERT_TRUE(stmt->bind(1, k.value));
    ASSERT_TRUE(*stmt->step());
    EXPECT_EQ(*stmt->text(0), k.type);
    EXPECT_EQ(stmt->value(1), k.value);
  }
}

}  // namespace
}  // namespace korvane::db
