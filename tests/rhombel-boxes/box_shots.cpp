// Draws the main screen and every box of the live window over it in a real window (SDL2,
// OpenGL 3, the window's own fonts, style and zoom) at 1280 x 720, 1600 x 992 and
// 1920 x 1080 (the plug-in's Help also at its editor's 1200 x 704), and writes one PNG
// per box and size, NAME-WxH.png, reading the pixels back. Checks on each picture: the
// backdrop dims the screen beneath (none for the compare and curve boxes) and the box's
// blue outline is there.
//
// usage: rhombel_box_shots OUTDIR      (needs a display; the test starts Xvfb for it)
#include <GL/gl.h>
#include <SDL2/SDL.h>
#include <backends/imgui_impl_opengl3.h>
#include <imgui.h>
#include <stb_image_write.h>

#include <cstdio>
#include <iterator>

#include <fmt/format.h>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "rhombel/live/app/app.hpp"
#include "rhombel/live/gui/gui.hpp"
#include "rhombel/live/gui/gui.hpp"
#include "rhombel/keytake/playing.hpp"
#include "rhombel/presets/presets.hpp"
#include "rhombel/video/hand/video_box.hpp"
#include "rhombel_core/midi/to_smf.hpp"

namespace {

using namespace rhombel::live;
using namespace rhombel::live::gui;

// A picture size in pixels, kept an aggregate so that the table of shots can spell a list of sizes
// as nested braces.
struct Size {
    int w, h;
};
constexpr Size SIZES[] = {{1280, 720}, {1600, 992}, {1920, 1080}};
// The window and both pixel buffers are made once at this size, so no entry of SIZES or of a
// shot's own sizes may be wider or taller.
constexpr int MOST_W = 1920, MOST_H = 1080;

// One row of the table below. The name becomes part of the file name, so two shots sharing a name
// and a size would overwrite each other. `backdrop` picks which corner test the picture has to
// pass.
struct Shot {
    std::string name;
    bool backdrop;
    // Runs once on a fresh App before its first frame, so it only sets up state; the frames drawn
    // afterwards turn that into a picture.
    std::function<void(App&)> open;
    bool box = true;            // false: the screen alone, no outline to find
    std::vector<Size> sizes{};  // empty: SIZES
};

}  // namespace

