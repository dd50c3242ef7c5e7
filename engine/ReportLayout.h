// The report's page layout as plain arithmetic: which page each piece of the flow lands on, how
// large a picture is drawn, and what the page texts say. No painting here, so it is tested
// without a printer.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <string_view>
#include <vector>

namespace rte::report {

// One unbreakable piece of the flow: a wrapped line of text, an empty line or a picture.
struct FlowBox {
    double height = 0;
    bool pageBreakBefore = false; // a page break was asked for before this box
};

struct Placement {
    int page = 0;   // 0-based
    double top = 0; // from the top of the page's body
};

struct Pagination {
    std::vector<Placement> boxes; // one per FlowBox
    int pageCount = 1;            // an empty report still prints one page
};

// Boxes go down the body one after another; a box that does not fit below the last one starts the
// next page, and a box taller than a whole body stands alone at the top of its page. A page
// break before a box on a still empty page adds no blank page.
Pagination Paginate(const std::vector<FlowBox>& boxes, double bodyHeight);

struct SizeF {
    double width = 0;
    double height = 0;
};

// The size a picture is drawn at: its natural size, or smaller (keeping its proportions) when it
// is wider or taller than the room. Never enlarged.
SizeF FitImage(SizeF natural, double maxWidth, double maxHeight);

// Pictures are enlarged together as far as the pages allow: the largest factor (at least 1) by
// which every picture can grow, each still within `maxWidth` and the body's height (FitImage),
// without a single box of the flow landing on another page than with the pictures at their
// natural size. So the page breaks stay where the report's own rules put them, and the pictures
// fill the room those leave. `pictures` names the boxes that are pictures, with their natural size.
struct PictureBox {
    std::size_t box = 0;
    SizeF natural;
};
double LargestPictureScale(std::vector<FlowBox> boxes, const std::vector<PictureBox>& pictures,
                           double maxWidth, double bodyHeight);

// Which pages of a laid out report are printed, and in which order, as the print dialog chose.
struct PageChoice {
    // 1-based, inclusive; a page is printed once however many ranges name it. Empty: every page.
    std::vector<std::pair<int, int>> ranges;
    enum class Set { All, Odd, Even } set = Set::All; // of the page numbers
    bool reverse = false;                             // the last page first
    int copies = 1;                                   // copies made here
    bool collate = true;                              // 1 2 3 1 2 3, else 1 1 2 2 3 3
};
// The pages to print, 0-based, in the order to print them, copies included. Empty when none of
// the chosen pages is in the report.
std::vector<int> PrintOrder(int pageCount, const PageChoice& choice);
// A list of pages as the print dialog's page field gives it: "2", "1-3", "5-" (to the end), joined
// by commas ("1-3,5,7-"). False for anything else.
bool ParsePageRanges(std::string_view text, std::vector<std::pair<int, int>>* ranges);

// A page text with its placeholders replaced: "<shortdate>", "<time>" and "<pagenofm>"
// ("Page n of m"; page is 1-based).
std::string ExpandPageText(std::string_view text, std::string_view date, std::string_view time, int page,
                           int pageCount);

} // namespace rte::report
