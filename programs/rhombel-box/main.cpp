// rhombel-box: the file-open, colour and message boxes of Rhombel's window and plug-in, on
// GTK 3, as a program of their own (the plug-in links no toolkit, and a box's event loop
// must not run inside the window's).
//
//   rhombel-box file    --title=T [--folder=DIR] [--filter=NAME|*.a;*.b]... [--place=DIR]...
//   rhombel-box colour  --title=T --colour=#rrggbb
//   rhombel-box message --title=T --text=TEXT [--timeout=SECONDS]
//   each with [--owner=XID [--modal]] [--parent=PID]
//
// The answer goes to the standard output: the chosen file's path or the colour as
// #rrggbb, with one line break after it; exit 0. Cancelled: nothing, exit 1. A box that
// cannot be shown: a line on the standard error, exit 2.
// --owner keeps the box above that X window (WM_TRANSIENT_FOR); --modal marks it modal
// to it. --parent names the process that started the box: the box ends with that process,
// however it ends (a parent-death signal). SIGUSR1 brings the box to the front.
#include <gtk/gtk.h>
#include <gdk/gdkx.h>
#include <glib-unix.h>

#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

struct Args {
    std::string what;  // file, colour or message
    std::string title;
    std::optional<std::string> folder;
    std::vector<std::pair<std::string, std::string>> filters;  // (name, "*.a;*.b")
    std::vector<std::string> places;
    std::string colour = "#000000";
    std::string text;
    unsigned timeout = 0;  // seconds; 0: none
    unsigned long owner = 0;
    bool modal = false;
    long parent = 0;
};

std::optional<unsigned long> number(std::string_view text) {
    if (text.empty() || text.size() > 19) return std::nullopt;
    unsigned long v = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + static_cast<unsigned long>(c - '0');
    }
    return v;
}

// Reads the words after the box's kind; none when one is not understood (said on stderr).
std::optional<Args> read_args(int argc, char** argv) {
    if (argc < 2) {
        std::fputs("rhombel-box: which box? file, colour or message\n", stderr);
        return std::nullopt;
    }
    Args a;
    a.what = argv[1];
    if (a.what != "file" && a.what != "colour" && a.what != "message") {
        std::fprintf(stderr, "rhombel-box: no box called %s\n", argv[1]);
        return std::nullopt;
    }
    for (int i = 2; i < argc; ++i) {
        const std::string_view word = argv[i];
        const auto eq = word.find('=');
        const std::string_view name = word.substr(0, eq);
        const std::string value(eq == std::string_view::npos ? std::string_view() : word.substr(eq + 1));
        const std::optional<unsigned long> n = number(value);
        if (name == "--title") {
            a.title = value;
        } else if (name == "--folder") {
            a.folder = value;
        } else if (name == "--filter" && value.find('|') != std::string::npos) {
            a.filters.emplace_back(value.substr(0, value.rfind('|')), value.substr(value.rfind('|') + 1));
        } else if (name == "--place") {
            a.places.push_back(value);
        } else if (name == "--colour" && value.size() == 7 && value[0] == '#') {
            a.colour = value;
        } else if (name == "--text") {
            a.text = value;
        } else if (name == "--timeout" && n && *n <= 86400) {
            a.timeout = static_cast<unsigned>(*n);
        } else if (name == "--owner" && n) {
            a.owner = *n;
        } else if (word == "--modal") {
            a.modal = true;
        } else if (name == "--parent" && n) {
            a.parent = static_cast<long>(*n);
        } else {
            std::fprintf(stderr, "rhombel-box: %s is not understood\n", argv[i]);
            return std::nullopt;
        }
    }
    return a;
}

// Ends this process with the one that started it: at once when that one is gone already.
void end_with_parent(long parent) {
    if (parent <= 0) return;
    (void)::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (static_cast<long>(::getppid()) != parent) std::_Exit(1);
}

// One pattern "*.mid" matched against a name in any letter case, as the pattern lists
// are meant (a song saved as SONG.MID is a MIDI file too).
gboolean matches(const GtkFileFilterInfo* info, gpointer data) {
    if (info->display_name == nullptr) return FALSE;
    const auto* patterns = static_cast<const std::vector<std::string>*>(data);
    gchar* name = g_utf8_casefold(info->display_name, -1);
    bool hit = false;
    for (const auto& p : *patterns) {
        if (g_pattern_match_simple(p.c_str(), name)) {
            hit = true;
            break;
        }
    }
    g_free(name);
    return hit ? TRUE : FALSE;
}

