// libFuzzer target for the panel resource file parser.
//
// Any bytes: parsing must not crash, leak or read out of bounds. A refusal names a reason; an
// accepted file keeps the promises the engine builds its panels on (names used once, resource
// numbers and control ids positive and used once per panel, every tab page found), and parsing
// the same text again gives the same answer.

#include "engine/PanelFile.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>

using namespace rte::panelfile;

namespace {

void Check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "panel file fuzz check failed: %s\n", what);
        std::abort();
    }
}

void CheckAccepted(const File& f) {
    std::set<std::string> names;
    std::set<int> resources;
    for (const Panel& p : f.panels) {
        Check(!p.name.empty() && names.insert(p.name).second, "panel name used once");
        if (p.isPage) {
            Check(p.resourceNumber == 0, "a page has no resource number");
            Check(f.page(p.name) == &p, "page found by name");
        } else {
            Check(p.resourceNumber > 0 && resources.insert(p.resourceNumber).second, "resource number");
            Check(f.resource(p.resourceNumber) == &p, "panel found by resource number");
        }
        std::set<int> ids;
        for (const Control& c : p.controls) {
            Check(!c.name.empty() && names.insert(c.name).second, "control name used once");
            Check(c.id > 0 && ids.insert(c.id).second, "control id used once in its panel");
            Check(p.control(c.id) == &c && p.control(c.name) == &c, "control found");
            for (const TabPage& t : c.pages)
                Check(f.page(t.pageName) != nullptr, "tab page found");
            // The accessors take any key and fallback.
            (void)c.str("label", "x");
            (void)c.integer("left", -1);
            (void)c.number("interval", 0.5);
        }
        std::set<int> menuIds;
        for (const Menu& m : p.menus) {
            Check(m.id > 0 && menuIds.insert(m.id).second, "menu id used once");
            for (const MenuItem& it : m.items) {
                if (it.separator) continue;
                Check(it.id > 0 && menuIds.insert(it.id).second, "menu item id used once");
            }
        }
        (void)p.str("title");
        (void)p.integer("width", 0);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(bytes), size);
    std::string error;
    const auto file = Parse(text, &error);
    if (!file) {
        Check(!error.empty(), "a refusal gives its reason");
    } else {
        CheckAccepted(*file);
    }
    std::string again;
    const auto second = Parse(text, &again);
    Check(second.has_value() == file.has_value() && again == error, "parsing is repeatable");
    (void)ParseColor(text.substr(0, 16));
    return 0;
}
