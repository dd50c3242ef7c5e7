/*
 * Turns the text of a panel description into a File of panels, controls and menus, or into an
 * error message. Parse goes through the text line by line: Tokenize splits a line into bare words
 * and key=value tokens, the first word picks the branch, and the branch checks names, keys and
 * values before it adds anything. Between lines Parse remembers the open panel, the last control
 * and the last menu, so that option, tabpage, trace, column and item lines are attached to what
 * came before them. The attributes of panels and controls stay text, converted by integer() and
 * number() at each call. Parse uses these accessors on objects it has only begun to fill.
 */
#include "engine/PanelFile.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <set>

namespace rte::panelfile {
namespace {

struct Token {
    std::string key;   // empty for a bare word
    std::string value; // the word, or the value of key=value
};

// Appends the line's tokens to *out in their order. It fails, with the reason in *why, only for a
// quoted value that is never closed. For example, control x left=10 label="A \"b\"" # note gives
// the bare words control and x, then left with 10 and label with A "b"; the note gives nothing.
bool Tokenize(std::string_view line, std::vector<Token>* out, std::string* why) {
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
            ++i;
        // A # opens a comment only where a token would begin. In bg=#FF8000 it belongs to the
        // value, so colours need no quotes.
        if (i >= line.size() || line[i] == '#') break;
        Token t;
        size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '=')
            ++i;
        std::string word(line.substr(start, i - start));
        if (i < line.size() && line[i] == '=') {
            t.key = word;
            ++i;
            // Quotes count only directly after the equals sign. In a bare word they are ordinary
            // characters, so such a word cannot contain blanks.
            if (i < line.size() && line[i] == '"') {
                ++i;
                bool closed = false;
                while (i < line.size()) {
                    char c = line[i++];
                    if (c == '"') {
                        closed = true;
                        break;
                    }
                    if (c == '\\' && i < line.size()) {
                        char e = line[i++];
                        t.value += e == 'n' ? '\n' : e == 't' ? '\t' : e;
                    } else {
                        t.value += c;
                    }
                }
                if (!closed) {
                    *why = "unterminated quoted value of '" + t.key + "'";
                    return false;
                }
            } else {
                // An unquoted value runs to the next blank, with backslashes, # and further equals
                // signs taken literally. With nothing after the equals sign the value is empty,
                // but the key still counts as given.
                size_t vs = i;
                while (i < line.size() && line[i] != ' ' && line[i] != '\t')
                    ++i;
                t.value = std::string(line.substr(vs, i - vs));
            }
        } else {
            t.value = word;
        }
        out->push_back(std::move(t));
    }
    return true;
}

// True only when the whole text is one decimal number that fits an int: 12 and +12 pass, 12px and
// 3000000000 do not. *v is no sign of success, since 12px stores 12 before the trailing letters
// make the result false.
bool ToInt(std::string_view s, int* v) {
    if (s.empty()) return false;
    const char* b = s.data();
    const char* e = s.data() + s.size();
    // from_chars takes a minus sign but no plus, so the plus is stepped over here.
    if (*b == '+') ++b;
    auto r = std::from_chars(b, e, *v);
    return r.ec == std::errc() && r.ptr == e;
}

bool ToDouble(std::string_view s, double* v) {
    // Without this test an empty text would pass, because strtod would stop at its start, which is
    // also its end.
    if (s.empty()) return false;
    // strtod needs a terminating zero, which a string_view does not promise, hence the copy.
    std::string tmp(s);
    char* end = nullptr;
    *v = std::strtod(tmp.c_str(), &end);
    return end == tmp.c_str() + tmp.size();
}

bool ValidName(std::string_view s) {
    // The cast matters: isalpha and isalnum are undefined for negative values, which a plain char
    // can hold for bytes above 127.
    if (s.empty() || !(std::isalpha(static_cast<unsigned char>(s[0])) || s[0] == '_')) return false;
    return std::all_of(s.begin(), s.end(),
                       [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; });
}

// The key sets below work together: kPanelKeys and kControlKeys say which attributes a line may
// have, while kColorKeys, kIntKeys and kNumberKeys say how a value must read, whatever line it
// stands on. A new numeric or colour attribute therefore needs an entry in both groups, or its
// text goes unchecked. std::less<> lets them be searched with a string_view without building a
// string.
const std::set<std::string, std::less<>> kPanelKeys = {"res",      "width", "height", "title",
                                                       "callback", "bg",    "frame",  "window"};
