// The two printouts rendered through the real report layer into PDF files and read back with
// poppler's pdftotext and pdfinfo.
#include "tests/common/AppFixture.h"
#include "tests/common/PdfText.h"
#include "tests/common/RecordingFixture.h"

#include "engine/Report.h"
#include "printing/Printing.h"

#include <cstdio>
#include <algorithm>
#include <sys/resource.h>
#include <csignal>
#include <cstdlib>
#include <sstream>

namespace {

using namespace kxtest;
namespace fs = std::filesystem;

int PageCount(const fs::path& pdf) {
    std::string info = RunCommand("pdfinfo '" + pdf.string() + "' 2>&1");
    auto at = info.find("Pages:");
    return at == std::string::npos ? -1 : std::atoi(info.c_str() + at + 6);
}

int ImageCount(const fs::path& pdf) {
    std::string list = RunCommand("pdfimages -list '" + pdf.string() + "' 2>&1");
    int lines = 0;
    for (char c : list)
        lines += c == '\n';
    return lines - 2; // two header lines
}

std::string Flat(std::string s) {
    std::erase_if(s, [](char c) { return c == '\n' || c == ' ' || c == '\f'; });
    return s;
}

class PrintingTest : public AppTest {
  protected:
    fs::path tmp; // the temporary directory of the program's pictures and spool files
    std::string oldTmp;

    void SetUp() override {
        AppTest::SetUp();
        if (const char* t = std::getenv("TMPDIR")) oldTmp = t;
        tmp = dir / "tmp";
        fs::create_directories(tmp);
        setenv("TMPDIR", tmp.c_str(), 1);
        rte::SetClock(&clock);
        ASSERT_EQ(Start(), 0);
    }
    void TearDown() override {
        if (oldTmp.empty())
            unsetenv("TMPDIR");
        else
            setenv("TMPDIR", oldTmp.c_str(), 1);
        AppTest::TearDown();
    }

    void EnableSensors(int count) {
        for (int n = 1; n <= 8; ++n) {
            auto& sc = config::Copies().sensor[size_t(n - 1)];
            sc.enabled = n <= count ? 1 : 0;
            sc.name = "Line " + std::to_string(n) + " colour";
            recording::Output().outputFilePaths[size_t(n - 1)] =
                "/data/run/Sensor_" + std::to_string(n) + ".dat";
        }
    }

    // Prints through the Print menu into a PDF; the messages shown afterwards.
    fs::path PrintToPdf(int menuItem, const std::string& name = "out.pdf") {
        fs::path pdf = dir / name;
        dialogs.printAnswers.push_back(pdf.string());
        EXPECT_EQ(rte::testing::UserChooseMenuItem(ui::Panels().menuBar, menuItem), 0);
        rte::testing::ProcessPending();
        return pdf;
    }

    bool TempEmpty() const { return fs::is_empty(tmp); }