// A filter for "NAME" with patterns "*.a;*.b" ("*.*" stands for every file).
GtkFileFilter* make_filter(const std::string& name, const std::string& patterns) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, name.c_str());
    auto* list = new std::vector<std::string>;
    std::string_view rest = patterns;
    while (!rest.empty()) {
        const auto semi = rest.find(';');
        std::string one(rest.substr(0, semi));
        rest = semi == std::string_view::npos ? std::string_view() : rest.substr(semi + 1);
        if (one.empty()) continue;
        if (one == "*.*") one = "*";
        gchar* folded = g_utf8_casefold(one.c_str(), -1);
        list->emplace_back(folded);
        g_free(folded);
    }
    gtk_file_filter_add_custom(filter, GTK_FILE_FILTER_DISPLAY_NAME, matches, list,
                               [](gpointer p) { delete static_cast<std::vector<std::string>*>(p); });
    return filter;
}

GtkWidget* file_box(const Args& a) {
    GtkWidget* box = gtk_file_chooser_dialog_new(a.title.c_str(), nullptr, GTK_FILE_CHOOSER_ACTION_OPEN, "_Cancel",
                                                 GTK_RESPONSE_CANCEL, "_Open", GTK_RESPONSE_ACCEPT, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(box);
    gtk_file_chooser_set_local_only(chooser, TRUE);
    for (const auto& [name, patterns] : a.filters) gtk_file_chooser_add_filter(chooser, make_filter(name, patterns));
    if (a.folder) (void)gtk_file_chooser_set_current_folder(chooser, a.folder->c_str());
    for (const auto& place : a.places) {
        GError* error = nullptr;
        if (!gtk_file_chooser_add_shortcut_folder(chooser, place.c_str(), &error)) g_clear_error(&error);
    }
    return box;
}

GtkWidget* colour_box(const Args& a) {
    GtkWidget* box = gtk_color_chooser_dialog_new(a.title.c_str(), nullptr);
    GdkRGBA start{};
    if (!gdk_rgba_parse(&start, a.colour.c_str())) start = GdkRGBA{0, 0, 0, 1};
    gtk_color_chooser_set_use_alpha(GTK_COLOR_CHOOSER(box), FALSE);
    gtk_color_chooser_set_rgba(GTK_COLOR_CHOOSER(box), &start);
    // The whole box: the colour's own editor open, not only the palette.
    g_object_set(box, "show-editor", TRUE, nullptr);
    return box;
}

GtkWidget* message_box(const Args& a) {
    GtkWidget* box =
        gtk_dialog_new_with_buttons(a.title.c_str(), nullptr, GTK_DIALOG_MODAL, "_OK", GTK_RESPONSE_OK, nullptr);
    GtkWidget* text = gtk_label_new(a.text.c_str());
    gtk_label_set_selectable(GTK_LABEL(text), TRUE);
    gtk_label_set_xalign(GTK_LABEL(text), 0.0f);
    // The texts are laid out in columns by spaces (a command line's usage).
    PangoAttrList* attrs = pango_attr_list_new();
    pango_attr_list_insert(attrs, pango_attr_family_new("monospace"));
    gtk_label_set_attributes(GTK_LABEL(text), attrs);
    pango_attr_list_unref(attrs);
    GtkWidget* scroll = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroll), GTK_POLICY_AUTOMATIC, GTK_POLICY_AUTOMATIC);
    gtk_scrolled_window_set_propagate_natural_width(GTK_SCROLLED_WINDOW(scroll), TRUE);
    gtk_scrolled_window_set_propagate_natural_height(GTK_SCROLLED_WINDOW(scroll), TRUE);
    gtk_scrolled_window_set_max_content_width(GTK_SCROLLED_WINDOW(scroll), 1000);
    gtk_scrolled_window_set_max_content_height(GTK_SCROLLED_WINDOW(scroll), 600);
    gtk_container_add(GTK_CONTAINER(scroll), text);
    GtkWidget* area = gtk_dialog_get_content_area(GTK_DIALOG(box));
    gtk_container_set_border_width(GTK_CONTAINER(area), 12);
    gtk_box_pack_start(GTK_BOX(area), scroll, TRUE, TRUE, 0);
    gtk_widget_show_all(area);
    // Enter and the space bar close it at once: OK holds the keyboard, not the text.
    gtk_dialog_set_default_response(GTK_DIALOG(box), GTK_RESPONSE_OK);
    gtk_widget_grab_focus(gtk_dialog_get_widget_for_response(GTK_DIALOG(box), GTK_RESPONSE_OK));
    return box;
}

