#pragma once
// The words of a command line made ready for the parser, read by one rule on both
// command lines (the tool's subcommands and the window program's). Main thread.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "rhombel_core/result.hpp"

namespace CLI {
class App;
}

namespace rhombel {

// `words` made ready for the parser, or the parse error of the first word that `command`
// cannot take (its text, without "error: "). Only the words from `first` on are read (those
// after the command's own name), up to a "--", after which every word is a file. Options of
// the command's nameless groups count as its own.
//
// - A word that begins with "-" and names none of the command's options is refused as an
//   unrecognized option, with how to give a file whose name begins with "-".
// - A separate word that begins with "-" is an option, not the value of the option before
//   it: "--settings --silent" is refused with the form that gives the value,
//   "--settings=--silent" (for a one-letter option its long name: "-o -x.wav" names
//   "--output=-x.wav"). The options whose values are usually negative, and --curve, also
//   take a word that begins with one "-" and names none of the command's one-letter
//   options (--loudness -14).
// - "--name=" with nothing after the "=" gives the option the empty text, which it then
//   takes or refuses as it does "--name ''"; the word after it is never its value.
// - A switch's value is attached and reads true or false (also on or off, yes or no, 1 or
//   0, in any case); anything else is refused, and so is a separate empty word after it.
[[nodiscard]] rhombel_core::Result<std::vector<std::string>> ready_words(const CLI::App& command,
                                                                         std::vector<std::string> words,
                                                                         std::size_t first);

// The last value that the words from `first` on give the option of that long name, as the
// parser would read them; none when it is not given or given without a value.
[[nodiscard]] std::optional<std::string> last_value(const CLI::App& command, const std::vector<std::string>& words,
                                                    std::size_t first, std::string_view long_name);

// The parse error of the words the parser found no place for in `command` (after a failed
// parse): the first of them, quoted, so that an empty word shows.
[[nodiscard]] std::string unexpected_words(const CLI::App& command);

}  // namespace rhombel
