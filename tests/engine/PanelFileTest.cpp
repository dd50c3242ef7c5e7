// The panel file reader: a damaged file is refused with its line and reason, never half-used.
#include "engine/PanelFile.h"

#include <gtest/gtest.h>

namespace {

using rte::panelfile::Parse;

// Feeds panel text from memory to Parse and checks both outcomes. Sound text becomes a structure
// that is searched by resource number, page name, and control id or name; damaged text gives no
// result and fills the reason string. The second test is a table of texts, each with a fragment
// that its reason must contain, so a new rule of the reader needs only a new row.
TEST(PanelFile, ReadsPanelsControlsMenusPagesAndOptions) {
    // The first two lines end in CR LF and the others in LF; the reader must accept both in one
    // text.
    const char* text =
        "# comment\r\n"
        "panel P res=3 width=100 height=50 title=\"A \\\"quoted\\\" title\"\r\n"
        "  menu M id=2 label=\"&File\" callback=CbMenu\n"
        "    item M_OPEN id=3 label=\"Open\" dimmed=1\n"
        "    separator\n"
        "  control C_RING id=2 kind=ring type=ushort left=1 top=2 width=3 height=4 value=7\n"
        "    option value=3 label=\"three\"\n"
        "  control C_TAB id=3 kind=tab left=0 top=0 width=10 height=10\n"
        "    tabpage PG label=\"Page\"\n"
        "end\n"
        "page PG width=10 height=10\n"
        "  control PG_CHART id=2 kind=stripchart traces=2\n"
        "    trace 2 color=#FF0000 style=dash\n"
        "end\n";
    std::string why;
    auto f = Parse(text, &why);
    ASSERT_TRUE(f) << why;
    const auto* p = f->resource(3);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->str("title"), "A \"quoted\" title");
    ASSERT_EQ(p->menus.size(), 1u);
    // The separator counts as an item beside "Open".
    EXPECT_EQ(p->menus[0].items.size(), 2u);
    EXPECT_TRUE(p->menus[0].items[0].dimmed);
    const auto* ring = p->control(2);
    ASSERT_TRUE(ring);
    EXPECT_EQ(ring->options.size(), 1u);
    // The value 7 is kept although the only option has value 3: the reader does not match one
    // against the other.
    EXPECT_EQ(ring->integer("value", 0), 7);
    ASSERT_TRUE(f->page("PG"));
    // The index is the number written in the file, not the position in the list, so the first
    // entry holds 2.
    EXPECT_EQ(f->page("PG")->control("PG_CHART")->traces[0].index, 2);
    // Red and blue differ, so swapping them would be noticed.
    EXPECT_EQ(rte::panelfile::ParseColor("#FF0080"), 0xFF0080);
}

TEST(PanelFile, DamagedFilesAreRefusedWithLineAndReason) {
    using namespace std::literals;
    struct Case {
        // A string_view, because the last text contains a zero byte: the sv literal keeps its full
        // length, while a plain C string would end there and hide the case.
        std::string_view text;
        const char* says;
    } cases[] = {
        {"", "no panel"},
        {"panel P res=1 width=10 height=10\n", "has no 'end'"},
        {"control C id=2 kind=button\n", "outside a panel"},
        {"panel P width=10 height=10\nend\n", "needs res=N"},
        {"panel P res=1 width=10 height=10\nend\npanel Q res=1 width=10 height=10\nend\n", "used twice"},
        {"panel P res=1 width=10 height=10\n control C id=2 kind=blob\nend\n", "line 2: control C: unknown kind"},
        {"panel P res=1 width=10 height=10\n control C id=0 kind=button\nend\n", "needs id=N"},
        {"panel P res=1 width=10 height=10\n control C id=2 kind=button\n control D id=2 kind=button\nend\n",
         "line 3: control id 2 used twice"},
        {"panel P res=1 width=10 height=10\n control C id=2 kind=button colour=#000000\nend\n", "unknown attribute"},
        {"panel P res=1 width=10 height=10\n control C id=2 kind=button left=abc\nend\n", "whole number"},
        {"panel P res=1 width=10 height=10\n control C id=2 kind=led color=red\nend\n", "colour"},
        {"panel P res=1 width=10 height=10 title=\"open\nend\n", "unterminated"},
        {"panel P res=1 width=10 height=10\n option value=1 label=x\nend\n", "must follow a ring"},
        {"panel P res=1 width=10 height=10\n control T id=2 kind=tab\n tabpage NOPE\nend\n", "unknown page NOPE"},
        {"panel P res=1 width=10 height=10\n menu M id=2\n item I id=2\nend\n", "menu id 2 used twice"},
        {"panel P res=1 width=10 height=10\n control C id=2 kind=button\nend\npanel Q res=2 width=1 height=1\n "
         "control C id=3 kind=button\nend\n",
         "name C used twice"},
        {"panel P res=1 width=10 height=10\nend\0\n"sv, "zero byte"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::string why;
        // Parse must return nothing at all, even where the lines before the damaged one were
        // sound.
        EXPECT_FALSE(Parse(c.text, &why));
        EXPECT_NE(why.find(c.says), std::string::npos) << why;
    }
}

} // namespace
