#include "rhombel/cli/run_cli.hpp"

#include <iostream>

#include <fmt/format.h>

#include "rhombel/jobs/listings.hpp"
#include "rhombel/jobs/loudness_files.hpp"
#include "rhombel/jobs/render_job.hpp"
#include "rhombel/jobs/room.hpp"

namespace rhombel {
namespace {

std::uint8_t report_error(std::uint8_t code, const std::string& message) {
    std::cerr << "error: " << message << '\n';
    std::cerr.flush();
    return code;
}

std::uint8_t print(const std::string& text) {
    std::cout << text;
    std::cout.flush();
    return 0;
}

// The subcommands whose bodies this build does not have yet.
std::uint8_t not_in_build(std::size_t index) {
    return report_error(2, fmt::format("the {} subcommand is not available in this build", SUBCOMMANDS[index].name));
}

template <class... F>
struct Overload : F... {
    using F::operator()...;
};
template <class... F>
Overload(F...) -> Overload<F...>;

}  // namespace

std::uint8_t run_cli(Command command) {
    const std::size_t index = command.value.index();
    return std::visit(Overload{
                          [](RenderArgs& args) -> std::uint8_t {
                              auto done = render_with(std::move(args));
                              if (!done) return report_error(done.error().code, done.error().message);
                              return 0;
                          },
                          [](RoomArgs& args) -> std::uint8_t {
                              auto done = write_room(std::move(args));
                              return done ? 0 : report_error(2, done.error());
                          },
                          [](Command::Presets& p) -> std::uint8_t { return print(presets_listing(p.json)); },
                          [](Command::Params& p) -> std::uint8_t {
                              auto text = params_listing(p.json);
                              return text ? print(*text) : report_error(1, text.error());
                          },
                          [](Command::Loudness& l) -> std::uint8_t {
                              // The reader's message already begins with the file's path.
                              auto done = measure_loudness(l.files, l.to, l.json, std::cout);
                              std::cout.flush();
                              return done ? 0 : report_error(1, done.error());
                          },
                          [](Command::Selections& s) -> std::uint8_t { return print(selections_listing(s.json)); },
                          [&](auto&) -> std::uint8_t { return not_in_build(index); },
                      },
                      command.value);
}

}  // namespace rhombel
