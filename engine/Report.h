// Reports: a flow of lines, empty lines, page breaks, text files and pictures, laid out on pages
// and printed on a system printer or into a PDF file. Also the print dialog and panel pictures.
// Like Engine.h, this header includes no Qt header.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace rte {

// The three page texts, repeated at the head of every page. Placeholders replaced at print time:
// "<shortdate>" (the date), "<time>" (the time), "<pagenofm>" ("Page n of m").
enum ReportPageText : int { REPORT_PAGE_TEXT_LEFT = 1, REPORT_PAGE_TEXT_CENTRE, REPORT_PAGE_TEXT_RIGHT };

// The text style of everything appended afterwards.
enum ReportTextAttr : int {
    REPORT_TEXT_TYPEFACE = 10, // text
    REPORT_TEXT_SIZE,          // double, points
    REPORT_TEXT_BOLD,          // int 0/1
    REPORT_TEXT_ITALIC,        // int 0/1
};

// Creates an empty report into *report. Returns 0, or a negative value when no report can be made.
int NIReport_New(int* report);
int NIReport_SetReportAttribute(int report, int attr, std::string_view text);
int NIReport_SetTextAttribute(int report, int attr, std::string_view value);
int NIReport_SetTextAttribute(int report, int attr, double value);
int NIReport_SetTextAttribute(int report, int attr, int value);
inline int NIReport_SetTextAttribute(int report, int attr, const char* value) {
    return NIReport_SetTextAttribute(report, attr, std::string_view(value));
}
// One line of text (Latin-1), wrapped at the page width when longer.
int NIReport_AppendLine(int report, std::string_view text);
int NIReport_NewLine(int report);
int NIReport_NewPage(int report);
// The text of a file, line by line. Negative when the file cannot be read (nothing appended).
int NIReport_AppendFile(int report, std::string_view path);
// A picture (any format Qt reads). Negative when it cannot be read (nothing appended). The caption
// is printed under the picture when not empty.
int NIReport_AppendImageFile(int report, std::string_view path, std::string_view caption);
// A chart of one value over a run: each column (spread evenly over the page's width, the first
// at the left) drawn as a bar from its minimum to its maximum, so that no spike between the drawn
// columns is lost, with the limit of each column as a dashed red line. The value axis runs from 0
// (or the smallest minimum, if below 0) to above the largest maximum and limit; `xLabel` is
// printed under the chart and `yLabel` beside the axis. Height in millimetres.
struct ReportChartColumn {
    double min = 0;
    double max = 0;
    double limit = 0;
};
// Marks on such a chart: a shaded band across its whole height at `at` (0 the left edge of the
// columns, 1 the right edge), at least a column and about a millimetre wide, behind the columns;
// `label` (short: a number) is printed above the chart over the band, unless it would run into the
// label before it.
// A mark with `to` beyond `at` shades the span from `at` to `to` instead (a period: the reference of
// a control chart), its label over the span's middle; `color` (0xRRGGBB) gives the band another
// colour than the orange of a single mark.
struct ReportChartMark {
    double at = 0;
    std::string label;
    double to = -1.0;
    int color = -1;
};
// `fromZero` false: the value axis spans only the columns' values (for values far from 0, such as a
// lightness around 50), not 0 as well.
int NIReport_AppendRangeChart(int report, const std::vector<ReportChartColumn>& columns,
                              std::string_view yLabel, std::string_view xLabel, double heightMm,
                              const std::vector<ReportChartMark>& marks = {}, bool fromZero = true);
// A fresh, empty file under a new temporary name (ending in `suffix`, such as ".png") that the
// report removes when it is discarded. Returns 0 and the path, or negative.
int NIReport_NewTempFile(int report, std::string_view suffix, std::string* path);
// Lays the report out and prints it: on the printer of that name, or into a PDF file when the
// name is a file path (it holds a '/', which no printer name does). The pages, their order, the
// copies and grey chosen in the print dialog just shown for that printer are honoured: in the PDF
// itself, except that a printer makes the copies (and prints two-sided) itself. Returns 0 when
// the output was really produced: the PDF file is complete, or the print system accepted the job.
// `showProgress` is accepted for the caller's sake; nothing is shown.
int NIReport_Print(int report, std::string_view printer, int showProgress);
// Why the last NIReport_Print failed (empty after success).
std::string NIReport_LastPrintError();
// Releases the report and removes its temporary files.
int NIReport_Discard(int report);
// Number of reports not yet discarded (tests).
int NIReport_OpenCount();

// The standard print dialog. Returns 1 and the chosen printer's name (or the PDF file's path when
// printing to a file), or 0 when cancelled.
int PrinterSelectPopup(std::string* printer);

// Saves a picture of the panel as it is on screen (fields brought up to date first) into `path`,
// losslessly (PNG, or BMP by the path's ending). height or width -1: to the panel's edge.
// Returns 0, or negative on failure.
int SavePanelDisplayToFile(int panel, int top, int left, int height, int width, std::string_view path);

// A report that lives for one printout or file and is discarded however that ends, taking its
// temporary pictures with it.
class ReportScope {
  public:
    ReportScope() { ok_ = NIReport_New(&handle_) >= 0; }
    ~ReportScope() {
        if (ok_) NIReport_Discard(handle_);
    }
    ReportScope(const ReportScope&) = delete;
    ReportScope& operator=(const ReportScope&) = delete;
    bool ok() const { return ok_; }
    int handle() const { return handle_; }

  private:
    int handle_ = 0;
    bool ok_ = false;
};

} // namespace rte

namespace rte::testing {

// What the next print dialog is set to, in its own fields, before Print is pressed.
struct PrintDialogSettings {
    int fromPage = 0; // "Pages from ... to ...", when not 0
    int toPage = 0;
    int copies = 1;
    bool collate = true;
    bool reverse = false;
    bool greyscale = false;
};

// The next real print dialog is answered through its own widgets once it shows: the printer of
// that name is picked in its printer list ("" keeps the dialog's choice; a pdfFile picks output
// to that PDF file instead), the settings are made, then Print is pressed, or Cancel when
// `accept` is false.
void AnswerNextPrintDialog(std::string printer, bool accept, std::string pdfFile = {},
                           PrintDialogSettings settings = {});

} // namespace rte::testing