// Returns 2 for a wrong call or when no window or context can be had, 1 when a picture fails its
// checks and 0 when all pass.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: rhombel_box_shots OUTDIR\n");
        return 2;
    }
    const std::filesystem::path out = argv[1];
    std::filesystem::create_directories(out);
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "SDL: %s\n", SDL_GetError());
        return 2;
    }
    // SDL reads these attributes while it creates the window and the context, so they have to be
    // set before both.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, SDL_GL_CONTEXT_FORWARD_COMPATIBLE_FLAG);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 2);
    SDL_Window* window = SDL_CreateWindow("Rhombel boxes", 0, 0, MOST_W, MOST_H, SDL_WINDOW_OPENGL);
    // A missing window leaves the context null too, so the one test below covers both failures.
    SDL_GLContext gl = window ? SDL_GL_CreateContext(window) : nullptr;
    if (!gl) {
        std::fprintf(stderr, "window: %s\n", SDL_GetError());
        return 2;
    }
    SDL_GL_MakeCurrent(window, gl);
    ImGui::CreateContext();
    // GLSL 150 is the shading language of OpenGL 3.2, the version asked for above; the two have to
    // change together.
    ImGui_ImplOpenGL3_Init("#version 150");

    // A song and a picture for the Make video box: a 2400 x 1350 sunset of bands.
    const std::filesystem::path song = out / "Late Set.mid";
    {
        using rhombel_core::midi::EventKind;
        const std::vector<rhombel_core::midi::SmfEvent> events = {{0, 0, EventKind::NoteOn(38, 100)},
                                                                  {58752, 0, EventKind::NoteOff(38)}};
        const auto bytes = rhombel_core::midi::to_smf(events);
        std::FILE* f = std::fopen(song.c_str(), "wb");
        if (f) {
            std::fwrite(bytes.data(), 1, bytes.size(), f);
            // Closed before any shot runs, so the bytes are flushed by the time load_file reads
            // the song.
            std::fclose(f);
        }
    }
    const std::string picture = (out / "sunset.png").string();
    {
        const int pw = 2400, ph = 1350;
        std::vector<unsigned char> rgb(static_cast<std::size_t>(pw) * ph * 3);
        for (int y = 0; y < ph; ++y)
            for (int x = 0; x < pw; ++x) {
                unsigned char* p = &rgb[(static_cast<std::size_t>(y) * pw + x) * 3];
                const float t = static_cast<float>(y) / ph, u = static_cast<float>(x) / pw;
                // t runs from 0 at the top to just under 1 at the bottom, u likewise from left to
                // right. Red falls from 250 towards 80, green stays between 30 and 180 and blue
                // rises from 60 towards 210, so no cast leaves the range of a byte.
                p[0] = static_cast<unsigned char>(250 - 170 * t);
                p[1] = static_cast<unsigned char>(120 + 60 * u - 90 * t);
                p[2] = static_cast<unsigned char>(60 + 150 * t);
                // Rows after 1012 (1350 * 3 / 4 in whole numbers), in every third column of 160
                // pixels: the dark blocks start at x = 0, 480, 960, 1440 and 1920.
                if (y > ph * 3 / 4 && (x / 160) % 3 == 0) p[0] = p[1] = p[2] = 30;  // hills
            }
        stbi_write_png(picture.c_str(), pw, ph, 3, rgb.data(), pw * 3);
    }
    // Opens the box on the song and returns a pointer to it, or null when no dialog came up or it
    // is of another kind. The dialog keeps ownership, so the pointer must not be held after the
    // dialog is replaced or closed.
    auto video_box = [&song](App& a) -> rhombel::video::hand::VideoBox* {
        a.load_file(song, false);
        a.make_video();
        if (!a.dialog) return nullptr;
        auto* v = std::get_if<Dialog::Video>(&a.dialog->kind);
        return v ? v->box.get() : nullptr;
    };

    const std::vector<Shot> shots = {
        {"screen", false, [](App&) {}, false},
        // A take's long report beside the key-take row.
        {"screen-take", false,
         [](App& a) {
             using rhombel_core::midi::EventKind;
             a.key_take = std::make_shared<const rhombel::keytake::PlayedTake>(rhombel::keytake::PlayedTake{
                 {{0.0, EventKind::NoteOn(38, 90)}, {0.5, EventKind::NoteOn(36, 100)}}, 3.4});
             a.status =
                 "Recorded 2026-12-15_071502_Vororor_Ida.flac and its MIDI file in the recordings folder (0:12.4, 38 "
                 "notes). Levelled to -14.0 LUFS from -17.2 LUFS, true peak -1.0 dBTP.";
         },
         false},
        // A take lost to a full disk, told beside the take's buttons with no key take.
        {"screen-take-lost", false,
         [](App& a) {
             a.status =
                 "record: the take's sound could not be written (/home/player/Documents/Rhombel/recordings/"
                 "2026-12-15_071502_38_notes.flac: No space left on device) and is lost; its notes are kept in "
                 "2026-12-15_071502_38_notes.mid, in the recordings folder";
         },
         false},
        {"question", true, [](App& a) { a.ask_quit(); }},
        {"naming", true,
         [](App& a) {
             // The escapes spell accented Czech letters outside Latin-1, so the picture also shows
             // whether the window's font has them.
             a.dialog =
                 Dialog{Dialog::Naming{9, std::nullopt, "Save preset", "\u017Dlu\u0165ou\u010Dk\u00FD k\u016F\u0148"}};
         }},
        {"overwrite", true,
         [](App& a) {
             a.dialog = Dialog{Dialog::Naming{4, std::string("Open Skies"), "Save preset", "Open Skies"}};
         }},
        {"presets", true, [](App& a) { a.open_dialog(ListAsk::Presets); }},
        {"space", true, [](App& a) { a.open_dialog(ListAsk::Space); }},
        {"files", true, [](App& a) { a.open_dialog(ListAsk::Files); }},
        {"help", true, [](App& a) { a.open_dialog(ListAsk::Help); }},
        {"help-plug-in",
         true,
         [](App& a) {
             // Set before the box opens, so that Help finds the plug-in's mode from the start.
             a.output_mode = rhombel::player::HOST;
             a.open_dialog(ListAsk::Help);
         },
         true,
         {{1200, 704}}},
        {"about", true,
         [](App& a) {
             a.dialog = Dialog{Dialog::About{true, false}};
         }},
        {"about-credits", true,
         [](App& a) {
             a.dialog = Dialog{Dialog::About{true, true}};
         }},
        {"slot-settings", true,
         [](App& a) {
             a.mix[1].level = -6;
             a.mix[1].octave = -1;
             a.mix[1].delay = 25;
             // One bit per channel, counted from 0: bits 9 and 3 give 512 + 8 = 520.
             a.mix[1].channels = (1u << 9) | (1u << 3);
             a.dialog = Dialog{Dialog::Slots{1, 0, 0}};
         }},
        {"curve", false,
         [](App& a) {
             a.dialog = Dialog{Dialog::Curve{2, "drum_hardness"}};
         }},
        {"compare", false,
         [](App& a) {
             a.start_compare("set:3");
             // Two rows are needed, one to mark and one to set; with fewer the box is still drawn,
             // just without a mark.
             if (a.compare && a.compare->rows.size() > 1) {
                 a.compare->marked.push_back(a.compare->rows[1].second);
                 a.compare_set(a.compare->rows[0].second, 0.5);
             }
         }},
        {"compare-file", false,
         [&song](App& a) {
             a.load_file(song, false);
             a.start_compare("set:3");
         }},
        {"audio-saved", true,
         [](App& a) {
             a.dialog = Dialog{Dialog::AudioSaved{
                 {},
                 "/home/player/Documents/Rhombel/recordings/Late_Set_Breakneck_004.flac",
                 "Rendered Late_Set_Breakneck_004.flac in the recordings folder (3:12.4, 2 layers, faded out). "
                 "Levelled to -14.0 LUFS from -16.1 LUFS, true peak -1.0 dBTP. It took 41 s."}};
         }},
        {"video-choosing", true,
         [&](App& a) {
             if (auto* box = video_box(a)) {
                 box->choices.second = "Ida at the kit";
                 box->choices.picture = picture;
                 box->choices.position_tall = 300;
             }
         }},
        {"video-making", true,
         [&](App& a) {
             // The stage is assigned by hand, here and in the two shots below, so the box shows it
             // without a video being made.
             if (auto* box = video_box(a)) box->stage = rhombel::video::hand::Making{"1:23 left", 42};
         }},
        {"video-saved", true,
         [&](App& a) {
             if (auto* box = video_box(a))
                 box->stage = rhombel::video::hand::Saved{
                     "/home/player/Rhombel/videos/Late_Set_2026-12-14.mp4",
                     "Saved the video /home/player/Rhombel/videos/Late_Set_2026-12-14.mp4 (1:05, made in 41 s)."};
         }},
        {"video-failed", true,
         [&](App& a) {
             if (auto* box = video_box(a))
                 box->stage = rhombel::video::hand::Failed{"The video was cancelled. Nothing was saved."};
         }},
    };

    int failures = 0;
    // 1920 * 1080 * 4 bytes each, reused for every picture; a smaller one fills only the front,
    // with its rows W * 4 bytes apart.
    std::vector<unsigned char> pixels(static_cast<std::size_t>(MOST_W) * MOST_H * 4), flipped(pixels.size());
    // Holds pointers into `shots`, which is const and outlives the loop, so they stay valid.
    std::vector<std::pair<const Shot*, Size>> runs;
    for (const Shot& shot : shots)
        for (const Size size : shot.sizes.empty() ? std::vector<Size>(std::begin(SIZES), std::end(SIZES)) : shot.sizes)
            runs.emplace_back(&shot, size);
    for (const auto& [shot_at, size] : runs) {
        const Shot& shot = *shot_at;
        const int W = size.w, H = size.h;
        // A new window state for each picture, so that nothing one shot sets can show up in the
        // next.
        auto gui = run(App::detached(*rhombel::player_preset("default"), "Vororor Ida", 48000));
        shot.open(gui->app());
        ImGuiIO& io = ImGui::GetIO();
        // Dear ImGui lays out some windows from sizes measured in the frame before, so the first
        // frames may not be settled; the pixels are read only after the last.
        for (int frame = 0; frame < 8; ++frame) {
            Input input;
            input.width = static_cast<float>(W);
            input.height = static_cast<float>(H);
            // A true result means the font texture on the graphics card has to be rebuilt, which
            // must happen before NewFrame starts using it.
            if (gui->prepare(input)) {
                ImGui_ImplOpenGL3_DestroyFontsTexture();
                ImGui_ImplOpenGL3_CreateFontsTexture();
            }
            // As the window does: the toolkit works in points, the zoom maps them to pixels.
            const float s = gui->scale();
            // With a zoom of 1.25, for instance, 1600 x 992 pixels become 1280 x 793.6 points, and
            // the framebuffer scale turns them back into pixels.
            io.DisplaySize = ImVec2(static_cast<float>(W) / s, static_cast<float>(H) / s);
            io.DisplayFramebufferScale = ImVec2(s, s);
            // Dear ImGui's value for no mouse, so nothing is drawn as hovered.
            io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
            // A fixed step instead of the real clock, so that anything timed by it looks the same
            // on every run.
            io.DeltaTime = 1.0f / 30;
            ImGui_ImplOpenGL3_NewFrame();
            ImGui::NewFrame();
            (void)gui->update(input);
            ImGui::Render();
            // Takes the finished draw data, so it belongs after Render, which builds it, and
            // before RenderDrawData, which draws it.
            snap_glyphs(*ImGui::GetDrawData());
            glViewport(0, 0, W, H);
            // The plain corner test below expects exactly this colour, #101216; change both
            // together.
            glClearColor(0x10 / 255.0f, 0x12 / 255.0f, 0x16 / 255.0f, 1.0f);
            glClear(GL_COLOR_BUFFER_BIT);
            ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
            SDL_GL_SwapWindow(window);
        }
        glReadBuffer(GL_BACK);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, W, H, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        // OpenGL hands over the bottom row first and a PNG starts with the top one, so row 0 of
        // `flipped` comes from row H - 1.
        for (int y = 0; y < H; ++y)
            std::copy_n(&pixels[static_cast<std::size_t>(H - 1 - y) * W * 4], W * 4,
                        &flipped[static_cast<std::size_t>(y) * W * 4]);
        const std::string file = (out / fmt::format("{}-{}x{}.png", shot.name, W, H)).string();
        stbi_write_png(file.c_str(), W, H, 4, flipped.data(), W * 4);

        // The corner below the top bar, and the outline's blue.
        const unsigned char* corner = &flipped[(static_cast<std::size_t>(H - 4) * W + 4) * 4];
        // The undimmed colour has red 16 and blue 22; they must drop to at most 11 and 14, which
        // takes a black veil of roughly a third or more.
        const bool dimmed = corner[0] < 0x0C && corner[2] < 0x0F;
        const bool plain = corner[0] == 0x10 && corner[1] == 0x12 && corner[2] == 0x16;
        std::size_t blue = 0;
        // Only the exact colour #3C8CF0 counts, so blended edge pixels are left out; alpha is
        // ignored.
        for (std::size_t i = 0; i < static_cast<std::size_t>(W) * H * 4; i += 4)
            if (flipped[i] == 0x3C && flipped[i + 1] == 0x8C && flipped[i + 2] == 0xF0) ++blue;
        // A shot without a box is judged by its corner alone.
        const bool ok = (shot.backdrop ? dimmed : plain) && (!shot.box || blue > 200);
        std::printf("%s %s: corner #%02X%02X%02X, %zu outline pixels -> %s\n", ok ? "ok  " : "FAIL", shot.name.c_str(),
                    corner[0], corner[1], corner[2], blue, file.c_str());
        // A failure is only counted, so the remaining pictures are still written.
        if (!ok) ++failures;
        gui.reset();
    }
    // What depends on the OpenGL and Dear ImGui contexts goes first, then the contexts, the window
    // and SDL itself.
    drop_icon();
    ImGui_ImplOpenGL3_Shutdown();
    ImGui::DestroyContext();
    SDL_GL_DeleteContext(gl);
    SDL_DestroyWindow(window);
    SDL_Quit();
    return failures == 0 ? 0 : 1;
}
