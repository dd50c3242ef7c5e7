// Every constant of base/PanelIds.h names the same panel, control or menu item in the panel files.
#include "base/Codes.h"
#include "engine/PanelFile.h"
#include "display/ColourSpaces.h"
#include "base/PanelIds.h"
#include "alarms/AlarmPanelIds.h"
#include "review/DataFile.h"

#include "tests/common/AppFixture.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

// Parses the named panel file at its first request and keeps the result in a static map, so the
// tests share one parse for each file. The returned reference and the pointers taken from it stay
// good while other files are added, because std::map does not move its entries. The failure is
// reported with EXPECT_TRUE because ASSERT_TRUE can't be used in a function that returns a value.
const rte::panelfile::File& FileNamed(const std::string& name) {
    static std::map<std::string, rte::panelfile::File> files;
    auto it = files.find(name);
    if (it == files.end()) {
        std::string why;
        auto f = rte::panelfile::Parse(kxtest::ReadFile(std::filesystem::path(KX_PANEL_DIR) / name), &why);
        EXPECT_TRUE(f) << name << ": " << why;
        // A file that can't be parsed is stored as an empty File. The parse error is then reported
        // once, and the lookups that follow fail with their own messages instead of parsing again.
        it = files.emplace(name, f ? *f : rte::panelfile::File{}).first;
    }
    return it->second;
}

// Searches the panels in file order and returns the first match, or nullptr when there is none.
// The pointer leads into f itself, so f has to outlive it; the callers here pass files held by
// FileNamed's static map.
const rte::panelfile::Panel* PanelNamed(const rte::panelfile::File& f, const std::string& name) {
    for (const auto& p : f.panels)
        if (p.name == name) return &p;
    return nullptr;
}

