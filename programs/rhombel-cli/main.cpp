// rhombel-cli: renders MIDI files with the modelled kit. The entry makes the product
// record current, keeps piece calibrations on disk, reads the command line and runs
// the one subcommand it names.
#include <iostream>
#include <string>
#include <variant>
#include <vector>

#include "rhombel/devices/install.hpp"
#include "rhombel/cli/cli.hpp"
#include "rhombel_core/stream/drums/span_file.hpp"
#include "rhombel/product/product.hpp"
#include "rhombel/cli/run_cli.hpp"
#include "rhombel/files/standard_output.hpp"
#include "rhombel/files/guarded_temporary.hpp"

int main(int argc, char** argv) {
    // The player's sound outputs and the MIDI ports are the machine's.
    rhombel::devices::install();
    // An interrupted or over-limit write leaves no temporary behind.
    rhombel::guard_temporaries();
    // The preset option's check reads the product record while the line is parsed.
    rhombel::product::set_current(rhombel::product::DRUMS);
    // Every engine built from here on keeps its piece calibrations on disk.
    rhombel_core::stream::drums::SPANS_ON_DISK.store(true, std::memory_order_release);

    const std::vector<std::string> args(argv, argv + argc);
    auto parsed = rhombel::parse_command_line(args);
    if (auto* exit = std::get_if<rhombel::CliExit>(&parsed)) {
        rhombel::put_standard_output(exit->out);
        std::cerr << exit->err;
        const std::uint8_t output = rhombel::flush_standard_output();
        return output != 0 ? output : exit->code;
    }
    return rhombel::run_cli(std::move(std::get<rhombel::Cli>(parsed).command));
}
