// Rhombel: the player in a window of its own. The entry runs the desktop program's start
// and window; a failure that escapes it is shown in a box and ends the program.
#include <exception>
#include <string>
#include <vector>

#include "rhombel/devices/install.hpp"
#include "rhombel/files/guarded_temporary.hpp"
#include "rhombel/start/gui_main.hpp"

int main(int argc, char** argv) {
    rhombel::devices::install();
    rhombel::guard_temporaries();
    const std::vector<std::string> args(argv, argv + argc);
    try {
        return rhombel::gui_main(args);
    } catch (const std::exception& e) {
        rhombel::windowed(e.what(), "the main thread");
    } catch (...) {
        rhombel::windowed({}, "the main thread");
    }
    return 2;
}
