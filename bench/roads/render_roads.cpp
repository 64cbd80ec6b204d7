// The window's Render and the composing program's part render driven without a window,
// for measuring what they hold: one render of a MIDI file with the default preset in one
// layer, its message on the standard output.
//   rhombel_render_roads window SONG.mid FOLDER [LEVEL [ring]]   (LEVEL a level choice's
//                                                               label, "-14 LUFS" unless given)
//   rhombel_render_roads part SONG.mid OUT.wav [BAND_LEVEL_DB]
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "rhombel/live/app/part_render.hpp"
#include "rhombel/live/app/render_file.hpp"
#include "rhombel/presets/presets.hpp"

namespace {

int usage() {
    std::fputs(
        "usage: rhombel_render_roads window SONG.mid FOLDER [LEVEL [ring]]\n"
        "       rhombel_render_roads part SONG.mid OUT.wav [BAND_LEVEL_DB]\n",
        stderr);
    return 2;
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
    return usage();
}
