// The real Qt file and directory dialogs, answered as a user would, with folders whose names are
// not plain ASCII: saving and loading configurations, choosing the output directory, replacing an
// existing file, and where the dialogs open.
#include "tests/common/AppFixture.h"

#include "recording/OutputFiles.h"

#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace t = rte::testing;
using namespace ui;

class FileDialogsTest : public kxtest::AppTest {
  protected:
    fs::path folder; // "Prüfung" under the program's directory

    void SetUp() override {
        AppTest::SetUp();
        if (HasFatalFailure()) return;
        folder = dir / "Pr\xC3\xBC"
                       "fung";
        fs::create_directory(folder);
    }
    // The real dialogs from here on.
    void StartWithRealDialogs(const std::string& startupFile = {}) {
        if (!startupFile.empty()) kxtest::WriteFile(dir / "StartupFile.cfg", startupFile);
        ASSERT_EQ(Start(), 0);
        rte::SetDialogHost(nullptr);
        // An earlier test in this process may have asked the event loop to quit outside of it;
        // Qt then ends every modal dialog at once until the application loop has run again.
        t::Repeat(0, [] {
            rte::QuitUserInterface(0);
            return false;
        });
        rte::RunUserInterface();
    }
    void Choose(int item) {
        ASSERT_EQ(t::UserChooseMenuItem(ui::Panels().menuBar, item), 0);
        t::ProcessPending();
    }
    static std::string Kinds() {
        std::string k;
        for (const auto& m : t::ModalsSeen())
            k += (k.empty() ? "" : " ") + m.kind;
        return k;
    }
    int Group(int n) { return ui::Panels().SENSGROUPP[std::size_t(n - 1)]; }
};

// Regression: the dialogs gave the chosen path as Latin-1, so saving into ".../Prüfung" wrote
// nothing and loading from there reset the configuration to its defaults, without a word.
TEST_F(FileDialogsTest, ConfigurationSavesAndLoadsInAFolderWithNonAsciiName) {
    StartWithRealDialogs();
    const fs::path file = folder / "linie.cfg";
    rte::SetCtrlVal(Group(1), SENSGROUPP_NAME, "Trockner");

    t::AnswerModals({file.string()});
    Choose(MENU_FILE_SAVECONF);
    EXPECT_EQ(Kinds(), "file");
    ASSERT_TRUE(fs::is_regular_file(file));
    EXPECT_NE(kxtest::ReadFile(file).find("Sensorname = \"Trockner\""), std::string::npos);
    EXPECT_EQ(ui::Paths().currentPath, file.string());

    rte::SetCtrlVal(Group(1), SENSGROUPP_NAME, "changed");
    t::AnswerModals({file.string()});
    Choose(MENU_FILE_LOADCONF);
    EXPECT_EQ(Kinds(), "file");
    EXPECT_EQ(rte::CtrlValue<std::string>(Group(1), SENSGROUPP_NAME), "Trockner");
    EXPECT_EQ(rte::CtrlValue<std::string>(ui::Panels().PAGEPC4[0], PAGEPC4_NAME), "Trockner");
}

// Regression: the output directory chosen in the directory dialog was taken as Latin-1, so no
// output file could be created in ".../Prüfung". A directory whose name 8-bit text cannot hold is
// refused with a message instead of being stored altered.
TEST_F(FileDialogsTest, OutputDirectoryWithNonAsciiNameTakesTheOutputFiles) {
    StartWithRealDialogs(
        "[Sensor 1]\nSensor Enable = 1\n\n[Output File Configuration]\nSave data to file = 1\n"
        "Filename Automatically = 1\n");
    const int p = ui::Panels().OUTPUTP;
    rte::InstallPopup(p);
    t::ProcessPending();

    t::AnswerModals({folder.string()});
    ASSERT_EQ(t::UserClick(p, OUTPUTP_SELDIR), 0);
    EXPECT_EQ(Kinds(), "file");
    EXPECT_EQ(rte::CtrlValue<std::string>(p, OUTPUTP_OUTDIR), dir.string() + "/Pr\xFC"
                                                                             "fung")
        << "the entry holds 8-bit text, as the configuration file stores it";
    EXPECT_EQ(t::ShownText(p, OUTPUTP_OUTDIR), folder.string());

    ASSERT_EQ(recording::InitOutputPath(), 1);
    ASSERT_EQ(recording::WriteFileHeaders(), 1);
    EXPECT_TRUE(fs::is_regular_file(folder / "_Sensor 1.dat"));
    EXPECT_EQ(recording::Output().outputFilePaths[0], (folder / "_Sensor 1.dat").string());

    const fs::path cyrillic = dir / "\xD0\x9B\xD0\xB8\xD0\xBD\xD0\xB8\xD1\x8F"; // "Линия"
    fs::create_directory(cyrillic);
    t::AnswerModals({cyrillic.string(), "OK"});
    ASSERT_EQ(t::UserClick(p, OUTPUTP_SELDIR), 0);
    ASSERT_EQ(Kinds(), "file message");
    EXPECT_EQ(t::ModalsSeen()[1].title, "ATTENTION!");
    EXPECT_NE(t::ModalsSeen()[1].text.find("cannot be stored as output directory"), std::string::npos)
        << t::ModalsSeen()[1].text;
    EXPECT_EQ(rte::CtrlValue<std::string>(p, OUTPUTP_OUTDIR), dir.string() + "/Pr\xFC"
                                                                             "fung");
}

