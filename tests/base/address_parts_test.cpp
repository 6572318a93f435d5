// The lenient address split: where each part ends, on the shapes a page
// can make WebKit report.
#include "base/address_parts.h"

#include <gtest/gtest.h>

namespace korvane {
namespace {

TEST(AddressParts, EachPartEndsWhereTheFirstDelimiterIs) {
  struct Case {
    const char* url;
    AddressParts parts;
  } cases[] = {
      {"https://Host.Example:8443/App?a=1#f",
       {"https", "host.example", "8443", "/App", "a=1", "f"}},
      {"https://user:pw@host/p", {"https", "host", "", "/p", "", ""}},
      {"https://a@b@host:1/p", {"https", "host", "1", "/p", "", ""}},
      {"https://host?x/app", {"https", "host", "", "/", "x/app", ""}},
      {"https://host#@other/app", {"https", "host", "", "/", "", "@other/app"}},
      {"https://host:1:2/p", {"https", "host", "1:2", "/p", "", ""}},
      {"https://[::1]:8443/p", {"https", "[::1]", "8443", "/p", "", ""}},
      {"https://[::1]/p", {"https", "[::1]", "", "/p", "", ""}},
      {"HTTP://host", {"http", "host", "", "/", "", ""}},
      {"about:blank", {"about", "", "", "blank", "", ""}},
      {"data:text/html,x?y#z", {"data", "", "", "text/html,x", "y", "z"}},
      {"/relative?q", {"", "", "", "/relative", "q", ""}},
      {"", {}},
  };
  for (const Case& c : cases) {
    const AddressParts p = split_address(c.url);
    // The parts are compared one by one, with the address as the message, so a failure names both
    // the part and the row.
    EXPECT_EQ(p.scheme, c.parts.scheme) << c.url;
    EXPECT_EQ(p.host, c.parts.host) << c.url;
    EXPECT_EQ(p.port, c.parts.port) << c.url;
    EXPECT_EQ(p.path, c.parts.path) << c.url;
    EXPECT_EQ(p.query, c.parts.query) << c.url;
    EXPECT_EQ(p.fragment, c.parts.fragment) << c.url;
  }
}

}  // namespace
}  // namespace korvane
