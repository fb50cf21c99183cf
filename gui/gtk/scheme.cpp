// The tarv:// scheme: answered from the resource table (gui_add_resource).
#include <libsoup/soup.h>

#include <optional>
#include <string>

#include "gui/gtk/host_internal.h"

namespace tarv::gui {

// Looks up a requested URI's path in the host's resource table and answers with a copy of the
// stored bytes and a content type chosen from the path. A URI that yields no path, or a path with
// no entry, ends in a not-found error instead.
void scheme_request(WebKitURISchemeRequest* request, gpointer) {
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    // A null URI and one that scheme_path rejects both leave path empty, so the single end() test
    // below covers them and a missing entry alike.
    std::optional<std::string> path = uri ? scheme_path(uri) : std::nullopt;
    auto it = path ? host().resources.find(*path) : host().resources.end();
    if (it == host().resources.end()) {
        GError* err = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no such resource");
        webkit_uri_scheme_request_finish_error(request, err);
        g_error_free(err);
        return;
    }
    // g_bytes_new copies the data, so WebKit can go on reading the stream after this function
    // returns, even if the table entry changes.
    GBytes* bytes = g_bytes_new(it->second.data(), it->second.size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(it->second.size()));
    webkit_uri_scheme_response_set_status(response, 200, "OK");
    const char* type = mime_type_for_path(*path);
    webkit_uri_scheme_response_set_content_type(response, type);
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", type);
    soup_message_headers_append(headers, "Access-Control-Allow-Origin", "*");
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

}  // namespace tarv::gui
