#pragma once

// Media types by file extension, shared by the asset embedder (web UI files) and the asset
// protocol (cached media). Header-only so the embedder stays a single translation unit.

#include <algorithm>
#include <array>
#include <cctype>
#include <string>
#include <string_view>
#include <utility>

namespace vorn::shell {

// The lower-cased extension after the last dot of the last path segment, without the dot.
inline std::string file_extension(std::string_view path) {
  const size_t slash = path.find_last_of('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const size_t dot = name.find_last_of('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  std::string ext(name.substr(dot + 1));
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ext;
}

// An empty result means the extension is not known; callers choose their own fallback.
inline std::string_view mime_for_extension(std::string_view ext) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 44> kTypes{{
      // documents, scripts, styles
      {"html", "text/html; charset=utf-8"},
      {"htm", "text/html; charset=utf-8"},
      {"js", "text/javascript; charset=utf-8"},
      {"mjs", "text/javascript; charset=utf-8"},
      {"css", "text/css; charset=utf-8"},
      {"json", "application/json"},
      {"map", "application/json"},
      {"webmanifest", "application/manifest+json"},
      {"txt", "text/plain; charset=utf-8"},
      {"xml", "application/xml"},
      {"wasm", "application/wasm"},
      // fonts
      {"woff2", "font/woff2"},
      {"woff", "font/woff"},
      {"ttf", "font/ttf"},
      {"otf", "font/otf"},
      // images
      {"svg", "image/svg+xml"},
      {"png", "image/png"},
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"jfif", "image/jpeg"},
      {"gif", "image/gif"},
      {"webp", "image/webp"},
      {"avif", "image/avif"},
      {"bmp", "image/bmp"},
      {"ico", "image/x-icon"},
      {"heic", "image/heic"},
      // audio
      {"mp3", "audio/mpeg"},
      {"m4a", "audio/mp4"},
      {"aac", "audio/aac"},
      {"ogg", "audio/ogg"},
      {"oga", "audio/ogg"},
      {"opus", "audio/ogg"},
      {"wav", "audio/wav"},
      {"weba", "audio/webm"},
      {"flac", "audio/flac"},
      {"amr", "audio/amr"},
      // video
      {"mp4", "video/mp4"},
      {"m4v", "video/mp4"},
      {"webm", "video/webm"},
      {"mov", "video/quicktime"},
      {"ogv", "video/ogg"},
      {"mkv", "video/x-matroska"},
      {"avi", "video/x-msvideo"},
      {"pdf", "application/pdf"},
  }};
  for (const auto& [e, type] : kTypes) {
    if (e == ext) return type;
  }
  return {};
}

inline std::string_view mime_for_path(std::string_view path) {
  return mime_for_extension(file_extension(path));
}

}  // namespace vorn::shell
