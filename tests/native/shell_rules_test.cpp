// The window shell's rules that need no display: the content security policy, the asset
// protocol's path checks and ranges, the navigation policy, the app data folder, autostart and
// the bridge's request format.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "app_paths.h"
#include "bridge_script.h"
#include "csp.h"
#include "media_request.h"
#include "permission_policy.h"
#include "url_policy.h"

namespace {

namespace fs = std::filesystem;
using namespace vorn::shell;
using vorn::Json;

// --- the start page's answers --------------------------------------------------------------

TEST(StartPage, AnswersGoInADataBlockNoValueCanEnd) {
  const std::string page =
      "<html><head><title>V</title></head><body><script type=\"module\" "
      "src=\"/a.js\"></script></body></html>";
  const Json answers{
      {"signedIn", {{"ok", true}, {"value", true}}},
      {"conversations",
       {{"ok", true}, {"value", Json::array({{{"name", "</script><script>x()</script><!--"}}})}}}};
  const std::string out = start_page_with_answers(page, answers);
  const std::string open = R"(<script id="vorn-start" type="application/json">)";
  const auto start = out.find(open);
  ASSERT_NE(start, std::string::npos);
  const auto body = start + open.size();
  const auto end = out.find("</script>", body);
  ASSERT_NE(end, std::string::npos);
  EXPECT_LT(end, out.find("</head>"));
  const std::string block = out.substr(body, end - body);
  EXPECT_EQ(block.find('<'), std::string::npos);
  EXPECT_EQ(Json::parse(block), answers);
  // The page around it is untouched.
  EXPECT_EQ(out.substr(0, start) + out.substr(end + 9), page);
  // Without a head there is nowhere to put it.
  EXPECT_EQ(start_page_with_answers("<p>x</p>", answers), "<p>x</p>");
}

// The real start page, as the build serves it apart from its script's name.
std::string ui_page() {
  std::ifstream in(VORN_UI_PAGE, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(StartPage, PictureReplacesTheSplashInertWithItsStylesheetInTheHead) {
  const std::string page = ui_page();
  ASSERT_NE(page.find(R"(class="boot-splash")"), std::string::npos);
  const Json picture{{"html", R"(<div class="shell"><span>&lt;/div&gt;Bob</span></div>)"},
                     {"css", ".shell{height:100%}.a>.b{color:red}"}};
  const std::string out = start_page_with_picture(page, vorn::to_wire(picture));
  const std::string style =
      R"(<style id="vorn-picture-style">.shell{height:100%}.a>.b{color:red}</style>)";
  const auto style_at = out.find(style);
  ASSERT_NE(style_at, std::string::npos);
  EXPECT_LT(style_at, out.find("</head>"));
  const std::string shown =
      R"(<div id="root"><div id="vorn-picture" inert aria-hidden="true" style="height:100%">)"
      R"(<div class="shell"><span>&lt;/div&gt;Bob</span></div></div></div>)";
  EXPECT_NE(out.find(shown), std::string::npos) << out;
  EXPECT_EQ(out.find(R"(class="boot-splash")"), std::string::npos);
  // Nothing else of the page changes: its script is still there, once.
  const auto script = page.find("<script");
  ASSERT_NE(script, std::string::npos);
  EXPECT_NE(out.find(page.substr(script)), std::string::npos);
}

// A picture as the window's web view serialized the first screen (trimmed to a tab, the add
// button, the search field and two rows), with a cached avatar.
constexpr const char* kDrawnPicture =
    R"(<div class="shell desktop"><nav class="nav-rail" aria-label="Vorn">)"
    R"(<div class="nav-logo" aria-hidden="true">V</div><button type="button" class="tab active" )"
    R"(data-screen="contacts" title="Contacts" aria-current="page"><span class="tab-icon">)"
    R"(<svg width="24" height="24" viewBox="0 0 24 24" fill="none" stroke="currentColor" )"
    R"(stroke-width="1.8" stroke-linecap="round" stroke-linejoin="round"><rect x="3.5" y="4" )"
    R"(width="17" height="16" rx="2.5"></rect><circle cx="10" cy="10.5" r="2.5"></circle>)"
    R"(<path d="M6.5 16.5c.7-1.8 2-2.7 3.5-2.7s2.8.9 3.5 2.7M15.5 9h2.5"></path></svg>)"
    R"(<span class="tab-badge" aria-label="5 unread">5</span></span>)"
    R"(<span class="tab-label">Contacts</span></button></nav><div class="shell-content">)"
    R"(<section class="side-panel" aria-labelledby="side-logo"><div class="side-head">)"
    R"(<h1 class="side-logo" id="side-logo">Vorn (8)</h1><button class="side-plus" )"
    R"(type="button" title="Add friend" aria-label="Add friend"></button></div>)"
    R"(<div class="search-box" role="search"><input class="search-input" aria-label="Search" )"
    R"(placeholder="Search" value=""></div><div class="conv-list" aria-busy="false">)"
    R"(<div class="conv-row" data-conv-id="1" role="button" tabindex="0"><img class="avatar" )"
    R"(alt="" style="width: 42px; height: 42px; min-width: 42px;" )"
    R"(src="asset://localhost/m/a%20b.png"><div class="conv-body"><div class="conv-top">)"
    R"(<span class="conv-title">Bob &lt;b&gt; &amp; "Chen"</span></div></div>)"
    R"(<span class="conv-badge" aria-label="2 unread">2</span></div><div class="conv-row" )"
    R"(data-conv-id="4" role="button" tabindex="0"><div class="avatar" style="width: 42px; )"
    R"(height: 42px; min-width: 42px; background: rgb(6, 182, 212);">W</div></div></div>)"
    R"(</section><main class="main-area"><div class="placeholder">Select a chat</div></main>)"
    R"(</div></div>)";

constexpr const char* kDrawnStyle =
    R"(@font-face{font-family:"Vorn Emoji";src:local("Noto Color Emoji");unicode-range:U+A9})"
    R"(:root{--chip:rgba(0,0,0,.06)}@media (prefers-color-scheme:dark){:root{--bg:#101214}})"
    R"(.conv-row:focus-visible{outline-offset:-2px}.a>.b{color:var(--bg)!important})";

TEST(StartPage, PictureAsThePageDrawsItIsShown) {
  const std::string page = ui_page();
  const std::string out = start_page_with_picture(
      page, vorn::to_wire(Json{{"html", kDrawnPicture}, {"css", kDrawnStyle}}));
  EXPECT_NE(out.find(std::string(R"(style="height:100%">)") + kDrawnPicture + "</div>"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find(kDrawnStyle), std::string::npos);
}

TEST(StartPage, PictureThatCannotBeShownSafelyLeavesThePageAsItIs) {
  const std::string page = ui_page();
  const std::string fine = R"({"html":"<div>x</div>","css":"p{}"})";
  ASSERT_NE(start_page_with_picture(page, fine), page);
  const std::pair<std::string, std::string> cases[] = {
      {page, "not json"},
      {page, R"({"html":"<div>x</div>"})"},
      {page, R"({"html":1,"css":"p{}"})"},
      {"<html><body><div id=\"root\"></div></body></html>", fine},
      {"<html><head></head><body>no splash</body></html>", fine},
  };
  for (const auto& [html, picture] : cases) {
    SCOPED_TRACE(picture);
    EXPECT_EQ(start_page_with_picture(html, picture), html);
  }
}

TEST(StartPage, PictureWithAnythingTheFirstScreenIsNotDrawnWithIsRefused) {
  const std::string page = ui_page();
  const std::string markups[] = {
      // Elements that run, load, navigate or submit.
      "<SCRIPT src=/a.js></SCRIPT>",
      R"p(<svg><script>x()</script></svg>)p",
      R"p(<iframe srcdoc="&lt;script&gt;x()&lt;/script&gt;"></iframe>)p",
      R"p(<meta http-equiv="refresh" content="0;url=https://evil.example/">)p",
      R"p(<base href="https://evil.example/">)p",
      R"p(<link rel="stylesheet" href="https://evil.example/a.css">)p",
      R"p(<form action="https://evil.example/"><button>go</button></form>)p",
      R"p(<a href="javascript:x()">x</a>)p",
      R"p(<object data="https://evil.example/a"></object>)p",
      R"p(<embed src="https://evil.example/a">)p",
      // Attributes the drawing has not, or not on that element.
      R"p(<div onclick="x()">x</div>)p",
      R"p(<img src="asset://localhost/a.png" onerror="x()">)p",
      R"p(<svg onload="x()"></svg>)p",
      R"p(<input type="image" src="asset://localhost/a.png">)p",
      R"p(<button formaction="https://evil.example/">x</button>)p",
      // Addresses other than the media cache's, and styles that fetch.
      R"p(<img src="javascript:x()">)p",
      R"p(<img src="https://evil.example/a.png">)p",
      R"p(<img src="data:image/svg+xml,x">)p",
      R"p(<img src="asset://localhost/a&#34;.png">)p",
      R"p(<div style="background:url(https://evil.example/a.png)">x</div>)p",
      R"p(<div style="background:u&#114;l(https://evil.example/a.png)">x</div>)p",
      R"p(<div style="background:\75 rl(https://evil.example/a.png)">x</div>)p",
      R"p(<svg><path fill="url(https://evil.example/p.svg#p)" d="M0 0"></path></svg>)p",
      // What a serialized element never holds.
      "<!-- x --><div>x</div>",
      "<!doctype html><div>x</div>",
      "<svg><![CDATA[x]]></svg>",
      "<?xml version=\"1.0\"?><div>x</div>",
      "<div>a < b</div>",
      "<div/>",
      R"p(<div class=a>x</div>)p",
      R"p(<div class='a'>x</div>)p",
      R"p(<div class="a>x</div>)p",
      // Leaving the inert frame, or nestings the parser would rearrange so that it could.
      "</div></div><div>x",
      "<div>x",
      "<div><span>x</div></span>",
      "<button><div><button></button></div></button><span>outside</span>",
      "<h2><div><h1><h2></h2></h1></div></h2><span>outside</span>",
      "<svg><div>x</div></svg>",
      R"p(<path d="M0 0"></path>)p",
      R"p(<svg><path d="M0 0"><circle r="1"></circle></path></svg>)p",
  };
  const std::string styles[] = {
      "p{}</style><script>x()</script>",
      R"p(@import "https://evil.example/a.css";)p",
      "p{background:url(https://evil.example/a.png)}",
      "p{background:URL(https://evil.example/a.png)}",
      R"p(p{background:-webkit-image-set("https://evil.example/a.png" 1x)})p",
      "p{width:expression(x())}",
      R"p(p{background:\75 rl(https://evil.example/a.png)})p",
  };
  std::vector<Json> pictures;
  for (const auto& m : markups) pictures.push_back({{"html", m}, {"css", "p{}"}});
  for (const auto& css : styles) pictures.push_back({{"html", "<div>x</div>"}, {"css", css}});
  for (const auto& picture : pictures) {
    SCOPED_TRACE(picture.dump());
    EXPECT_EQ(start_page_with_picture(page, vorn::to_wire(picture)), page);
  }
}

// --- content security policy ---------------------------------------------------------------

TEST(ContentSecurityPolicy, ReleaseOriginGetsHttpsAndWssWithLoopbackKept) {
  EXPECT_EQ(content_security_policy("https://chat.example.com"),
            "default-src 'self'; "
            "script-src 'self'; "
            "style-src 'self' 'unsafe-inline'; "
            "img-src 'self' https://chat.example.com asset:; "
            "media-src 'self' https://chat.example.com asset: blob:; "
            "connect-src https://chat.example.com wss://chat.example.com http://127.0.0.1:8091 "
            "ws://127.0.0.1:8091 asset:; "
            "font-src 'self'; "
            "base-uri 'none'; "
            "object-src 'none'; "
            "form-action 'none'; "
            "frame-src 'none'");
}

TEST(ContentSecurityPolicy, DevOriginIsTheLoopbackPairOnce) {
  const std::string csp = content_security_policy("http://127.0.0.1:8091");
  EXPECT_NE(csp.find("; connect-src http://127.0.0.1:8091 ws://127.0.0.1:8091 asset:; "),
            std::string::npos)
      << csp;
  EXPECT_NE(csp.find("img-src 'self' http://127.0.0.1:8091 asset:;"), std::string::npos) << csp;
}

TEST(ContentSecurityPolicy, OriginIsReducedToSchemeAndAuthority) {
  const std::string csp = content_security_policy("HTTPS://chat.example.com:8443/api/");
  EXPECT_NE(csp.find("connect-src https://chat.example.com:8443 wss://chat.example.com:8443 "),
            std::string::npos)
      << csp;
}

// --- asset protocol ------------------------------------------------------------------------

TEST(PercentDecode, DecodesAndRejectsMalformedOrNul) {
  EXPECT_EQ(percent_decode("%2Fa%20b%E5%9B%BE"), "/a b\xE5\x9B\xBE");
  EXPECT_EQ(percent_decode("plain+text"), "plain+text");
  for (const char* bad : {"%", "%2", "%zz", "a%0", "%00", "x%00y"}) {
    EXPECT_FALSE(percent_decode(bad).has_value()) << bad;
  }
}

TEST(AssetUri, BothEncodingsNameTheSamePath) {
  EXPECT_EQ(asset_uri_to_path("asset://localhost/%2Fhome%2Fu%2Fa.png"), fs::path("/home/u/a.png"));
  EXPECT_EQ(asset_uri_to_path("asset://localhost//home/u/a.png"), fs::path("/home/u/a.png"));
  EXPECT_EQ(asset_uri_to_path("asset://localhost/home/u/a%3F1.png?x#y"),
            fs::path("/home/u/a?1.png"));
  EXPECT_FALSE(asset_uri_to_path("asset://localhost/").has_value());
  EXPECT_FALSE(asset_uri_to_path("asset://localhost").has_value());
}

class MediaFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    base_ = fs::temp_directory_path() / ("vorn-media-test-" + std::to_string(::getpid()));
    fs::remove_all(base_);
    app_ = base_ / "pub.vorn.client";
    fs::create_directories(app_ / "media-42" / "sub");
    fs::create_directories(app_ / "media-");
    fs::create_directories(app_ / "mediaX");
    fs::create_directories(base_ / "elsewhere");
    write(app_ / "media-42" / "pic.jpg", "jpeg bytes");
    write(app_ / "media-42" / "sub" / "deep.mp3", "mp3");
    write(app_ / "media-" / "no-uid.png", "x");
    write(app_ / "mediaX" / "pic.png", "x");
    write(app_ / "vorn.key", "secret");
    write(base_ / "elsewhere" / "private.txt", "private");
    fs::create_symlink(base_ / "elsewhere" / "private.txt", app_ / "media-42" / "link.txt");
    fs::create_directory_symlink(base_ / "elsewhere", app_ / "media-9");
    fs::create_symlink(app_ / "media-42" / "pic.jpg", app_ / "media-42" / "alias.jpg");
  }
  void TearDown() override { fs::remove_all(base_); }

  static void write(const fs::path& p, const std::string& text) { std::ofstream(p) << text; }
  std::string uri(const fs::path& p) const { return "asset://localhost/" + p.string(); }

  fs::path base_, app_;
};

TEST_F(MediaFolder, ServesRegularFilesInsideMediaFoldersOnly) {
  struct Case {
    fs::path path;
    int status;
  };
  const Case cases[] = {
      {app_ / "media-42" / "pic.jpg", 200},
      {app_ / "media-42" / "sub" / "deep.mp3", 200},
      {app_ / "media-42" / "alias.jpg", 200},  // a link that stays inside
      {app_ / "media-42" / "missing.jpg", 404},
      {app_ / "media-42", 403},                      // the folder itself
      {app_ / "media-42" / "sub", 403},              // not a regular file
      {app_ / "vorn.key", 403},                      // the store key, next to the folders
      {app_ / "media-42" / ".." / "vorn.key", 403},  // ".." out of the folder
      {app_ / "media-42" / "link.txt", 403},         // a link pointing out
      {app_ / "media-9" / "private.txt", 403},       // a media folder that is a link to elsewhere
      {app_ / "media-" / "no-uid.png", 403},
      {app_ / "mediaX" / "pic.png", 403},
      {base_ / "elsewhere" / "private.txt", 403},
      {"/etc/passwd", 403},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.string());
    const MediaLookup found = lookup_media_file(uri(c.path), app_);
    EXPECT_EQ(found.status, c.status);
    if (c.status == 200) {
      EXPECT_EQ(found.file, fs::canonical(c.path));
      EXPECT_EQ(found.size, fs::file_size(c.path));
    }
  }
}

TEST_F(MediaFolder, RefusesWhenTheAppFolderIsUnknownOrTheAddressMalformed) {
  EXPECT_EQ(lookup_media_file(uri(app_ / "media-42" / "pic.jpg"), vorn::fail("no home")).status,
            404);
  EXPECT_EQ(lookup_media_file("asset://localhost/%zz", app_).status, 400);
  EXPECT_EQ(lookup_media_file(
                "asset://localhost/" + (app_ / "media-42").string() + "/pic.jpg%00.txt", app_)
                .status,
            400);
}

TEST(ByteRanges, SingleRangesAreHonouredEverythingElseMeansWhole) {
  using K = ByteRange::Kind;
  struct Case {
    const char* header;
    uint64_t size;
    K kind;
    uint64_t first, last;
  };
  const Case cases[] = {
      {"", 100, K::Whole, 0, 0},
      {"bytes=0-", 100, K::Partial, 0, 99},
      {"bytes=10-19", 100, K::Partial, 10, 19},
      {"bytes=90-500", 100, K::Partial, 90, 99},  // clamped to the end
      {"bytes=-30", 100, K::Partial, 70, 99},
      {"bytes=-500", 100, K::Partial, 0, 99},
      {"bytes=100-", 100, K::Unsatisfiable, 0, 0},
      {"bytes=-0", 100, K::Unsatisfiable, 0, 0},
      {"bytes=0-", 0, K::Unsatisfiable, 0, 0},
      {"bytes=20-10", 100, K::Whole, 0, 0},  // invalid: ignored
      {"bytes=0-1,5-6", 100, K::Whole, 0, 0},
      {"items=0-5", 100, K::Whole, 0, 0},
      {"bytes=a-5", 100, K::Whole, 0, 0},
      {"bytes=5-x", 100, K::Whole, 0, 0},
      {"bytes=", 100, K::Whole, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.header);
    const ByteRange r = parse_range(c.header, c.size);
    EXPECT_EQ(r.kind, c.kind);
    if (c.kind == K::Partial) {
      EXPECT_EQ(r.first, c.first);
      EXPECT_EQ(r.last, c.last);
    }
  }
}

// --- navigation ------------------------------------------------------------------------------

TEST(UrlPolicy, OnlyWebAndMailLeaveTheProgram) {
  struct Case {
    const char* uri;
    bool new_window;
    UrlAction action;
  };
  const Case cases[] = {
      {"vorn://localhost/index.html", false, UrlAction::Load},
      {"about:blank", false, UrlAction::Load},
      {"https://example.org/a", false, UrlAction::OpenInSystem},
      {"HTTP://example.org/a", true, UrlAction::OpenInSystem},
      {"mailto:a@example.org", true, UrlAction::OpenInSystem},
      {"geo:39.90420,116.40740", true, UrlAction::OpenInSystem},  // the location bubble
      {"GEO:-33.8688,151.2093", false, UrlAction::OpenInSystem},
      {"geo:39.9,116.4;u=35", true, UrlAction::Refuse},
      {"geo:somewhere", true, UrlAction::Refuse},
      {"vorn://localhost/index.html", true, UrlAction::Refuse},
      {"file:///etc/passwd", false, UrlAction::Refuse},
      {"file:///usr/bin/xterm", true, UrlAction::Refuse},
      {"asset://localhost/%2Fx", false, UrlAction::Refuse},
      {"javascript:alert(1)", true, UrlAction::Refuse},
      {"smb://host/share", true, UrlAction::Refuse},
      {"", false, UrlAction::Refuse},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(url_action(c.uri, c.new_window), c.action) << c.uri << " new_window=" << c.new_window;
  }
}

TEST(UrlPolicy, GeoAddressesAreTwoOrThreePlainNumbersInRange) {
  const std::pair<const char*, bool> cases[] = {
      {"geo:39.9042,116.4074", true},
      {"geo:-90,-180", true},
      {"geo:90,180", true},
      {"geo:0,0", true},
      {"geo:-0,-0.0", true},
      {"geo:48.2010,16.3695,183", true},  // with altitude
      {"geo:48.2010,16.3695,-12.5", true},
      {"geo:90.0001,0", false},  // out of range
      {"geo:0,180.5", false},
      {"geo:-91,0", false},
      {"geo:1e-7,0", false},  // exponents are not plain decimals
      {"geo:NaN,0", false},
      {"geo:Infinity,0", false},
      {"geo:+1,2", false},
      {"geo:1.,2", false},
      {"geo:.5,2", false},
      {"geo:1,", false},
      {"geo:,2", false},
      {"geo:1", false},
      {"geo:1,2,3,4", false},
      {"geo:1, 2", false},
      {"geo: 1,2", false},
      {"geo:1,2;crs=wgs84", false},
      {"geo:1,2?q=x", false},
      {"geo:1,2#x", false},
      {"geo:1,2\n", false},
      {"geo://1,2", false},
      {"geo:", false},
      {"geography:1,2", false},
      {"https://maps.example/geo:1,2", false},
  };
  for (const auto& [uri, ok] : cases) EXPECT_EQ(is_geo_position(uri), ok) << uri;
}

TEST(UrlPolicy, AppAddressesNameEmbeddedFiles) {
  EXPECT_EQ(app_asset_path("vorn://localhost/index.html"), "/index.html");
  EXPECT_EQ(app_asset_path("vorn://localhost/"), "/index.html");
  EXPECT_EQ(app_asset_path("vorn://localhost"), "/index.html");
  EXPECT_EQ(app_asset_path("vorn://localhost/assets/a%20b.js?v=1#top"), "/assets/a b.js");
  EXPECT_FALSE(app_asset_path("vorn://localhost/%zz").has_value());
}

// --- permissions -------------------------------------------------------------------------------

TEST(Permissions, MicrophoneCameraPositionAndClipboardOnly) {
  using K = PermissionKind;
  struct Case {
    PermissionAsk ask;
    bool grant;
  };
  const Case cases[] = {
      {{K::UserMedia, true, false, false}, true},  // voice messages
      {{K::UserMedia, false, true, false}, true},  // scanning a code with the camera
      {{K::UserMedia, true, true, false}, true},
      {{K::UserMedia, false, false, true}, false},  // sharing the screen
      {{K::UserMedia, true, false, true}, false},   // a screen share with sound
      {{K::UserMedia, false, false, false}, false},
      {{K::DeviceInfo}, true},
      {{K::Geolocation}, true},
      {{K::Clipboard}, true},
      {{K::Notification}, false},  // the host notifies by itself
      {{K::PointerLock}, false},
      {{K::MediaKeySystem}, false},
      {{K::WebsiteDataAccess}, false},
      {{K::Other}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(grant_permission(c.ask), c.grant)
        << "kind " << static_cast<int>(c.ask.kind) << " audio " << c.ask.audio << " video "
        << c.ask.video << " display " << c.ask.display;
  }
}

// --- app data folder and autostart -------------------------------------------------------------

TEST(AppDataDir, FollowsTheXdgConventionWithIdentifier) {
  using O = std::optional<std::string>;
  EXPECT_EQ(*app_data_dir_from(O("/xdg"), O("/home/u")), fs::path("/xdg/pub.vorn.client"));
  EXPECT_EQ(*app_data_dir_from(O("relative/xdg"), O("/home/u")),
            fs::path("/home/u/.local/share/pub.vorn.client"));
  EXPECT_EQ(*app_data_dir_from(O(""), O("/home/u")),
            fs::path("/home/u/.local/share/pub.vorn.client"));
  EXPECT_EQ(*app_data_dir_from(std::nullopt, O("/home/u")),
            fs::path("/home/u/.local/share/pub.vorn.client"));
  EXPECT_EQ(*app_data_dir_from(O("/xdg"), std::nullopt), fs::path("/xdg/pub.vorn.client"));
  for (const O& home : {O(), O(""), O("relative")}) {
    const auto dir = app_data_dir_from(std::nullopt, home);
    ASSERT_FALSE(dir.has_value());
    EXPECT_NE(dir.error().find("home"), std::string::npos) << dir.error();
  }
}

TEST(Autostart, EntryIsWrittenAndRemovedWithTheProgramQuoted) {
  const fs::path home =
      fs::temp_directory_path() / ("vorn-autostart-" + std::to_string(::getpid()));
  fs::remove_all(home);
  EXPECT_FALSE(autostart_enabled(home));
  ASSERT_TRUE(enable_autostart(home, "/opt/My Apps/100%/vorn\"x").has_value());
  EXPECT_TRUE(autostart_enabled(home));
  const fs::path entry = home / ".config/autostart/pub.vorn.client.desktop";
  std::ifstream in(entry);
  const std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_NE(text.find("[Desktop Entry]\n"), std::string::npos);
  EXPECT_NE(text.find("Type=Application\n"), std::string::npos);
  // Quoted for the Exec rules ("\"" inside quotes), then escaped as a string ("\\"), "%%".
  EXPECT_NE(text.find("\nExec=\"/opt/My Apps/100%%/vorn\\\\\"x\"\n"), std::string::npos) << text;
  EXPECT_TRUE(disable_autostart(home).has_value());
  EXPECT_FALSE(autostart_enabled(home));
  EXPECT_TRUE(disable_autostart(home).has_value());  // already off
  fs::remove_all(home);
}

// --- bridge script and requests ---------------------------------------------------------------

// Every backend runs one protocol; only the expression that finds the page's channel differs.
TEST(BridgeScript, EachBackendBringsOnlyItsChannel) {
  auto protocol = [](const std::string& script, std::string_view channel) {
    const std::string assignment = "var channel = " + std::string(channel) + ";";
    const size_t at = script.find(assignment);
    EXPECT_NE(at, std::string::npos) << channel;
    EXPECT_EQ(script.find(channel, at + assignment.size()), std::string::npos) << channel;
    std::string rest = script;
    if (at != std::string::npos) rest.erase(at, assignment.size());
    return rest;
  };
  const std::string webkit = protocol(bridge_script(kWebKitChannel), kWebKitChannel);
  const std::string webview2 = protocol(bridge_script(kWebView2Channel), kWebView2Channel);
  EXPECT_EQ(webkit, webview2);
  EXPECT_NE(webkit.find("if (!channel) return;"), std::string::npos);
  EXPECT_NE(webkit.find("channel.postMessage(text)"), std::string::npos);
}

TEST(BridgeRequest, AcceptsWhatThePageSendsAndNothingElse) {
  const auto full = parse_bridge_request(R"({"id":"p.1","cmd":"kv_get","args":{"key":"k"}})");
  ASSERT_TRUE(full.has_value());
  EXPECT_EQ(full->id, "p.1");
  EXPECT_EQ(full->cmd, "kv_get");
  EXPECT_EQ(full->args, vorn::Json({{"key", "k"}}));

  const auto bare = parse_bridge_request(R"({"id":7,"cmd":"boot_error"})");
  ASSERT_TRUE(bare.has_value());
  EXPECT_EQ(bare->args, vorn::Json::object());

  const auto null_args = parse_bridge_request(R"({"id":7,"cmd":"boot_error","args":null})");
  ASSERT_TRUE(null_args.has_value());
  EXPECT_TRUE(null_args->args.is_null());

  for (const char* bad : {"", "not json", "[]", R"({"cmd":"x"})", R"({"id":{},"cmd":"x"})",
                          R"({"id":null,"cmd":"x"})", R"({"id":1})", R"({"id":1,"cmd":5})"}) {
    EXPECT_FALSE(parse_bridge_request(bad).has_value()) << bad;
  }
}

}  // namespace
