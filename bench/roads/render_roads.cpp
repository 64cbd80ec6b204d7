// The window's Render, the composing program's part render and the video's sound driven
// without a window, for measuring what they hold: one render of a MIDI file with the
// default preset in one layer, its message on the standard output.
//   rhombel_render_roads window SONG.mid FOLDER [LEVEL [ring]]   (LEVEL a level choice's
//                                                               label, "-14 LUFS" unless given)
//   rhombel_render_roads part SONG.mid OUT.wav [BAND_LEVEL_DB]
//   rhombel_render_roads video SONG.mid FOLDER   (the sound of a video as long as the song
//                                               plus its end card, read out as its encoder
//                                               reads it; no picture)
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <algorithm>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "rhombel/live/app/part_render.hpp"
#include "rhombel/live/app/render_file.hpp"
#include "rhombel/presets/presets.hpp"
#include "rhombel/render/heard_mix.hpp"
#include "rhombel/video/make/sound.hpp"
#include "rhombel_core/midi/parse.hpp"

namespace {

int usage() {
    std::fputs(
        "usage: rhombel_render_roads window SONG.mid FOLDER [LEVEL [ring]]\n"
        "       rhombel_render_roads part SONG.mid OUT.wav [BAND_LEVEL_DB]\n"
        "       rhombel_render_roads video SONG.mid FOLDER\n",
        stderr);
    return 2;
}

// The video's sound of the song, its 16-bit samples read 1,600 frames at a time.
int video(const std::string& midi, const std::string& folder, const rhombel::LayerPreset& layer) {
    namespace make = rhombel::video::make;
    std::ifstream in(midi, std::ios::binary);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const auto parsed = rhombel_core::midi::parse(bytes);
    if (!parsed) return usage();
    const double length = parsed->events.empty() ? 0.0 : parsed->events.back().time;
    rhombel::render::HeardLayers heard;
    heard.layers.push_back(layer);
    make::Progress progress;
    auto sound = make::sound(
        bytes, [&](double rate) { return rhombel::render::heard_mix(heard, 1, 0, rate); }, std::nullopt, length + 3.5,
        std::string(folder) + "/video.mp4", progress);
    if (!sound) {
        std::fprintf(stderr, "%s\n", sound.error().c_str());
        return 1;
    }
    std::vector<std::int16_t> block(3200);
    std::uint64_t sum = 0;
    for (std::uint64_t at = 0; at < sound->frames(); at += 1600) {
        const std::span frames(block.data(),
                               2 * static_cast<std::size_t>(std::min<std::uint64_t>(1600, sound->frames() - at)));
        if (auto read = sound->next(frames); !read) {
            std::fprintf(stderr, "%s\n", read.error().c_str());
            return 1;
        }
        for (const std::int16_t v : frames) sum += static_cast<std::uint16_t>(v);
    }
    std::printf("%.0f s of sound: %s (sum %llu)\n", length + 3.5, sound->level().c_str(),
                static_cast<unsigned long long>(sum));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) return usage();
    const std::string_view road = argv[1];
    rhombel::LayerPreset layer;
    layer.params = *rhombel::player_preset("default");
    if (road == "window") {
        rhombel::live::SongRender job;
        job.midi = argv[2];
        job.folder = argv[3];
        job.word = "song";
        job.heard.layers.push_back(layer);
        if (argc > 4) {
            const auto level = rhombel_core::loudness::find_file_level(argv[4]);
            if (!level) return usage();
            job.level = *level;
        }
        if (argc > 5) job.ending = rhombel_core::loudness::FileEnding::RingOut;
        const auto got = rhombel::live::render_song(job);
        if (!got) {
            std::fprintf(stderr, "%s\n", got.error().c_str());
            return 1;
        }
        std::printf("%s\n", got->first.c_str());
        return 0;
    }
    if (road == "part") {
        rhombel::live::PartJob job;
        job.request.midi = argv[2];
        job.request.out = argv[3];
        if (argc > 4) job.request.level = std::strtof(argv[4], nullptr);
        job.heard.layers.push_back(layer);
        const auto [state, message] = rhombel::live::render_part(job);
        std::printf("%s: %s\n", state.c_str(), message.c_str());
        return state == "done" ? 0 : 1;
    }
    if (road == "video") return video(argv[2], argv[3], layer);
    return usage();
}
