// The GUI host's pure logic: window options and placement, resize borders,
// the tarv:// scheme, bridge messages and replies, tooltips and tray menus.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "gui/host_core.h"
#include "runtime/handle.h"
#include "tests/support/values.h"

using namespace tarv::gui;
using tarv::Ref;

namespace {

using test_values::dict_of;
using test_values::list_of;

// Three ways of giving no dict, a null pointer, a null Value and an int, must read alike: the
// defaults with given left false. The Ref made on each pass owns the Value, so it is released
// before the next one.
TEST(WindowOptions, DefaultsWithoutDict) {
    for (Value* not_dict : {static_cast<Value*>(nullptr), value_null(), value_int(3)}) {
        Ref v(not_dict);
        const WindowOptions o = window_options_from(v);
        EXPECT_FALSE(o.given);
        EXPECT_FALSE(o.frameless);
        EXPECT_TRUE(o.resizable);
        EXPECT_TRUE(o.center);
        EXPECT_EQ(o.alpha, 255);
    }
    // An empty dict yields the same defaults but sets given, which is what tells it apart from
    // having no dict.
    Ref empty(dict_new());
    const WindowOptions o = window_options_from(empty);
    EXPECT_TRUE(o.given);
    EXPECT_TRUE(o.resizable);
    EXPECT_TRUE(o.center);
    EXPECT_FALSE(o.topmost || o.click_through || o.devtools || o.transparent);
    // x and y are optionals, so this asks whether a coordinate is present, not whether it is zero.
    // A given x of 0 would count as set.
    EXPECT_FALSE(o.x || o.y);
    EXPECT_EQ(o.parent_id, 0);
}

// Flags go by truthiness rather than type: 1 and "yes" switch a flag on, 0 and "" leave it off.
// resizable and center default to true, so they get false values here to show that the dict
// overrides the default.
TEST(WindowOptions, FlagsAreTruthyValues) {
    Ref d = dict_of({{"frameless", value_int(1)},
                     {"topmost", value_string("yes")},
                     {"resizable", value_int(0)},
                     {"center", value_bool(false)},
                     {"clickThrough", value_bool(true)},
                     {"devtools", value_string("")}});
    const WindowOptions o = window_options_from(d);
    EXPECT_TRUE(o.frameless);
    EXPECT_TRUE(o.topmost);
    EXPECT_FALSE(o.resizable);
    EXPECT_FALSE(o.center);
    EXPECT_TRUE(o.click_through);
    EXPECT_FALSE(o.devtools);
}

// The dict asks for a frame explicitly, and transparent still wins.
TEST(WindowOptions, TransparentForcesFrameless) {
    Ref d = dict_of({{"transparent", value_bool(true)}, {"frameless", value_bool(false)}});
    const WindowOptions o = window_options_from(d);
    EXPECT_TRUE(o.transparent);
    EXPECT_TRUE(o.frameless);
}

// The type picks the scale. A float is a fraction of 255, truncated: 0.5 * 255 = 127.5 gives 127.
// An int is already on the 0 to 255 scale. Both are clamped, so 300 and 2.0 give 255, while -5 and
// -0.1 give 0. A string, a bool or NaN falls back to the opaque default of 255.
TEST(WindowOptions, AlphaRules) {
    struct Case {
        Value* alpha;
        int expected;
    } cases[] = {
        {value_float(0.5), 127}, {value_int(300), 255},
        {value_int(-5), 0},      {value_int(128), 128},
        {value_float(1.0), 255}, {value_float(2.0), 255},
        {value_float(-0.1), 0},  {value_string("0.5"), 255},
        {value_bool(true), 255}, {value_float(std::numeric_limits<double>::quiet_NaN()), 255},
    };
    for (const Case& c : cases) {
        Ref d = dict_of({{"alpha", c.alpha}});
        EXPECT_EQ(window_options_from(d).alpha, c.expected);
    }
}

// Nothing is converted: the float 10.0 and the string "5" leave the coordinates unset, and a float
// parent leaves parent_id at 0, the same as when no parent is given.
TEST(WindowOptions, PositionAndParentTakeIntsOnly) {
    Ref ints = dict_of({{"x", value_int(10)}, {"parent", value_int(2)}});
    WindowOptions o = window_options_from(ints);
    // ASSERT rather than EXPECT, because the next line dereferences the optional, which is
    // undefined when it is empty.
    ASSERT_TRUE(o.x.has_value());
    EXPECT_EQ(*o.x, 10);
    EXPECT_FALSE(o.y.has_value());
    EXPECT_EQ(o.parent_id, 2);

    Ref floats = dict_of({{"x", value_float(10.0)}, {"y", value_string("5")}, {"parent", value_float(2.0)}});
    o = window_options_from(floats);
    EXPECT_FALSE(o.x || o.y);
    EXPECT_EQ(o.parent_id, 0);
}

TEST(Placement, SizesGoThroughTheScaleFactor) {
    const Rect monitor{0, 0, 3840, 2160};  // roomy enough for every size here
    const WindowOptions none;
    // 1200 * 1.5 = 1800 and 820 * 1.5 = 1230. Both stay well below the monitor's size, so the
    // fitting step does not change them.
    Rect r = window_placement(none, 1200, 820, 1.5f, monitor);
    EXPECT_EQ(r.width, 1800);
    EXPECT_EQ(r.height, 1230);
    r = window_placement(none, 1200, 820, 1.0f, monitor);
    EXPECT_EQ(r.width, 1200);
    EXPECT_EQ(r.height, 820);
    // Adding 0.5 before truncating rounds to the nearest pixel, with halves going up: 5 * 1.25 =
    // 6.25 becomes 6, 3 * 1.5 = 4.5 becomes 5.
    EXPECT_EQ(logical_to_physical(5, 1.25f), 6);  // 6.25 + 0.5 truncated
    EXPECT_EQ(logical_to_physical(3, 1.5f), 5);   // 4.5 + 0.5
}

TEST(Placement, CentresInTheWorkArea) {
    const WindowOptions none;
    // Half of the space left over goes before the window: (1920 - 1200) / 2 = 360 and (1080 - 820)
    // / 2 = 130.
    Rect r = window_placement(none, 1200, 820, 1.0f, Rect{0, 0, 1920, 1080});
    EXPECT_EQ(r.x, 360);
    EXPECT_EQ(r.y, 130);
    // Second monitor left of the primary one; odd differences truncate.
    r = window_placement(none, 801, 601, 1.0f, Rect{1920, 0, 1920, 1080});
    // The area's own origin is added to the centred offset: (1920 - 801) / 2 = 559.5 is cut to
    // 559, then shifted by 1920. Vertically, (1080 - 601) / 2 = 239.5 is cut to 239.
    EXPECT_EQ(r.x, 1920 + 559);
    EXPECT_EQ(r.y, 239);
}

// A window that does not fit the work area less a margin on every side is
// made to fit there, centred; one that fits keeps its size. Only the side
// that does not fit shrinks: the page inside flows.
TEST(Placement, AWindowLargerThanTheWorkAreaIsFittedToIt) {
    const WindowOptions none;
    const int m1 = kFitMargin;      // the margin at scale 1
    const int m2 = 2 * kFitMargin;  // and at scale 2
    // Width and height are logical and go through the scale, while work and expected are physical
    // pixels in the order x, y, width, height. Margins are written with kFitMargin so that the
    // cases follow a change of that constant, but literal offsets such as 83 = (1366 - 1200) / 2
    // assume that the side still fits.
    struct Case {
        const char* name;
        int64_t width, height;
        float scale;
        Rect work;
        Rect expected;
    } cases[] = {
        {"fits", 1200, 820, 1.0f, {0, 0, 1920, 1080}, {360, 130, 1200, 820}},
        {"fits exactly within the margins", 1200, 820, 1.0f, {0, 0, 1200 + 2 * m1, 820 + 2 * m1}, {m1, m1, 1200, 820}},
        {"too tall: 1366 x 768", 1200, 820, 1.0f, {0, 0, 1366, 768}, {83, m1, 1200, 768 - 2 * m1}},
        {"too wide", 1200, 600, 1.0f, {0, 0, 1024, 768}, {m1, 84, 1024 - 2 * m1, 600}},
        {"too wide and too tall", 1200, 820, 1.0f, {0, 0, 1024, 600}, {m1, m1, 1024 - 2 * m1, 600 - 2 * m1}},
        {"scale 2 on 1920 x 1080", 1200, 820, 2.0f, {0, 0, 1920, 1080}, {m2, m2, 1920 - 2 * m2, 1080 - 2 * m2}},
        {"scale 2 where it fits", 600, 400, 2.0f, {0, 0, 1920, 1080}, {360, 140, 1200, 800}},
        {"a panel on top and one on the left",
         1200,
         820,
         1.0f,
         {48, 32, 1366 - 48, 768 - 32},
         {48 + 59, 32 + m1, 1200, 768 - 32 - 2 * m1}},
        {"a monitor right of the primary one",
         1200,
         820,
         1.0f,
         {1920, 0, 1366, 738},
         {1920 + 83, m1, 1200, 738 - 2 * m1}},
        {"a work area narrower than the margins", 300, 200, 1.0f, {0, 0, 2 * m1, 100}, {0, m1, 2 * m1, 100 - 2 * m1}},
    };
    // In the last case the two margins use up the whole width of the work area. The window then
    // takes the full width with no margin instead of shrinking to zero, while the height, which
    // still has room, keeps its margins.
    for (const Case& c : cases) {
        const Rect r = window_placement(none, c.width, c.height, c.scale, c.work);
        // Comparing the four numbers as one vector makes a failure print the whole rectangle
        // rather than a single side.
        EXPECT_EQ((std::vector<int>{r.x, r.y, r.width, r.height}),
                  (std::vector<int>{c.expected.x, c.expected.y, c.expected.width, c.expected.height}))
            << c.name;
        // Whatever the sizes, the window lies inside the work area.
        EXPECT_GE(r.x, c.work.x) << c.name;
        EXPECT_GE(r.y, c.work.y) << c.name;
        EXPECT_LE(r.x + r.width, c.work.x + c.work.width) << c.name;
        EXPECT_LE(r.y + r.height, c.work.y + c.work.height) << c.name;
    }
}

// One int coordinate is enough to switch centring off, even with center set to true. The missing
// coordinate then takes the default of 100, which does not go through the scale.
TEST(Placement, GivenCoordinateTurnsCentringOff) {
    const Rect monitor{0, 0, 1920, 1080};
    Ref only_x = dict_of({{"x", value_int(10)}, {"center", value_bool(true)}});
    // At scale 2 the window would be 1600 x 1200, taller than this monitor. Only its position is
    // checked here.
    Rect r = window_placement(window_options_from(only_x), 800, 600, 2.0f, monitor);
    EXPECT_EQ(r.x, 20);   // scaled
    EXPECT_EQ(r.y, 100);  // the default, not scaled

    Ref float_x = dict_of({{"x", value_float(10.0)}});
    // A float x counts as not given, so centring stays on: (1920 - 800) / 2 = 560 and (1080 - 600)
    // / 2 = 240.
    r = window_placement(window_options_from(float_x), 800, 600, 1.0f, monitor);
    EXPECT_EQ(r.x, 560);  // ignored: centred
    EXPECT_EQ(r.y, 240);

    Ref no_centre = dict_of({{"center", value_bool(false)}});
    r = window_placement(window_options_from(no_centre), 800, 600, 1.0f, monitor);
    EXPECT_EQ(r.x, 100);
    EXPECT_EQ(r.y, 100);
}

// For a 300 x 200 area and a border of 8, columns 0 to 7 are left and 292 to 299 right, rows 0 to
// 7 are top and 192 to 199 bottom. A corner is the 8 x 8 square where two borders meet. The points
// (8, 8) and (291, 191) are the first and last inside the frame, which pins both ends against
// off-by-one changes.
TEST(BorderHit, EightPixelFrameAroundTheClientArea) {
    struct Case {
        int x, y;
        Edge edge;
    } cases[] = {
        {0, 0, Edge::TopLeft},         {7, 7, Edge::TopLeft},   {8, 0, Edge::Top},          {291, 3, Edge::Top},
        {292, 0, Edge::TopRight},      {0, 8, Edge::Left},      {8, 8, Edge::None},         {150, 100, Edge::None},
        {291, 191, Edge::None},        {299, 100, Edge::Right}, {0, 192, Edge::BottomLeft}, {100, 199, Edge::Bottom},
        {292, 192, Edge::BottomRight},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(border_hit(c.x, c.y, 300, 200, 8), c.edge) << c.x << "," << c.y;
    }
}

// The extension is what follows the last dot of the last path segment, compared without regard to
// case. The dot in "/dir.old/readme" belongs to a directory and does not count. An unknown,
// missing or empty extension gives application/octet-stream.
TEST(Scheme, MimeTypeFromTheLastExtension) {
    struct Case {
        const char* path;
        const char* type;
    } cases[] = {
        {"/a.JSON", "application/json"},
        {"/a.tar.gz", "application/octet-stream"},
        {"/dir.old/readme", "application/octet-stream"},
        {"/noext", "application/octet-stream"},
        {"/index.html", "text/html"},
        {"/x.htm", "text/html"},
        {"/s.css", "text/css"},
        {"/m.js", "application/javascript"},
        {"/i.png", "image/png"},
        {"/i.JPG", "image/jpeg"},
        {"/i.jpeg", "image/jpeg"},
        {"/i.gif", "image/gif"},
        {"/i.svg", "image/svg+xml"},
        {"/i.webp", "image/webp"},
        {"/app.ico", "image/x-icon"},
        {"/f.woff", "font/woff"},
        {"/f.woff2", "font/woff2"},
        {"/f.ttf", "font/ttf"},
        {"/d.xml", "application/xml"},
        {"/t.txt", "text/plain"},
        {"/trailing.", "application/octet-stream"},
    };
    // The function returns a C string, so EXPECT_STREQ is needed to compare the text and not the
    // pointers.
    for (const Case& c : cases) EXPECT_STREQ(mime_type_for_path(c.path), c.type) << c.path;
}

TEST(Scheme, PathNormalisation) {
    struct Case {
        const char* uri;
        std::optional<std::string> path;
    } cases[] = {
        {"tarv://app/Sub\\File.CSS", "/sub/file.css"},
        {"tarv://app/index.html", "/index.html"},
        {"tarv://app/", "/"},
        {"tarv://app", std::nullopt},
        {"tarv://app\\x.png", std::nullopt},
        {"tarv://", std::nullopt},
        {"TARV://app/x", std::nullopt},
        {"http://app/x", std::nullopt},
        {"tarv:///lead", "/lead"},
    };
    for (const Case& c : cases) EXPECT_EQ(scheme_path(c.uri), c.path) << c.uri;
}

// A URI passes when it equals the page, or starts with the page directly followed by '#'.
TEST(Scheme, OnlyThePageAndItsFragmentsAreThePage) {
    const char* page = "tarv://app/";
    for (const char* uri : {"tarv://app/", "tarv://app/#", "tarv://app/#part", "tarv://app/#a#b"}) {
        EXPECT_TRUE(is_page_uri(uri, page)) << uri;
    }
    // A fragment after a query does not help ("/?#x"), and the page's address appearing later in
    // another URI does not count, so a search for the substring would be wrong here.
    for (const char* uri : {"tarv://app", "tarv://app/x", "tarv://app/?q", "tarv://app/?#x", "tarv://app//",
                            "tarv://App/", "tarv://app.evil/", "http://127.0.0.1/#tarv://app/", "", "#"}) {
        EXPECT_FALSE(is_page_uri(uri, page)) << uri;
    }
}

// The window words must match as a whole, so a different case or a trailing space makes a message
// Ignored. Call is matched as a prefix that includes the colon, which is why a bare "__call__" is
// Ignored too.
TEST(Bridge, ControlWordsMatchExactly) {
    struct Case {
        const char* message;
        BridgeWord word;
    } cases[] = {
        {"__drag__", BridgeWord::Drag},
        {"__close__", BridgeWord::Close},
        {"__minimize__", BridgeWord::Minimize},
        {"__maximize__", BridgeWord::Maximize},
        {"__call__:f:c1:[]", BridgeWord::Call},
        {"__CLOSE__", BridgeWord::Ignored},
        {"__close__ ", BridgeWord::Ignored},
        {"__call__", BridgeWord::Ignored},
        {"", BridgeWord::Ignored},
        {"hello", BridgeWord::Ignored},
    };
    for (const Case& c : cases) EXPECT_EQ(classify_message(c.message), c.word) << c.message;
}

// After the prefix come the name and the id, each ended by a colon. Whatever follows is the
// argument text, taken whole, so the colon inside "a:b" survives.
TEST(Bridge, CallSplitsAtTheFirstTwoColons) {
    auto call = parse_call(R"(__call__:searchFiles:c1:["a:b","desktop",0,200,1])");
    ASSERT_TRUE(call);
    EXPECT_EQ(call->name, "searchFiles");
    EXPECT_EQ(call->call_id, "c1");
    EXPECT_EQ(call->args_json, R"(["a:b","desktop",0,200,1])");

    call = parse_call("__call__:hideToTray:c2:[]");
    ASSERT_TRUE(call);
    EXPECT_EQ(call->args_json, "[]");

    call = parse_call("__call__::c3:");  // empty name and arguments are passed on
    ASSERT_TRUE(call);
    EXPECT_EQ(call->name, "");
    EXPECT_EQ(call->args_json, "");

    // The colon after the id is required even when there are no arguments: "__call__:name:c1" is
    // malformed, while "__call__::c3:" above is not.
    for (const char* malformed : {"__call__:", "__call__:name", "__call__:name:c1", "__call__name:c1:[]"}) {
        EXPECT_FALSE(parse_call(malformed)) << malformed;
    }
}

// An id is one or more ASCII letters, digits, '_' or '-'. The rule matters because reply_script
// writes the id between single quotes in JavaScript without escaping it.
TEST(Bridge, CallIdsArePlainIdentifiers) {
    for (const char* ok : {"c1", "c123", "A_b-9", "-"}) EXPECT_TRUE(call_id_valid(ok)) << ok;
    for (const char* bad : {"", "c1'", "c1']);alert(1);//", "c 1", "c1\\", "c\n1", "c1)", "c\xC3\xA9"}) {
        EXPECT_FALSE(call_id_valid(bad)) << bad;
    }
    // A hostile id makes the whole call disappear: no reply, no call.
    EXPECT_FALSE(parse_call("__call__:f:c1');window.x=1;//:[]"));
}

TEST(Bridge, ReplyScriptAndNotFoundText) {
    // The chain of && makes the script do nothing when the page has no result table or no entry
    // for this id, instead of throwing. The result is pasted in as an expression, so it must
    // already be valid JSON.
    EXPECT_EQ(reply_script("c7", R"({"ok":true})"),
              "window.__tarvCallResults && window.__tarvCallResults['c7'] && "
              "window.__tarvCallResults['c7']({\"ok\":true});");
    EXPECT_EQ(reply_script("c1", "null"),
              "window.__tarvCallResults && window.__tarvCallResults['c1'] && window.__tarvCallResults['c1'](null);");
    EXPECT_EQ(not_found_result("nosuch"), R"({"error":"Function not found: nosuch"})");
    // A name cannot break out of its string.
    EXPECT_EQ(not_found_result("a\"}+alert(1)+{\"\\"), R"({"error":"Function not found: a\"}+alert(1)+{\"\\"})");
    // The expected text is a raw string, so it holds the escapes themselves. Bytes E2 80 A8 are
    // U+2028, a line separator that older JavaScript engines do not accept unescaped inside a
    // string literal.
    EXPECT_EQ(not_found_result("\n\x01\xE2\x80\xA8"), R"({"error":"Function not found: \n\u0001\u2028"})");
}

