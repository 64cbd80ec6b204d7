/*
 * Runs the one subcommand that the parsed command holds and turns its end into an exit code. A
 * visit picks the handler by the type of the arguments; the handler runs the job, prints a failure
 * on the error stream and returns the code. Afterwards the standard output is flushed, since text
 * still waiting there may fail to arrive, and such a failure replaces the handler's code.
 */
#include "rhombel/cli/run_cli.hpp"

#include <cstdio>
#include <iostream>

#include <fmt/format.h>

#include "rhombel/compare/run.hpp"
#include "rhombel/files/standard_output.hpp"
#include "rhombel/jobs/listings.hpp"
#include "rhombel/jobs/loudness_files.hpp"
#include "rhombel/jobs/render_job.hpp"
#include "rhombel/video/command/run.hpp"
#include "rhombel/jobs/room.hpp"
#include "rhombel/midiout/send.hpp"
#include "rhombel/play/run.hpp"

namespace rhombel {
namespace {

// Hands the code back so that a handler can report and return in one expression.
std::uint8_t report_error(std::uint8_t code, const std::string& message) {
    std::cerr << "error: " << message << '\n';
    std::cerr.flush();
    return code;
}

// Gives 0 even if the text cannot be delivered: that shows at the flush at the end of run_cli.
std::uint8_t print(const std::string& text) {
    put_standard_output(text);
    return 0;
}

// Joins several lambdas into one object whose call operators overload each other, so that
// std::visit picks one by argument type.
template <class... F>
struct Overload : F... {
    using F::operator()...;
};
// Lets the braces below deduce the lambdas' types, which cannot be written out.
template <class... F>
Overload(F...) -> Overload<F...>;

}  // namespace

// The command is taken by value because handlers move the arguments out of it. std::visit needs
// one return type from all handlers, hence the explicit one on each lambda, and a new alternative
// in the variant does not compile until a handler accepts it.
std::uint8_t run_cli(Command command) {
    bool output_reported = false;
    const std::uint8_t code =
        std::visit(Overload{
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
                       [&](Command::Loudness& l) -> std::uint8_t {
                           // The first file that cannot be read ends the run (1); a
                           // standard output that took no more has had its line (2).
                           auto done = measure_loudness(l.files, l.to, l.json, std::cout, std::cerr);
                           if (done) return 0;
                           // Code 2 here means that the standard output itself failed, and the
                           // next line reports it.
                           output_reported = done.error().code == 2;
                           return report_error(done.error().code, done.error().message);
                       },
                       [](Command::Selections& s) -> std::uint8_t { return print(selections_listing(s.json)); },
                       [](compare::CompareArgs& args) -> std::uint8_t {
                           auto done = compare::run(std::move(args));
                           return done ? 0 : report_error(2, done.error());
                       },
                       [](video::VideoArgs& args) -> std::uint8_t {
                           auto done = video::run(std::move(args));
                           return done ? 0 : report_error(2, done.error());
                       },
                       [](play::PlayArgs& args) -> std::uint8_t {
                           auto done = play::run(std::move(args));
                           return done ? 0 : report_error(2, done.error());
                       },
                       [](midiout::SendArgs& args) -> std::uint8_t {
                           auto done = midiout::run(std::move(args));
                           return done ? 0 : report_error(2, done.error());
                       },
                   },
                   command.value);
    // A flush now could report the same broken output a second time.
    if (output_reported) return code;
    const std::uint8_t output = flush_standard_output();
    // An output failure wins even over a failed job: a job's 1 with an output's 2 ends as 2, while
    // a clean flush leaves the 1.
    return output != 0 ? output : code;
}

}  // namespace rhombel
