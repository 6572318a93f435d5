// A lenient split of an address as a web view reports it (which may be
// "about:blank" or anything else a page navigates to) into scheme,
// authority parts, path, query and fragment. The sign-in window's held
// addresses and the ticket rule both read addresses through it, so they
// agree on where each part ends. Pure; any thread.
#pragma once

#include <string>
#include <string_view>

namespace korvane {

struct AddressParts {
  std::string scheme;  // lower case; empty when the text has no ':'
  // After "//": the host (lower case; an IPv6 literal keeps its brackets),
  // the text after its ':' (unchecked, empty when none); the user name
  // before the last '@' is dropped. Both empty without an authority.
  std::string host;
  std::string port;
  std::string path;      // as written; "/" for an http(s) address without one
  std::string query;     // after the first '?', without it
  std::string fragment;  // after the first '#', without it
};

// The fragment starts at the first '#', the query at the first '?' before
// it, the scheme ends at the first ':' before that, and an authority
// ("//" after the scheme) ends at the first '/' after it.
AddressParts split_address(std::string_view url);

}  // namespace korvane
