// UTF-8 validity and repair, grapheme clusters, and Unicode space trimming.
// Every "N characters" limit counts grapheme clusters: what a reader sees.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace panelwick::text {

bool isValidUTF8(std::string_view);
// Replaces each maximal invalid subsequence with U+FFFD (the WHATWG/Unicode practice).
std::string repairUTF8(std::string_view);
// The same repair, appended to `out` (valid input is copied in one piece).
void appendRepairedUTF8(std::string& out, std::string_view);

// Number of extended grapheme clusters; invalid UTF-8 is repaired first.
std::size_t characterCount(std::string_view);
// The first `n` grapheme clusters (the whole text when it is shorter); never cuts a character.
std::string prefix(std::string_view, std::size_t n);
// `limit` clusters at most; a longer text becomes limit-1 clusters followed by "…".
std::string truncateWithEllipsis(std::string_view, std::size_t limit);

// Another program's text made printable: invalid UTF-8 repaired, control characters (below
// 32, and 127) removed.
std::string printable(std::string_view);

// The trimming functions repair invalid UTF-8 first and return valid UTF-8.
// Trims Unicode space separators (category Zs) and tabs at both ends; line feeds stay.
std::string trimSpacesAndTabs(std::string_view);
// Trims Unicode white space (Zs, tab, line feed, CR, ...) at both ends.
std::string trimWhitespace(std::string_view);

std::string toLowerASCII(std::string_view);

// The canonical composition (NFC) of the text, invalid UTF-8 repaired first: texts that
// are canonically equivalent give the same bytes.
std::string canonical(std::string_view);

// The parts in order with `separator` between each two; empty for no parts.
std::string joined(const std::vector<std::string>& parts, std::string_view separator);

}  // namespace panelwick::text
