#pragma once

#include <string>
#include <string_view>

// HTML parsers slow down with the depth of the tree (every start tag may look
// through the open elements) and free their trees recursively, so a page of a
// million unclosed <div>s, <rt>s or <li><dd>s would take hours or overflow the
// stack. This pass copies UTF-8 `html` and leaves out the start tags that
// would open an element deeper than `maxDepth`, and their end tags; text and
// every other tag stay. Browsers flatten such trees in a similar way.
//
// The depth is that of the tree an HTML5 parser builds: the pass keeps its
// own stack of open elements by the parser's rules for the tags that close
// others (<p>, <li>, <dd>, <option>, <rt>, table parts, foreign content in
// <svg> and <math>, ...) and erring, where it simplifies, towards a deeper
// count. Formatting elements the parser may reopen count as well.
std::string LimitHtmlNesting(std::string_view html, int maxDepth);
