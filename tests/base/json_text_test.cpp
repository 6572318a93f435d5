/*
 * Checks the text written for JSON values. real_text is held against a table of exact spellings
 * and then against many generated doubles, where the text must read back to the same value and be
 * no longer than the library's. json_text is checked on whole documents, with member order,
 * escapes and broken UTF-8.
 */
#include "base/json_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>

namespace korvane {
namespace {

// The table fixes where the notation changes: 0.0001 is written plainly but 0.00001 as 1e-5, and
// 1e14 plainly but 1e15 with an exponent. Plain whole numbers end in ".0", negative zero keeps its
// sign, and infinities and NaN become null.
TEST(JsonText, RealForms) {
  struct Case {
    double value;
    const char* text;
  };
  const Case cases[] = {
      {12.0, "12.0"},
      {0.1, "0.1"},
      {-2.5, "-2.5"},
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {0.0001, "0.0001"},
      {0.00001, "1e-5"},
      {5e-5, "5e-5"},
      {1e20, "1e20"},
      {1.5e-7, "1.5e-7"},
      {1e14, "100000000000000.0"},
      {123456789012345.0, "123456789012345.0"},
      {1e15, "1e15"},
      {1234567890123456.0, "1.234567890123456e15"},
      {1.2345678901234568e20, "1.2345678901234568e20"},
      {1e300, "1e300"},
      {5e-324, "5e-324"},
      // Values whose shortest form the JSON library's own writer misses.
      {190.2235649546828, "190.2235649546828"},
      {57.64447236180904, "57.64447236180904"},
      {7.123529411764705, "7.123529411764705"},
      {std::numeric_limits<double>::infinity(), "null"},
      {-std::numeric_limits<double>::infinity(), "null"},
      {std::numeric_limits<double>::quiet_NaN(), "null"},
  };
  for (const Case& c : cases) EXPECT_EQ(real_text(c.value), c.text) << c.text;
}

TEST(JsonText, RealsReadBackAndAreNeverLongerThanTheLibrarys) {
  // The fixed seed gives the same values on every run, so a failure can be repeated.
  std::mt19937_64 random(7);
  for (int i = 0; i < 200000; ++i) {
    double d;
    // Odd rounds take raw bit patterns, which reach extreme exponents; even rounds take quotients
    // of moderate size. Infinities and NaN are skipped because their text is null and cannot be
    // read back.
    if (i % 2) {
      uint64_t bits = random();
      std::memcpy(&d, &bits, sizeof d);
      if (!std::isfinite(d)) continue;
    } else {
      d = static_cast<double>(random() % 1000000) / static_cast<double>(1 + random() % 997);
    }
    std::string ours = real_text(d);
    ASSERT_EQ(std::strtod(ours.c_str(), nullptr), d) << ours;
    ASSERT_LE(ours.size(), nlohmann::json(d).dump().size()) << ours;
  }
}

TEST(JsonText, CompactTextOfEveryKind) {
  // Members are expected in insertion order, "z" before "a", and 18446744073709551615 is the
  // largest uint64_t, which must not pass through a double.
  nlohmann::ordered_json value = {
      {"z", 1},
      {"a", -2},
      {"u", uint64_t{18446744073709551615u}},
      {"r", 2.0},
      {"n", nullptr},
      {"b", true},
      {"s", "q\"\\\n\x01 é"},
      {"l", {1, "x", nullptr}},
      {"o", nlohmann::ordered_json::object()},
  };
  EXPECT_EQ(json_text(value), R"({"z":1,"a":-2,"u":18446744073709551615,"r":2.0,"n":null,"b":true,)"
                              R"("s":"q\"\\\n\u0001 é","l":[1,"x",null],"o":{}})");
  // The byte FF gives one replacement character, and the cut-off sequence E2 82 gives one for both
  // its bytes, so two stand between "a" and "z".
  EXPECT_EQ(json_text(nlohmann::ordered_json("a\xff\xe2\x82z")), "\"a\xEF\xBF\xBD\xEF\xBF\xBDz\"");
}

}  // namespace
}  // namespace korvane