// Regression: saving a configuration over an existing file asked nothing; and a remembered file
// that no longer exists opened the dialog in whatever the working directory was.
TEST_F(FileDialogsTest, SaveAsksBeforeReplacingAndOpensWhereTheRememberedFileIsOrInTheProgramDirectory) {
    StartWithRealDialogs();
    const fs::path file = folder / "linie.cfg";
    kxtest::WriteFile(file, "old");
    ui::Paths().currentPath = file.string();

    t::AnswerModals({file.string(), "No", ""}); // declined, then the dialog is cancelled
    Choose(MENU_FILE_SAVECONF);
    ASSERT_EQ(Kinds(), "file message file");
    EXPECT_NE(t::ModalsSeen()[1].text.find("already exists"), std::string::npos) << t::ModalsSeen()[1].text;
    EXPECT_EQ(kxtest::ReadFile(file), "old");
    EXPECT_TRUE(fs::equivalent(t::ModalsSeen()[0].directory, folder)) << "the remembered file's folder";

    t::AnswerModals({file.string(), "Yes"});
    Choose(MENU_FILE_SAVECONF);
    ASSERT_EQ(Kinds(), "file message");
    EXPECT_EQ(kxtest::ReadFile(file).rfind("[GENERAL INFO]", 0), 0u);

    for (const fs::path& gone : {folder / "gone.cfg", dir / "no-such-folder" / "x.cfg"}) {
        SCOPED_TRACE(gone.string());
        ui::Paths().currentPath = gone.string();
        t::AnswerModals({""});
        Choose(MENU_FILE_LOADCONF);
        ASSERT_EQ(Kinds(), "file");
        EXPECT_TRUE(fs::equivalent(t::ModalsSeen()[0].directory, dir)) << t::ModalsSeen()[0].directory;
    }
}

// Regression: the configuration dialogs name their type (*.cfg) but took a typed name of any
// other type, so /etc/host.conf was printed (and could have been loaded or overwritten). The real
// dialog refuses such a name with a message and stays open for another choice; a name without an
// extension gets ".cfg", as before.
TEST_F(FileDialogsTest, TypedNameOfAnotherTypeWasTakenByTheConfigurationDialogs) {
    StartWithRealDialogs();
    // The real dialogs, but a print dialog (that a listing taken wrongly would open) is cancelled.
    struct NoPrinting : rte::DialogHost {
        rte::DialogHost& real = rte::CurrentDialogHost();
        int printDialogs = 0;
        void message(std::string_view title, std::string_view text) override { real.message(title, text); }
        bool confirm(std::string_view title, std::string_view text) override {
            return real.confirm(title, text);
        }
        std::string prompt(std::string_view title, std::string_view message, int maxLength) override {
            return real.prompt(title, message, maxLength);
        }
        int fileSelect(const rte::FileSelectRequest& request, std::string* path) override {
            return real.fileSelect(request, path);
        }
        int dirSelect(std::string_view dir, std::string_view title, bool makeDir,
                      std::string* path) override {
            return real.dirSelect(dir, title, makeDir, path);
        }
        int printSelect(std::string*) override {
            ++printDialogs;
            return 0;
        }
    } host;
    rte::ScopedDialogHost scoped(host);
    const fs::path conf = folder / "host.conf";
    kxtest::WriteFile(conf, "multi on\n");
    const std::string refusal = "The file\n" + conf.string() +
                                "\nis not of the type *.cfg, the only type that can be chosen here.\nPlease "
                                "choose a file of that type.";
    const std::string before = ui::Paths().currentPath.str();

    struct Case {
        const char* what;
        int item;
    } cases[] = {
        {"print configuration file", MENU_PRINT_CONFFILE},
        {"load configuration", MENU_FILE_LOADCONF},
        {"save configuration", MENU_FILE_SAVECONF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The name is refused, the dialog stays and is then cancelled.
        t::AnswerModals({conf.string(), "OK", ""});
        Choose(c.item);
        const std::string cancelled = c.item == MENU_PRINT_CONFFILE ? " message" : "";
        ASSERT_EQ(Kinds(), "file message file" + cancelled);
        EXPECT_EQ(t::ModalsSeen()[1].title, "ATTENTION!");
        EXPECT_EQ(t::ModalsSeen()[1].text, refusal);
        if (!cancelled.empty()) {
            EXPECT_EQ(t::ModalsSeen()[3].text, "No file was selected. \nprint will not be done!");
        }
        EXPECT_EQ(kxtest::ReadFile(conf), "multi on\n");
        EXPECT_EQ(ui::Paths().currentPath.str(), before);
        EXPECT_EQ(host.printDialogs, 0);
    }

    // A name without an extension is saved with ".cfg"; upper case counts as the same type.
    t::AnswerModals({(folder / "linie").string()});
    Choose(MENU_FILE_SAVECONF);
    EXPECT_EQ(Kinds(), "file");
    EXPECT_TRUE(fs::is_regular_file(folder / "linie.cfg"));
    EXPECT_EQ(ui::Paths().currentPath.str(), (folder / "linie.cfg").string());
    t::AnswerModals({(folder / "LINIE2.CFG").string()});
    Choose(MENU_FILE_SAVECONF);
    EXPECT_EQ(Kinds(), "file");
    EXPECT_TRUE(fs::is_regular_file(folder / "LINIE2.CFG"));
}

} // namespace
