// The program's own icon: beside the program, in the prefix it runs from,
// in the install prefix, else the copy built into the program.
#include <string>
#include <vector>

#include "gui/gtk/host_internal.h"

extern const unsigned char tarv_icon_16_png[];
extern const std::size_t tarv_icon_16_png_size;
extern const unsigned char tarv_icon_32_png[];
extern const std::size_t tarv_icon_32_png_size;
extern const unsigned char tarv_icon_256_png[];
extern const std::size_t tarv_icon_256_png_size;

namespace tarv::gui {

namespace {

std::string program_dir() {
    gchar* exe = g_file_read_link("/proc/self/exe", nullptr);
    if (!exe) return {};
    gchar* dir = g_path_get_dirname(exe);
    std::string d(dir);
    g_free(dir);
    g_free(exe);
    return d;
}

GdkPixbuf* pixbuf_from_bytes(const unsigned char* bytes, size_t size) {
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    GdkPixbuf* pb = nullptr;
    if (gdk_pixbuf_loader_write(loader, bytes, size, nullptr) && gdk_pixbuf_loader_close(loader, nullptr)) {
        pb = gdk_pixbuf_loader_get_pixbuf(loader);
        if (pb) g_object_ref(pb);
    } else {
        gdk_pixbuf_loader_close(loader, nullptr);
    }
    g_object_unref(loader);
    return pb;
}

}  // namespace

void load_program_icons() {
    const std::string dir = program_dir();
    struct Size {
        int px;
        const unsigned char* bytes;
        size_t size;
    } sizes[] = {
        {256, tarv_icon_256_png, tarv_icon_256_png_size},
        {32, tarv_icon_32_png, tarv_icon_32_png_size},
        {16, tarv_icon_16_png, tarv_icon_16_png_size},
    };
    for (const Size& s : sizes) {
        const std::string px = std::to_string(s.px);
        // Beside the program, in the prefix it runs from (seen from bin/ or,
        // for the window program, from libexec/tarvvovad/), in the install
        // prefix.
        std::vector<std::string> candidates;
        if (!dir.empty()) {
            const std::string theme = "/share/icons/hicolor/" + px + "x" + px + "/apps/tarvvovad.png";
            candidates.push_back(dir + "/tarvvovad-" + px + ".png");
            candidates.push_back(dir + "/.." + theme);
            candidates.push_back(dir + "/../.." + theme);
        }
        candidates.push_back(std::string(TARV_GUI_ICON_PREFIX) + "/" + px + "x" + px + "/apps/tarvvovad.png");
        GdkPixbuf* pb = nullptr;
        for (const std::string& c : candidates) {
            pb = gdk_pixbuf_new_from_file(c.c_str(), nullptr);
            if (pb) break;
        }
        if (!pb) pb = pixbuf_from_bytes(s.bytes, s.size);  // built-in copy
        if (pb) host().icons.push_back(pb);
    }
}

GdkPixbuf* program_icon(int size) {
    GdkPixbuf* best = nullptr;
    for (GdkPixbuf* pb : host().icons) {  // large to small: take the smallest that is big enough
        if (gdk_pixbuf_get_width(pb) >= size || !best) best = pb;
    }
    if (!best) return nullptr;
    if (gdk_pixbuf_get_width(best) == size && gdk_pixbuf_get_height(best) == size)
        return GDK_PIXBUF(g_object_ref(best));
    return gdk_pixbuf_scale_simple(best, size, size, GDK_INTERP_BILINEAR);
}
}  // namespace tarv::gui
