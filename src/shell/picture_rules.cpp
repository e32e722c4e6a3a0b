#include "picture_rules.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

namespace vorn::shell {

namespace {

enum class Family { Html, Svg, SvgShape };

struct Element {
  std::string_view name;
  Family family;
  bool is_void;
};

// The elements the first screen is drawn with: the layout, the search field, cached avatars and
// the line icons.
constexpr std::array kElements = {
    Element{"div", Family::Html, false},      Element{"span", Family::Html, false},
    Element{"section", Family::Html, false},  Element{"main", Family::Html, false},
    Element{"nav", Family::Html, false},      Element{"h1", Family::Html, false},
    Element{"h2", Family::Html, false},       Element{"button", Family::Html, false},
    Element{"input", Family::Html, true},     Element{"img", Family::Html, true},
    Element{"svg", Family::Svg, false},       Element{"path", Family::SvgShape, false},
    Element{"rect", Family::SvgShape, false}, Element{"circle", Family::SvgShape, false},
};

enum class Value {
  Text,          // shown or read as text only, whatever it holds
  Style,         // an inline declaration list
  Drawing,       // numbers, path commands and keywords of the icons
  CacheAddress,  // a file of the media cache as the web view addresses it
};

// `on` for attributes every element of a family may carry.
constexpr std::string_view kAnyHtml = "(html)";
constexpr std::string_view kAnySvg = "(svg)";

struct Attribute {
  std::string_view name;  // lower case; one ending in '-' names every attribute it begins
  std::string_view on;    // an element's name, kAnyHtml or kAnySvg
  Value value;
};

constexpr std::array kAttributes = {
    Attribute{"class", kAnyHtml, Value::Text},
    Attribute{"id", kAnyHtml, Value::Text},
    Attribute{"role", kAnyHtml, Value::Text},
    Attribute{"title", kAnyHtml, Value::Text},
    Attribute{"tabindex", kAnyHtml, Value::Text},
    Attribute{"aria-", kAnyHtml, Value::Text},
    Attribute{"data-", kAnyHtml, Value::Text},
    Attribute{"style", kAnyHtml, Value::Style},
    Attribute{"type", "button", Value::Text},
    Attribute{"src", "img", Value::CacheAddress},
    Attribute{"alt", "img", Value::Text},
    Attribute{"placeholder", "input", Value::Text},
    Attribute{"value", "input", Value::Text},
    Attribute{"fill", kAnySvg, Value::Drawing},
    Attribute{"stroke", kAnySvg, Value::Drawing},
    Attribute{"stroke-width", kAnySvg, Value::Drawing},
    Attribute{"stroke-linecap", kAnySvg, Value::Drawing},
    Attribute{"stroke-linejoin", kAnySvg, Value::Drawing},
    Attribute{"viewbox", "svg", Value::Drawing},
    Attribute{"width", "svg", Value::Drawing},
    Attribute{"height", "svg", Value::Drawing},
    Attribute{"d", "path", Value::Drawing},
    Attribute{"x", "rect", Value::Drawing},
    Attribute{"y", "rect", Value::Drawing},
    Attribute{"width", "rect", Value::Drawing},
    Attribute{"height", "rect", Value::Drawing},
    Attribute{"rx", "rect", Value::Drawing},
    Attribute{"cx", "circle", Value::Drawing},
    Attribute{"cy", "circle", Value::Drawing},
    Attribute{"r", "circle", Value::Drawing},
};

// The only addresses a picture keeps (the page drops every other image source).
constexpr std::string_view kCachePrefix = "asset://localhost/";

// CSS that fetches or runs something, whatever property or rule holds it.
constexpr std::array<std::string_view, 5> kFetchingCss = {"@import", "url(", "image-set(", "image(",
                                                          "expression("};

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }
bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_alnum(char c) { return is_alpha(c) || is_digit(c); }
// HTML's whitespace between attributes.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

std::string lowered(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), lower);
  return out;
}

bool all_of(std::string_view s, bool (*ok)(char)) { return std::all_of(s.begin(), s.end(), ok); }

bool drawing_char(char c) {
  return is_alnum(c) || c == ' ' || c == '.' || c == ',' || c == '-' || c == '+';
}

// What encodeURIComponent leaves of a path segment, and the separators between segments.
bool address_char(char c) {
  return is_alnum(c) || std::string_view("-_.!~*'()%/").find(c) != std::string_view::npos;
}

