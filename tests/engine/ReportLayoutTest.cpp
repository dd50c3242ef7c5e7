#include "engine/ReportLayout.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

using namespace rte::report;

TEST(ReportLayout, Paginate) {
    struct Case {
        const char* what;
        std::vector<FlowBox> boxes;
        std::vector<Placement> expect;
        int pages;
    };
    const Case cases[] = {
        {"empty report", {}, {}, 1},
        {"fills a page", {{40, false}, {60, false}}, {{0, 0}, {0, 40}}, 1},
        {"overflow starts the next page",
         {{60, false}, {41, false}, {10, false}},
         {{0, 0}, {1, 0}, {1, 41}},
         2},
        {"page break", {{10, false}, {10, true}}, {{0, 0}, {1, 0}}, 2},
        {"break on an empty first page adds no blank page", {{10, true}}, {{0, 0}}, 1},
        {"taller than a page stands alone",
         {{10, false}, {150, false}, {5, false}},
         {{0, 0}, {1, 0}, {2, 0}},
         3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Pagination p = Paginate(c.boxes, 100);
        EXPECT_EQ(p.pageCount, c.pages);
        ASSERT_EQ(p.boxes.size(), c.expect.size());
        for (size_t i = 0; i < c.expect.size(); ++i) {
            EXPECT_EQ(p.boxes[i].page, c.expect[i].page) << i;
            EXPECT_DOUBLE_EQ(p.boxes[i].top, c.expect[i].top) << i;
        }
    }
}

// Pictures grow together until one more millimetre would move a box onto another page; the page
// breaks asked for stay, and so do pages that overflowed at the natural size.
TEST(ReportLayout, PicturesGrowAsFarAsThePagesAllow) {
    struct Case {
        const char* what;
        std::vector<FlowBox> boxes;
        std::vector<PictureBox> pictures;
        double maxWidth;
        double expect;
    } cases[] = {
        // Body 100 high. Text 10 + picture 20x10 + text 10, twice, a break before the second
        // block: each page has 70 to spare, so the picture may be 80 high (factor 8), but the
        // width of 120 holds it at factor 6.
        {"held by the width",
         {{10, false}, {10, false}, {10, false}, {10, true}, {10, false}, {10, false}},
         {{1, {20, 10}}, {4, {20, 10}}},
         120,
         6.0},
        // Now the height: 20 + 10s <= 100 on each page gives s = 8.
        {"held by the page's height",
         {{10, false}, {10, false}, {10, false}, {10, true}, {10, false}, {10, false}},
         {{1, {20, 10}}, {4, {20, 10}}},
         1000,
         8.0},
        // Three blocks of text 10 + picture 10 on one page: 30 + 30s <= 100 gives s = 7/3.
        {"three blocks on a page",
         {{10, false}, {10, false}, {10, false}, {10, false}, {10, false}, {10, false}},
         {{1, {10, 10}}, {3, {10, 10}}, {5, {10, 10}}},
         1000,
         7.0 / 3.0},
        // Already a page too long at natural size: nothing grows that would move more.
        {"no room at all", {{50, false}, {50, false}, {20, false}}, {{1, {10, 50}}}, 1000, 1.0},
        {"no pictures", {{10, false}}, {}, 100, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_NEAR(LargestPictureScale(c.boxes, c.pictures, c.maxWidth, 100), c.expect, 0.01 * c.expect);
    }
}

// The pages the print dialog chose, in the order they are printed (1-based here for reading).
TEST(ReportLayout, PrintOrderFollowsRangeSetOrderAndCopies) {
    using Set = PageChoice::Set;
    struct Case {
        const char* what;
        int pages;
        PageChoice choice;
        std::vector<int> expect; // 1-based page numbers
    } cases[] = {
        {"all", 3, {}, {1, 2, 3}},
        {"pages 2 to 2", 3, {{{2, 2}}}, {2}},
        {"reverse", 3, {{}, Set::All, true}, {3, 2, 1}},
        {"pages 2 to 3, reverse", 3, {{{2, 3}}, Set::All, true}, {3, 2}},
        {"two copies collated", 3, {{}, Set::All, false, 2, true}, {1, 2, 3, 1, 2, 3}},
        {"two copies not collated", 3, {{}, Set::All, false, 2, false}, {1, 1, 2, 2, 3, 3}},
        {"reverse, two copies not collated", 2, {{}, Set::All, true, 2, false}, {2, 2, 1, 1}},
        {"list with overlap, once each", 5, {{{1, 2}, {2, 4}}}, {1, 2, 3, 4}},
        {"odd pages", 5, {{}, Set::Odd}, {1, 3, 5}},
        {"even pages of 2 to 5", 5, {{{2, 5}}, Set::Even}, {2, 4}},
        {"to the end", 4, {{{3, 1000000}}}, {3, 4}},
        {"beyond the report", 3, {{{4, 5}}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<int> got = PrintOrder(c.pages, c.choice);
        for (int& p : got)
            ++p;
        EXPECT_EQ(got, c.expect);
    }
}

TEST(ReportLayout, ParsePageRanges) {
    std::vector<std::pair<int, int>> r;
    ASSERT_TRUE(ParsePageRanges("2", &r));
    EXPECT_EQ(r, (std::vector<std::pair<int, int>>{{2, 2}}));
    ASSERT_TRUE(ParsePageRanges("1-3, 5,7-", &r));
    EXPECT_EQ(r, (std::vector<std::pair<int, int>>{{1, 3}, {5, 5}, {7, std::numeric_limits<int>::max()}}));
    for (const char* bad : {"", "0", "3-1", "a", "1-2-3", "-2", "1,,2", "9999999"})
        EXPECT_FALSE(ParsePageRanges(bad, &r)) << bad;
}

TEST(ReportLayout, FitImageScalesDownNeverUp) {
    struct Case {
        SizeF natural;
        double maxW, maxH;
        SizeF expect;
    };
    const Case cases[] = {
        {{100, 50}, 200, 200, {100, 50}},  // small: natural size
        {{400, 100}, 200, 200, {200, 50}}, // wide: to the width
        {{100, 400}, 200, 200, {50, 200}}, // tall: to the height
        {{0, 10}, 200, 200, {0, 0}},
    };
    for (const Case& c : cases) {
        SizeF s = FitImage(c.natural, c.maxW, c.maxH);
        EXPECT_DOUBLE_EQ(s.width, c.expect.width);
        EXPECT_DOUBLE_EQ(s.height, c.expect.height);
    }
}

TEST(ReportLayout, PageTextPlaceholders) {
    EXPECT_EQ(ExpandPageText("<shortdate>", "03-25-2014", "14:07:09", 1, 3), "03-25-2014");
    EXPECT_EQ(ExpandPageText("At <time>, <pagenofm>.", "d", "14:07:09", 2, 3), "At 14:07:09, Page 2 of 3.");
    EXPECT_EQ(ExpandPageText("<pagenofm><pagenofm>", "d", "t", 10, 12), "Page 10 of 12Page 10 of 12");
    EXPECT_EQ(ExpandPageText("<other> <time", "d", "t", 1, 1), "<other> <time");
}

} // namespace
