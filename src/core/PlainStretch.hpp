#pragma once
// PlainStretch shortens a long piece of shell output before the core script reads it. The
// script looks at a line of output only when it matches the script's own pattern (a web
// address or a "missing" word, see outputPattern), and otherwise keeps just the end of the
// output; a flood of plain lines (a build log, a `cat` of a large file) would still have to
// be copied into the script, twice over, to be passed by. So long runs of lines in the middle
// that hold no escape sequence nor control character and that the pattern finds nothing in are
// left out: the script gets the first line (which completes the line it holds from before),
// every other line of the middle, and the last lines, enough for everything it keeps of the
// end. What it offers is the same, as every line it would have looked at is still there, and
// its escape stripping meets the same escape sequences (a left-out line holds none, nor the
// bytes that end one). Any thread.
#include <cstddef>
#include <string>
#include <string_view>

typedef struct _GRegex GRegex;

namespace tarvish::PlainStretch {

// Output shorter than this, or whose middle is shorter than this, goes over whole; a run of
// plain lines shorter than this stays.
inline constexpr size_t leftOutAtLeast = 16 * 1024;
// The end kept: the lines of at least this many last bytes (the script keeps its last 4096
// characters, a line it has not seen the end of, and at most 2,000 characters of it).
inline constexpr size_t keptEnd = 16 * 1024;

// The pattern as the script gives it, compiled for bytes (a match never spans a line break;
// letters match either case). None when the text is no pattern this library reads: then
// nothing is left out.
GRegex* compile(const std::string& pattern);

// The output with its middle left out when it may be; otherwise empty, and the output goes
// over as it is.
std::string shortened(std::string_view output, const GRegex* pattern);

}  // namespace tarvish::PlainStretch
