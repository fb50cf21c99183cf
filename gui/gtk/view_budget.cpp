// What the web view may use: the engine gets what a viewer of one built-in
// document needs and nothing more. The page is one HTML text with its styles
// and script inline; it draws no canvas, plays no media, opens no windows,
// keeps no history and loads nothing from the network.
#include <string>

#include "gui/gtk/host_internal.h"

namespace tarv::gui {

namespace {

// Above a third of `limit_mb` a process gives back what it can spare
// (caches, freed heap), above half of it more; it is never killed. Checked
// at WebKit's own pace (every 30 s), so an idle window is not woken for it.
WebKitMemoryPressureSettings* memory_pressure(guint limit_mb) {
    WebKitMemoryPressureSettings* s = webkit_memory_pressure_settings_new();
    webkit_memory_pressure_settings_set_memory_limit(s, limit_mb);
    webkit_memory_pressure_settings_set_strict_threshold(s, 0.5);  // first: it bounds the other
    webkit_memory_pressure_settings_set_conservative_threshold(s, 0.33);
    return s;
}

}  // namespace

WebKitWebContext* lean_web_context(WebKitWebsiteDataManager* data) {
    // The network process only keeps the page's local storage.
    WebKitMemoryPressureSettings* network = memory_pressure(64);
    webkit_website_data_manager_set_memory_pressure_settings(network);
    webkit_memory_pressure_settings_free(network);
    // The web process holds about 90 MB with 200 cards shown.
    WebKitMemoryPressureSettings* web = memory_pressure(256);
    WebKitWebContext* context = WEBKIT_WEB_CONTEXT(
        g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data, "memory-pressure-settings", web, nullptr));
    webkit_memory_pressure_settings_free(web);
    // Small memory caches, no page cache: one document, never left.
    webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    return context;
}

void lean_web_processes() {
    // glibc raises its mmap threshold each time a large block is freed (up
    // to 32 MB), and from then on large blocks come from the main heap,
    // where what is freed stays with the process: the web process kept about
    // 5 MB more after three pages of cards. Fixed thresholds (glibc's own
    // starting values) give large blocks mappings of their own and let the
    // heap's free top go back. The user's own tunables follow ours and win.
    std::string tunables = "glibc.malloc.mmap_threshold=131072:glibc.malloc.trim_threshold=131072";
    if (const char* user = g_getenv("GLIBC_TUNABLES"); user && *user) tunables += std::string(":") + user;
    set_for_web_processes("GLIBC_TUNABLES", tunables);
    // The page's script builds a page of cards at a time and then waits for
    // the user: the interpreter runs it about as fast as compiled code
    // would, and compiling it held about 8 MB more in the web process.
    if (!g_getenv("JSC_useJIT")) set_for_web_processes("JSC_useJIT", "0");
}

void lean_view_settings(WebKitSettings* settings) {
    webkit_settings_set_enable_webgl(settings, FALSE);
    webkit_settings_set_enable_webaudio(settings, FALSE);
    webkit_settings_set_enable_media(settings, FALSE);
    webkit_settings_set_enable_mediasource(settings, FALSE);
    webkit_settings_set_enable_media_stream(settings, FALSE);
    webkit_settings_set_enable_media_capabilities(settings, FALSE);
    webkit_settings_set_enable_encrypted_media(settings, FALSE);
    webkit_settings_set_enable_webrtc(settings, FALSE);
    webkit_settings_set_enable_page_cache(settings, FALSE);
    webkit_settings_set_enable_html5_database(settings, FALSE);
    webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_enable_fullscreen(settings, FALSE);
}

}  // namespace tarv::gui