    // For the real print dialog: an earlier test in this process may have asked the event loop
    // to quit outside of it; Qt then ends every modal dialog at once (as cancelled) until the
    // application loop has run again.
    static void LetModalDialogsRun() {
        rte::testing::Repeat(0, [] {
            rte::QuitUserInterface(0);
            return false;
        });
        rte::RunUserInterface();
    }
};

TEST_F(PrintingTest, DataReportPutsTheThirdAndSixthBlockOnANewPage) {
    struct Case {
        int sensors;
        int pages;
        std::vector<std::vector<int>> sensorsOnPage;
    };
    const Case cases[] = {
        {0, 1, {{}}},
        {2, 1, {{1, 2}}},
        {5, 2, {{1, 2}, {3, 4, 5}}},
        {6, 3, {{1, 2}, {3, 4, 5}, {6}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.sensors) + " sensors enabled");
        EnableSensors(c.sensors);
        dialogs.shown.clear();
        fs::path pdf = PrintToPdf(ui::MENU_PRINT_DATA, "data" + std::to_string(c.sensors) + ".pdf");
        EXPECT_EQ(dialogs.count("Info!", "Print successful!"), 1);
        ASSERT_EQ(PageCount(pdf), c.pages);
        EXPECT_EQ(ImageCount(pdf), c.sensors);
        for (int p = 1; p <= c.pages; ++p) {
            SCOPED_TRACE("page " + std::to_string(p));
            std::string text = PageText(pdf, p);
            // Page texts: date, time and page n of m at the head of every page.
            EXPECT_NE(text.find("03-25-2014"), std::string::npos) << text;
            EXPECT_NE(text.find("14:07:09"), std::string::npos) << text;
            EXPECT_NE(text.find("Page " + std::to_string(p) + " of " + std::to_string(c.pages)),
                      std::string::npos)
                << text;
            for (int n = 1; n <= 8; ++n) {
                bool here =
                    std::find(c.sensorsOnPage[size_t(p - 1)].begin(), c.sensorsOnPage[size_t(p - 1)].end(),
                              n) != c.sensorsOnPage[size_t(p - 1)].end();
                EXPECT_EQ(text.find("Line " + std::to_string(n) + " colour") != std::string::npos, here)
                    << "sensor " << n << "\n"
                    << text;
            }
        }
        EXPECT_TRUE(TempEmpty()) << "pictures left behind";
        EXPECT_EQ(rte::NIReport_OpenCount(), 0);
    }
}

// Regression: the panel pictures were stored as JPEG (ringing around the figures) and printed 83 mm
// wide of the 180 mm of the page, with a fifth of page 2 left empty. They are stored without loss
// (Flate), at 300 pixels per inch or more, and as large as the page breaks allow: the three blocks
// of page 2 fill its body to the bottom margin.
TEST_F(PrintingTest, PanelPicturesWereJpegAtLessThanHalfThePageWidth) {
    EnableSensors(6);
    const fs::path pdf = PrintToPdf(ui::MENU_PRINT_DATA);
    ASSERT_EQ(dialogs.count("Info!", "Print successful!"), 1);
    ASSERT_EQ(PageCount(pdf), 3);

    struct Picture {
        int page;
        std::string encoding;
        double widthPt, heightPt, ppi;
    };
    std::vector<Picture> pictures;
    std::istringstream list(RunCommand("pdfimages -list '" + pdf.string() + "' 2>&1"));
    std::string line;
    std::getline(list, line);
    std::getline(list, line);
    while (std::getline(list, line)) {
        std::istringstream f(line);
        Picture p;
        std::string num, type, color, interp;
        int width = 0, height = 0, comp = 0, bpc = 0, object = 0, generation = 0;
        double xppi = 0, yppi = 0;
        f >> p.page >> num >> type >> width >> height >> color >> comp >> bpc >> p.encoding >> interp >>
            object >> generation >> xppi >> yppi;
        ASSERT_GT(xppi, 0) << line;
        p.widthPt = width / xppi * 72.0;
        p.heightPt = height / yppi * 72.0;
        p.ppi = xppi;
        pictures.push_back(p);
    }
    ASSERT_EQ(pictures.size(), 6u);
    for (const Picture& p : pictures) {
        EXPECT_EQ(p.encoding, "image") << "lossless (Flate), not jpeg";
        EXPECT_GE(p.ppi, 300.0);
        EXPECT_GT(p.widthPt, 95.0 / 25.4 * 72.0) << "wider than the 83 mm of before";
        EXPECT_LE(p.widthPt, 180.0 / 25.4 * 72.0 + 0.5) << "within the page's width";
        EXPECT_NEAR(p.widthPt, pictures[0].widthPt, 0.5) << "all the same size";
    }

    // Page 2 (A4, 842 pt high, margins of 15 mm): the last picture stands right under the last
    // "File Path:" line and ends at the bottom margin, within the rounding of the pixel density.
    const std::string words = RunCommand("pdftotext -bbox -f 2 -l 2 '" + pdf.string() + "' - 2>&1");
    double lastPathBottom = 0;
    for (std::size_t at = words.find("\">Path:<"); at != std::string::npos;
         at = words.find("\">Path:<", at + 1)) {
        const std::size_t y = words.rfind("yMax=\"", at);
        ASSERT_NE(y, std::string::npos);
        lastPathBottom = std::max(lastPathBottom, std::atof(words.c_str() + y + 6));
    }
    ASSERT_GT(lastPathBottom, 0) << words;
    const double bodyBottom = 842.0 - 15.0 / 25.4 * 72.0;
    const double pictureBottom = lastPathBottom + pictures[4].heightPt;
    EXPECT_LE(pictureBottom, bodyBottom + 1.0);
    EXPECT_GE(pictureBottom, bodyBottom - 3.0) << "room left under the last block";
}

TEST_F(PrintingTest, DataReportListsVersionParametersNamesAndFiles) {
    EnableSensors(2);
    recording::Output().outputFilePaths[1] = recording::kSavingDisabled;
    auto& cfg = config::Copies();
    cfg.prodParaEnabled[0] = 1;
    cfg.prodParaText[0] = "Batch 4711";
    cfg.prodParaEnabled[2] = 0;
    cfg.prodParaText[2] = "not shown";
    cfg.prodParaEnabled[6] = 1;
    cfg.prodParaText[6] = "Gloss 60";
    recording::Output().parameterNames[1] = "Finish";
    cfg.prodParaEnabled[9] = 1; // before the first start: no name yet
    cfg.prodParaText[9] = "Operator";

    fs::path pdf = PrintToPdf(ui::MENU_PRINT_DATA);
    std::string text = PageText(pdf);
    for (const char* want : {"Monitoring Data", "Scope Version: KALORIX Monitoring V1.0", "Batch 4711",
                             "Finish = Gloss 60", "= Operator", "Line 1 colour", "Line 2 colour",
                             "File Path: /data/run/Sensor_1.dat", "File Path: Data saving is disabled"})
        EXPECT_NE(text.find(want), std::string::npos) << want << "\n" << text;
    EXPECT_NE(text.find("Parameter 1:"), std::string::npos);
    EXPECT_EQ(text.find("Parameter 3:"), std::string::npos);
    EXPECT_EQ(text.find("not shown"), std::string::npos);
    EXPECT_NE(text.find("Parameter 10:"), std::string::npos);
    // The title stands above the version line, and the parameters below it.
    EXPECT_LT(text.find("Monitoring Data"), text.find("Scope Version"));
    EXPECT_LT(text.find("Scope Version"), text.find("Parameter 1:"));
    EXPECT_LT(text.find("Parameter 10:"), text.find("Line 1 colour"));
}

TEST_F(PrintingTest, ConfigurationListingWrapsALongLineWithoutCuttingIt) {
    std::string longValue;
    for (int i = 0; longValue.size() < 1024 - 8; ++i)
        longValue += std::to_string(i % 10);
    std::string longLine = "LONG = \"" + longValue.substr(0, 1024 - 9) + "\"";
    ASSERT_EQ(longLine.size(), 1024u);
    fs::path cfg = dir / "Line 3.cfg";
    WriteFile(cfg, "[GENERAL INFO]\r\nSCOPE VERSION: = \"KALORIX Monitoring V1.0\"\r\n" + longLine +
                       "\r\nEND = 1\r\n");
    dialogs.fileAnswers.push_back({rte::VAL_EXISTING_FILE_SELECTED, cfg.string()});

    fs::path pdf = PrintToPdf(ui::MENU_PRINT_CONFFILE);
    ASSERT_EQ(dialogs.fileRequests.size(), 1u);
    const auto& req = dialogs.fileRequests[0];
    EXPECT_EQ(req.title, "StartupFile.cfg");
    EXPECT_EQ(req.defaultFileSpec, "StartupFile.cfg");
    EXPECT_EQ(req.fileTypeList, "*.cfg");
    EXPECT_EQ(req.defaultDirectory, dir.string());
    EXPECT_TRUE(req.restrictExtension);
    EXPECT_EQ(ui::Paths().currentPath.str(), cfg.string());
    EXPECT_EQ(dialogs.count("Info!", "Print successful!"), 1);

    std::string text = PageText(pdf);
    for (const char* want : {"Configuration Data", "Configuration Data of the file:", "[GENERAL INFO]",
                             "SCOPE VERSION: = \"KALORIX Monitoring V1.0\"", "END = 1", "03-25-2014"})
        EXPECT_NE(text.find(want), std::string::npos) << want << "\n" << text;
    EXPECT_NE(Flat(text).find(Flat(cfg.string())), std::string::npos) << "the file's full path";
    EXPECT_EQ(text.find("14:07:09"), std::string::npos) << "no time on a configuration listing";
    // Wrapped over several lines, every character there.
    EXPECT_NE(Flat(text).find(Flat(longLine)), std::string::npos) << text;
    EXPECT_EQ(text.find(longLine.substr(0, 400)), std::string::npos) << "not wrapped";
    int pages = PageCount(pdf);
    for (int p = 1; p <= pages; ++p)
        EXPECT_NE(PageText(pdf, p).find("Page " + std::to_string(p) + " of " + std::to_string(pages)),
                  std::string::npos);
}

TEST_F(PrintingTest, CancelledDialogs) {
    // File dialog of the listing: its message, nothing printed, no print dialog.
    printing::PrintConfFile();
    EXPECT_EQ(dialogs.count("ATTENTION!", "No file was selected. \nprint will not be done!"), 1);
    ASSERT_EQ(dialogs.shown.size(), 2u); // the file dialog and the message
    EXPECT_EQ(dialogs.shown[0].kind, "file");

    // Print dialog of either printout: no message, the report and its pictures gone.
    fs::path cfg = dir / "a.cfg";
    WriteFile(cfg, "[A]\r\n");
    dialogs.fileAnswers.push_back({rte::VAL_EXISTING_FILE_SELECTED, cfg.string()});
    EnableSensors(3);
    for (auto print : {printing::PrintConfFile, printing::PrintData}) {
        dialogs.shown.clear();
        print();
        ASSERT_FALSE(dialogs.shown.empty());
        EXPECT_EQ(dialogs.shown.back().kind, "print");
        EXPECT_EQ(std::count_if(dialogs.shown.begin(), dialogs.shown.end(),
                                [](const auto& d) { return d.kind == "message"; }),
                  0);
        EXPECT_EQ(rte::NIReport_OpenCount(), 0);
        EXPECT_TRUE(TempEmpty());
    }
}

TEST_F(PrintingTest, OutputThatIsNotProducedIsAPrintError) {
    EnableSensors(1);
    struct Case {
        const char* what;
        std::string printer;
    };
    const Case cases[] = {
        {"PDF in a missing directory", (dir / "missing" / "out.pdf").string()},
        {"PDF on a full disk", "/dev/full"},
        {"printer queue that does not exist", "KX_No_Such_Queue"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dialogs.shown.clear();
        dialogs.printAnswers.push_back(c.printer);
        printing::PrintData();
        EXPECT_EQ(dialogs.count("Info!", "Print error "), 1);
        EXPECT_EQ(dialogs.count("Info!", "Print successful!"), 0);
        EXPECT_FALSE(rte::NIReport_LastPrintError().empty());
        EXPECT_EQ(rte::NIReport_OpenCount(), 0);
        EXPECT_TRUE(TempEmpty());
    }
}

// Regression: a PDF print that failed left a file of 0 bytes (or a part of a PDF) at the chosen path,
// over a good PDF that was there before. The PDF is written beside it under another name and takes
// the name only once whole: a failure leaves the old file byte for byte, or no file at all.
TEST_F(PrintingTest, FailedPdfPrintLeftAZeroByteFile) {
    EnableSensors(3);
    const fs::path old = dir / "old.pdf";
    const fs::path fresh = dir / "new.pdf";
    dialogs.printAnswers.push_back(old.string());
    printing::PrintData();
    ASSERT_EQ(dialogs.count("Info!", "Print successful!"), 1);
    const std::string oldBytes = ReadFile(old);
    fs::permissions(old, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    const auto pdfsHere = [&] {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir))
            if (e.path().filename().string().find(".pdf") != std::string::npos)
                names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    };

    // The disk takes no file larger than 4 KiB: the PDF with its pictures cannot be written.
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    auto* previous = std::signal(SIGXFSZ, SIG_IGN);
    for (const fs::path& pdf : {fresh, old}) {
        SCOPED_TRACE(pdf.filename().string());
        dialogs.shown.clear();
        dialogs.printAnswers.push_back(pdf.string());
        rlimit small = saved;
        small.rlim_cur = 4096;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
        printing::PrintData();
        setrlimit(RLIMIT_FSIZE, &saved);
        EXPECT_EQ(dialogs.count("Info!", "Print error "), 1);
        EXPECT_EQ(pdfsHere(), std::vector<std::string>{"old.pdf"}) << "nothing new, nothing half written";
        EXPECT_TRUE(ReadFile(old) == oldBytes) << "the old PDF, byte for byte";
    }
    std::signal(SIGXFSZ, previous);

    // A print that succeeds replaces the old file, which keeps its permissions.
    EnableSensors(1);
    dialogs.printAnswers.push_back(old.string());
    printing::PrintData();
    EXPECT_EQ(dialogs.count("Info!", "Print successful!"), 1);
    EXPECT_EQ(PageCount(old), 1);
    EXPECT_EQ(fs::status(old).permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(pdfsHere(), std::vector<std::string>{"old.pdf"});
}

TEST_F(PrintingTest, UnreadableFileAndMissingPictureAreLeftOutSilently) {
    // A typed name of a file that does not exist: the listing without the file's text.
    fs::path cfg = dir / "gone.cfg";
    dialogs.fileAnswers.push_back({rte::VAL_NEW_FILE_SELECTED, cfg.string()});
    fs::path pdf = PrintToPdf(ui::MENU_PRINT_CONFFILE);
    EXPECT_EQ(dialogs.count("Info!", "Print successful!"), 1);
    EXPECT_EQ(dialogs.shown.size(), 3u); // file, print, result
    EXPECT_NE(PageText(pdf).find("Configuration Data of the file:"), std::string::npos);

    // A sensor whose display panel is gone: its block without the picture.
    EnableSensors(2);
    ui::Panels().PAGEPC4[1] = 9999;
    dialogs.shown.clear();
    pdf = PrintToPdf(ui::MENU_PRINT_DATA, "data.pdf");
    EXPECT_EQ(dialogs.count("Info!", "Print successful!"), 1);
    EXPECT_EQ(ImageCount(pdf), 1);
    EXPECT_NE(PageText(pdf).find("Line 2 colour"), std::string::npos);
    EXPECT_TRUE(TempEmpty());
}

// Whatever the dialog host gives (here a scripted one), the listing takes only a ".cfg" file: a name
// of another type, the password file among them, is refused and the dialog asked again; a name
// without an extension gets ".cfg".
TEST_F(PrintingTest, ListingOfAFileOfAnotherTypeWasPrinted) {
    fs::path conf = dir / "host.conf";
    WriteFile(conf, "multi on\n");
    for (const fs::path& refused : {conf, dir / "pwprt.zip"}) {
        SCOPED_TRACE(refused.string());
        dialogs.shown.clear();
        dialogs.fileRequests.clear();
        dialogs.fileAnswers.push_back({rte::VAL_EXISTING_FILE_SELECTED, refused.string()});
        printing::PrintConfFile();
        ASSERT_EQ(dialogs.shown.size(), 4u); // file, refusal, file again (cancelled), nothing printed
        EXPECT_EQ(dialogs.shown[1].text, "The file\n" + refused.string() +
                                             "\nis not of the type *.cfg, the only type that can be chosen "
                                             "here.\nPlease choose a file of that type.");
        EXPECT_EQ(dialogs.shown[2].kind, "file");
        EXPECT_EQ(dialogs.shown[3].text, "No file was selected. \nprint will not be done!");
        EXPECT_EQ(dialogs.fileRequests.size(), 2u);
    }

    WriteFile(dir / "Line 4.cfg", "[Line4]\r\n");
    dialogs.shown.clear();
    dialogs.fileAnswers.push_back({rte::VAL_NEW_FILE_SELECTED, (dir / "Line 4").string()});
    fs::path pdf = PrintToPdf(ui::MENU_PRINT_CONFFILE);
    EXPECT_EQ(dialogs.count("Info!", "Print successful!"), 1);
    EXPECT_EQ(ui::Paths().currentPath.str(), (dir / "Line 4.cfg").string());
    EXPECT_NE(PageText(pdf).find("[Line4]"), std::string::npos);
}

// The real print dialog, answered through its own widgets: Cancel prints nothing and says
// nothing; printing to a PDF file names the file as the printer.
TEST_F(PrintingTest, RealPrintDialog) {
    struct RealPrintHost : rte::ScriptedDialogHost {
        int printSelect(std::string* printer) override { return DialogHost::printSelect(printer); }
    } host;
    rte::SetDialogHost(&host);
    LetModalDialogsRun();
    EnableSensors(1);

    rte::testing::AnswerNextPrintDialog("", false);
    printing::PrintData();
    EXPECT_TRUE(host.shown.empty());
    EXPECT_EQ(rte::NIReport_OpenCount(), 0);
    EXPECT_TRUE(TempEmpty());

    const fs::path pdf = dir / "dialog.pdf";
    rte::testing::AnswerNextPrintDialog("", true, pdf.string());
    printing::PrintData();
    EXPECT_EQ(host.count("Info!", "Print successful!"), 1);
    EXPECT_EQ(PageCount(pdf), 1);
    EXPECT_NE(PageText(pdf).find("Line 1 colour"), std::string::npos);
    rte::SetDialogHost(&dialogs);
}

// Regression: the print dialog offered a page range, copies, reverse order and grey, and the report
// ignored them (pages 2 to 2 of 3 still printed 3 pages). Each is honoured, through the real dialog
// into a PDF file: the pages printed keep their numbers ("Page 2 of 3").
TEST_F(PrintingTest, PrintDialogPageRangeOrderCopiesAndGreyWereIgnored) {
    struct RealPrintHost : rte::ScriptedDialogHost {
        int printSelect(std::string* printer) override { return DialogHost::printSelect(printer); }
    } host;
    rte::ScopedDialogHost scoped(host);
    LetModalDialogsRun();
    EnableSensors(6); // three pages: sensors 1-2, 3-5, 6
    using Settings = rte::testing::PrintDialogSettings;
    struct Case {
        const char* what;
        Settings settings;
        std::vector<int> pages; // the page numbers printed, in order; empty: nothing printed
    } cases[] = {
        {"pages 2 to 2", {2, 2}, {2}},
        {"reverse order, grey", {0, 0, 1, true, true, true}, {3, 2, 1}},
        {"pages 2 to 3, reverse order", {2, 3, 1, true, true}, {3, 2}},
        {"pages 2 to 3, two copies, collated", {2, 3, 2, true}, {2, 3, 2, 3}},
        {"two copies, not collated", {0, 0, 2, false}, {1, 1, 2, 2, 3, 3}},
        {"pages 4 to 5 of 3", {4, 5}, {}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path pdf = dir / ("dialog" + std::to_string(++n) + ".pdf");
        host.shown.clear();
        rte::testing::AnswerNextPrintDialog("", true, pdf.string(), c.settings);
        printing::PrintData();
        if (c.pages.empty()) {
            EXPECT_EQ(host.count("Info!", "Print error "), 1);
            EXPECT_NE(rte::NIReport_LastPrintError().find("none of the chosen pages"), std::string::npos)
                << rte::NIReport_LastPrintError();
            EXPECT_FALSE(fs::exists(pdf));
            continue;
        }
        ASSERT_EQ(host.count("Info!", "Print successful!"), 1);
        ASSERT_EQ(PageCount(pdf), int(c.pages.size()));
        for (std::size_t k = 0; k < c.pages.size(); ++k) {
            const std::string text = PageText(pdf, int(k + 1));
            EXPECT_NE(text.find("Page " + std::to_string(c.pages[k]) + " of 3"), std::string::npos)
                << "sheet " << k + 1 << "\n"
                << text;
        }
        // The pictures: grey when grey was chosen, in colour otherwise.
        const std::string images = RunCommand("pdfimages -list '" + pdf.string() + "' 2>&1");
        const bool grey = c.settings.greyscale;
        EXPECT_EQ(images.find(" rgb ") != std::string::npos, !grey) << images;
        EXPECT_EQ(images.find(" gray ") != std::string::npos, grey) << images;
    }
    EXPECT_TRUE(TempEmpty());
}

// Regression: Print is never locked, and its print dialog wrote a PDF over any file, the program's
// own included: over the lock's password file, whose password line is then gone, so the initial
// password opened the lock. A print into one of those files is refused; the file stays as it was.
TEST_F(PrintingTest, PdfPrintOverTheProgramsOwnSettingsFilesUndidTheLock) {
    EnableSensors(1);
    const std::string password = "stored password file\r\n";
    WriteFile(dir / "pwprt.zip", password);
    WriteFile(dir / "PasswordSettings.cfg", "[Password]\nInitial password = \"7315926480\"\n");
    const struct {
        fs::path path;
        const char* own;
    } refused[] = {
        {dir / "pwprt.zip", "pwprt.zip"},
        {dir / "PasswordSettings.cfg", "PasswordSettings.cfg"},
        {dir / "MqttSettings.cfg", "MqttSettings.cfg"}, // not there yet
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(r.path.string());
        dialogs.shown.clear();
        dialogs.printAnswers.push_back(r.path.string());
        printing::PrintData();
        ASSERT_EQ(dialogs.shown.size(), 2u) << "the print dialog and the refusal, no print result";
        EXPECT_EQ(dialogs.shown[1].title, "ATTENTION!");
        EXPECT_EQ(dialogs.shown[1].text,
                  "The file\n" + r.path.string() + "\nis the program's own settings file " + r.own +
                      ". A print cannot be written over it.\nPlease choose another file.");
    }
    EXPECT_EQ(ReadFile(dir / "pwprt.zip"), password);
    EXPECT_EQ(ReadFile(dir / "PasswordSettings.cfg"), "[Password]\nInitial password = \"7315926480\"\n");
    EXPECT_FALSE(fs::exists(dir / "MqttSettings.cfg"));
    EXPECT_TRUE(TempEmpty());

    // Any other file, also one of those names elsewhere, is printed into.
    const fs::path elsewhere = dir / "reports";
    fs::create_directory(elsewhere);
    for (const fs::path& pdf : {elsewhere / "pwprt.zip", dir / "Shift report.pdf"}) {
        dialogs.shown.clear();
        dialogs.printAnswers.push_back(pdf.string());
        printing::PrintData();
        EXPECT_EQ(dialogs.count("Info!", "Print successful!"), 1) << pdf;
        EXPECT_EQ(PageCount(pdf), 1) << pdf;
    }
}

// During a run the Print menu is dimmed; during a pause the data printout shows the paused
// run's file paths.
class PrintDuringRunTest : public RecordingTest {};

TEST_F(PrintDuringRunTest, DataPrintoutDuringAPauseShowsThePausedRun) {
    ASSERT_TRUE(StartSim(1, 0));
    SetRecording(0, 3, 3600);
    const fs::path pdf = dir / "paused.pdf";
    auto printed = [&] { return dialogs.count("Info!", "Print successful!") == 1; };
    bool paused = false;
    TickWhenRepliesIn([&](int cycle) {
        if (cycle != 2 || paused) return true;
        paused = true;
        EXPECT_EQ(Choose(ui::MENU_PRINT_DATA), -1) << "dimmed while running";
        EXPECT_EQ(Choose(ui::MENU_DATAREC_PAUSE), 0);
        dialogs.printAnswers.push_back(pdf.string());
        EXPECT_EQ(Choose(ui::MENU_PRINT_DATA), 0);
        When("the data printout during the pause", printed,
             [&] { EXPECT_EQ(Choose(ui::MENU_DATAREC_CONTINUE), 0); });
        return false;
    });
    ASSERT_EQ(RunRecording(), 0);
    ASSERT_TRUE(printed());
    const std::string text = Flat(PageText(pdf));
    EXPECT_NE(text.find(Flat("File Path: " + FileOf(1).string())), std::string::npos) << text;
    EXPECT_EQ(ImageCount(pdf), 1);
}

} // namespace