// Keeps the realized box above the X window `owner` (a window of another client: GTK
// knows only its own windows as parents).
void keep_above(GtkWidget* box, unsigned long owner) {
    GdkWindow* own = gtk_widget_get_window(box);
    if (own == nullptr || !GDK_IS_X11_WINDOW(own)) return;
    GdkDisplay* display = gdk_window_get_display(own);
    gdk_x11_display_error_trap_push(display);
    GdkWindow* foreign = gdk_x11_window_foreign_new_for_display(display, static_cast<Window>(owner));
    if (foreign != nullptr) {
        gdk_window_set_transient_for(own, foreign);
        g_object_unref(foreign);
    }
    gdk_x11_display_error_trap_pop_ignored(display);
}

// Brings the box to the front (SIGUSR1): shown again when minimized, raised and given
// the keyboard, with the server's time so that the window manager takes it as wanted now.
gboolean bring_to_front(gpointer data) {
    GtkWindow* box = GTK_WINDOW(data);
    GdkWindow* own = gtk_widget_get_window(GTK_WIDGET(box));
    guint32 now = GDK_CURRENT_TIME;
    if (own != nullptr && GDK_IS_X11_WINDOW(own)) now = gdk_x11_get_server_time(own);
    gtk_window_present_with_time(box, now);
    return G_SOURCE_CONTINUE;
}

gboolean time_is_up(gpointer data) {
    gtk_dialog_response(GTK_DIALOG(data), GTK_RESPONSE_CLOSE);
    return G_SOURCE_REMOVE;
}

}  // namespace

int main(int argc, char** argv) {
    // Asked to the front before the box is there: it comes up in front anyway.
    (void)std::signal(SIGUSR1, SIG_IGN);
    const auto args = read_args(argc, argv);
    if (!args) return 2;
    end_with_parent(args->parent);
    // A box kept above an X window must be on that window's display, whatever else the
    // session offers.
    if (args->owner != 0) gdk_set_allowed_backends("x11");
    g_set_prgname("rhombel-box");
    // The toolkit's notes (a box without a parent of its own, which ours never has) are
    // no news for the program that reads this one's error stream.
    (void)g_log_set_handler(
        "Gtk", static_cast<GLogLevelFlags>(G_LOG_LEVEL_MESSAGE | G_LOG_LEVEL_INFO | G_LOG_LEVEL_DEBUG),
        [](const gchar*, GLogLevelFlags, const gchar*, gpointer) {}, nullptr);
    if (!gtk_init_check(nullptr, nullptr)) {
        std::fputs("rhombel-box: the box can't be shown: no display could be opened\n", stderr);
        return 2;
    }
    GtkWidget* box = args->what == "file"     ? file_box(*args)
                     : args->what == "colour" ? colour_box(*args)
                                              : message_box(*args);
    gtk_widget_realize(box);
    if (args->owner != 0) {
        keep_above(box, args->owner);
        gtk_window_set_modal(GTK_WINDOW(box), args->modal ? TRUE : FALSE);
    }
    // Over its owner, where the window manager puts a box kept above a window; else in the
    // middle of the screen.
    if (args->owner == 0) gtk_window_set_position(GTK_WINDOW(box), GTK_WIN_POS_CENTER);
    (void)g_unix_signal_add(SIGUSR1, bring_to_front, box);
    if (args->timeout > 0) (void)g_timeout_add_seconds(args->timeout, time_is_up, box);

    const int response = gtk_dialog_run(GTK_DIALOG(box));
    int code = 1;
    if (args->what == "file" && response == GTK_RESPONSE_ACCEPT) {
        if (gchar* chosen = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(box))) {
            std::printf("%s\n", chosen);
            g_free(chosen);
            code = 0;
        }
    } else if (args->what == "colour" && response == GTK_RESPONSE_OK) {
        GdkRGBA c{};
        gtk_color_chooser_get_rgba(GTK_COLOR_CHOOSER(box), &c);
        const auto byte = [](double v) { return static_cast<int>(std::lround(std::clamp(v, 0.0, 1.0) * 255.0)); };
        std::printf("#%02x%02x%02x\n", byte(c.red), byte(c.green), byte(c.blue));
        code = 0;
    } else if (args->what == "message" && response == GTK_RESPONSE_OK) {
        code = 0;
    }
    std::fflush(stdout);
    gtk_widget_destroy(box);
    return code;
}
