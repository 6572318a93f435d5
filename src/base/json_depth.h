// A bound on the nesting of JSON text, checked before the text is parsed:
// the parser itself copes with any depth, but the recursive walks over a
// parsed value (writing it back as text, copying, comparing) would overflow
// the stack on a reply nested thousands of levels deep. Pure; any thread.
#pragma once

#include <cstddef>
#include <string_view>

namespace korvane {

// Deeper than any reply the system reads; far below what the stack takes.
inline constexpr size_t kMaxJsonDepth = 512;

// Whether no array or object in `text` is nested more than `max_depth`
// levels deep (brackets inside strings do not count). Text that is not JSON
// may pass; the parser rejects it.
bool json_depth_within(std::string_view text, size_t max_depth = kMaxJsonDepth);

}  // namespace korvane
