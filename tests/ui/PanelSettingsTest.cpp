// The panel settings file: main window geometry and the server address list, read at start and
// written when the main window closes.
#include "tests/common/AppFixture.h"

#include "engine/Toolbox.h"
#include "ui/PanelSettings.h"

#include <functional>
#include <random>

namespace fs = std::filesystem;
using namespace std::string_literals;

namespace kxtest {
namespace {

// Checks how the main window's geometry and the server address list pass from one program run to
// the next through PanelSettings.cfg. A test puts a file in place or lets the program store one,
// calls Restart to begin a new run in the same directory, and compares what the controls then
// show. Geometry carries the window values between these steps and is compared as a whole. The
// file has to be in place before Restart, since the program reads it at start.
struct Geometry {
    int zoom = 0, left = 0, top = 0, width = 0, height = 0;
    bool operator==(const Geometry&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Geometry; without it a failed comparison would print raw bytes.
std::ostream& operator<<(std::ostream& os, const Geometry& g) {
    return os << "zoom " << g.zoom << " left " << g.left << " top " << g.top << " width " << g.width
              << " height " << g.height;
}

class PanelSettingsTest : public AppTest {
  protected:
    fs::path settings() const { return dir / "PanelSettings.cfg"; }

    Geometry MainGeometry() {
        Geometry g;
        // Looked up at each call, because Restart resets the application state and a handle kept
        // from before it belongs to the ended run.
        const int p = ui::Panels().MAINP;
        rte::GetPanelAttribute(p, rte::ATTR_WINDOW_ZOOM, &g.zoom);
        rte::GetPanelAttribute(p, rte::ATTR_LEFT, &g.left);
        rte::GetPanelAttribute(p, rte::ATTR_TOP, &g.top);
        rte::GetPanelAttribute(p, rte::ATTR_WIDTH, &g.width);
        rte::GetPanelAttribute(p, rte::ATTR_HEIGHT, &g.height);
        return g;
    }

    std::vector<std::string> AddressList() {
        int n = 0;
        rte::Combo_GetComboItemCount(ui::Panels().COMCONFP, ui::COMCONFP_IPADDRESS, &n);
        std::vector<std::string> items(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i)
            rte::Combo_GetComboItem(ui::Panels().COMCONFP, ui::COMCONFP_IPADDRESS, i, &items[i]);
        return items;
    }

    // Reads the text of the same control whose items AddressList reads; the tests expect the first
    // item here after a start, or an empty text when the list is empty.
    std::string ServerField() {
        std::string v;
        rte::GetCtrlVal(ui::Panels().COMCONFP, ui::COMCONFP_IPADDRESS, &v);
        return v;
    }

    // The geometry the window has without a settings file (that of the panel resource).
    Geometry ResourceGeometry() {
        // The test's file is moved aside and not deleted, and comes back only after the geometry
        // is read, so the run started here never sees it.
        const fs::path saved = dir / "saved-settings";
        if (fs::exists(settings())) fs::rename(settings(), saved);
        Restart();
        Geometry g = MainGeometry();
        if (fs::exists(saved)) fs::rename(saved, settings());
        return g;
    }

    // Ends the program run (without the close event) and starts a fresh one in the same directory.
    void Restart() {
        // The old engine closes before the state is reset, and the project directory is set before
        // Start, which reads the settings from it. The function returns void because a fatal
        // ASSERT_EQ needs that.
        rte::CloseEngine();
        ResetAppState();
        ASSERT_EQ(rte::InitEngine(0, nullptr), 1);
        rte::SetProjectDir(dir.string());
        ASSERT_EQ(Start(), 0);
    }

    // Position and addresses bring their own line ends; an empty one leaves its section heading
    // with nothing under it.
    static std::string File(const std::string& position, const std::string& addresses,
                            const std::string& type = "Panel Settings") {
        return "[GENERAL INFO]\r\nFILE TYPE: = \"" + type +
               "\"\r\nSCOPE VERSION: = \"KALORIX Monitoring V1.0\"\r\n\r\n" + "[PANEL POSITION]\r\n" +
               position + "\r\n[IP ADDRESSES]\r\n" + addresses + "\r\n";
    }
};

TEST_F(PanelSettingsTest, FirstStartWithoutFileThenTheFileIsWrittenOnClose) {
    ASSERT_EQ(Start(), 0);
    EXPECT_TRUE(AddressList().empty());
    EXPECT_EQ(ServerField(), "");
    const Geometry g = MainGeometry();
    EXPECT_EQ(g.width, 790);
    EXPECT_EQ(g.height, 548);
    EXPECT_FALSE(fs::exists(settings()));

    ASSERT_EQ(rte::testing::UserClosePanel(ui::Panels().MAINP), 0);
    rte::testing::ProcessPending();

    // Taken after the close and put into the expected text, since this test fixes only width and
    // height; left, top and zoom may be whatever the window got.
    const Geometry now = MainGeometry();
    const std::string want = "[GENERAL INFO]\r\n"
                             "FILE TYPE: = \"Panel Settings\"\r\n"
                             "SCOPE VERSION: = \"KALORIX Monitoring V1.0\"\r\n"
                             "\r\n"
                             "[PANEL POSITION]\r\n"
                             "MAINPANEL FULLSCREEN = " +
                             std::to_string(now.zoom) + "\r\nMAINPANEL LEFT = " + std::to_string(now.left) +
                             "\r\nMAINPANEL TOP = " + std::to_string(now.top) +
                             "\r\nMAINPANEL WIDTH = " + std::to_string(now.width) +
                             "\r\nMAINPANEL HEIGHT = " + std::to_string(now.height) +
                             "\r\n"
                             "\r\n"
                             "[IP ADDRESSES]\r\n"
                             "LIST ITEMS = 0\r\n"
                             "\r\n";
    // Compares every byte: key order, CRLF line ends, blank lines and the LIST ITEMS = 0 that an
    // empty list still gets.
    EXPECT_EQ(ReadFile(settings()), want);
}

TEST_F(PanelSettingsTest, GeometryAndListComeBackAtTheNextStart) {
    ASSERT_EQ(Start(), 0);
    const int p = ui::Panels().MAINP;
    rte::SetPanelPos(p, 77, 55);
    rte::SetPanelSize(p, 400, 600);
    const std::string long255(255, 'L');
    // The s suffix gives all four elements one type, which the braced list needs. They are a plain
    // entry, one of the full 255 characters, an empty one and one whose quotes and backslash must
    // survive the quoting in the file.
    for (const std::string& a : {"10.0.0.1"s, long255, ""s, "host \"q\" \\"s})
        rte::Combo_InsertComboItem(ui::Panels().COMCONFP, ui::COMCONFP_IPADDRESS, -1, a);
    ui::StorePanelSettings();
    const Geometry stored = MainGeometry();

    const std::string text = ReadFile(settings());
    EXPECT_NE(text.find("IP ADDR 1 = \"10.0.0.1\"\r\n"), std::string::npos);
    // Long values are split over numbered lines. With 15 characters in Line0004, 240 are left for
    // the lines before it, which is 80 each for Line0001 to Line0003.
    EXPECT_NE(text.find("IP ADDR 2 Line0004 = \"" + std::string(15, 'L') + "\"\r\n"), std::string::npos);

    Restart();
    EXPECT_EQ(MainGeometry(), stored);
    EXPECT_EQ(AddressList(), (std::vector<std::string>{"10.0.0.1", long255, "", "host \"q\" \\"}));
    EXPECT_EQ(ServerField(), "10.0.0.1");
}

TEST_F(PanelSettingsTest, ReadingRules) {
    const std::string twelve = [] {
        std::string a = "LIST ITEMS = 12\r\n";
        for (int k = 1; k <= 12; ++k)
            a += "IP ADDR " + std::to_string(k) + " = \"a" + std::to_string(k) + "\"\r\n";
        return a;
    }();
    const std::string geometry =
        "MAINPANEL FULLSCREEN = 0\r\nMAINPANEL LEFT = 31\r\nMAINPANEL TOP = 42\r\nMAINPANEL HEIGHT = 333\r\n";
    struct Case {
        const char* what;
        std::string file;
        std::function<void(Geometry&)> geometry; // from the resource geometry; none: maximised
        std::vector<std::string> list;
        std::string field;
    };
    // With entry 2 missing the gap closes, so three announced items give a list of two. With a
    // wrong FILE TYPE neither geometry nor list is taken, though both are well formed.
    const std::vector<Case> cases = {
        {"FULLSCREEN 0, WIDTH missing",
         File(geometry, ""),
         [](Geometry& g) {
             g.left = 31;
             g.top = 42;
             g.width = 790;
             g.height = 333;
         },
         {},
         ""},
        {"FULLSCREEN 2: maximised, the stored geometry not applied",
         File("MAINPANEL FULLSCREEN = 2\r\nMAINPANEL WIDTH = 321\r\n", ""),
         nullptr,
         {},
         ""},
        {"no FULLSCREEN: the window keeps its geometry",
         File("MAINPANEL LEFT = 31\r\nMAINPANEL WIDTH = 321\r\n", ""),
         [](Geometry&) {},
         {},
         ""},
        {"LIST ITEMS 12: entries 1 to 10",
         File("", twelve),
         [](Geometry&) {},
         {"a1", "a2", "a3", "a4", "a5", "a6", "a7", "a8", "a9", "a10"},
         "a1"},
        {"LIST ITEMS 3 with entry 2 missing",
         File("", "LIST ITEMS = 3\r\nIP ADDR 1 = \"one\"\r\nIP ADDR 3 = \"three\"\r\n"),
         [](Geometry&) {},
         {"one", "three"},
         "one"},
        {"FILE TYPE differing in letter case",
         File(geometry, "LIST ITEMS = 1\r\nIP ADDR 1 = \"x\"\r\n", "panel settings"),
         [](Geometry&) {},
         {},
         ""},
        {"an entry longer than the server field is cut to 255",
         File("", "LIST ITEMS = 1\r\nIP ADDR 1 = \"" + std::string(600, 'e') + "\"\r\n"),
         [](Geometry&) {},
         {std::string(255, 'e')},
         std::string(255, 'e')},
        {"a geometry far off any screen takes the defaults",
         File("MAINPANEL FULLSCREEN = 0\r\nMAINPANEL LEFT = -2147483648\r\nMAINPANEL TOP = 2147483647\r\n"
              "MAINPANEL WIDTH = 2147483647\r\nMAINPANEL HEIGHT = -5\r\n",
              ""),
         [](Geometry& g) {
             g.left = 10;
             g.top = 40;
             g.width = 790;
             g.height = 548;
         },
         {},
         ""},
    };
    // Measured once before the loop; each case changes a copy of it, so cases do not influence one
    // another.
    const Geometry resource = ResourceGeometry();
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.what);
        WriteFile(settings(), tc.file);
        Restart();
        const Geometry now = MainGeometry();
        if (tc.geometry) {
            Geometry want = resource;
            tc.geometry(want);
            EXPECT_EQ(now, want);
        } else { // maximised: the screen decides the size
            EXPECT_EQ(now.zoom, rte::VAL_MAXIMIZE);
            // 321 is the WIDTH in that case's file, so seeing it would mean the stored size was
            // applied.
            EXPECT_NE(now.width, 321);
        }
        EXPECT_EQ(AddressList(), tc.list);
        EXPECT_EQ(ServerField(), tc.field);
    }
}

TEST_F(PanelSettingsTest, StoresAtMostTenEntries) {
    ASSERT_EQ(Start(), 0);
    for (int k = 1; k <= 12; ++k)
        rte::Combo_InsertComboItem(ui::Panels().COMCONFP, ui::COMCONFP_IPADDRESS, -1,
                                   "h" + std::to_string(k));
    ui::StorePanelSettings();
    const std::string text = ReadFile(settings());
    EXPECT_NE(text.find("LIST ITEMS = 10\r\n"), std::string::npos);
    EXPECT_NE(text.find("IP ADDR 10 = \"h10\"\r\n"), std::string::npos);
    EXPECT_EQ(text.find("IP ADDR 11"), std::string::npos);
}

TEST_F(PanelSettingsTest, DamagedBinaryAndHugeFilesAreIgnoredOrReadAsFarAsTheyGo) {
    // The fixed seed gives the same bytes in each run, so a failure can be repeated.
    std::mt19937 rng(11);
    std::string binary(256 * 1024, '\0');
    for (char& ch : binary)
        ch = static_cast<char>(rng());
    std::string manyLines = File("", "LIST ITEMS = 2\r\nIP ADDR 1 = \"first\"\r\n");
    // At 19 bytes a line this makes about 19 MB. Entry 2 is repeated a million times yet expected
    // once in the list, as LIST ITEMS announces two entries.
    for (int k = 0; k < 1'000'000; ++k)
        manyLines += "IP ADDR 2 = \"dup\"\r\n";
    const std::string whole = File("MAINPANEL FULLSCREEN = 0\r\nMAINPANEL LEFT = 31\r\nMAINPANEL TOP = 42\r\n"
                                   "MAINPANEL WIDTH = 700\r\nMAINPANEL HEIGHT = 500\r\n",
                                   "LIST ITEMS = 2\r\nIP ADDR 1 = \"one\"\r\nIP ADDR 2 = \"two\"\r\n");

    struct Case {
        const char* what;
        std::string file;
        bool moved; // the window went to the stored geometry
        std::vector<std::string> list;
    };
    // A value whose closing quote is lost keeps its opening one: the cut file ends in a quote and
    // a t, and the overlong line gives a quote and 254 z, 255 characters together. The s suffix on
    // the NUL text keeps the zero bytes inside it.
    const std::vector<Case> cases = {
        {"empty", "", false, {}},
        {"binary", binary, false, {}},
        {"cut in the middle of an entry", whole.substr(0, whole.find("\"two\"") + 2), true, {"one", "\"t"}},
        {"100 000-character line",
         File("",
              "LIST ITEMS = 2\r\nIP ADDR 1 = \"" + std::string(100000, 'z') + "\"\r\nIP ADDR 2 = \"b\"\r\n"),
         false,
         {"\"" + std::string(254, 'z'), "b"}},
        {"NUL bytes as line ends",
         "[GENERAL INFO]\0FILE TYPE: = \"Panel Settings\"\0[IP ADDRESSES]\0LIST ITEMS = 1\0IP ADDR 1 = \"n\"\0"s,
         false,
         {"n"}},
        {"a million lines", manyLines, false, {"first", "dup"}},
    };
    ASSERT_EQ(Start(), 0);
    const Geometry resource = MainGeometry();
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.what);
        WriteFile(settings(), tc.file);
        Restart();
        Geometry want = resource;
        if (tc.moved) want = {0, 31, 42, 700, 500};
        EXPECT_EQ(MainGeometry(), want);
        EXPECT_EQ(AddressList(), tc.list);
        // The next close replaces the file by a proper one.
        ui::StorePanelSettings();
        // rfind with position 0 can match only at the start, so this is a prefix test that does
        // not search the file.
        EXPECT_EQ(ReadFile(settings()).rfind("[GENERAL INFO]\r\nFILE TYPE: = \"Panel Settings\"\r\n", 0), 0u);
    }
}

TEST_F(PanelSettingsTest, FailedWriteChangesNothing) {
    ASSERT_EQ(Start(), 0);
    // The name is taken by a directory, so the file cannot be put there; the close must still
    // return 0.
    fs::create_directory(settings()); // a directory stands where the file should go
    ASSERT_EQ(rte::testing::UserClosePanel(ui::Panels().MAINP), 0);
    rte::testing::ProcessPending();
    EXPECT_TRUE(fs::is_directory(settings()));
    EXPECT_TRUE(fs::is_empty(settings()));
    // Besides that directory only .uir files may remain, so a temporary file left behind by the
    // failed write would be caught here.
    for (const auto& e : fs::directory_iterator(dir))
        EXPECT_TRUE(e.path() == settings() || e.path().extension() == ".uir") << e.path();
}

} // namespace
} // namespace kxtest
