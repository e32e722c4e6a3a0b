#pragma once

// What a stored picture of the page's first screen may hold before the start page shows it.
// The picture is the page's own serialized drawing, read back from the user's store at the next
// start, before any script of the page has run; it is admitted only when it holds nothing but
// what that drawing is made of, so a stored value that is anything else cannot load, run,
// navigate or submit anything.

#include <string_view>

namespace vorn::shell {

// Whether `markup` is a sequence of text and balanced elements, as an element's outerHTML
// serializes them, in which every element and attribute is one the first screen is drawn with:
// the layout's HTML elements (div, span, section, main, nav, h1, h2, button, input, img) and
// the icons' SVG (svg with path, rect and circle). Attribute values must be double-quoted; an
// inline style must be plain CSS (picture_stylesheet_allowed, and no character reference), the
// icons' drawing values plain numbers and words, and an img's src an address of the media
// cache (asset://localhost/...). Comments, doctypes, CDATA sections, processing instructions,
// self-closing syntax, end tags that do not close the innermost open element and nestings the
// HTML parser would rearrange (a button in a button, a heading in a heading) are refused.
bool picture_markup_allowed(std::string_view markup);

// Whether `css` is a stylesheet that can neither end its style element nor fetch anything: no
// "<", no backslash (an escape could spell any of what follows), and no @import, url(),
// image-set(), image() or expression().
bool picture_stylesheet_allowed(std::string_view css);

}  // namespace vorn::shell