// A message refused as too long still answers its call, from its head
// alone; a head without a whole name and id, or with a hostile id, gets no
// reply.
TEST(Bridge, OversizedCallsAreAnsweredFromTheirHead) {
    // The limit in the message is 8 * 1024 * 1024 bytes.
    const std::string too_long = R"({"error":"Message too long (over 8388608 bytes): closeApp"})";
    EXPECT_EQ(too_long_result("closeApp"), too_long);
    EXPECT_EQ(too_long_result("a\"}+alert(1)+{\""),
              R"({"error":"Message too long (over 8388608 bytes): a\"}+alert(1)+{\""})");
    // A head gets a reply only once the colon after the id has been seen. Without it "c1" could be
    // the start of "c12", and the answer would go to the wrong call.
    struct Case {
        std::string head;
        std::optional<std::string> script;
    } cases[] = {
        {R"(__call__:closeApp:c1:["xxxx)", reply_script("c1", too_long)},
        {"__call__:closeApp:c12:", reply_script("c12", too_long)},
        {"__call__:f\":c3:[", reply_script("c3", R"({"error":"Message too long (over 8388608 bytes): f\""})")},
        {"__call__:closeApp", std::nullopt},
        {"__call__:closeApp:c1", std::nullopt},  // the id may go on past the head
        {"__call__:f:c1');window.x=1;//:[", std::nullopt},
        {"__close__xxxx", std::nullopt},
        {"__call__", std::nullopt},
        {"hello", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(oversized_reply_script(c.head), c.script) << c.head;
}

// The host's texts (tooltips, the bridge's error replies) repair bad UTF-8
// as the page shows names (tarv_text::utf8_repaired).
TEST(Text, InvalidUtf8IsReplaced) {
    EXPECT_EQ(cut_tooltip("ok \xE4\xB8\xAD"), "ok \xE4\xB8\xAD");
    // The literal is split because "\xFFb" would be read as one long hex escape.
    EXPECT_EQ(cut_tooltip("a\xFF"
                          "b"),
              "a\xEF\xBF\xBD"
              "b");
    // A valid start that breaks off is replaced once as a unit. In the next two cases the lead
    // byte cannot be followed by the byte after it, so each byte is replaced on its own: two for
    // C0 AF, three for ED A0 80.
    EXPECT_EQ(cut_tooltip("\xE4\xB8"), "\xEF\xBF\xBD");                              // cut short: one
    EXPECT_EQ(cut_tooltip("\xC0\xAF"), "\xEF\xBF\xBD\xEF\xBF\xBD");                  // overlong
    EXPECT_EQ(cut_tooltip("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");  // surrogate
    EXPECT_EQ(json_string("\xE4\xB8"
                          "x"),
              "\"\xEF\xBF\xBDx\"");
}

// The limit counts UTF-16 units, not bytes or characters.
TEST(Text, TooltipIsCutAt127Units) {
    const std::string ascii(200, 'a');
    EXPECT_EQ(cut_tooltip(ascii), std::string(127, 'a'));
    EXPECT_EQ(cut_tooltip(std::string(127, 'b')), std::string(127, 'b'));
    EXPECT_EQ(cut_tooltip("short"), "short");

    std::string chinese;
    for (int i = 0; i < 130; ++i) chinese += "\xE6\x90\x9C";  // one unit each
    // Each of these characters takes three bytes in UTF-8, so 127 units are 381 bytes.
    EXPECT_EQ(cut_tooltip(chinese), chinese.substr(0, 127 * 3));

    // A character outside the BMP takes two units and is never split.
    const std::string emoji_at_end = std::string(126, 'x') + "\xF0\x9F\x94\x8D";
    // 126 + 2 = 128 units is one too many, so the whole character goes and 126 units remain.
    EXPECT_EQ(cut_tooltip(emoji_at_end), std::string(126, 'x'));
    const std::string emoji_fits = std::string(125, 'x') + "\xF0\x9F\x94\x8D" + "yy";
    // 125 + 2 = 127 fits exactly, and only the "yy" after it is cut.
    EXPECT_EQ(cut_tooltip(emoji_fits), std::string(125, 'x') + "\xF0\x9F\x94\x8D");
}

TEST(TrayMenu, EntriesFromPairs) {
    EXPECT_FALSE(menu_entries_from(nullptr));
    Ref not_list(value_string("x"));
    EXPECT_FALSE(menu_entries_from(not_list));

    // (A, a), a plain string, ("-", x), [B]: text item 1000, separator 1002.
    Ref items =
        list_of({list_of({value_string("A"), value_string("a")}).release(), value_string("plain"),
                 list_of({value_string("-"), value_string("x")}).release(), list_of({value_string("B")}).release()});
    // An id is 1000 plus the position in the list given, counting skipped items. The plain string
    // at 1 and the one-element list at 3 make no entry, so the separator at 2 keeps id 1002.
    // Numbering the entries after filtering would break the link from an id back to its item.
    auto entries = menu_entries_from(items);
    ASSERT_TRUE(entries);
    ASSERT_EQ(entries->size(), 2u);
    EXPECT_EQ((*entries)[0].id, 1000);
    EXPECT_EQ((*entries)[0].label, "A");
    EXPECT_FALSE((*entries)[0].separator);
    EXPECT_EQ((*entries)[1].id, 1002);
    EXPECT_TRUE((*entries)[1].separator);

    // The program's own menu; non-string labels make no entry.
    Ref app = list_of({list_of({value_string("显示/隐藏"), value_string("toggle")}).release(),
                       list_of({value_int(5), value_string("n")}).release(),
                       list_of({value_string("关闭程序"), value_string("exit")}).release()});
    entries = menu_entries_from(app);
    ASSERT_TRUE(entries);
    ASSERT_EQ(entries->size(), 2u);
    EXPECT_EQ((*entries)[0].label, "显示/隐藏");
    EXPECT_EQ((*entries)[1].id, 1002);
    EXPECT_EQ((*entries)[1].label, "关闭程序");

    // An empty list is still a menu, with no entries, unlike null or a non-list, which give no
    // result at all.
    Ref empty(list_new());
    entries = menu_entries_from(empty);
    ASSERT_TRUE(entries);
    EXPECT_TRUE(entries->empty());
}

// The %d is replaced by the window id, and the text around it stays as it is.
TEST(BridgeScript, WindowIdIsWrittenIn) {
    EXPECT_EQ(format_bridge_script("a: %d, b", 1), "a: 1, b");
    EXPECT_EQ(format_bridge_script("windowId: %d,", 42), "windowId: 42,");
}

}  // namespace
