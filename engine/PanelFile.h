// The panel resource files: a small line-oriented text format that declares panels by resource
// number and their controls and menus by id, kind, label, geometry, callback and initial value.
//
//   # comment
//   panel MAINP res=1 width=790 height=548 title="..." callback=CBF_MAINP
//     menu MENU_FILE id=2 label="&File" callback=CBF_MenuBarFile
//       item MENU_FILE_LOAD id=3 label="&Load configuration..."
//       separator
//     control MAINP_TIMER id=2 kind=timer interval=1 enabled=0 callback=CBF_TimerSlowDown
//   end
//   page CHARTPAGE width=386 height=140      # a tab page, created only through a tab control
//     control CHARTPAGE_CHART id=2 kind=stripchart left=0 top=0 width=330 height=140 traces=2
//       trace 1 label="delta E" color=#1F4E9C
//   end
//
// "option value=.. label=.." lines add items to the ring above them, "tabpage NAME label=.." lines
// add pages to the tab control above them, "trace N ..." lines describe strip chart traces and
// "column label=.. width=.." lines the columns of the table control above them.
// Parsing is pure (no toolkit); the engine builds widgets from the result.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rte::panelfile {

using Attrs = std::map<std::string, std::string, std::less<>>;

struct Option {
    std::string label;
    int value = 0;
};

struct TabPage {
    std::string pageName; // a `page` block of the same file
    std::string label;
};

struct Trace {
    int index = 1;
    Attrs attrs; // label, color, style
};

// A column of a table control: its title and width in pixels (0: shares the room left).
struct Column {
    std::string label;
    int width = 0;
};

struct Control {
    std::string name;
    int id = 0;
    std::string kind;
    Attrs attrs;
    std::vector<Option> options;
    std::vector<TabPage> pages;
    std::vector<Trace> traces;
    std::vector<Column> columns;
    int line = 0;

    std::string str(std::string_view key, std::string_view fallback = {}) const;
    int integer(std::string_view key, int fallback) const;
    double number(std::string_view key, double fallback) const;
    bool has(std::string_view key) const { return attrs.find(key) != attrs.end(); }
};

struct MenuItem {
    std::string name; // empty for a separator
    int id = 0;
    std::string label;
    std::string shortcut;
    bool separator = false;
    bool dimmed = false;
};

struct Menu {
    std::string name;
    int id = 0;
    std::string label;
    std::string callback;
    bool dimmed = false;
    std::vector<MenuItem> items;
};

struct Panel {
    std::string name;
    int resourceNumber = 0; // 0 for a tab page
    bool isPage = false;
    Attrs attrs;
    std::vector<Control> controls;
    std::vector<Menu> menus;
    int line = 0;

    std::string str(std::string_view key, std::string_view fallback = {}) const;
    int integer(std::string_view key, int fallback) const;
    const Control* control(int id) const;
    const Control* control(std::string_view name) const;
};

struct File {
    std::vector<Panel> panels;

    const Panel* resource(int resourceNumber) const;
    const Panel* page(std::string_view name) const;
};

// Parses and checks a whole file. On failure returns nothing and a one-line reason with the
// line number in *error.
std::optional<File> Parse(std::string_view text, std::string* error);

// "#RRGGBB" to 0xRRGGBB; -1 when malformed.
int ParseColor(std::string_view text);

} // namespace rte::panelfile