const std::set<std::string, std::less<>> kControlKeys = {
    "id",       "kind",   "left",     "top",   "width",     "height", "label",    "labelpos", "labelwidth",
    "callback", "mode",   "type",     "value", "min",       "max",    "digits",   "maxlen",   "visible",
    "dimmed",   "bold",   "fontsize", "align", "textcolor", "bg",     "labelbg",  "interval", "enabled",
    "traces",   "points", "ymin",     "ymax",  "autoscale", "color",  "password", "tooltip",  "unit"};
const std::set<std::string, std::less<>> kKinds = {"numeric", "string", "textmsg", "switch",     "ring",
                                                   "button",  "led",    "tab",     "stripchart", "timer",
                                                   "frame",   "table",  "listbox", "rangechart"};
const std::set<std::string, std::less<>> kTypes = {"int", "ushort", "double", "string"};
const std::set<std::string, std::less<>> kColorKeys = {"bg", "textcolor", "labelbg", "color"};
const std::set<std::string, std::less<>> kIntKeys = {"id",         "left",     "top",     "width",   "height",
                                                     "labelwidth", "digits",   "maxlen",  "visible", "dimmed",
                                                     "bold",       "fontsize", "enabled", "traces",  "points",
                                                     "autoscale",  "password", "res",     "frame"};
// "value" is in none of the three format sets, because a control's value may be text; the option
// branch of Parse converts its own.
const std::set<std::string, std::less<>> kNumberKeys = {"min", "max", "interval", "ymin", "ymax"};

// Returns a copy, so the result depends neither on the map nor on the fallback's storage. The
// fallback serves an absent key only: a key given with an empty value yields the empty text.
std::string Lookup(const Attrs& a, std::string_view key, std::string_view fallback) {
    auto it = a.find(key);
    return it == a.end() ? std::string(fallback) : it->second;
}

} // namespace

// Needs exactly # and six hexadecimal digits, and returns them as one number with red in the
// highest byte: #FF8000 gives 0xFF8000, or 16744448. No colour is above 0xFFFFFF or below 0, so -1
// is free to mean unreadable.
int ParseColor(std::string_view text) {
    if (text.size() != 7 || text[0] != '#') return -1;
    int v = 0;
    auto r = std::from_chars(text.data() + 1, text.data() + 7, v, 16);
    if (r.ec != std::errc() || r.ptr != text.data() + 7) return -1;
    return v;
}

std::string Control::str(std::string_view key, std::string_view fallback) const {
    return Lookup(attrs, key, fallback);
}
// Colour keys go through ParseColor, so a colour that is present but unreadable gives -1 and not
// the fallback.
int Control::integer(std::string_view key, int fallback) const {
    int v = fallback;
    auto it = attrs.find(key);
    if (it != attrs.end()) {
        if (kColorKeys.count(key)) return ParseColor(it->second);
        ToInt(it->second, &v);
    }
    return v;
}
// The fallback stands for a missing key. With the key present, v takes whatever strtod makes of
// the text, which is 0 for text that does not begin with a number.
double Control::number(std::string_view key, double fallback) const {
    double v = fallback;
    auto it = attrs.find(key);
    if (it != attrs.end()) ToDouble(it->second, &v);
    return v;
}
std::string Panel::str(std::string_view key, std::string_view fallback) const {
    return Lookup(attrs, key, fallback);
}
int Panel::integer(std::string_view key, int fallback) const {
    int v = fallback;
    auto it = attrs.find(key);
    if (it != attrs.end()) {
        // bg is the only colour among kPanelKeys, so one comparison does here what kColorKeys does
        // for controls.
        if (key == "bg") return ParseColor(it->second);
        ToInt(it->second, &v);
    }
    return v;
}
// Returns nullptr when no control matches. Ids are unique only within their panel, so the same id
// may mean another control elsewhere; Parse relies on this look-up to refuse a second one.
const Control* Panel::control(int id) const {
    for (const auto& c : controls)
        if (c.id == id) return &c;
    return nullptr;
}
const Control* Panel::control(std::string_view n) const {
    for (const auto& c : controls)
        if (c.name == n) return &c;
    return nullptr;
}
// Pages are passed over because they have no resource number of their own; page() below looks at
// nothing else but pages.
const Panel* File::resource(int resourceNumber) const {
    for (const auto& p : panels)
        if (!p.isPage && p.resourceNumber == resourceNumber) return &p;
    return nullptr;
}
const Panel* File::page(std::string_view name) const {
    for (const auto& p : panels)
        if (p.isPage && p.name == name) return &p;
    return nullptr;
}