TEST(PanelIds, ResourceNumbersMatchTheFiles) {
// Each table entry expands to a block of its own, so p can be declared anew every time. The panel
// token is turned into text and compared with the name the file gives to that number. A missing
// number ends the whole test through ASSERT_TRUE, since p is dereferenced next.
#define CHECK_RES(file, panel, number)                                                                             \
    {                                                                                                              \
        const auto* p = FileNamed(ui::file).resource(number);                                                      \
        ASSERT_TRUE(p) << #panel;                                                                                  \
        EXPECT_EQ(p->name, #panel);                                                                                \
    }
    KX_PANEL_RESOURCES(CHECK_RES)
#undef CHECK_RES
}

TEST(PanelIds, ControlIdsMatchTheFiles) {
    int checked = 0;
// The lookup goes by name and the comparison by id: the control called #name must carry the value
// of the constant ui::name. The count goes up only after both lookups have succeeded, so it stands
// for controls really found in the files.
#define CHECK_CTRL(file, panel, name, number)                                                                          \
    {                                                                                                              \
        const auto* p = PanelNamed(FileNamed(ui::file), #panel);                                                   \
        ASSERT_TRUE(p) << #panel;                                                                                  \
        const auto* c = p->control(#name);                                                                         \
        ASSERT_TRUE(c) << #name << " is not on " << #panel;                                                        \
        EXPECT_EQ(c->id, ui::name) << #name;                                                                       \
        ++checked;                                                                                                 \
    }
    KX_CONTROL_IDS(CHECK_CTRL)
#undef CHECK_CTRL
    // And the other way round: every control of the files has its constant.
    int inFiles = 0;
    // These four files must cover the file entries of KX_CONTROL_IDS. If the table names controls
    // of a further file, that file has to join this list, or checked comes out larger than
    // inFiles.
    for (const char* f : {ui::kMainPanelFile, ui::kConfPanelFile, ui::kPasswordPanelFile, ui::kReviewPanelFile})
        for (const auto& p : FileNamed(f).panels) inFiles += int(p.controls.size());
    // The macro alone can't notice a control that has no constant. The totals can: with 3 controls
    // in the files and constants for 2 of them, both lookups pass but 2 is not 3.
    EXPECT_EQ(checked, inFiles);
}

// The alarm list and the alarm settings: their own panel file, their own constants.
TEST(PanelIds, AlarmPanelIdsMatchTheirFile) {
    // One reference serves the whole test because the alarm tables carry no file column, unlike
    // those of the ui panels.
    const rte::panelfile::File& file = FileNamed(alarms::kAlarmPanelFile);
#define CHECK_ALARM_RES(panel, number)                                                                       \
    {                                                                                                        \
        const auto* p = file.resource(number);                                                               \
        ASSERT_TRUE(p) << #panel;                                                                            \
        EXPECT_EQ(p->name, #panel);                                                                          \
    }
    KX_ALARM_PANEL_RESOURCES(CHECK_ALARM_RES)
#undef CHECK_ALARM_RES
    int checked = 0;
// Same check as for the ui controls, but against the constants in namespace alarms. It relies on
// the local variable file, so it can be expanded only inside this test.
#define CHECK_ALARM_CTRL(panel, name, number)                                                                \
    {                                                                                                        \
        const auto* p = PanelNamed(file, #panel);                                                            \
        ASSERT_TRUE(p) << #panel;                                                                            \
        const auto* c = p->control(#name);                                                                   \
        ASSERT_TRUE(c) << #name << " is not on " << #panel;                                                  \
        EXPECT_EQ(c->id, alarms::name) << #name;                                                             \
        ++checked;                                                                                           \
    }
    KX_ALARM_CONTROL_IDS(CHECK_ALARM_CTRL)
#undef CHECK_ALARM_CTRL
    int inFile = 0;
    for (const auto& p : file.panels)
        inFile += int(p.controls.size());
    // Catches a control added to the alarm panel file without an entry in KX_ALARM_CONTROL_IDS.
    EXPECT_EQ(checked, inFile);
}

TEST(PanelIds, MenuIdsMatchTheFiles) {
    // Menus and their items go into one map under their names, since KX_MENU_IDS lists both kinds
    // together. A name used twice would take up a single entry, and the size comparison below
    // would then show a difference.
    std::map<std::string, int> ids;
    for (const auto& m : PanelNamed(FileNamed(ui::kMainPanelFile), "MAINP")->menus) {
        ids[m.name] = m.id;
        // Separators are left out so that the size of the map counts only entries that need a
        // constant.
        for (const auto& it : m.items)
            if (!it.separator) ids[it.name] = it.id;
    }
    int checked = 0;
// The count has to be tested before ids[#name] is read, because operator[] adds a missing name
// with the value 0. That added entry also upsets the final comparison: with 25 names in the file
// and 25 constants, one of them misspelt, checked is 25 but the map has grown to 26.
#define CHECK_MENU(file, panel, name, number)                                                                          \
    EXPECT_EQ(ids.count(#name), 1u) << #name;                                                                      \
    EXPECT_EQ(ids[#name], ui::name) << #name;                                                                      \
    ++checked;
    KX_MENU_IDS(CHECK_MENU)
#undef CHECK_MENU
    EXPECT_EQ(checked, int(ids.size()));
    // The menu bar's ids are those the menu callbacks receive: 2..26 in order.
    EXPECT_EQ(ui::MENU_FILE, 2);
    EXPECT_EQ(ui::MENU_VIEW_ALL, 26);
}

// The selectors offer exactly the codes the program knows: the colour spaces of the table (value
// and text), the protocols and the recording modes.
TEST(PanelIds, RingOptionsMatchTheCodes) {
    // One selector to check: where it stands, and the options it must offer in this order.
    struct Ring {
        const char* panel;
        const char* control;
        std::vector<rte::panelfile::Option> options;
    };
    // Built from the display table rather than written out, so a row added there makes this test
    // fail until the panel file offers the same option in the same place.
    std::vector<rte::panelfile::Option> spaces;
    for (const auto& row : display::kColourSpaces)
        spaces.push_back({std::string(row.option), Code(row.code)});
    // Label first, then value. Two selectors on different panels share this list, so a new
    // protocol has to be added to both of them.
    const std::vector<rte::panelfile::Option> protocols = {{"RS-232", Code(Protocol::Rs232)},
                                                           {"TCP/IP", Code(Protocol::TcpIp)}};
    const std::vector<Ring> rings = {
        {"SENSGROUPP", "SENSGROUPP_COLORSPACE", spaces},
        {"SENSGROUPP", "SENSGROUPP_PROTOCOL", protocols},
        {"COMCONFP", "COMCONFP_PROTOCOL", protocols},
        {"RECCONFP",
         "RECCONFP_MODE",
         {{"Interval, fixed count", Code(RecordMode::IntervalCounted)},
          {"Interval, until stopped", Code(RecordMode::IntervalUntilStopped)},
          {"Triggered by the sensors", Code(RecordMode::Triggered)}}},
    };
    for (const Ring& r : rings) {
        SCOPED_TRACE(r.control);
        const auto* p = PanelNamed(FileNamed(ui::kConfPanelFile), r.panel);
        ASSERT_TRUE(p);
        const auto* c = p->control(r.control);
        ASSERT_TRUE(c);
        // The sizes must agree before the loop, which indexes both lists with the same k.
        // Comparing place by place also means that the right options in another order fail.
        ASSERT_EQ(c->options.size(), r.options.size());
        for (std::size_t k = 0; k < r.options.size(); ++k) {
            EXPECT_EQ(c->options[k].value, r.options[k].value) << k;
            EXPECT_EQ(c->options[k].label, r.options[k].label) << k;
        }
    }
}

} // namespace

namespace {

// The review reads data files back by the titles their columns get from the output file panel's
// switches.
TEST(PanelIds, ReviewKnowsTheColumnTitlesTheProgramWrites) {
    const auto* p = PanelNamed(FileNamed(ui::kConfPanelFile), "OUTPUTP");
    ASSERT_TRUE(p);
    // The switch ids and the column titles are paired by position: entry 0 of both belongs to
    // DATA1. Reordering only one of the two arrays breaks the match, and so does changing a switch
    // label in the panel file without changing the title.
    for (std::size_t j = 0; j < 16; ++j) {
        const auto* c = p->control(ui::kSaveDataIds[j]);
        ASSERT_TRUE(c) << j + 1;
        EXPECT_EQ(c->str("label"), review::kColumnTitles[j]) << "DATA" << j + 1;
    }
}

} // namespace
