#pragma once
// A message of a lower layer set inside one of ours: its closing full stops go, as ours ends it.
#include <string>

namespace rhombel::live {

// `text` without its trailing full stops. Any thread; allocates only through the string.
inline std::string without_stops(std::string text) {
    while (!text.empty() && text.back() == '.') text.pop_back();
    return text;
}

}  // namespace rhombel::live