// Stops at the first error and returns nullopt, so a caller never gets a partly read File. `error`
// may be null.
std::optional<File> Parse(std::string_view text, std::string* error) {
    File file;
    Panel* panel = nullptr;
    Control* lastControl = nullptr;
    Menu* lastMenu = nullptr;
    // One set for the whole file: panels, pages, controls, menus and items share it, so a control
    // cannot have the name of a menu in another panel.
    std::set<std::string, std::less<>> names;
    std::set<int> resources;
    int lineNo = 0;
    std::string why;

    // Reads lineNo at the moment of the call, so the message names the line being parsed unless
    // lineNo is changed first, as the tab check at the end does.
    auto fail = [&](const std::string& msg) -> std::optional<File> {
        if (error) *error = "line " + std::to_string(lineNo) + ": " + msg;
        return std::nullopt;
    };
    // Only the verdict counts here: the numbers go to iv and dv and are dropped, and the
    // attributes stay text. Keys outside the three sets pass with any value.
    auto checkValues = [&](const Attrs& attrs) -> bool {
        for (const auto& [k, v] : attrs) {
            int iv;
            double dv;
            if (kColorKeys.count(k) && ParseColor(v) < 0) {
                why = "'" + k + "' needs a colour #RRGGBB, not '" + v + "'";
                return false;
            }
            if (kIntKeys.count(k) && !ToInt(v, &iv)) {
                why = "'" + k + "' needs a whole number, not '" + v + "'";
                return false;
            }
            if (kNumberKeys.count(k) && !ToDouble(v, &dv)) {
                why = "'" + k + "' needs a number, not '" + v + "'";
                return false;
            }
        }
        return true;
    };

    size_t pos = 0;
    // A text that ends with a line feed yields one more, empty line, and an empty text yields a
    // single empty line; both pass as blank lines.
    while (pos <= text.size()) {
        size_t nl = text.find('\n', pos);
        if (nl == std::string_view::npos) nl = text.size();
        std::string_view line = text.substr(pos, nl - pos);
        pos = nl + 1;
        ++lineNo;
        // Tokenize ends words at blanks and tabs only, so with CR LF line ends the CR would stick
        // to the last word, and width=100 at the end of a line would no longer be a number.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.find('\0') != std::string_view::npos) return fail("contains a zero byte");

        std::vector<Token> toks;
        if (!Tokenize(line, &toks, &why)) return fail(why);
        if (toks.empty()) {
            if (nl == text.size()) break;
            continue;
        }
        if (!toks[0].key.empty()) return fail("a line must start with a keyword");
        const std::string kw = toks[0].value;

        // Positional words after the keyword, then key=value pairs.
        std::vector<std::string> words;
        Attrs attrs;
        for (size_t i = 1; i < toks.size(); ++i) {
            if (toks[i].key.empty()) {
                // Bare words must come before the first key=value pair. This also catches a label
                // with blanks but no quotes: label=Start now stops at now.
                if (!attrs.empty()) return fail("'" + toks[i].value + "' after key=value pairs");
                words.push_back(toks[i].value);
            } else {
                if (attrs.count(toks[i].key)) return fail("'" + toks[i].key + "' given twice");
                attrs[toks[i].key] = toks[i].value;
            }
        }
        // Checks the names of the keys and then their values. On false the reason is in `why`,
        // which the callers hand to fail().
        auto onlyKeys = [&](const std::set<std::string, std::less<>>& allowed) -> bool {
            for (const auto& [k, v] : attrs)
                if (!allowed.count(k)) {
                    why = "unknown attribute '" + k + "' for '" + kw + "'";
                    return false;
                }
            return checkValues(attrs);
        };

        if (kw == "panel" || kw == "page") {
            if (panel) return fail("'" + kw + "' inside panel " + panel->name + " (missing 'end')");
            if (words.size() != 1 || !ValidName(words[0])) return fail(kw + " needs one name");
            if (!onlyKeys(kPanelKeys)) return fail(why);
            if (!names.insert(words[0]).second) return fail("name " + words[0] + " used twice");
            Panel p;
            p.name = words[0];
            p.isPage = kw == "page";
            // Must be set before the width and height test below, which reads them through
            // p.integer().
            p.attrs = attrs;
            p.line = lineNo;
            if (!p.isPage) {
                if (!attrs.count("res") || !ToInt(attrs["res"], &p.resourceNumber) || p.resourceNumber <= 0)
                    return fail("panel " + p.name + " needs res=N with N > 0");
                if (!resources.insert(p.resourceNumber).second)
                    return fail("resource number " + std::to_string(p.resourceNumber) + " used twice");
            } else if (attrs.count("res")) {
                return fail("a page has no resource number");
            }
            if (p.integer("width", 0) <= 0 || p.integer("height", 0) <= 0)
                return fail(kw + " " + p.name + " needs width and height");
            file.panels.push_back(std::move(p));
            // Taken after the push_back, and no further panel is added until 'end' clears it, so a
            // list that moves its elements as it grows cannot leave this pointer stale.
            panel = &file.panels.back();
            // Both may still point into the previous panel. Left as they are, an option or item at
            // the head of this panel would be added there.
            lastControl = nullptr;
            lastMenu = nullptr;
        } else if (kw == "end") {
            if (!panel) return fail("'end' without a panel");
            panel = nullptr;
        } else if (!panel) {
            return fail("'" + kw + "' outside a panel");
        } else if (kw == "control") {
            if (words.size() != 1 || !ValidName(words[0])) return fail("control needs one name");
            if (!onlyKeys(kControlKeys)) return fail(why);
            if (!names.insert(words[0]).second) return fail("name " + words[0] + " used twice");
            Control c;
            c.name = words[0];
            c.attrs = attrs;
            c.line = lineNo;
            c.kind = c.str("kind");
            if (!kKinds.count(c.kind)) return fail("control " + c.name + ": unknown kind '" + c.kind + "'");
            c.id = c.integer("id", 0);
            if (c.id <= 0) return fail("control " + c.name + " needs id=N with N > 0");
            // Asked before the control is added, so that it does not find itself.
            if (panel->control(c.id)) return fail("control id " + std::to_string(c.id) + " used twice");
            if (c.has("type") && !kTypes.count(c.str("type")))
                return fail("control " + c.name + ": unknown type '" + c.str("type") + "'");
            if (c.has("mode") && c.str("mode") != "hot" && c.str("mode") != "indicator")
                return fail("control " + c.name + ": mode is hot or indicator");
            panel->controls.push_back(std::move(c));
            // Option, tabpage, trace and column lines go to this control until the next control,
            // menu or panel.
            lastControl = &panel->controls.back();
        } else if (kw == "option") {
            if (!lastControl || lastControl->kind != "ring")
                return fail("'option' must follow a ring control");
            if (!onlyKeys({"value", "label"})) return fail(why);
            Option o;
            o.label = Lookup(attrs, "label", "");
            // ToInt refuses the empty text, so an absent value= fails here too.
            if (!ToInt(Lookup(attrs, "value", ""), &o.value)) return fail("option needs value=N");
            lastControl->options.push_back(o);
        } else if (kw == "tabpage") {
            if (!lastControl || lastControl->kind != "tab")
                return fail("'tabpage' must follow a tab control");
            if (words.size() != 1) return fail("tabpage needs the name of a page block");
            if (!onlyKeys({"label"})) return fail(why);
            // The page name is only stored here. Whether such a page exists is tested after the
            // last line, so a page block may come after the tab that names it.
            lastControl->pages.push_back({words[0], Lookup(attrs, "label", words[0])});
        } else if (kw == "trace") {
            if (!lastControl || (lastControl->kind != "stripchart" && lastControl->kind != "rangechart"))
                return fail("'trace' must follow a stripchart or rangechart control");
            Trace t;
            if (words.size() != 1 || !ToInt(words[0], &t.index) || t.index < 1)
                return fail("trace needs its number");
            if (!onlyKeys({"label", "color", "style"})) return fail(why);
            t.attrs = attrs;
            lastControl->traces.push_back(t);
        } else if (kw == "column") {
            if (!lastControl || lastControl->kind != "table")
                return fail("'column' must follow a table control");
            if (!words.empty()) return fail("column takes only label= and width=");
            if (!onlyKeys({"label", "width"})) return fail(why);
            Column col;
            col.label = Lookup(attrs, "label", "");
            // onlyKeys has already refused a width that is not a whole number, so what this adds
            // is the test for negative ones. Without width= the column keeps its default.
            if (attrs.count("width") && (!ToInt(attrs["width"], &col.width) || col.width < 0))
                return fail("column width needs a whole number of pixels");
            lastControl->columns.push_back(col);
        } else if (kw == "menu") {
            if (words.size() != 1 || !ValidName(words[0])) return fail("menu needs one name");
            if (!onlyKeys({"id", "label", "callback", "dimmed"})) return fail(why);
            if (!names.insert(words[0]).second) return fail("name " + words[0] + " used twice");
            Menu m;
            m.name = words[0];
            if (!ToInt(Lookup(attrs, "id", ""), &m.id) || m.id <= 0)
                return fail("menu needs id=N with N > 0");
            m.label = Lookup(attrs, "label", m.name);
            m.callback = Lookup(attrs, "callback", "");
            // Any whole number gets past onlyKeys, but only the exact text 1 dims the menu;
            // dimmed=01 does not. Items follow the same rule.
            m.dimmed = Lookup(attrs, "dimmed", "0") == "1";
            // Menus and their items share one range of ids within the panel, so a new menu is
            // compared with both. Control ids are apart: a control and a menu may both have id 5.
            for (const auto& other : panel->menus) {
                if (other.id == m.id) return fail("menu id " + std::to_string(m.id) + " used twice");
                for (const auto& it : other.items)
                    if (it.id == m.id) return fail("menu id " + std::to_string(m.id) + " used twice");
            }
            panel->menus.push_back(m);
            lastMenu = &panel->menus.back();
            // Ends the control's run of lines: an option or column after a menu is refused. The
            // reverse does not hold, since a control leaves lastMenu as it is.
            lastControl = nullptr;
        } else if (kw == "item" || kw == "separator") {
            if (!lastMenu) return fail("'" + kw + "' outside a menu");
            MenuItem it;
            if (kw == "separator") {
                if (!words.empty() || !attrs.empty()) return fail("separator takes nothing");
                it.separator = true;
            } else {
                if (words.size() != 1 || !ValidName(words[0])) return fail("item needs one name");
                if (!onlyKeys({"id", "label", "shortcut", "dimmed"})) return fail(why);
                if (!names.insert(words[0]).second) return fail("name " + words[0] + " used twice");
                it.name = words[0];
                if (!ToInt(Lookup(attrs, "id", ""), &it.id) || it.id <= 0)
                    return fail("item needs id=N with N > 0");
                it.label = Lookup(attrs, "label", it.name);
                it.shortcut = Lookup(attrs, "shortcut", "");
                it.dimmed = Lookup(attrs, "dimmed", "0") == "1";
                // lastMenu is among these menus, so the item is also compared with its own menu
                // and the items before it. Separators have no id to compare.
                for (const auto& m : panel->menus) {
                    if (m.id == it.id) return fail("menu id " + std::to_string(it.id) + " used twice");
                    for (const auto& other : m.items)
                        if (!other.separator && other.id == it.id)
                            return fail("menu id " + std::to_string(it.id) + " used twice");
                }
            }
            lastMenu->items.push_back(it);
        } else {
            return fail("unknown keyword '" + kw + "'");
        }
        if (nl == text.size()) break;
    }
    if (panel) return fail("panel " + panel->name + " has no 'end'");
    // Every tab page must exist.
    for (const auto& p : file.panels)
        for (const auto& c : p.controls)
            for (const auto& pg : c.pages)
                if (!file.page(pg.pageName)) {
                    // lineNo stands at the end of the text by now, so it is set back to the tab's
                    // own line for the message.
                    lineNo = c.line;
                    return fail("tab " + c.name + " names the unknown page " + pg.pageName);
                }
    if (file.panels.empty()) {
        lineNo = 0;
        if (error) *error = "no panel in the file";
        return std::nullopt;
    }
    return file;
}

} // namespace rte::panelfile
