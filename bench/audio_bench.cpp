// Reading audio files and the command-line jobs built on them: decoding a 3-minute
// stereo FLAC and WAV from memory, measuring a 3-minute file on disk as the loudness
// subcommand does, and writing a room's responses.
#include <benchmark/benchmark.h>

#include <FLAC/stream_encoder.h>

#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "rhombel/files/write_wav.hpp"
#include "rhombel/jobs/loudness_files.hpp"
#include "rhombel/jobs/room.hpp"
#include "rhombel_core/audio/flac.hpp"
#include "rhombel_core/audio/wav.hpp"
#include "rhombel_core/rng.hpp"

namespace {

namespace fs = std::filesystem;
constexpr std::size_t FRAMES = std::size_t{180} * 48000;

// Three minutes of a decaying-noise "drum" pattern: compresses like music, not like silence.
std::vector<std::int32_t> music(unsigned bits) {
    rhombel_core::SplitMix64 rng(7);
    std::vector<std::int32_t> s(2 * FRAMES);
    const double top = std::ldexp(1.0, static_cast<int>(bits) - 1) - 1;
    double env = 0;
    for (std::size_t i = 0; i < FRAMES; ++i) {
        if (i % 12000 == 0) env = 0.5;
        env *= 0.9997;
        for (int c = 0; c < 2; ++c)
            s[2 * i + c] = static_cast<std::int32_t>(std::lround(top * env * (2 * rng.next_f64() - 1)));
    }
    return s;
}

struct Sink {
    std::vector<std::uint8_t> bytes;
    std::size_t pos = 0;
};

std::vector<std::uint8_t> flac_bytes() {
    static const std::vector<std::uint8_t> bytes = [] {
        const auto s = music(16);
        Sink sink;
        FLAC__StreamEncoder* e = FLAC__stream_encoder_new();
        FLAC__stream_encoder_set_channels(e, 2);
        FLAC__stream_encoder_set_bits_per_sample(e, 16);
        FLAC__stream_encoder_set_sample_rate(e, 48000);
        FLAC__stream_encoder_set_compression_level(e, 5);
        FLAC__stream_encoder_init_stream(
            e,
            [](const FLAC__StreamEncoder*, const FLAC__byte b[], size_t n, uint32_t, uint32_t, void* d) {
                auto& k = *static_cast<Sink*>(d);
                if (k.bytes.size() < k.pos + n) k.bytes.resize(k.pos + n);
                std::memcpy(k.bytes.data() + k.pos, b, n);
                k.pos += n;
                return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
            },
            [](const FLAC__StreamEncoder*, FLAC__uint64 to, void* d) {
                static_cast<Sink*>(d)->pos = static_cast<std::size_t>(to);
                return FLAC__STREAM_ENCODER_SEEK_STATUS_OK;
            },
            [](const FLAC__StreamEncoder*, FLAC__uint64* at, void* d) {
                *at = static_cast<Sink*>(d)->pos;
                return FLAC__STREAM_ENCODER_TELL_STATUS_OK;
            },
            nullptr, &sink);
        FLAC__stream_encoder_process_interleaved(e, s.data(), FRAMES);
        FLAC__stream_encoder_finish(e);
        FLAC__stream_encoder_delete(e);
        return sink.bytes;
    }();
    return bytes;
}

std::vector<std::uint8_t> wav24_bytes() {
    const auto s = music(24);
    std::vector<std::uint8_t> b = {'R',  'I',  'F',  'F', 0, 0, 0,  0, 'W', 'A', 'V',  'E',  'f', 'm',
                                   't',  ' ',  16,   0,   0, 0, 1,  0, 2,   0,   0x80, 0xBB, 0,   0,
                                   0x00, 0x65, 0x04, 0,   6, 0, 24, 0, 'd', 'a', 't',  'a'};
    const std::uint32_t data = static_cast<std::uint32_t>(s.size() * 3);
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(data >> (8 * i)));
    for (const std::int32_t v : s)
        for (int i = 0; i < 3; ++i) b.push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(v) >> (8 * i)));
    return b;
}

void BM_DecodeFlac3Min(benchmark::State& state) {
    const auto bytes = flac_bytes();
    for (auto _ : state) {
        auto d = rhombel_core::audio::flac(bytes);
        if (!d || d->samples.size() != 2 * FRAMES)
            state.SkipWithError("not decoded");
        else
            benchmark::DoNotOptimize(d->samples.data());
    }
    state.counters["file_MB"] = static_cast<double>(bytes.size()) / 1e6;
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_DecodeFlac3Min)->Unit(benchmark::kMillisecond);

void BM_DecodeWav24bit3Min(benchmark::State& state) {
    const auto bytes = wav24_bytes();
    for (auto _ : state) {
        auto d = rhombel_core::audio::wav(bytes);
        if (!d || d->samples.size() != 2 * FRAMES)
            state.SkipWithError("not decoded");
        else
            benchmark::DoNotOptimize(d->samples.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_DecodeWav24bit3Min)->Unit(benchmark::kMillisecond);

// The loudness subcommand on one 3-minute FLAC file on disk, with and without --to.
void BM_LoudnessOfFile3Min(benchmark::State& state) {
    const fs::path p = fs::temp_directory_path() / ("rhombel-bench-" + std::to_string(::getpid()) + ".flac");
    const auto bytes = flac_bytes();
    std::ofstream(p, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    const std::vector<fs::path> files = {p};
    const std::optional<double> to = state.range(0) ? std::optional<double>(-14.0) : std::nullopt;
    for (auto _ : state) {
        std::ostringstream out, err;
        const auto done = rhombel::measure_loudness(files, to, true, out, err);
        if (!done) state.SkipWithError("not measured");
        benchmark::DoNotOptimize(out.str().data());
    }
    fs::remove(p);
}
BENCHMARK(BM_LoudnessOfFile3Min)->Arg(0)->Arg(1)->ArgName("to")->Unit(benchmark::kMillisecond);

// The room subcommand for a reverb type at a rate, a new seed each time so that every
// run synthesises its responses (nothing comes from the cache).
void BM_WriteRoom(benchmark::State& state, const char* kind, std::uint32_t rate) {
    const fs::path p = fs::temp_directory_path() / ("rhombel-bench-room-" + std::to_string(::getpid()) + ".wav");
    std::uint64_t seed = 1000;
    for (auto _ : state) {
        rhombel::RoomArgs args{kind, {}, p, rate, ++seed};
        if (!rhombel::write_room(args)) state.SkipWithError("not written");
    }
    state.counters["file_MB"] = static_cast<double>(fs::file_size(p)) / 1e6;
    fs::remove(p);
}
BENCHMARK_CAPTURE(BM_WriteRoom, studio_48k, "Studio", 48000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_WriteRoom, cavern_48k, "Cavern", 48000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_WriteRoom, cavern_768k, "Cavern", 768000)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