bool value_allowed(Value kind, std::string_view value) {
  switch (kind) {
    case Value::Text:
      return true;
    case Value::Style:
      // A character reference is decoded before the CSS is read, so it could spell url(.
      return value.find('&') == std::string_view::npos && picture_stylesheet_allowed(value);
    case Value::Drawing:
      return all_of(value, drawing_char);
    case Value::CacheAddress:
      return value.starts_with(kCachePrefix) &&
             all_of(value.substr(kCachePrefix.size()), address_char);
  }
  return false;
}

const Element* find_element(std::string_view name) {
  const std::string key = lowered(name);
  const auto it = std::find_if(kElements.begin(), kElements.end(),
                               [&](const Element& e) { return e.name == key; });
  return it == kElements.end() ? nullptr : &*it;
}

bool attribute_allowed(const Element& element, std::string_view name, std::string_view value) {
  const std::string key = lowered(name);
  for (const auto& a : kAttributes) {
    const bool named = a.name.ends_with('-') ? key.size() > a.name.size() && key.starts_with(a.name)
                                             : key == a.name;
    if (!named) continue;
    const bool on = a.on == element.name || (a.on == kAnyHtml && element.family == Family::Html) ||
                    (a.on == kAnySvg && element.family != Family::Html);
    if (on) return value_allowed(a.value, value);
  }
  return false;
}

bool is_heading(const Element* e) { return e->name == "h1" || e->name == "h2"; }
bool is_button(const Element* e) { return e->name == "button"; }

// Whether `element` may open inside `open` so that the HTML parser builds the same tree: icons
// hold only their shapes, and a button in a button or a heading in a heading would close the
// outer one, after which an end tag could close an element around the picture.
bool placement_allowed(const Element& element, const std::vector<const Element*>& open) {
  const Element* parent = open.empty() ? nullptr : open.back();
  if (element.family == Family::SvgShape) return parent && parent->family == Family::Svg;
  if (parent && parent->family != Family::Html) return false;
  if (is_button(&element) && std::any_of(open.begin(), open.end(), is_button)) return false;
  if (is_heading(&element) && std::any_of(open.begin(), open.end(), is_heading)) return false;
  return true;
}

size_t name_end(std::string_view s, size_t at, bool (*ok)(char)) {
  while (at < s.size() && ok(s[at])) ++at;
  return at;
}

bool attribute_name_char(char c) { return is_alnum(c) || c == '-'; }

}  // namespace

bool picture_stylesheet_allowed(std::string_view css) {
  if (css.find_first_of("<\\") != std::string_view::npos) return false;
  const std::string text = lowered(css);
  return std::none_of(kFetchingCss.begin(), kFetchingCss.end(),
                      [&](std::string_view word) { return text.find(word) != std::string::npos; });
}

bool picture_markup_allowed(std::string_view markup) {
  std::vector<const Element*> open;
  size_t i = 0;
  while (i < markup.size()) {
    if (markup[i] != '<') {
      ++i;
      continue;
    }
    // The serialization escapes every "<" of a text, so each one left starts a tag.
    const bool closing = i + 1 < markup.size() && markup[i + 1] == '/';
    const size_t name_at = i + (closing ? 2 : 1);
    if (name_at >= markup.size() || !is_alpha(markup[name_at])) return false;
    const size_t name_to = name_end(markup, name_at, is_alnum);
    const Element* element = find_element(markup.substr(name_at, name_to - name_at));
    if (!element) return false;
    i = name_to;
    if (closing) {
      if (open.empty() || open.back() != element || i >= markup.size() || markup[i] != '>')
        return false;
      open.pop_back();
      ++i;
      continue;
    }
    if (!placement_allowed(*element, open)) return false;
    for (;;) {
      const size_t spaced = name_end(markup, i, is_space);
      if (spaced >= markup.size()) return false;
      if (markup[spaced] == '>') {
        i = spaced + 1;
        break;
      }
      if (spaced == i) return false;
      const size_t attr_to = name_end(markup, spaced, attribute_name_char);
      // Only name="value": no bare, unquoted or single-quoted attribute and no "/>".
      if (attr_to == spaced || attr_to + 1 >= markup.size() || markup[attr_to] != '=' ||
          markup[attr_to + 1] != '"')
        return false;
      const size_t value_at = attr_to + 2;
      const size_t value_to = markup.find('"', value_at);
      if (value_to == std::string_view::npos) return false;
      if (!attribute_allowed(*element, markup.substr(spaced, attr_to - spaced),
                             markup.substr(value_at, value_to - value_at)))
        return false;
      i = value_to + 1;
    }
    if (!element->is_void) open.push_back(element);
  }
  return open.empty();
}

}  // namespace vorn::shell
