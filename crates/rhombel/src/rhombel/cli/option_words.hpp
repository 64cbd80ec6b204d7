#pragma once
// The words of a command line made ready for the parser. Main thread.
#include <cstddef>
#include <string>
#include <vector>

namespace CLI {
class App;
}

namespace rhombel {

// `words` with every "--name=" (an attached value that is empty) of an option of
// `command` that takes a value split into "--name" and an empty word. The parser would
// take the word after "--name=" as the value; split, the value is the empty text, which
// the option then takes or refuses as it does "--name ''". Only the words from `first` on
// are looked at (those after the command's own name); a word that is an option's value
// stays as it is, and so does every word after "--". Options of the command's nameless
// groups count as its own.
[[nodiscard]] std::vector<std::string> with_empty_values(const CLI::App& command, std::vector<std::string> words,
                                                         std::size_t first);

}  // namespace rhombel
